#pragma once
// Small crypto helpers of the online kit: decrypting a 3DES-CBC block in one
// call, and the 24-byte initial vector derived from a 32-bit seed (the
// Tiger-192 digest of the seed's four little-endian bytes).

#include <cstdint>

class bdCryptoUtils
{
public:
    static constexpr uint32_t InitialVectorSize = 24;

    // Key: 24 bytes; Vector: the initial vector (its first 8 bytes are used);
    // Length: a multiple of 8. False (logged) on failure.
    static bool decrypt(const uint8_t* Key, const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                        uint32_t Length);
    static bool encrypt(const uint8_t* Key, const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                        uint32_t Length);
    static bool calculateInitialVector(uint32_t Seed, uint8_t Destination[InitialVectorSize]);
};
