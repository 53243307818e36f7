#pragma once
// Formatting into a new FString (FString::FromFormat and its va_list form).

#include "core/String.h"

#include <cstdarg>
#include <cstdint>

// Longest text FString::FromFormat produces; longer text is cut.
inline constexpr int32_t StringFormatMaxChars = 16383;

// The formatted text (at most 16,383 characters) at its exact size; an empty
// text gives the empty string (count 0).
FString FormatToString(const char16_t* Format, va_list Args);
