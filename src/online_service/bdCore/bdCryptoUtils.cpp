#include "online_service/bdCore/bdCryptoUtils.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

bool bdCryptoUtils::decrypt(const uint8_t* Key, const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                            uint32_t Length)
{
    if (!bdCypher3Des::decrypt(Key, Vector, Source, Destination, Length))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "decryption failed");
        return false;
    }
    return true;
}

bool bdCryptoUtils::encrypt(const uint8_t* Key, const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                            uint32_t Length)
{
    if (!bdCypher3Des::encrypt(Key, Vector, Source, Destination, Length))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "encryption failed");
        return false;
    }
    return true;
}

bool bdCryptoUtils::calculateInitialVector(uint32_t Seed, uint8_t Destination[InitialVectorSize])
{
    const uint8_t Bytes[4] = {uint8_t(Seed), uint8_t(Seed >> 8), uint8_t(Seed >> 16), uint8_t(Seed >> 24)};
    if (!bdHashTiger192::hash(Bytes, sizeof(Bytes), Destination))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Hash function failed.");
        return false;
    }
    return true;
}
