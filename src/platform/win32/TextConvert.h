#pragma once
// Conversions between 16-bit text and the 8-bit forms used at system calls
// and in 8-bit files.
//
// Latin-1: one byte per character; narrowing writes 127 for characters of
// 256 and above. UTF-8: the form of every Linux system call; surrogate pairs
// become one 4-byte sequence, and invalid input (a lone surrogate, or a
// malformed, overlong or truncated UTF-8 sequence) becomes U+FFFD.
//
// The Copy* forms write into a fixed buffer: they stop before a character
// that does not fit whole (never half a UTF-8 sequence or surrogate pair),
// always terminate when the buffer has room for at least the terminator, and
// return the number of units written without it. A null source is empty.

#include <cstddef>
#include <string>
#include <string_view>

namespace plat
{

std::string ToLatin1(std::u16string_view Text);
std::u16string FromLatin1(std::string_view Text);
size_t CopyToLatin1(char* Dest, size_t DestBytes, const char16_t* Text);
size_t CopyFromLatin1(char16_t* Dest, size_t DestChars, const char* Text);

// Bytes the UTF-8 form of the text takes (no terminator).
size_t Utf8Length(std::u16string_view Text);
std::string ToUtf8(std::u16string_view Text);
std::u16string FromUtf8(std::string_view Text);
size_t CopyToUtf8(char* Dest, size_t DestBytes, const char16_t* Text);
size_t CopyFromUtf8(char16_t* Dest, size_t DestChars, const char* Text);

} // namespace plat
