#pragma once
// The error history: the text the crash box shows. Core start-up seeds it; the
// error device replaces it with the first fatal message and what follows.

#include <cstdint>

inline constexpr int32_t ErrorHistoryChars = 4096;

// Always terminated within its 4,096 characters.
extern char16_t GErrorHistory[ErrorHistoryChars];

// "General protection fault!\r\n\r\nHistory: "
inline constexpr const char16_t* ErrorHistorySeed = u"General protection fault!\r\n\r\nHistory: ";

// Puts the seed text into the history.
void SeedErrorHistory();
// Appends Text when it fits whole (the terminator included); false when not.
bool AppendToErrorHistory(const char16_t* Text);
