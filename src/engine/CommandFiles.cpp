// Command files: "EXEC file" runs each line of a text file as a command.

#include "engine/CommandFiles.h"

#include "core/CommandParse.h"
#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"

namespace
{
constexpr int32_t CommandFileDepthLimit = 8;
// A file that runs itself from several lines fans out far past its depth:
// one run of a command file, with every file it runs, runs at most this many
// commands.
constexpr int32_t CommandFileCommandLimit = 10000;
constexpr int32_t CommandLineChars = 4096;
int32_t CommandFileDepth = 0;
int32_t CommandFileCommands = 0; // run so far by the outermost file
} // namespace

bool ExecCommandFileCommand(FExec& Target, const char16_t* Command, FLogOutput& Output)
{
    const char16_t* Rest = Command;
    if (!Command || !TryConsumeCommand(u"EXEC", Rest))
        return false;

    char16_t FileName[1024];
    if (!ReadNextToken(Rest, FileName, 1024, false))
    {
        FLogOutput::WriteLine(&Output, u"EXEC: no command file given");
        return true;
    }
    if (CommandFileDepth >= CommandFileDepthLimit)
    {
        FLogOutput::WriteFormatted(&Output, u"EXEC: command files nest too deep at '%s'", FileName);
        return true;
    }
    FString Text;
    if (!ReadTextFileToString(GFileService, Text, FileName))
    {
        FLogOutput::WriteFormatted(&Output, u"Can't find file '%s'", FileName);
        return true;
    }
    FLogOutput::WriteFormatted(&Output, u"Execing %s", FileName);
    if (CommandFileDepth++ == 0)
        CommandFileCommands = 0;
    TArray<char16_t> Line;
    Line.AddZeroed(CommandLineChars);
    const char16_t* Stream = Text.CharsOrEmpty();
    // An exit asked for by a line ends the file there.
    while (!RequestingExit.load() && CommandFileCommands <= CommandFileCommandLimit &&
           ReadLine(Line.GetData(), Stream, CommandLineChars, false))
    {
        const char16_t* Each = Line.GetData();
        while (*Each == u' ' || *Each == u'\t')
            ++Each;
        if (!*Each)
            continue;
        if (++CommandFileCommands > CommandFileCommandLimit)
        {
            FLogOutput::WriteFormatted(&Output, u"EXEC: stopped at '%s': one command file run may run %i commands",
                                       FileName, CommandFileCommandLimit);
            break;
        }
        Target.Exec(Each, Output);
    }
    --CommandFileDepth;
    return true;
}
