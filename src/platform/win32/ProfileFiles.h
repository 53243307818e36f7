#pragma once
// Profile files: small 8-bit ini files read and written one value at a time,
// straight on disk with no cache, as the original platform's private
// profile functions do.
//
//   [Section]
//   Key=Value
//
// Sections and keys compare without regard to ASCII case; blanks around
// section names, keys and values are ignored, and a value enclosed in
// matching quotation marks (" or ') loses them. The first matching section
// and key count. A write keeps every other line of the file as it stands
// (comments, unknown keys, their order and line ends): it replaces the
// line of an existing key, adds a missing key after the last line of its
// section, or a missing section at the end, spelled as the caller gives
// them. The file is rewritten through a temporary file and a rename, so a
// reader never sees half of it, and a read-only file is never changed.

#include <string>
#include <string_view>

namespace plat
{

// True with the value when the file, section and key exist.
bool ReadProfileText(const char16_t* Path, std::string_view Section, std::string_view Key, std::string& Value);

// Creates the file when missing; false (with nothing changed) when it
// cannot be read or written. Keys and values hold no line break and keys no
// '='; such a request is refused.
bool WriteProfileText(const char16_t* Path, std::string_view Section, std::string_view Key, std::string_view Value);

} // namespace plat
