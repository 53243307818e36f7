#pragma once
// Localised text lookup and the current language as the core sees it.
//
// The language and the five words of the property text format belong to the
// object system's language switch, and the localisation folder to the System
// object; the core keeps the current values here so that its own lookups and
// parsers work before (and without) those objects. The object system updates
// them when it switches language, and installs GLocalizePathHook.

#include <cstdint>

// The current language's file extension: at most 63 characters, "int" until
// a language is chosen.
inline constexpr int32_t LanguageExtensionCapacity = 64;
extern char16_t LanguageExtension[LanguageExtensionCapacity];
// Copies at most 63 characters of Text (null or empty gives "int").
void SetLanguageExtension(const char16_t* Text);

// The current language's word for true, accepted by ReadParamBool; "True"
// until the language switch sets a translation.
extern const char16_t* GLocalizedTrueWord;

// Set while the main program runs (from the launcher's start to the end of
// core shut-down); outside that window lookups answer with the key itself.
extern bool GProcessRunning;

// The folder of the localised text files (the System object's LocalizePath).
// When no hook is installed, or it gives null or "", the folder step of
// LookupLocalizedText is skipped.
using FLocalizePathHook = const char16_t* (*)();
extern FLocalizePathHook GLocalizePathHook;

// The text of Key in Section of the package's localisation file:
//   1. "<Package>.<Language>" (a value found there, even an empty one);
//   2. "<LocalizePath>\<Language>\<Package>.<Language>" (a non-empty value);
//   3. the same two with "int" when the language is another one;
//   4. "" when EmptyWhenMissing, else the key itself.
// A null Language means LanguageExtension. While the process is not running
// or no settings store exists the key itself is the result. The result
// points into the settings cache, at the key, or at a static "".
const char16_t* LookupLocalizedText(const char16_t* Language, const char16_t* Key, const char16_t* Section,
                                    const char16_t* Package, bool EmptyWhenMissing = false);
// The same with Section and Key given as 8-bit text (widened through the
// rotating conversion buffers; a key returned as result lives in one).
const char16_t* LookupLocalizedTextAnsi(const char16_t* Language, const char* Key, const char* Section,
                                        const char16_t* Package, bool EmptyWhenMissing = false);
