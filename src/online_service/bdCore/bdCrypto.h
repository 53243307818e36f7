#pragma once
// The online kit's cryptographic pieces over LibTomCrypt (big numbers from
// LibTomMath): the Tiger-192 hash, Triple DES in CBC mode, and the random
// source, which reads the system's random generator.

#include <cstddef>
#include <cstdint>

// Registers the ciphers, hashes and the math descriptor once per process;
// every piece below calls it itself.
void bdCryptoStartup();

class bdHashTiger192
{
public:
    static constexpr uint32_t HashSize = 24;
    // Hashes Length bytes into a 24-byte digest; false on failure.
    static bool hash(const void* Data, size_t Length, uint8_t Digest[HashSize]);
};

// Three-key Triple DES (EDE) in CBC mode over whole 8-byte blocks. The
// initial vector is the first 8 bytes of Vector.
class bdCypher3Des
{
public:
    static constexpr uint32_t KeySize = 24;
    static constexpr uint32_t BlockSize = 8;
    // Length must be a multiple of 8; Source and Destination may be the same.
    static bool encrypt(const uint8_t Key[KeySize], const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                        size_t Length);
    static bool decrypt(const uint8_t Key[KeySize], const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination,
                        size_t Length);
};

class bdRandom
{
public:
    // Fills the bytes from the system's random source; false when it fails.
    static bool fill(void* Bytes, size_t Length);
    static uint32_t nextUInt32();
};
