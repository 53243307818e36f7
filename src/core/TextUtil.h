#pragma once
// Small text services: 16-bit / 8-bit conversion, number and indentation
// texts, and file-name parts.
//
// Results that live in static buffers belong to the game thread: callers
// copy what they keep.

#include "core/String.h"

#include <cstddef>
#include <cstdint>

// --- 16-bit <-> 8-bit ---------------------------------------------------
// Narrowing keeps each character below 256 as that byte and writes 127 for
// every other one; widening turns each byte value into that character.
//
// The one-argument forms convert at most 1,023 characters into the next of
// ten static buffers of 2,048 bytes, used in rotation by both directions: a
// result stays valid until ten further conversions have run. The forms with
// a destination convert into it, at most DestCount - 1 characters, and
// always terminate when DestCount >= 1. A null source gives null.
inline constexpr int32_t ConversionBufferCount = 10;
inline constexpr int32_t ConversionBufferBytes = 2048;
inline constexpr int32_t ConversionMaxChars = 1023;

const char* ConvertWideToAnsi(const char16_t* Text);
char* ConvertWideToAnsi(char* Dest, size_t DestCount, const char16_t* Text);
const char16_t* ConvertAnsiToWide(const char* Text);
char16_t* ConvertAnsiToWide(char16_t* Dest, size_t DestCount, const char* Text);

// --- Numbers and indentation ---------------------------------------------

// The decimal text of Value in a static 20-character buffer.
const char16_t* IntToText(int32_t Value);
// A static buffer holding Count spaces (Count clamped to 0..255); asking
// for the count it already holds returns it unchanged.
const char16_t* MakeSpaces(int32_t Count);

// --- File names -----------------------------------------------------------

// The part after the first ':', then after the last '/', then after the
// last '.': a file name gives its extension, a dotted object path its last
// name. '\' is not a separator. Points into Text.
const char16_t* GetLastPathPart(const char16_t* Text);
// Copies Path into Dest (at most DestCount - 1 characters, terminated) and
// cuts the copy at the last '.' after the first character (also across
// folder separators). Returns the position of that '.' in Path, or Path
// itself when it has none.
const char16_t* StripFileExtension(char16_t* Dest, size_t DestCount, const char16_t* Path);
// Path without its extension (the rule above), ".", then Extension.
FString& ChangeFileExtension(const char16_t* Path, const char16_t* Extension, FString& Out);
