#pragma once
// The sound data directories: every sound data file is named by a bare file
// name and looked for in the master directory the host sets, in any number
// of partial directories, and for localised files in the language folder
// below each of them, as the SndToc says. Directory texts use '/' or '\'
// and must end with one; they are kept with '\' throughout.
//
// Changes take the sound lock; resolving takes none, as it runs on the
// stream and voice threads while no sound is loading.

#include "sound_engine/base/SndString.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SndDirectoryBytes = 256;

void SND_fn_vSetMasterDirectory(const char* Path);
bool SND_fn_bGetMasterDirectory(char* Out, uint32_t Size);
// Adds a directory after the others unless it is a data directory already.
void SND_fn_vAddPartialDirectory(const char* Path);
// Removes the first partial directory equal to Path ignoring case.
void SND_fn_vRemovePartialDirectory(const char* Path);
// Forgets the master directory and every partial one.
void SND_fn_vPurgeAllDirectories();
// The partial directories plus one (the master).
uint32_t SND_fn_ulGetNumberOfPartialDirectory();
// The partial directory of Index (0 = the first added).
bool SND_fn_bGetOnePartialDirectory(uint32_t Index, char* Out, uint32_t Size);
const char* SND_fn_szGetSoftDirectory();
void SND_fn_vSetSoftDirectory(const char* Path);
// Path names the master or a partial directory, or the language folder of one.
bool SND_fn_bIsDataDirectory(const char* Path);

void SND_fn_vSetCurrentLangDirectory(const char* Name);
const sndCString& SND_fn_csGetCurrentLangDirectory();
// Sets the language; a change from one language to another asks the
// project to reload its localised data.
void SND_fn_vSetCurrentLanguage(const char* Name);
// The project's answer to a change of language (none until a project
// module installs one).
using SndLanguageChangedHook = void (*)();
void SndSetLanguageChangedHook(SndLanguageChangedHook Hook);
// Forgets the language and every directory.
void SND_fn_vDesInitSndData();

// The path of a sound data file, by the SndToc: in the first partial
// directory (with the language folder for a localised file) where it
// exists, else in the master directory. A file nowhere is reported
// (code 12) and Out gets the bare name. At most Size - 2 characters.
void SND_fn_vResolveFileName(const char* FileName, char* Out, uint32_t Size);
// The file opens in the master or a partial directory (no language folders).
bool SND_fn_bFileNameExist(const char* FileName);
// Reads Size bytes at Offset of the file at Path; true when all were read.
bool SND_fn_bLoadDataInMem(void* Buffer, uint32_t Size, const char* Path, uint32_t Offset);
// The file in the master directory, else the bare name (reported, code 12).
void SndResolveInMaster(const char* FileName, char* Out, uint32_t Size);
// Directory, language folder when asked, and name into Out; false for a
// null argument or a path that does not fit in Size with its zero.
bool SndBuildDataPath(const char* Directory, const char* Name, char* Out, uint32_t Size, bool WithLanguage);
