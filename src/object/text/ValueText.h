#pragma once
// The value text format shared by every property kind: the token reader, the
// index markers that names carry ("§(n)" after a name, n its name index), the
// quoting of texts inside structs and arrays (the member redirects of struct
// values are in objects/StructRedirects.h).
//
// Readers never throw and never read past the terminator of the text they are
// given; they fail by returning a null position.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "object/objects/StructRedirects.h"

#include <cstdint>

// Token buffers of the importers, in characters including the terminator.
inline constexpr int32_t ValueTokenChars = 1024;
inline constexpr int32_t StringTokenChars = 4096;

// Reads one token into Token (MaxChars with the terminator):
//   - quoted: "..." where a backslash pair is one backslash and a backslash
//     with two hexadecimal digits is the character of that value; index
//     markers are copied whole; a marker right after the closing quote joins
//     the token;
//   - a word of letters, digits, '_' and '-' ('.' too with Dots), index
//     markers included;
//   - any other first character is a token of its own and the position stays.
// Returns the position after the token, or null when it does not fit or a
// quoted token is not closed ("ReadToken: Bad quoted string").
const char16_t* ReadToken(const char16_t* Text, int32_t MaxChars, bool Dots, char16_t* Token);

// The same into a string of any length: quoted texts are never cut.
const char16_t* ReadTokenToString(const char16_t* Text, bool Dots, FString& Token);

// Length of the index marker ("§(" digits ")") at Text, 0 when none starts there.
int32_t IndexMarkerLength(const char16_t* Text);

// Appends Text in double quotes with the escapes ReadToken decodes: a
// backslash doubled, quotes and control characters as a backslash and two
// hexadecimal digits. Every other character is written as it stands.
void AppendQuotedText(FString& Out, const char16_t* Text);
// Appends the index marker of Name ("§(%i)").
void AppendIndexMarker(FString& Out, FName Name);
// True when Text reads back whole as one word token (no dots): not empty,
// only letters, digits, '_' and '-'.
bool IsPlainWord(const char16_t* Text);
