#include "platform/win32/Paths.h"

#include "platform/win32/Text.h"
#include "platform/win32/TextConvert.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace plat
{
namespace
{

bool EntryExists(const std::string& Path)
{
    struct stat Info;
    return fstatat(AT_FDCWD, Path.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The on-disk spelling of Name inside Folder ("" for the current folder), or
// empty when no entry matches it ignoring case.
std::string FindEntryIgnoringCase(const std::string& Folder, const std::string& Name)
{
    DIR* Dir = opendir(Folder.empty() ? "." : Folder.c_str());
    if (!Dir)
        return std::string();
    const std::u16string Wanted = FromUtf8(Name);
    std::string Best;
    while (const dirent* Entry = readdir(Dir))
    {
        const std::string_view Candidate(Entry->d_name);
        // Folding ASCII and Latin-1 letters keeps the UTF-8 length.
        if (Candidate.size() != Name.size())
            continue;
        if (!SameTextNoCase(FromUtf8(Candidate), Wanted))
            continue;
        if (Best.empty() || Candidate < Best)
            Best = Candidate;
    }
    closedir(Dir);
    return Best;
}

} // namespace

std::string ToSystemPath(std::u16string_view Path)
{
    std::string Given = ToUtf8(Path);
    for (char& C : Given)
        if (C == '\\')
            C = '/';

    const int SavedError = errno;
    // Most paths are spelt as they are on disk: one look at the whole path
    // spares a look (and a folder scan on a miss) per component.
    if (!Given.empty() && Given.find("//") == std::string::npos && EntryExists(Given))
    {
        errno = SavedError;
        return Given;
    }
    std::string Result;
    size_t Pos = 0;
    if (!Given.empty() && Given[0] == '/')
    {
        Result.push_back('/');
        while (Pos < Given.size() && Given[Pos] == '/')
            ++Pos;
    }
    bool Resolving = true;
    while (Pos < Given.size())
    {
        size_t End = Given.find('/', Pos);
        if (End == std::string::npos)
            End = Given.size();
        const std::string Name = Given.substr(Pos, End - Pos);
        Pos = End;
        while (Pos < Given.size() && Given[Pos] == '/')
            ++Pos;
        if (Name.empty())
            continue;

        std::string Component = Name;
        if (Resolving && Name != "." && Name != "..")
        {
            if (!EntryExists(Result + Name))
            {
                Component = FindEntryIgnoringCase(Result, Name);
                if (Component.empty())
                {
                    Component = Name;
                    Resolving = false; // nothing below a missing entry exists
                }
            }
        }
        Result += Component;
        if (End < Given.size())
            Result += '/';
    }
    errno = SavedError;
    return Result;
}

std::string ToSystemPath(const char16_t* Path)
{
    return Path ? ToSystemPath(std::u16string_view(Path)) : std::string();
}

std::u16string FromSystemPath(std::string_view Path)
{
    return FromUtf8(Path);
}

namespace
{

bool MatchFrom(std::u16string_view Pattern, std::u16string_view Name)
{
    // Greedy match that backtracks only to the last '*': linear in practice,
    // never exponential.
    size_t P = 0, N = 0;
    size_t StarP = std::u16string_view::npos, StarN = 0;
    while (N < Name.size())
    {
        if (P < Pattern.size() && Pattern[P] == u'*')
        {
            StarP = P++;
            StarN = N;
        }
        else if (P < Pattern.size() && (Pattern[P] == u'?' || FoldToUpper(Pattern[P]) == FoldToUpper(Name[N])))
        {
            ++P;
            ++N;
        }
        else if (StarP != std::u16string_view::npos)
        {
            P = StarP + 1;
            N = ++StarN;
        }
        else
            return false;
    }
    while (P < Pattern.size() && Pattern[P] == u'*')
        ++P;
    return P == Pattern.size();
}

} // namespace

bool MatchWildcard(std::u16string_view Pattern, std::u16string_view Name)
{
    if (MatchFrom(Pattern, Name))
        return true;
    const size_t Size = Pattern.size();
    return Size >= 2 && Pattern[Size - 2] == u'.' && Pattern[Size - 1] == u'*' &&
           MatchFrom(Pattern.substr(0, Size - 2), Name);
}

} // namespace plat
