#pragma once
// The one place where the engine's paths become system paths.
//
// An engine path may use '\' or '/' as separator. Each component that exists
// on disk is matched case-insensitively (ASCII and Latin-1 letters), so
// "Default.ini" names an existing "default.ini"; when a folder holds names
// that differ only by case, the exact spelling wins, else the byte-wise
// smallest. From the first component that does not exist on, the given
// spelling is kept, so new files and folders get the name the engine chose.
// "." and ".." are left to the system.

#include <string>
#include <string_view>

namespace plat
{

// The system (UTF-8) form of an engine path; empty for a null or empty path.
std::string ToSystemPath(std::u16string_view Path);
std::string ToSystemPath(const char16_t* Path);

// A system path as 16-bit text for the engine (separators stay '/').
std::u16string FromSystemPath(std::string_view Path);

// Case-insensitive wildcard match of a file name: '*' matches any run of
// characters, '?' any one. As on the original platform a pattern ending in
// ".*" also matches names without that extension: "*.*" matches every name
// and "Readme.*" matches "Readme".
bool MatchWildcard(std::u16string_view Pattern, std::u16string_view Name);

} // namespace plat
