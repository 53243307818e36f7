#pragma once
// The registry: a small key store of named text values under keys such as
// "Software\Corvane\Marrowgate", in two roots (the machine's and the user's).
// Key paths and value names compare without regard to ASCII case; a key is
// created with its path, parents count as existing once a child does.
//
// The store is one UTF-8 text file, "Registry.txt" in the common data folder
// (SharedDataFolder.h), rewritten whole through a temporary file and a
// rename on every change, so a reader never sees half a store:
//
//   [LocalMachine\Software\Corvane\Marrowgate]
//   LastPlayerName=Alice
//
// In keys, names and values a backslash escapes the next character ("\\",
// "\=", "\]") and "\n", "\r", "\0" stand for line feed, carriage return and
// the zero character, so any text survives. Lines that do not parse are
// skipped. Calls from several threads are serialised.

#include <string>
#include <string_view>

namespace plat
{

enum class ERegistryRoot
{
    LocalMachine,
    CurrentUser,
};

// Creates the key when missing; false when the store cannot be written.
bool RegistryCreateKey(ERegistryRoot Root, std::u16string_view Key);
// The key exists (created, or a parent of a created key).
bool RegistryKeyExists(ERegistryRoot Root, std::u16string_view Key);
// A text value as stored, every character kept (no terminator is added or
// needed); false when the key or the value does not exist.
bool RegistryQueryText(ERegistryRoot Root, std::u16string_view Key, std::u16string_view Name, std::u16string& Value);
// Sets a text value of an existing key; false when the key does not exist or
// the store cannot be written.
bool RegistrySetText(ERegistryRoot Root, std::u16string_view Key, std::u16string_view Name, std::u16string_view Value);

// Uses the store file at Path (an engine path) instead, until called with an
// empty text (tests).
void SetRegistryFileForTests(const std::u16string& Path);

} // namespace plat
