/*
 * Holds the crash text in one fixed buffer that seeding restarts and appending extends.
 */
#include "core/ErrorHistory.h"

#include "platform/win32/Text.h"

char16_t GErrorHistory[ErrorHistoryChars] = {};

void SeedErrorHistory()
{
    GErrorHistory[0] = 0;
    AppendToErrorHistory(ErrorHistorySeed);
}

bool AppendToErrorHistory(const char16_t* Text)
{
    if (!Text)
        return true;
    size_t Length = 0;
    while (Length < size_t(ErrorHistoryChars) && GErrorHistory[Length])
        ++Length;
    if (Length == size_t(ErrorHistoryChars)) // never the case: kept terminated
        return false;
    const size_t Extra = plat::TextLength(Text);
    // The terminator needs a place too: after 4,000 characters, 95 more fit and 96 are refused
    // whole.
    if (Length + Extra >= size_t(ErrorHistoryChars))
        return false;
    // Runs up to and including Extra to copy the terminator.
    for (size_t I = 0; I <= Extra; ++I)
        GErrorHistory[Length + I] = Text[I];
    return true;
}
