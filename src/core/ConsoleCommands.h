#pragma once
// Console commands as tables.
//
// A subsystem lists its command words in one table of rows (name, handler,
// help) in the order they are tried. The first row whose name begins the line
// (as TryConsumeCommand reads a word) gets the rest of the line, and its
// answer is the table's: non-zero when the line was handled, 0 to let the
// next handler of the chain try it. A line that no row names answers 0. A
// word that begins a longer one ("HUD_HIDE" and "HUD_HIDE_PERCENTAGE") comes
// after it.
//
// A command chain is a table of links, each offered the whole line in turn:
// the first non-zero answer ends the chain. A link may answer
// CommandRefused, which ends the chain with 0 (the line is not handled and
// no later link sees it).

#include "core/CommandParse.h"

#include <cstddef>
#include <cstdint>

class FLogOutput;

template <class TContext>
struct TConsoleCommand
{
    const char16_t* Name;
    int32_t (*Handler)(TContext& Context, const char16_t* Arguments, FLogOutput& Output);
    const char16_t* Help;
};

template <class TContext, std::size_t Count>
int32_t ExecCommandTable(const TConsoleCommand<TContext> (&Table)[Count], TContext& Context, const char16_t* Command,
                         FLogOutput& Output)
{
    if (!Command)
        return 0;
    for (const TConsoleCommand<TContext>& Row : Table)
    {
        const char16_t* Arguments = Command;
        if (TryConsumeCommand(Row.Name, Arguments))
            return Row.Handler(Context, Arguments, Output);
    }
    return 0;
}

inline constexpr int32_t CommandRefused = -1;

template <class TContext>
struct TCommandChainLink
{
    const char16_t* Name; // what the link is, for readers of the chain
    int32_t (*Exec)(TContext& Context, const char16_t* Command, FLogOutput& Output);
};

template <class TContext, std::size_t Count>
int32_t ExecCommandChain(const TCommandChainLink<TContext> (&Chain)[Count], TContext& Context, const char16_t* Command,
                         FLogOutput& Output)
{
    if (!Command)
        return 0;
    for (const TCommandChainLink<TContext>& Link : Chain)
        if (const int32_t Answer = Link.Exec(Context, Command, Output))
            return Answer == CommandRefused ? 0 : Answer;
    return 0;
}

// The context of a table whose handlers need none.
struct FNoCommandContext
{
};

// ---------------------------------------------------------------------------
// The help of the command tables: what "HELP" lists, and what tells a line
// that no command takes from a command that answered 0 to let the chain go
// on. Each table registers once, beside its rows, under a group name:
//
//     const FCommandHelpRegistration EngineHelp(u"Engine", &ListCommandTableHelp<EngineCommands>);

using FCommandHelpVisitor = void (*)(void* Context, const char16_t* Name, const char16_t* Help);
using FCommandHelpLister = void (*)(FCommandHelpVisitor Visit, void* Context);

void RegisterCommandHelp(const char16_t* Group, FCommandHelpLister Lister);

// The lister of a table whose rows have Name and Help.
template <auto& Table>
void ListCommandTableHelp(FCommandHelpVisitor Visit, void* Context)
{
    for (const auto& Row : Table)
        Visit(Context, Row.Name, Row.Help);
}

struct FCommandHelpRegistration
{
    FCommandHelpRegistration(const char16_t* Group, FCommandHelpLister Lister) { RegisterCommandHelp(Group, Lister); }
};

// Whether the line's first word is the name of a row of a registered table.
bool IsKnownCommandWord(const char16_t* Line);
// Writes one line per row of the registered tables, table by table
// ("  NAME: help", under a line naming the group); with a word, only the
// rows of that name. The number of rows written.
int32_t WriteCommandHelp(FLogOutput& Output, const char16_t* Word = nullptr);
// The line's first word (at most 64 characters), for an answer that names it.
FString FirstCommandWord(const char16_t* Line);
