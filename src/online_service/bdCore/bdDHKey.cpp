#include "online_service/bdCore/bdDHKey.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

#include <tomcrypt.h>

#include <cstring>

namespace
{
constexpr int CurveBytes = 28;
constexpr uint32_t SeedBytes = 128;
} // namespace

struct bdDHKey::State
{
    ecc_key Key;
};

bdDHKey::bdDHKey() : m_state(new State())
{
}

bdDHKey::~bdDHKey()
{
    freeKey();
    delete m_state;
}

void bdDHKey::freeKey()
{
    if (m_hasKey)
        ecc_free(&m_state->Key);
    m_hasKey = false;
}

bool bdDHKey::create()
{
    bdCryptoStartup();
    freeKey();
    prng_state Prng;
    uint8_t Seed[SeedBytes];
    if (!bdRandom::fill(Seed, sizeof(Seed)))
        return false;
    const int Wprng = register_prng(&yarrow_desc);
    bool Ok = Wprng >= 0 && yarrow_start(&Prng) == CRYPT_OK;
    if (Ok)
    {
        Ok = yarrow_add_entropy(Seed, sizeof(Seed), &Prng) == CRYPT_OK && yarrow_ready(&Prng) == CRYPT_OK &&
             ecc_make_key(&Prng, Wprng, CurveBytes, &m_state->Key) == CRYPT_OK;
        yarrow_done(&Prng);
    }
    zeromem(Seed, sizeof(Seed));
    m_hasKey = Ok;
    return Ok;
}

bool bdDHKey::exportKey(uint8_t Field[PublicKeyFieldSize]) const
{
    if (!m_hasKey)
        return false;
    uint8_t Exported[256];
    unsigned long Length = sizeof(Exported);
    if (ecc_export(Exported, &Length, PK_PUBLIC, &m_state->Key) != CRYPT_OK)
        return false;
    if (Length > PublicKeyFieldSize)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdDHKey::exportKey, wrong length!");
        return false;
    }
    std::memcpy(Field, Exported, Length);
    std::memset(Field + Length, 0, PublicKeyFieldSize - Length);
    return true;
}

bool bdDHKey::importKey(const uint8_t Field[PublicKeyFieldSize])
{
    bdCryptoStartup();
    freeKey();
    // The field is zero-padded behind the encoded key; its own length prefix
    // says where it ends, and the decoder reads no further than the field.
    m_hasKey = ecc_import(Field, PublicKeyFieldSize, &m_state->Key) == CRYPT_OK;
    return m_hasKey;
}

bool bdDHKey::generateSecret(const bdDHKey& PeerPublic, uint8_t Secret[SecretSize]) const
{
    if (!m_hasKey || !PeerPublic.m_hasKey || m_state->Key.type != PK_PRIVATE)
        return false;
    uint8_t Out[64];
    unsigned long Length = sizeof(Out);
    if (ecc_shared_secret(&m_state->Key, &PeerPublic.m_state->Key, Out, &Length) != CRYPT_OK || Length > SecretSize)
        return false;
    std::memset(Secret, 0, SecretSize);
    std::memcpy(Secret, Out, Length);
    zeromem(Out, sizeof(Out));
    return true;
}
