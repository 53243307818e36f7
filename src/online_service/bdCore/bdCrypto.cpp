#include "online_service/bdCore/bdCrypto.h"

#include <mutex>
#include <sys/random.h>
#include <tomcrypt.h>

#include <cerrno>
#include <cstring>

void bdCryptoStartup()
{
    static std::once_flag Once;
    std::call_once(Once,
                   []
                   {
                       ltc_mp = ltm_desc;
                       register_cipher(&des3_desc);
                       register_hash(&tiger_desc);
                       register_hash(&sha1_desc);
                   });
}

bool bdHashTiger192::hash(const void* Data, size_t Length, uint8_t Digest[HashSize])
{
    bdCryptoStartup();
    hash_state State;
    if (tiger_init(&State) != CRYPT_OK)
        return false;
    if (Length &&
        tiger_process(&State, static_cast<const unsigned char*>(Data), static_cast<unsigned long>(Length)) != CRYPT_OK)
        return false;
    return tiger_done(&State, Digest) == CRYPT_OK;
}

namespace
{
bool RunCbc(bool Encrypt, const uint8_t* Key, const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
            size_t Length)
{
    bdCryptoStartup();
    if (Length % bdCypher3Des::BlockSize != 0)
        return false;
    const int Cipher = find_cipher("3des");
    if (Cipher < 0)
        return false;
    symmetric_CBC State;
    if (cbc_start(Cipher, Vector, Key, int(bdCypher3Des::KeySize), 0, &State) != CRYPT_OK)
        return false;
    const int Result = Encrypt ? cbc_encrypt(Source, Destination, static_cast<unsigned long>(Length), &State)
                               : cbc_decrypt(Source, Destination, static_cast<unsigned long>(Length), &State);
    cbc_done(&State);
    return Result == CRYPT_OK;
}
} // namespace

bool bdCypher3Des::encrypt(const uint8_t Key[KeySize], const uint8_t* Vector, const uint8_t* Source,
                           uint8_t* Destination, size_t Length)
{
    return RunCbc(true, Key, Vector, Source, Destination, Length);
}

bool bdCypher3Des::decrypt(const uint8_t Key[KeySize], const uint8_t* Vector, const uint8_t* Source,
                           uint8_t* Destination, size_t Length)
{
    return RunCbc(false, Key, Vector, Source, Destination, Length);
}

struct bdCypher3DesKeyed::State
{
    symmetric_CBC Cbc;
};

bdCypher3DesKeyed::bdCypher3DesKeyed() : m_state(new State())
{
}

bdCypher3DesKeyed::~bdCypher3DesKeyed()
{
    if (m_keyed)
        cbc_done(&m_state->Cbc);
    // The schedule is key material: wipe it before the block goes.
    zeromem(m_state, sizeof(State));
    delete m_state;
}

bool bdCypher3DesKeyed::setKey(const uint8_t Key[bdCypher3Des::KeySize])
{
    bdCryptoStartup();
    if (m_keyed)
        cbc_done(&m_state->Cbc);
    m_keyed = false;
    const int Cipher = find_cipher("3des");
    const uint8_t Zero[bdCypher3Des::BlockSize] = {};
    if (Cipher < 0 || cbc_start(Cipher, Zero, Key, int(bdCypher3Des::KeySize), 0, &m_state->Cbc) != CRYPT_OK)
        return false;
    m_keyed = true;
    return true;
}

bool bdCypher3DesKeyed::encrypt(const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination, size_t Length)
{
    if (!m_keyed || Length % bdCypher3Des::BlockSize != 0 ||
        cbc_setiv(Vector, bdCypher3Des::BlockSize, &m_state->Cbc) != CRYPT_OK)
        return false;
    return cbc_encrypt(Source, Destination, static_cast<unsigned long>(Length), &m_state->Cbc) == CRYPT_OK;
}

bool bdCypher3DesKeyed::decrypt(const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination, size_t Length)
{
    if (!m_keyed || Length % bdCypher3Des::BlockSize != 0 ||
        cbc_setiv(Vector, bdCypher3Des::BlockSize, &m_state->Cbc) != CRYPT_OK)
        return false;
    return cbc_decrypt(Source, Destination, static_cast<unsigned long>(Length), &m_state->Cbc) == CRYPT_OK;
}

