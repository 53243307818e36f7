#pragma once
// Start-up and shut-down of the core runtime and the object system, in the
// order the rest of the program relies on.
//
// The launcher registers the built-in names and the native classes, then
// calls StartCoreServices; after it, it sets the System object's platform
// values and calls LoadMapPaths. At the end of the run it calls
// ReleaseMemoryAndObjects and, last, StopCoreServices.

#include "core/LaunchOptions.h"

#include <cstdint>

class FFileService;
class FMemoryAllocator;
class FLogOutput;
class FErrorOutput;
class FFeedbackOutput;

inline constexpr int32_t IniNameChars = 1024;

// Brings the core up, in this order: the file service; the command line
// without the program's name (a quoted name runs to its closing quotation
// mark, then to the next blank; one blank is skipped; at most 4,095
// characters are kept); the error history; the three outputs and the
// allocator; the file service's start and the executable's folder as working
// folder; the operating system's description; "STRICT"; the settings store
// and the language (InitConfigAndLanguage); the object system; the memory
// stack; the platform detection (DetectPlatform).
void StartCoreServices(FFileService* FileService, const char16_t* ProcessCommandLine, FMemoryAllocator* Allocator,
                       FLogOutput* LogOutput, FErrorOutput* ErrorOutput, FFeedbackOutput* WarningOutput);

// The stored command line (after the program's name); its options are read
// once into the launch options record (core/LaunchOptions.h).
const char16_t* GetCommandLineText();
// Stores a process command line the way start-up does (the program's name is
// dropped) and reads its launch options.
void StoreCommandLine(const char16_t* ProcessCommandLine);

// "-STRICT" or "/STRICT" was on the command line.
extern int32_t GStrictMode;

// The two ini files: "INI=" and "USERINI=" on the command line, else
// "Default.ini" and "DefUser.ini".
const char16_t* GetSystemIniName();
const char16_t* GetUserIniName();

// Creates the settings store with the two ini files and switches to the
// language of "Language" in section "Engine.Engine" of the system file ("eng"
// 0, "esp" 1, "fra" 2, "deu" 3, "ita" 4; anything else is "eng" 0). Does
// nothing when the store exists already.
void InitConfigAndLanguage();

// The last step of start-up: creates the System object (unnamed, in the
// transient package, rooted) as GSystem, installs the console control
// handler and describes the processor, its clock and the memory.
void DetectPlatform();

// First shut-down step: frees the memory stack's chunks and shuts the object
// system down (every object is destroyed).
void ReleaseMemoryAndObjects();
// Last shut-down step: writes modified ini files back and destroys the
// settings store, then gives the stop signals back to their former handlers,
// stops the file service and frees the name table.
void StopCoreServices();
