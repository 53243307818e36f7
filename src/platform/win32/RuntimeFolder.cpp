/*
 * Finds or makes the private folder of the user and builds names for files in it. GetRuntimeFolder
 * picks a path from the override, the environment or /tmp, and hands it out only after
 * MakePrivateFolder has accepted it.
 */
#include "platform/win32/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{

std::mutex OverrideMutex;
std::string Override;

// The folder exists (made now or before) as a private folder of this user.
bool MakePrivateFolder(const std::string& Folder)
{
    if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat Info;
    // lstat looks at a link itself rather than its target, so a link fails the folder test.
    if (lstat(Folder.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
        return false;
    // Mode 0755 leaves 055 under the mask and is refused; 0700 leaves 0.
    if (Info.st_uid != geteuid() || (Info.st_mode & 077) != 0)
        return false;
    return true;
}

std::string WithSlash(std::string Folder)
{
    if (!Folder.empty() && Folder.back() != '/')
        Folder.push_back('/');
    return Folder;
}

} // namespace

std::string GetRuntimeFolder()
{
    std::string Folder;
    {
        std::lock_guard<std::mutex> Lock(OverrideMutex);
        Folder = Override;
    }
    if (Folder.empty())
    {
        const char* Base = std::getenv("XDG_RUNTIME_DIR");
        if (Base && Base[0] == '/')
            Folder = WithSlash(Base) + "marrowgate";
        else
            Folder = "/tmp/marrowgate-" + std::to_string(geteuid());
    }
    // With a slash at the end, lstat would follow a link. A lone "/" is kept.
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    return MakePrivateFolder(Folder) ? WithSlash(Folder) : std::string();
}

void SetRuntimeFolderForTests(const std::string& Folder)
{
    std::lock_guard<std::mutex> Lock(OverrideMutex);
    Override = Folder;
}

std::string RuntimeFileName(const char16_t* Name)
{
    std::string Result;
    for (; Name && *Name; ++Name)
    {
        const char16_t C = *Name;
        const bool Keep = (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') ||
                          C == u'.' || C == u'_' || C == u'-';
        // Each 16-bit unit gives one character, so "My Game" becomes "My_Game", and different
        // names can end up the same.
        Result.push_back(Keep ? char(C) : '_');
    }
    return Result;
}

} // namespace plat
