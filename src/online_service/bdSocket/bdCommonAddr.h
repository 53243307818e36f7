#pragma once
// bdCommonAddr: everything a peer needs to reach a machine: up to three
// local (LAN) addresses, the public address, the NAT type, a 32-bit hash of
// the primary address, and a flag marking this machine's own address. Its
// 25-byte wire form travels in matchmaking records and the secure
// association's cookie echo.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>

enum bdNATType : uint32_t
{
    BD_NAT_UNKNOWN = 0,
    BD_NAT_OPEN = 1,
    BD_NAT_MODERATE = 2,
    BD_NAT_STRICT = 3,
};

inline constexpr uint32_t BD_COMMON_ADDR_SERIALIZED_SIZE = 25;
inline constexpr uint32_t BD_MAX_LOCAL_ADDRS = 3;

class bdCommonAddr : public bdReferencable
{
public:
    // No local addresses, an empty public address, hash 0, NAT type open.
    bdCommonAddr() = default;
    // This machine's own address (is loopback); 1 to 3 local addresses.
    bdCommonAddr(const bdArray<bdAddr>& LocalAddrs, const bdAddr& PublicAddr, bdNATType NatType);
    // A remote machine known by one socket address.
    explicit bdCommonAddr(const bdAddr& Address);

    // Writes the 25-byte form.
    void serialize(uint8_t Destination[BD_COMMON_ADDR_SERIALIZED_SIZE]) const;
    // Reads the 25-byte form; Own (released here) marks the result as this
    // machine's address when they are equal.
    bool deserialize(bdReference<bdCommonAddr> Own, const uint8_t Source[BD_COMMON_ADDR_SERIALIZED_SIZE]);
    // The hash: the first four bytes (little-endian) of the Tiger-192 digest
    // of the primary address's 6-byte form.
    void calculateHash();

    // The public address when valid, else local address 0 (empty without one).
    bdAddr getPrimaryAddr() const;
    const bdArray<bdAddr>& getLocalAddrs() const { return m_localAddrs; }
    const bdAddr* getLocalAddrByIndex(uint32_t Index) const;
    const bdAddr& getPublicAddr() const { return m_publicAddr; }
    uint32_t getHash() const { return m_hash; }
    bool isLoopback() const { return m_isLoopback; }
    bdNATType getNATType() const { return m_natType; }
    void setNATType(bdNATType Type) { m_natType = Type; }

    // Equal hashes and equal primary addresses.
    bool operator==(const bdCommonAddr& Other) const;

private:
    bdArray<bdAddr> m_localAddrs;
    bdAddr m_publicAddr;
    uint32_t m_hash = 0;
    bool m_isLoopback = false;
    bdNATType m_natType = BD_NAT_OPEN;
};

// A common address known by the identity of its object, not by its value:
// a NAT traversal result is matched through the very object handed out.
struct bdCommonAddrIdentity
{
    const bdCommonAddr* m_ca = nullptr;
    bool operator==(const bdCommonAddrIdentity& Other) const { return m_ca == Other.m_ca; }
};

struct bdCommonAddrIdentityHashing
{
    static uint32_t getHash(const bdCommonAddrIdentity& Key)
    {
        const uint64_t Value = reinterpret_cast<uintptr_t>(Key.m_ca);
        return uint32_t(Value) ^ uint32_t(Value >> 32);
    }
};
