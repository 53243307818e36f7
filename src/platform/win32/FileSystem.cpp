/*
 * Queries and changes files and folders, translating each engine path with ToSystemPath and asking
 * the system anew; nothing is cached between calls. Reasons for failure travel in errno, so code
 * that makes further calls after a failure saves the number and puts it back. The queries follow
 * symbolic links through stat, while removing and renaming look at the link itself through lstat.
 */
#include "platform/win32/FileSystem.h"

#include "platform/win32/Paths.h"
#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{

// Sets errno itself for an empty path, so callers can pass errno on after either kind of failure.
bool StatPath(const std::string& Path, struct stat& Info)
{
    if (Path.empty())
    {
        errno = ENOENT;
        return false;
    }
    return stat(Path.c_str(), &Info) == 0;
}

// Only the owner's bit counts: mode 0464 is read-only although the group may write. Folders are
// left out, since their write permission governs the entries in them.
bool IsReadOnlyFile(const struct stat& Info)
{
    return !S_ISDIR(Info.st_mode) && !(Info.st_mode & S_IWUSR);
}

// The destination of a rename. When it resolves to the source itself, only
// the case differs: the last component then keeps the given spelling.
std::string RenameTarget(const char16_t* To, const std::string& From)
{
    const std::string Target = ToSystemPath(To);
    struct stat A, B;
    // Device and inode number together identify a file. When either lstat fails, as it does for a
    // new name, the translated path is used as it is.
    if (lstat(From.c_str(), &A) != 0 || lstat(Target.c_str(), &B) != 0 || A.st_dev != B.st_dev || A.st_ino != B.st_ino)
        return Target;
    // With To "Maps\README.TXT" naming the source Maps/readme.txt, "Maps\" goes through
    // ToSystemPath while "README.TXT" is only converted to UTF-8, so the new spelling survives.
    std::u16string Given(To);
    // A trailing separator would leave an empty last component.
    while (!Given.empty() && (Given.back() == u'/' || Given.back() == u'\\'))
        Given.pop_back();
    const size_t Slash = Given.find_last_of(u"/\\");
    if (Slash == std::u16string::npos)
        return ToUtf8(Given);
    // The folder part keeps its separator, so the root stays "/".
    return ToSystemPath(std::u16string_view(Given).substr(0, Slash + 1)) + ToUtf8(Given.substr(Slash + 1));
}