namespace
{
constexpr uint32_t Sha1BlockSize = 64;
} // namespace

// The inner and outer states hold SHA-1 after the key's pads; a message
// runs on a copy of the inner state.
struct bdHMacSHA1::State
{
    hash_state Inner;
    hash_state Outer;
    hash_state Message;
};

bdHMacSHA1::bdHMacSHA1() : m_state(new State())
{
}

bdHMacSHA1::bdHMacSHA1(const uint8_t* Key, uint32_t KeyLength) : bdHMacSHA1()
{
    setKey(Key, KeyLength);
}

bdHMacSHA1::~bdHMacSHA1()
{
    zeromem(m_state, sizeof(State));
    delete m_state;
}

bool bdHMacSHA1::setKey(const uint8_t* Key, uint32_t KeyLength)
{
    bdCryptoStartup();
    m_keyed = false;
    uint8_t Block[Sha1BlockSize] = {};
    if (KeyLength > Sha1BlockSize)
    {
        hash_state Long;
        if (sha1_init(&Long) != CRYPT_OK || sha1_process(&Long, Key, KeyLength) != CRYPT_OK ||
            sha1_done(&Long, Block) != CRYPT_OK)
            return false;
    }
    else if (KeyLength)
        std::memcpy(Block, Key, KeyLength);
    uint8_t Pad[Sha1BlockSize];
    for (uint32_t I = 0; I < Sha1BlockSize; ++I)
        Pad[I] = uint8_t(Block[I] ^ 0x36);
    bool Ok = sha1_init(&m_state->Inner) == CRYPT_OK && sha1_process(&m_state->Inner, Pad, Sha1BlockSize) == CRYPT_OK;
    for (uint32_t I = 0; I < Sha1BlockSize; ++I)
        Pad[I] = uint8_t(Block[I] ^ 0x5C);
    Ok = Ok && sha1_init(&m_state->Outer) == CRYPT_OK &&
         sha1_process(&m_state->Outer, Pad, Sha1BlockSize) == CRYPT_OK;
    zeromem(Block, sizeof(Block));
    zeromem(Pad, sizeof(Pad));
    m_keyed = Ok;
    reset();
    return Ok;
}

void bdHMacSHA1::reset()
{
    m_state->Message = m_state->Inner;
}

bool bdHMacSHA1::process(const void* Data, size_t Length)
{
    if (!m_keyed)
        return false;
    return !Length ||
           sha1_process(&m_state->Message, static_cast<const unsigned char*>(Data), static_cast<unsigned long>(Length)) ==
               CRYPT_OK;
}

uint32_t bdHMacSHA1::getData(uint8_t* Out, uint32_t Length)
{
    if (!m_keyed || !Out)
        return 0;
    uint8_t InnerDigest[DigestSize];
    uint8_t Digest[DigestSize];
    hash_state Outer = m_state->Outer;
    const bool Ok = sha1_done(&m_state->Message, InnerDigest) == CRYPT_OK &&
                    sha1_process(&Outer, InnerDigest, DigestSize) == CRYPT_OK && sha1_done(&Outer, Digest) == CRYPT_OK;
    reset();
    if (!Ok)
        return 0;
    const uint32_t Count = Length < DigestSize ? Length : DigestSize;
    std::memcpy(Out, Digest, Count);
    return Count;
}

void bdSecureZero(void* Bytes, size_t Length)
{
    zeromem(Bytes, Length);
}

bool bdRandom::fill(void* Bytes, size_t Length)
{
    uint8_t* Out = static_cast<uint8_t*>(Bytes);
    while (Length)
    {
        const ssize_t Got = getrandom(Out, Length, 0);
        if (Got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        Out += Got;
        Length -= size_t(Got);
    }
    return true;
}

uint32_t bdRandom::nextUInt32()
{
    uint32_t Value = 0;
    if (!fill(&Value, sizeof(Value)))
        Value = 0;
    return Value;
}
