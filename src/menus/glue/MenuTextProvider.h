#pragma once
// Texts of the text provider that other glue and tests share.

#include "core/String.h"
#include "core/TextView.h"

// The text of the first game string of that name in any package (a
// localized text); empty, with Found false, when there is none.
FString LocalizedMenuText(const char16_t* Name, bool* Found = nullptr);

// A percentage as the menus show it, the whole number nearest Percent
// (ties to even, a negative value that rounds to zero keeps its "-")
// followed by " '/.": the same text as the format "%.0f '/." gives, written
// without the formatter for the values a percentage takes.
void SetPercentText(FString& Out, float Percent);

// A, Separator and B one after the other, in one block.
FString JoinedText(FTextView A, FTextView Separator, FTextView B);
