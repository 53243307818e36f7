#pragma once
// Files and folders by engine path (see Paths.h). Operations that return
// bool leave the reason for a failure in LastSystemError() (errno).
//
// A file is read-only when its owner lacks write permission; as on the
// original platform such a file is not removed or replaced unless asked.

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{

// File times are in 100 ns units since 1601-01-01 UTC.
constexpr int64_t FileTimeOfUnixEpoch = 116444736000000000;

bool FileExists(const char16_t* Path); // anything but a folder
bool DirectoryExists(const char16_t* Path);
int64_t GetFileSize(const char16_t* Path);             // -1 when missing or a folder
int64_t GetFileModificationTime(const char16_t* Path); // 0 when missing

bool IsReadOnly(const char16_t* Path);
bool SetReadOnly(const char16_t* Path, bool ReadOnly);

// Fails with ENOENT when the file is missing.
bool RemoveFile(const char16_t* Path, bool EvenIfReadOnly = false);

// Moves a file or folder in one atomic step. Without ReplaceExisting an
// existing destination is never touched (EEXIST); with it, the destination
// is replaced unless it is read-only (EACCES). A destination that names the
// source itself in another case changes the spelling of its name.
bool RenameFile(const char16_t* From, const char16_t* To, bool ReplaceExisting);

// True when the folder exists afterwards.
bool MakeDirectory(const char16_t* Path);
bool MakeDirectoryTree(const char16_t* Path);
// Removes an empty folder.
bool RemoveDirectory(const char16_t* Path);

// Names (without folder) of the entries matching a pattern such as
// "..\Maps\*.map": the folder part is an engine path, the last part a
// wildcard (MatchWildcard). "." and ".." are never listed. Sorted without
// regard to case, so the order does not depend on the file system.
std::vector<std::u16string> ListDirectory(const char16_t* Pattern, bool Files, bool Folders);

std::u16string GetWorkingDirectory();
bool SetWorkingDirectory(const char16_t* Path);

} // namespace plat
