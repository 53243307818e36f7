#pragma once
// Where the player profiles live, and the name of the last player.
//
// The profile folder is the machine's common data folder (the platform's
// all-users application data folder, SharedDataFolder.h) followed by
// "\Corvane", "\MarrowgateX", "\Save" and "\Online", each made inside the
// previous one when missing. Profiles are "<folder>\PlayerProfilePC_<name>.ini"
// and progression files "<folder>\Evolution_<name>.dat".
//
// The last player's name is the text value "LastPlayerName" under the key
// "Software\Corvane\Marrowgate" of the machine's registry root (Registry.h).

#include "core/String.h"

#include <cstdint>

// Whether a player name can stand in a file name: no path separator ('\' or
// '/'), no "..", no control character. The empty name is allowed (its file
// is "PlayerProfilePC_.ini").
bool IsSafePlayerName(const char16_t* Name);

// The profile folder, made when missing; false (Folder empty, a warning
// logged) when the common data folder cannot be had.
bool GetProfileFolder(FString& Folder);

// "<profile folder>\PlayerProfilePC_<name>.ini" and the progression file of
// the player; false (with a warning) for an unsafe name or without a folder.
bool ProfileFilePath(const char16_t* Name, FString& Path);
bool ProgressionFilePath(const char16_t* Name, FString& Path);
// The file name prefix and extension of profile files.
inline constexpr const char16_t* ProfileFilePrefix = u"PlayerProfilePC_";
inline constexpr const char16_t* ProfileFileExtension = u".ini";

// The last player's name; empty when it was never written.
FString ReadLastPlayerName();
// Remembers the name as the last player's; 1 when written, else 0.
int32_t WriteLastPlayerName(const FString& Name);
