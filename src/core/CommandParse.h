#pragma once
// Scanners for commands, command lines and key=value parameter texts.
//
// A stream is a pointer into zero-terminated 16-bit text that a scanner moves
// forward; scanners that take a stream take a reference to that pointer. A
// parameter is a key (usually ending in '=') found at the top level of a
// text's parentheses and outside quotation marks. Keys and words compare
// without regard to ASCII case; only ASCII letters and digits are word
// characters (the underscore is a boundary).
//
// Every copy into a caller buffer respects the capacity given in characters
// (terminator included): at most Capacity - 1 characters are stored and the
// result is always terminated when Capacity >= 1. A capacity below 1 stores
// nothing. Null texts, keys and words are treated as "not found".

#include "core/Names.h"
#include "core/String.h"

#include <cstdint>

class UObject;
class UClass;

// Index marker in a name or key: U+00A7 '(' number ')'.
inline constexpr char16_t IndexMarkerChar = 0x00A7;

// --- Parameter readers --------------------------------------------------

// The position just after the first top-level occurrence of Key that does
// not follow a letter or digit; null when there is none. Quoted text is
// skipped; when Text starts with '(' the keys one level inside it count.
const char16_t* FindParamValue(const char16_t* Text, const char16_t* Key);

// The value after Key: up to a blank, ',' or an unbalanced ')' unless quoted
// or inside parentheses. Quotation marks at the outer level are dropped.
// False (buffer untouched) when the key is absent.
bool ReadParamString(const char16_t* Key, const char16_t* Text, char16_t* Out, int32_t Capacity);
// The same into a string, read with a capacity of 4,096 characters.
bool ReadParamFString(FString& Out, const char16_t* Text, const char16_t* Key);
// The value (capacity 512) with one index marker cut out, as a name.
bool ReadParamName(const char16_t* Text, const char16_t* Key, FName& Out);
// The value (capacity 512) as an object: "NONE" in any case gives null and
// true; otherwise the object found by GFindObjectByPath, false when none.
bool ReadParamObject(const char16_t* Text, UObject*& Out, const char16_t* Key, UClass* Class, UObject* Outer);
// Decimal readings directly after the key (leading blanks skipped; digits up
// to the first other character; 0 when no number follows). Out of range
// numbers wrap around as 32-bit values.
bool ReadParamInt(const char16_t* Key, const char16_t* Text, int32_t& Out);
bool ReadParamDword(const char16_t* Key, const char16_t* Text, uint32_t& Out);
// The text after the key read as a C decimal floating-point number.
bool ReadParamFloat(const char16_t* Key, const char16_t* Text, float& Out);
// The value (capacity 16): true for "On", "True", GLocalizedTrueWord or "1"
// in any case, false for anything else.
bool ReadParamBool(const char16_t* Text, const char16_t* Key, bool& Out);

// True when Word occurs in Text right after '-' or '/' (never at its very
// first character): "-STRICT" and "/strict" are switches, "STRICT" is not.
bool HasCommandSwitch(const char16_t* Word, const char16_t* Text);
// The first occurrence of Word that does not follow a letter or digit.
const char16_t* FindWord(const char16_t* Text, const char16_t* Word);

// Resolves ReadParamObject's path; installed by the object system.
using FFindObjectByPathHook = UObject* (*)(UClass* Class, UObject* Outer, const char16_t* Path);
extern FFindObjectByPathHook GFindObjectByPath;

// --- Stream scanners ----------------------------------------------------

// Skips blanks (they stay consumed); when the stream then starts with Word
// not followed by a letter or digit, moves past it and the blanks after it.
bool TryConsumeCommand(const char16_t* Word, const char16_t*& Stream);
// Skips tabs, line ends, spaces and ';' comments running to the line end.
void SkipBlanksAndComments(const char16_t*& Stream);
// The next blank-separated token, or a quoted one (the marks are removed;
// with Escapes a backslash takes the next character literally). True when
// the token is not empty.
bool ReadNextToken(const char16_t*& Stream, char16_t* Out, int32_t Capacity, bool Escapes);
// The same with '.' as a further separator (dotted object paths).
bool ReadNextNamePart(const char16_t*& Stream, char16_t* Out, int32_t Capacity, bool Escapes);
// The next token (capacity 1,024) into Out, empty when there is none.
FString& ReadNextTokenFString(bool Escapes, FString& Out, const char16_t*& Stream);
// One line. Command mode (Exact false): "//" outside quotes starts a comment,
// '|' ends the command, and every following CR, LF and '|' is consumed.
// Exact mode: the line as it stands, then one CR and one LF are consumed.
// False only when the stream was already at its end.
bool ReadLine(char16_t* Out, const char16_t*& Stream, int32_t Capacity, bool Exact);
// Cuts the first index marker out of Text and returns its number; 0 when
// the text has none. A marker without its closing ')' is not a marker.
int32_t ExtractIndexMarker(char16_t* Text);

// --- Shared small readers -----------------------------------------------

// The C decimal reading of a text: leading white space, an optional sign,
// digits up to the first other character; 0 when no digit follows. Values
// beyond 32 bits wrap around.
int32_t ParseDecimalInt(const char16_t* Text);
// The C decimal floating-point reading of a text narrowed to 8 bits
// (characters of 256 and above become 127); 0 when no number starts it.
double ParseDecimalFloat(const char16_t* Text);
