// Sealing and opening the kept account password.

#include "engine/input/ProfileSecret.h"

#include "object/objects/ObjectLog.h"
#include "platform/win32/SecretKeyFile.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <tomcrypt.h>

#include <array>
#include <string>
#include <vector>

namespace
{
// Turns a password into a line of printable text and back. Sealing encodes the text as UTF-8,
// encrypts it under the key from the key file and writes the pieces as hex; opening decodes the
// hex, cuts it at the fixed nonce and tag sizes and hands the text out only after the tag matched.
// Both directions load the key on each call and wipe their key and UTF-8 buffers on return. These
// sizes fix the stored layout, so changing one makes texts stored earlier unreadable.
constexpr size_t KeySize = 32;
constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;

// Wipes a key or a clear text before its memory goes back.
struct FWipe
{
    // Not owned. The buffer must outlive this object and keep its address, so a guard is declared
    // after its buffer, and the buffer must not be resized afterwards.
    void* Bytes;
    size_t Count;
    // The library's own wipe is used because a compiler may drop a plain memset on memory that is
    // about to die.
    ~FWipe() { zeromem(Bytes, Count); }
};

// The static registers the descriptor on the first call and keeps the index for later ones. A
// negative index means that registration failed, and both callers test for it.
int AesCipher()
{
    static const int Index = register_cipher(&aes_desc);
    return Index;
}

// Key must have room for KeySize bytes. A regenerated key counts as success: sealing goes on with
// it, while a text sealed under the earlier key fails its tag check when opened.
bool LoadKey(uint8_t* Key)
{
    const FString Path = ProfileKeyFilePath();
    if (Path.IsEmpty())
        return false;
    switch (plat::LoadOrCreateSecretKey(*Path, Key, KeySize))
    {
    case plat::ESecretKeySource::Read:
    case plat::ESecretKeySource::Created: return true;
    case plat::ESecretKeySource::Regenerated:
        ObjectWarning(NAME_Warning, u"The profile key '%s' was not the user's alone or was damaged: a new key was made",
                      *Path);
        return true;
    case plat::ESecretKeySource::Failed: break;
    }
    ObjectWarning(NAME_Warning, u"The profile key '%s' could not be read or made", *Path);
    return false;
}

// Value must be below 16: 11 gives 'a' + 1, which is 'b'.
char HexDigit(uint8_t Value)
{
    return char(Value < 10 ? '0' + Value : 'a' + Value - 10);
}

int HexValue(char16_t C)
{
    if (C >= u'0' && C <= u'9')
        return C - u'0';
    if (C >= u'a' && C <= u'f')
        return C - u'a' + 10;
    if (C >= u'A' && C <= u'F')
        return C - u'A' + 10;
    return -1;
}

// Two digits make a byte, high half first: "3f" gives 3 * 16 + 15 = 63. A bad digit leaves Out
// partly filled, so it may be used only after true.
bool DecodeHex(const char16_t* Text, int32_t Length, std::vector<uint8_t>& Out)
{
    if (Length % 2 != 0)
        return false;
    Out.resize(size_t(Length / 2));
    for (int32_t I = 0; I < Length; I += 2)
    {
        const int High = HexValue(Text[I]);
        const int Low = HexValue(Text[I + 1]);
        if (High < 0 || Low < 0)
            return false;
        Out[size_t(I / 2)] = uint8_t(High * 16 + Low);
    }
    return true;
}
} // namespace

FString ProfileKeyFilePath()
{
    const std::u16string Folder = plat::GetCommonDataFolder();
    if (Folder.empty())
        return FString();
    return FString::FromFormat(u"%s/%s", Folder.c_str(), ProfileKeyFileName);
}

