#pragma once
// bdDHKey: the elliptic-curve key pair of the secure peer association's key
// agreement, over LibTomCrypt's 28-byte curve (NIST P-224) with LibTomMath
// numbers. A network object makes one pair at its first start; every
// association exports its public half and derives a shared secret with each
// peer's public key.
//
// The public key travels in a 100-byte field: LibTomCrypt's public-key
// export, followed by zero bytes.

#include <cstdint>

class bdDHKey
{
public:
    static constexpr uint32_t PublicKeyFieldSize = 100;
    static constexpr uint32_t SecretSize = 28;

    bdDHKey();
    ~bdDHKey();
    bdDHKey(const bdDHKey&) = delete;
    bdDHKey& operator=(const bdDHKey&) = delete;

    // Makes a new pair (a random generator seeded from 128 bytes of the
    // system's random source); false when it cannot.
    bool create();
    bool hasKey() const { return m_hasKey; }
    // Writes the public key into the 100-byte field; false (reported) when
    // there is no key or its export does not fit.
    bool exportKey(uint8_t Field[PublicKeyFieldSize]) const;
    // Reads a peer's public key from such a field (a public key only).
    bool importKey(const uint8_t Field[PublicKeyFieldSize]);
    // The 28-byte shared secret of this private key and the peer's public
    // key (a shorter result is filled with zero bytes); false on failure.
    bool generateSecret(const bdDHKey& PeerPublic, uint8_t Secret[SecretSize]) const;

private:
    void freeKey();

    struct State;
    State* m_state = nullptr;
    bool m_hasKey = false;
};
