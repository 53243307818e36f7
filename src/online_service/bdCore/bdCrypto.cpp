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
