#pragma once
// The start-up tests' pieces: configuration and localized test classes
// (package "ObjCfg"), and a fixture that runs the real core start-up over the
// POSIX test file service in a fresh temporary tree:
//
//   <temp>/System    the program's folder and working folder (ini files,
//                    localisation files, system packages)
//   <temp>/Packages  MapPaths.ini
//
// The platform clock is a manual clock that moves 1 ms per reading, so the
// clock measurement of start-up finishes at once with 1,000 MHz.

#include "ObjectTestSupport.h"

#include "core/Array.h"
#include "core/PosixTestFileService.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "platform/win32/Clock.h"

#include <filesystem>
#include <memory>
#include <string>

struct FCfgInfo
{
    FString Caption;
    int32_t Count = 0;
};

class UConfigBase : public UObject
{
    MG_DECLARE_CLASS(UConfigBase, UObject, u"ConfigBase")

public:
    UConfigBase() = default;
    static void StaticConstructor(UObject* Defaults);
    void NotifyPropertyChanged(int32_t, UObject* Changed, int32_t, int32_t) override
    {
        ++Notified;
        LastChanged = Changed;
    }

    int32_t BaseValue = 0;       // config
    FString Text;                // config
    int32_t GlobalValue = 0;     // config, global
    int32_t Statics[3] = {};     // config, static array
    TArray<FString> Items;       // config, dynamic array
    TSArray<int32_t> ExactItems; // config, dynamic array in the exact form
    int32_t Unsaved = 0;         // editable only
    int32_t Bare = 0;            // no flags at all
    int32_t Notified = 0;        // not a property
    UObject* LastChanged = nullptr;
};

class UConfigDerived : public UConfigBase
{
    MG_DECLARE_CLASS(UConfigDerived, UConfigBase, u"ConfigDerived")

public:
    UConfigDerived() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t DerivedValue = 0; // config
};

class UPerObjectConfig : public UObject
{
    MG_DECLARE_CLASS(UPerObjectConfig, UObject, u"PerObjectConfig")

public:
    UPerObjectConfig() = default;
    static void StaticConstructor(UObject* Defaults);
    FString Label;     // config
    int32_t Level = 0; // config
};

class UInputConfig : public UObject
{
    MG_DECLARE_CLASS(UInputConfig, UObject, u"InputConfig")

public:
    UInputConfig() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t Sensitivity = 0; // config, in "PC_input"
};

class ULocalizedThing : public UObject
{
    MG_DECLARE_CLASS(ULocalizedThing, UObject, u"LocalizedThing")

public:
    ULocalizedThing() = default;
    static void StaticConstructor(UObject* Defaults);
    FString Title;    // localized
    FString Lines[2]; // localized, static array
    FCfgInfo Info;    // struct with one element: its localized members are read one by one
    FString Plain;    // not localized
};

// Registers the classes above in package "ObjCfg" (after RegisterCorePackage).
void RegisterConfigTestPackage();

// The temporary tree and the real start-up; Start() runs StartCoreServices
// with the given process command line, the fixture's tear-down shuts down.
class CoreStartupTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the start-up (once per test).
    void Start(const char16_t* ProcessCommandLine = u"\"Game.exe\"");
    // Shuts down (the tear-down does it when the test did not).
    void Stop();

    // Writes a file below <temp>/System (Relative may climb with "../").
    void Write(const std::string& Relative, const std::string& Bytes) const;
    std::string Read(const std::string& Relative) const;
    bool Exists(const std::string& Relative) const;
    std::filesystem::path SystemFolder() const { return Folder.GetPath() / "System"; }

    FScopedTempFolder Folder{"mg_start_"};
    FPosixTestFileService Files;
    FRecordingFeedback Feedback;
    FRecordingErrorOutput Errors;
    FStringLogOutput Log;
    plat::ManualClock Clock;
    FFileService* PreviousService = nullptr;
    bool Started = false;
};
