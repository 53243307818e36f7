/*
 * Turns one parameter text into an argument array and starts a program with it through
 * posix_spawn. LaunchProgram converts the paths, has SplitParameters cut the text, and returns
 * once the spawn call has answered.
 */
#include "platform/win32/ProcessLaunch.h"

#include "platform/win32/Paths.h"
#include "platform/win32/TextConvert.h"

#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace plat
{
namespace
{

// Quotation marks switch blank splitting off and on without ending a part: -a "b c"d gives "-a"
// and "b cd". An unclosed quote runs to the end of the text.
std::vector<std::string> SplitParameters(const char16_t* Parameters)
{
    std::vector<std::string> Parts;
    if (!Parameters)
        return Parts;
    std::u16string Current;
    bool InQuotes = false;
    bool HasPart = false;
    for (const char16_t* P = Parameters; *P; ++P)
    {
        if (*P == u'"')
        {
            InQuotes = !InQuotes;
            // Marks a part even when nothing follows, so "" yields an empty argument instead of
            // vanishing.
            HasPart = true;
        }
        else if (!InQuotes && (*P == u' ' || *P == u'\t'))
        {
            if (HasPart)
                Parts.push_back(ToUtf8(Current));
            Current.clear();
            HasPart = false;
        }
        else
        {
            Current.push_back(*P);
            HasPart = true;
        }
    }
    if (HasPart)
        Parts.push_back(ToUtf8(Current));
    return Parts;
}

} // namespace

bool LaunchProgram(const char16_t* Program, const char16_t* Parameters, const char16_t* WorkingFolder)
{
    if (!Program || !*Program)
        return false;
    const std::string Path = ToSystemPath(Program);
    std::vector<std::string> Arguments = SplitParameters(Parameters);
    // By convention the first argument is the program itself. It goes in before the pointers below
    // are taken, since a later insertion could move the strings.
    Arguments.insert(Arguments.begin(), Path);
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    if (posix_spawn_file_actions_init(&Actions) != 0)
        return false;
    std::string Folder;
    if (WorkingFolder && *WorkingFolder)
    {
        Folder = ToSystemPath(WorkingFolder);
        posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
    }
    pid_t Child = 0;
    const int Result = posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    return Result == 0;
}

} // namespace plat
