/*
 * Takes the folder from the override, or else from the environment, trims it and makes it on disk
 * at every request, so a change of either source counts from the next call. An override that can't
 * be created gives empty text; the environment is not tried after it.
 */
#include "platform/win32/SharedDataFolder.h"

#include "platform/win32/FileSystem.h"
#include "platform/win32/TextConvert.h"

#include <cstdlib>
#include <mutex>

namespace plat
{
namespace
{

std::mutex OverrideMutex;
std::u16string Override;

bool IsAbsolute(const char* Path)
{
    return Path && Path[0] == '/';
}

std::u16string WithoutFinalSeparator(std::u16string Folder)
{
    // The size test keeps a lone "/" whole, while "/data//" becomes "/data".
    while (Folder.size() > 1 && (Folder.back() == u'/' || Folder.back() == u'\\'))
        Folder.pop_back();
    return Folder;
}

// The folder the environment names, before it is made.
std::u16string EnvironmentFolder()
{
    if (const char* Own = std::getenv("MARROWGATE_DATA_HOME"); IsAbsolute(Own))
        return FromUtf8(Own);
    if (const char* DataHome = std::getenv("XDG_DATA_HOME"); IsAbsolute(DataHome))
        return FromUtf8(DataHome) + u"/marrowgate";
    if (const char* Home = std::getenv("HOME"); IsAbsolute(Home))
        return FromUtf8(Home) + u"/.local/share/marrowgate";
    return std::u16string();
}

} // namespace

std::u16string GetCommonDataFolder()
{
    std::u16string Folder;
    {
        // The lock covers just the copy, so the disk work below runs without it.
        std::lock_guard<std::mutex> Lock(OverrideMutex);
        Folder = Override;
    }
    if (Folder.empty())
        Folder = EnvironmentFolder();
    Folder = WithoutFinalSeparator(Folder);
    if (Folder.empty() || !MakeDirectoryTree(Folder.c_str()))
        return std::u16string();
    return Folder;
}

void SetCommonDataFolder(const std::u16string& Folder)
{
    std::lock_guard<std::mutex> Lock(OverrideMutex);
    Override = Folder;
}

} // namespace plat