bool SealProfileSecret(const FString& Clear, FString& Sealed)
{
    // Clear and Sealed must be different objects, since this empties Sealed before Clear is read.
    Sealed = FString();
    if (Clear.IsEmpty())
        return true;
    std::array<uint8_t, KeySize> Key{};
    FWipe WipeKey{Key.data(), Key.size()};
    std::array<uint8_t, NonceSize> Nonce{};
    // GCM loses its protection when a nonce repeats under one key, so without random bytes the
    // call gives up instead of going on with the zeroed nonce.
    if (AesCipher() < 0 || !LoadKey(Key.data()) || !plat::FillRandomBytes(Nonce.data(), Nonce.size()))
        return false;
    std::string Text = plat::ToUtf8(std::u16string_view(*Clear, size_t(Clear.Len())));
    FWipe WipeText{Text.data(), Text.size()};
    std::vector<uint8_t> Cipher(Text.size());
    std::array<uint8_t, TagSize> Tag{};
    unsigned long TagLength = TagSize;
    if (gcm_memory(AesCipher(), Key.data(), KeySize, Nonce.data(), NonceSize, nullptr, 0,
                   reinterpret_cast<unsigned char*>(Text.data()), Text.size(), Cipher.data(), Tag.data(), &TagLength,
                   GCM_ENCRYPT) != CRYPT_OK ||
        TagLength != TagSize)
        return false;
    // Must stay equal to SealedSecretPrefix, by which OpenProfileSecret tells a sealed text from a
    // clear one.
    std::string Out = "GCM1:";
    auto Append = [&Out](const uint8_t* Bytes, size_t Count)
    {
        for (size_t I = 0; I < Count; ++I)
        {
            Out += HexDigit(Bytes[I] >> 4);
            Out += HexDigit(Bytes[I] & 15);
        }
    };
    Append(Nonce.data(), Nonce.size());
    Append(Cipher.data(), Cipher.size());
    Append(Tag.data(), Tag.size());
    // A three-byte text gives 5 + 2 * (12 + 3 + 16) = 67 characters.
    Sealed = FString(plat::FromLatin1(Out).c_str());
    return true;
}

EProfileSecretOpen OpenProfileSecret(const FString& Stored, FString& Clear)
{
    Clear = FString();
    if (Stored.IsEmpty())
        return EProfileSecretOpen::Empty;
    const FString Prefix(SealedSecretPrefix);
    if (Stored.Len() < Prefix.Len() || !(Stored.Prefix(Prefix.Len()) == Prefix))
    {
        Clear = Stored;
        return EProfileSecretOpen::Clear;
    }
    std::vector<uint8_t> Bytes;
    // At least 28 bytes are needed; without this check the subtraction for CipherSize would wrap
    // around.
    if (!DecodeHex(*Stored + Prefix.Len(), Stored.Len() - Prefix.Len(), Bytes) || Bytes.size() < NonceSize + TagSize)
        return EProfileSecretOpen::Failed;
    std::array<uint8_t, KeySize> Key{};
    FWipe WipeKey{Key.data(), Key.size()};
    if (AesCipher() < 0 || !LoadKey(Key.data()))
        return EProfileSecretOpen::Failed;
    const size_t CipherSize = Bytes.size() - NonceSize - TagSize;
    const uint8_t* StoredTag = Bytes.data() + NonceSize + CipherSize;
    std::string Text(CipherSize, '\0');
    FWipe WipeText{Text.data(), Text.size()};
    // The library may check the tag itself or only compute it: it gets the
    // stored tag and the result is compared either way.
    std::array<uint8_t, TagSize> Tag{};
    std::copy(StoredTag, StoredTag + TagSize, Tag.begin());
    unsigned long TagLength = TagSize;
    // Text may already be filled when the tag turns out wrong, so Clear is set only after the
    // comparison.
    if (gcm_memory(AesCipher(), Key.data(), KeySize, Bytes.data(), NonceSize, nullptr, 0,
                   reinterpret_cast<unsigned char*>(Text.data()), CipherSize, Bytes.data() + NonceSize, Tag.data(),
                   &TagLength, GCM_DECRYPT) != CRYPT_OK ||
        TagLength != TagSize || mem_neq(Tag.data(), StoredTag, TagSize) != 0)
        return EProfileSecretOpen::Failed;
    Clear = FString(plat::FromUtf8(Text).c_str());
    return EProfileSecretOpen::Opened;
}
