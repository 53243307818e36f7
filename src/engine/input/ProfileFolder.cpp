// The profile folder, profile file names and the last player's name.

#include "engine/input/ProfileFolder.h"

#include "core/FileService.h"
#include "object/objects/ObjectLog.h"
#include "platform/win32/Registry.h"
#include "platform/win32/SharedDataFolder.h"

namespace
{
// Builds the paths of the per-player files and keeps the last player's name in the registry. Both
// public path functions go through FilePath, which checks the name first and asks for the folder
// only then, so a refused name makes no folder. The path functions clear their output before
// anything can fail, so a caller never finds an earlier path left in it.
constexpr const char16_t* LastPlayerKey = u"Software\\Corvane\\Marrowgate";
constexpr const char16_t* LastPlayerValue = u"LastPlayerName";
// The order matters: each entry is appended to the path built so far, so a parent is requested
// before its child.
constexpr const char16_t* ProfileSubfolders[] = {u"\\Corvane", u"\\MarrowgateX", u"\\Save", u"\\Online"};

bool FilePath(const char16_t* Name, const char16_t* Prefix, const char16_t* Extension, FString& Path)
{
    Path.Empty();
    if (!IsSafePlayerName(Name))
    {
        ObjectWarning(NAME_Warning, u"Player name '%s' cannot name a file: refused", Name ? Name : u"");
        return false;
    }
    FString Folder;
    if (!GetProfileFolder(Folder))
        return false;
    Path = FString::FromFormat(u"%s\\%s%s%s", *Folder, Prefix, Name, Extension);
    return true;
}
} // namespace

bool IsSafePlayerName(const char16_t* Name)
{
    if (!Name)
        return false;
    for (const char16_t* C = Name; *C; ++C)
    {
        if (*C == u'\\' || *C == u'/' || *C < 0x20 || *C == 0x7F)
            return false;
        // Reading C[1] stays inside the text, because C[0] is not the terminator here and C[1] is
        // at worst the terminator itself. A single dot passes: "a.b" is accepted, "a..b" is
        // refused.
        if (C[0] == u'.' && C[1] == u'.')
            return false;
    }
    return true;
}

bool GetProfileFolder(FString& Folder)
{
    Folder.Empty();
    const std::u16string Common = plat::GetCommonDataFolder();
    if (Common.empty())
    {
        ObjectWarning(NAME_Warning, u"No common data folder for the player profiles: profiles stay in memory");
        return false;
    }
    FString Path(Common.c_str());
    for (const char16_t* Subfolder : ProfileSubfolders)
    {
        Path += Subfolder;
        // An existing folder is no failure; a folder that cannot be made
        // shows when its files are written.
        if (GFileService)
            GFileService->CreateFolder(*Path, 0);
    }
    Folder = Path;
    return true;
}

bool ProfileFilePath(const char16_t* Name, FString& Path)
{
    return FilePath(Name, ProfileFilePrefix, ProfileFileExtension, Path);
}

bool ProgressionFilePath(const char16_t* Name, FString& Path)
{
    return FilePath(Name, u"Evolution_", u".dat", Path);
}

FString ReadLastPlayerName()
{
    std::u16string Value;
    if (!plat::RegistryQueryText(plat::ERegistryRoot::LocalMachine, LastPlayerKey, LastPlayerValue, Value))
        return FString();
    // The value holds the characters alone; a zero ends the name early.
    return FString(Value.c_str());
}

int32_t WriteLastPlayerName(const FString& Name)
{
    // The value is set under this key, so when the key cannot be had the call ends with 0 before a
    // value is written.
    if (!plat::RegistryCreateKey(plat::ERegistryRoot::LocalMachine, LastPlayerKey))
        return 0;
    return plat::RegistrySetText(plat::ERegistryRoot::LocalMachine, LastPlayerKey, LastPlayerValue, Name.CharsOrEmpty())
               ? 1
               : 0;
}
