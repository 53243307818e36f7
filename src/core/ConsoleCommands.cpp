/*
 * Keeps one list of help listers, a lister per registered command table, and answers lookups by
 * walking it. Each walk hands the lister a visitor function and a context pointer; the visitor
 * casts the context back to a local struct that gathers the result. Rows come out in registration
 * order, then in table order.
 */
#include "core/ConsoleCommands.h"

#include "core/Array.h"
#include "core/LogOutput.h"
#include "core/String.h"
#include "platform/win32/Text.h"

namespace
{
struct FHelpTable
{
    const char16_t* Group;
    FCommandHelpLister Lister;
};

// Filled while the libraries' statics are constructed, read afterwards.
TArray<FHelpTable>& HelpTables()
{
    // Built on first use, so a registration running during static construction finds a live array
    // whatever the order of the translation units.
    static TArray<FHelpTable> Tables;
    return Tables;
}

constexpr int32_t WordChars = 64;
} // namespace

void RegisterCommandHelp(const char16_t* Group, FCommandHelpLister Lister)
{
    // An incomplete registration is dropped here, which lets the walks below call Lister
    // unchecked.
    if (Group && Lister)
        HelpTables().AddItem(FHelpTable{Group, Lister});
}

FString FirstCommandWord(const char16_t* Line)
{
    FString Word;
    if (!Line)
        return Word;
    while (*Line == u' ' || *Line == u'\t')
        ++Line;
    for (int32_t Count = 0; *Line && *Line != u' ' && *Line != u'\t' && Count < WordChars; ++Line, ++Count)
        Word += FString(1, Line);
    return Word;
}

bool IsKnownCommandWord(const char16_t* Line)
{
    struct FSearch
    {
        const char16_t* Line;
        bool Found = false;
    } Search{Line};
    if (!Line)
        return false;
    for (const FHelpTable& Table : HelpTables())
        Table.Lister(
            [](void* Context, const char16_t* Name, const char16_t*)
            {
                auto* S = static_cast<FSearch*>(Context);
                const char16_t* Rest = S->Line;
                // A lister cannot be stopped early, so later rows are still visited and the flag
                // must stay set. Each row parses from its own copy of the line because
                // TryConsumeCommand moves the pointer.
                S->Found = S->Found || (Name && TryConsumeCommand(Name, Rest));
            },
            &Search);
    return Search.Found;
}

int32_t WriteCommandHelp(FLogOutput& Output, const char16_t* Word)
{
    struct FWriter
    {
        FLogOutput* Output;
        const char16_t* Word;
        const char16_t* Group;
        bool GroupWritten = false;
        // An empty word counts as no word and lists every row.
        int32_t Rows = 0;
    } Writer{&Output, Word && *Word ? Word : nullptr, nullptr};
    for (const FHelpTable& Table : HelpTables())
    {
        Writer.Group = Table.Group;
        Writer.GroupWritten = false;
        Table.Lister(
            [](void* Context, const char16_t* Name, const char16_t* Help)
            {
                auto* W = static_cast<FWriter*>(Context);
                if (!Name || (W->Word && plat::TextCompareNoCase(Name, W->Word) != 0))
                    return;
                // The heading waits for the group's first matching row, so a group without a match
                // prints nothing.
                if (!W->GroupWritten)
                {
                    FLogOutput::WriteFormatted(W->Output, u"%s:", W->Group);
                    W->GroupWritten = true;
                }
                FLogOutput::WriteFormatted(W->Output, u"  %s: %s", Name, Help ? Help : u"");
                ++W->Rows;
            },
            &Writer);
    }
    return Writer.Rows;
}
