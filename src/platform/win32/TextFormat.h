#pragma once
// printf-style formatting of 16-bit text, by the rules of the wide formatter
// of the Windows C runtime that the engine's format texts were written for:
//
//   %s  16-bit string (char16_t*)      %S  8-bit string (char*, bytes as Latin-1)
//   %c  16-bit character               %C  8-bit character
//   %hs %hc always 8-bit, %ls %ws %lc %wc always 16-bit
//   %d %i %u %o %x %X                  integers; "l" means 32 bits (as on that
//                                      platform), "ll"/"I64" 64 bits, "h" 16,
//                                      "hh" 8, "z"/"I"/"j"/"t" pointer-sized
//   %e %E %f %F %g %G %a %A            doubles ("L": long double); exponents
//                                      have at least three digits (1e+005)
//   %p  pointer as 16 upper-case hex digits, no prefix
//   %%  a percent sign
//
// Flags - + space # 0, width and precision (also '*'; a negative '*' width
// means left-justify, a negative '*' precision means none). A null string
// prints "(null)". Anything else after '%' (including %n) is copied as it
// stands. Huge widths and precisions are safe: output is cut at the buffer,
// and precision beyond 1,100 digits only appends zeros.
//
// The 8-bit forms mirror the same rules with the roles swapped (%s 8-bit,
// %S 16-bit); 16-bit characters of 256 and above are written as 127.

#include <cstdarg>
#include <cstddef>

namespace plat
{

// Writes at most DestChars characters including the terminator. Returns the
// number of characters written (without the terminator), or -1 when the text
// did not fit; the output is terminated whenever DestChars > 0.
int FormatTextV(char16_t* Dest, size_t DestChars, const char16_t* Format, va_list Args);
int FormatText(char16_t* Dest, size_t DestChars, const char16_t* Format, ...);

// The number of characters the whole text needs (without the terminator).
size_t FormattedLengthV(const char16_t* Format, va_list Args);
size_t FormattedLength(const char16_t* Format, ...);

int FormatAnsiV(char* Dest, size_t DestChars, const char* Format, va_list Args);
int FormatAnsi(char* Dest, size_t DestChars, const char* Format, ...);

} // namespace plat
