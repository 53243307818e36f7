#pragma once
// The all-users application data folder: where the program keeps what belongs
// to the machine rather than to a game folder (player profiles, progression
// files, the key store of Registry.h).
//
// On this platform it is a configurable data folder: the folder named by the
// environment variable MARROWGATE_DATA_HOME when that is an absolute path,
// else "marrowgate" under the user's data home ($XDG_DATA_HOME when absolute,
// else $HOME/.local/share). It is created (with its parents) on first use.

#include <string>

namespace plat
{

// The folder as an engine path ('/' separators, no final separator); empty
// when no folder can be named or created.
std::u16string GetCommonDataFolder();

// Uses Folder instead until called with an empty text (tests, and a
// launcher that takes the folder from its settings).
void SetCommonDataFolder(const std::u16string& Folder);

} // namespace plat
