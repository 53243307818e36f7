#pragma once
// The account password a player asks the profile to keep. It never stands
// in the profile file as clear text: it is sealed with AES-GCM (a fresh
// random nonce per seal) under a 32-byte key of the user's own, kept in
// "ProfileKey.bin" in the user's data folder with mode 0600 (a key file with
// a wider mode or a wrong size is refused and a new key made; passwords
// sealed under the old key are then lost and must be typed again).
//
// The sealed text is "GCM1:" followed by the hexadecimal bytes of the
// nonce (12), the UTF-8 cipher text and the tag (16). A stored text without
// the prefix is a clear password from an older profile file.

#include "core/String.h"

#include <cstdint>

inline constexpr const char16_t* ProfileKeyFileName = u"ProfileKey.bin";
inline constexpr const char16_t* SealedSecretPrefix = u"GCM1:";

// The key file's engine path; empty without a user data folder.
FString ProfileKeyFilePath();

// Seals Clear into Sealed (an empty text seals to an empty text). False,
// Sealed empty, when no key or random nonce can be had.
bool SealProfileSecret(const FString& Clear, FString& Sealed);

enum class EProfileSecretOpen
{
    Empty,  // nothing stored
    Opened, // a sealed text, opened
    Clear,  // a clear text from an older file: Clear holds it as it stands
    Failed, // sealed, but not under this key or damaged: Clear is empty
};
EProfileSecretOpen OpenProfileSecret(const FString& Stored, FString& Clear);
