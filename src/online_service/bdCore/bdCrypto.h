#pragma once
// The online kit's cryptographic pieces over LibTomCrypt (big numbers from
// LibTomMath): the Tiger-192 hash, Triple DES in CBC mode, HMAC-SHA1, and
// the random source, which reads the system's random generator.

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

// Triple DES in CBC mode under one key whose schedule is made once: the
// secure association encrypts every data packet under its shared key with a
// new initial vector, so the key schedule is not redone per packet.
class bdCypher3DesKeyed
{
public:
    bdCypher3DesKeyed();
    ~bdCypher3DesKeyed();
    bdCypher3DesKeyed(const bdCypher3DesKeyed&) = delete;
    bdCypher3DesKeyed& operator=(const bdCypher3DesKeyed&) = delete;

    bool setKey(const uint8_t Key[bdCypher3Des::KeySize]);
    bool hasKey() const { return m_keyed; }
    // Length must be a multiple of 8; Source and Destination may be the same.
    bool encrypt(const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination, size_t Length);
    bool decrypt(const uint8_t* Vector, const uint8_t* Source, uint8_t* Destination, size_t Length);

private:
    struct State;
    State* m_state = nullptr;
    bool m_keyed = false;
};

// HMAC-SHA1. The key's inner and outer pads are hashed once when the key is
// set, so a keyed object authenticates many messages at the cost of the
// messages alone. The output may be cut to fewer bytes than the 20 of SHA-1.
class bdHMacSHA1
{
public:
    static constexpr uint32_t DigestSize = 20;

    bdHMacSHA1();
    bdHMacSHA1(const uint8_t* Key, uint32_t KeyLength);
    ~bdHMacSHA1();
    bdHMacSHA1(const bdHMacSHA1&) = delete;
    bdHMacSHA1& operator=(const bdHMacSHA1&) = delete;

    // Keys the MAC and starts a message; false when hashing fails.
    bool setKey(const uint8_t* Key, uint32_t KeyLength);
    // Starts a new message under the same key.
    void reset();
    bool process(const void* Data, size_t Length);
    // Ends the message: the first Length bytes of the MAC (at most 20) go to
    // Out; answers their count, 0 on failure. The next message starts anew.
    uint32_t getData(uint8_t* Out, uint32_t Length);

private:
    struct State;
    State* m_state = nullptr;
    bool m_keyed = false;
};

// Clears key material in a way the compiler does not drop.
void bdSecureZero(void* Bytes, size_t Length);

class bdRandom
{
public:
    // Fills the bytes from the system's random source; false when it fails.
    static bool fill(void* Bytes, size_t Length);
    static uint32_t nextUInt32();
};
