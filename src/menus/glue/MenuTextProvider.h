#pragma once
// The text of the first game string of that name in any package (a
// localized text); empty, with Found false, when there is none.

#include "core/String.h"

FString LocalizedMenuText(const char16_t* Name, bool* Found = nullptr);