bool RenameWithoutReplacing(const std::string& From, const std::string& To)
{
    if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These three errors say that the flag is not supported here; others, such as EEXIST, are real
    // answers and go to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // The file system cannot refuse atomically: a hard link can (it fails on
    // an existing name), then the old name goes.
    if (link(From.c_str(), To.c_str()) == 0)
    {
        if (unlink(From.c_str()) == 0)
            return true;
        // The old name could not be removed, so the new link is taken back and the file keeps one
        // name. The reason is saved because the second unlink may overwrite errno.
        const int Error = errno;
        unlink(To.c_str());
        errno = Error;
        return false;
    }
    if (errno == EEXIST)
        return false;
    // Folders and file systems without hard links: check, then move.
    struct stat Info;
    // lstat also sees a symbolic link that leads nowhere; stat would call it missing and rename
    // would then replace it.
    if (lstat(To.c_str(), &Info) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return rename(From.c_str(), To.c_str()) == 0;
}

bool IsDirectoryEntry(DIR* Dir, const dirent* Entry)
{
    if (Entry->d_type == DT_DIR)
        return true;
    // Some file systems do not fill in the type, and a link does not tell what it leads to. Both
    // need the call below, which follows links, so a link to a folder counts as a folder.
    if (Entry->d_type != DT_UNKNOWN && Entry->d_type != DT_LNK)
        return false;
    struct stat Info;
    return fstatat(dirfd(Dir), Entry->d_name, &Info, 0) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace

bool FileExists(const char16_t* Path)
{
    struct stat Info;
    return StatPath(ToSystemPath(Path), Info) && !S_ISDIR(Info.st_mode);
}

bool DirectoryExists(const char16_t* Path)
{
    struct stat Info;
    return StatPath(ToSystemPath(Path), Info) && S_ISDIR(Info.st_mode);
}

int64_t GetFileSize(const char16_t* Path)
{
    struct stat Info;
    if (!StatPath(ToSystemPath(Path), Info))
        return -1;
    if (S_ISDIR(Info.st_mode))
    {
        errno = EISDIR;
        return -1;
    }
    return int64_t(Info.st_size);
}

int64_t GetFileModificationTime(const char16_t* Path)
{
    struct stat Info;
    if (!StatPath(ToSystemPath(Path), Info))
        return 0;
    // One second and 500 ns after the start of 1970 gives 10,000,000 + 5 + FileTimeOfUnixEpoch; a
    // rest below 100 ns is dropped.
    return int64_t(Info.st_mtim.tv_sec) * 10'000'000 + Info.st_mtim.tv_nsec / 100 + FileTimeOfUnixEpoch;
}

bool IsReadOnly(const char16_t* Path)
{
    struct stat Info;
    return StatPath(ToSystemPath(Path), Info) && IsReadOnlyFile(Info);
}

bool SetReadOnly(const char16_t* Path, bool ReadOnly)
{
    const std::string SystemPath = ToSystemPath(Path);
    struct stat Info;
    if (!StatPath(SystemPath, Info))
        return false;
    // Read-only takes the write bit from everyone, writable returns it to the owner alone: 0664
    // becomes 0444, then 0644. The mask below strips the file type bits from st_mode.
    const mode_t Mode = ReadOnly ? (Info.st_mode & ~mode_t(0222)) : (Info.st_mode | S_IWUSR);
    return chmod(SystemPath.c_str(), Mode & 07777) == 0;
}

bool RemoveFile(const char16_t* Path, bool EvenIfReadOnly)
{
    const std::string SystemPath = ToSystemPath(Path);
    struct stat Info;
    if (SystemPath.empty() || lstat(SystemPath.c_str(), &Info) != 0)
    {
        errno = ENOENT;
        return false;
    }
    if (S_ISDIR(Info.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    // unlink asks for write permission on the folder, not on the file, so without this test a
    // read-only file would go. For a link the rule is skipped, as only the link is removed and not
    // its target.
    if (!S_ISLNK(Info.st_mode) && IsReadOnlyFile(Info) && !EvenIfReadOnly)
    {
        errno = EACCES;
        return false;
    }
    return unlink(SystemPath.c_str()) == 0;
}

bool RenameFile(const char16_t* From, const char16_t* To, bool ReplaceExisting)
{
    const std::string Source = ToSystemPath(From);
    struct stat Info;
    if (Source.empty() || lstat(Source.c_str(), &Info) != 0)
    {
        errno = ENOENT;
        return false;
    }
    const std::string Target = RenameTarget(To, Source);
    if (Target.empty())
    {
        errno = ENOENT;
        return false;
    }
    if (!ReplaceExisting)
        return RenameWithoutReplacing(Source, Target);
    struct stat Existing;
    // rename would replace a read-only file without complaint, so the rule is kept here. A
    // destination that is the source itself passes, because a change of spelling replaces nothing.
    if (lstat(Target.c_str(), &Existing) == 0 && !S_ISLNK(Existing.st_mode) && IsReadOnlyFile(Existing) &&
        !(Existing.st_dev == Info.st_dev && Existing.st_ino == Info.st_ino))
    {
        errno = EACCES;
        return false;
    }
    return rename(Source.c_str(), Target.c_str()) == 0;
}

bool MakeDirectory(const char16_t* Path)
{
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty())
    {
        errno = ENOENT;
        return false;
    }
    if (mkdir(SystemPath.c_str(), 0777) == 0)
        return true;
    const int Error = errno;
    struct stat Info;
    // EEXIST is a success only when the name belongs to a folder or a link to one. Otherwise
    // mkdir's error is put back, as stat may have changed errno.
    if (Error == EEXIST && stat(SystemPath.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
        return true;
    errno = Error;
    return false;
}

bool MakeDirectoryTree(const char16_t* Path)
{
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty())
    {
        errno = ENOENT;
        return false;
    }
    // Each prefix ending before a separator, then the whole path.
    for (size_t Pos = 1; Pos <= SystemPath.size(); ++Pos)
    {
        // "a/b//c" makes "a", "a/b" and "a/b//c": the second of two separators is skipped below.
        // Starting at 1 keeps a leading "/" from becoming an empty prefix.
        if (Pos < SystemPath.size() && SystemPath[Pos] != '/')
            continue;
        if (SystemPath[Pos - 1] == '/')
            continue;
        const std::string Prefix = SystemPath.substr(0, Pos);
        if (mkdir(Prefix.c_str(), 0777) == 0)
            continue;
        const int Error = errno;
        struct stat Info;
        if (Error == EEXIST && stat(Prefix.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
            continue;
        // Something other than a folder has this name, so the tree cannot go on below it; ENOTDIR
        // says so more clearly than EEXIST.
        errno = Error == EEXIST ? ENOTDIR : Error;
        return false;
    }
    return true;
}

bool RemoveDirectory(const char16_t* Path)
{
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty())
    {
        errno = ENOENT;
        return false;
    }
    return rmdir(SystemPath.c_str()) == 0;
}

std::vector<std::u16string> ListDirectory(const char16_t* Pattern, bool Files, bool Folders)
{
    std::vector<std::u16string> Names;
    if (!Pattern)
        return Names;
    const std::u16string_view Whole(Pattern);
    const size_t Slash = Whole.find_last_of(u"/\\");
    const std::u16string_view NamePattern = Slash == std::u16string_view::npos ? Whole : Whole.substr(Slash + 1);
    if (NamePattern.empty())
        return Names;
    const std::string Folder = Slash == std::u16string_view::npos ? "." : ToSystemPath(Whole.substr(0, Slash + 1));

    DIR* Dir = opendir(Folder.c_str());
    if (!Dir)
        return Names;
    while (const dirent* Entry = readdir(Dir))
    {
        const std::string_view Raw(Entry->d_name);
        if (Raw == "." || Raw == "..")
            continue;
        std::u16string Name = FromSystemPath(Raw);
        if (!MatchWildcard(NamePattern, Name))
            continue;
        // The entry's kind picks which of the two switches decides.
        if (IsDirectoryEntry(Dir, Entry) ? Folders : Files)
            Names.push_back(std::move(Name));
    }
    closedir(Dir);
    std::sort(Names.begin(), Names.end(),
              [](const std::u16string& A, const std::u16string& B)
              {
                  // Names that differ only in case compare equal here; the exact comparison then
                  // fixes their order, which would otherwise depend on the order readdir gave.
                  const int Order = TextCompareNoCase(A.c_str(), B.c_str());
                  return Order != 0 ? Order < 0 : A < B;
              });
    return Names;
}

std::u16string GetWorkingDirectory()
{
    std::string Buffer(256, '\0');
    // ERANGE means that the path and its closing zero did not fit; the buffer doubles from 256 to
    // 512, 1024 and so on. Other errors give an empty string.
    while (!getcwd(Buffer.data(), Buffer.size()))
    {
        if (errno != ERANGE)
            return std::u16string();
        Buffer.resize(Buffer.size() * 2);
    }
    // Cuts at the closing zero, or the unused rest of the buffer would count as part of the path.
    Buffer.resize(Buffer.find('\0'));
    return FromSystemPath(Buffer);
}

bool SetWorkingDirectory(const char16_t* Path)
{
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty())
    {
        errno = ENOENT;
        return false;
    }
    return chdir(SystemPath.c_str()) == 0;
}

} // namespace plat
