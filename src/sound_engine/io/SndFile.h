#pragma once
// The sound engine's file layer: every file of the engine is opened, read,
// written and closed through these functions. Paths are 8-bit (UTF-8)
// engine paths: '\' or '/' separators, names matched without regard to case.
// Nothing here reports except the bad seek origin; failures answer the
// invalid handle, 0, -1 or false.

#include <cstdint>
#include <string>

struct SndFileObject;
using SndFileHandle = SndFileObject*;

// The invalid handle (all bits set).
SndFileHandle SndInvalidFile();

// An existing file for reading (others may read too), or the invalid handle.
SndFileHandle SND_fn_hOpenFileReadSnd(const char* Path);
// Creates or empties the file, for reading and writing.
SndFileHandle SND_fn_hOpenFileWriteSnd(const char* Path);
// The bytes read (fewer at the end), 0 on failure.
uint32_t SND_fn_ulReadFileSnd(SndFileHandle File, uint32_t Count, void* Buffer);
uint32_t SND_fn_ulWriteFileSnd(SndFileHandle File, uint32_t Count, const void* Buffer);
// Origin 0 from the start, 1 from the current position, 2 from the end;
// another origin is reported (code 13) and seeks from the start. The new
// position, or -1 (all bits set) on failure.
uint32_t SND_fn_ulSeekFileSnd(SndFileHandle File, int32_t Distance, int32_t Origin);
// Moves to an absolute position (beyond what a 32-bit distance reaches).
bool SndSeekFileTo(SndFileHandle File, uint64_t Position);
void SND_fn_vCloseFileSnd(SndFileHandle File);
// The low 32 bits of the size (0 for an invalid handle).
uint32_t SND_fn_ulGetFileSize(SndFileHandle File);
// The whole size, -1 for an invalid handle.
int64_t SndGetFileSize64(SndFileHandle File);
// True when a search for the path finds an entry (wildcards match too).
bool SND_fn_bTestFileExistSnd(const char* Path);
bool SND_fn_bDeleteFile(const char* Path);
char SND_fn_cGetDirectorySeparator();

// The system's error of the calling thread's last failed call (a read sets
// it to 0 first, so a read at the end is told from a failed one).
int32_t SndLastFileError();
// The engine path (16-bit) of an 8-bit sound engine path.
std::u16string SndEnginePath(const char* Path);
