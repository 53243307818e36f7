/*
 * Builds, packs and compares the addresses of one machine. The value constructors and deserialize
 * end by hashing the primary address, and both equality and the address map rely on that hash, so
 * the addresses must be in place before it is computed. The wire form is three local slots, the
 * public address and one NAT byte: 3 * 6 + 6 + 1 = 25.
 */
#include "online_service/bdSocket/bdCommonAddr.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

bdCommonAddr::bdCommonAddr(const bdArray<bdAddr>& LocalAddrs, const bdAddr& PublicAddr, bdNATType NatType)
    : m_localAddrs(LocalAddrs), m_publicAddr(PublicAddr), m_isLoopback(true), m_natType(NatType)
{
    if (m_localAddrs.getSize() == 0)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Too few local addresses!");
    if (m_localAddrs.getSize() > BD_MAX_LOCAL_ADDRS)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Too many local addresses!");
    calculateHash();
}

bdCommonAddr::bdCommonAddr(const bdAddr& Address) : m_publicAddr(Address)
{
    m_localAddrs.pushBack(Address);
    if (!Address.isValid())
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Address not valid!");
    calculateHash();
}

void bdCommonAddr::serialize(uint8_t Destination[BD_COMMON_ADDR_SERIALIZED_SIZE]) const
{
    uint32_t Offset = 0;
    bool Ok = true;
    for (uint32_t Slot = 0; Slot < BD_MAX_LOCAL_ADDRS; ++Slot)
    {
        // Unused slots are filled with the empty address, which keeps the public address at byte
        // 18 whatever the number of local ones.
        const bdAddr Local = Slot < m_localAddrs.getSize() ? m_localAddrs[Slot] : bdAddr();
        Ok = Ok && Local.serialize(Destination, BD_COMMON_ADDR_SERIALIZED_SIZE, Offset, Offset);
    }
    Ok = Ok && m_publicAddr.serialize(Destination, BD_COMMON_ADDR_SERIALIZED_SIZE, Offset, Offset);
    if (Ok && Offset < BD_COMMON_ADDR_SERIALIZED_SIZE)
        Destination[Offset++] = uint8_t(m_natType);
    if (!Ok || Offset != BD_COMMON_ADDR_SERIALIZED_SIZE)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdCommonAddr::serialize, wrong size.");
}

bool bdCommonAddr::deserialize(bdReference<bdCommonAddr> Own, const uint8_t Source[BD_COMMON_ADDR_SERIALIZED_SIZE])
{
    m_localAddrs.clear();
    uint32_t Offset = 0;
    for (uint32_t Slot = 0; Slot < BD_MAX_LOCAL_ADDRS; ++Slot)
    {
        bdAddr Local;
        if (!Local.deserialize(Source, BD_COMMON_ADDR_SERIALIZED_SIZE, Offset, Offset))
            return false;
        // Empty slots are dropped and the rest close up: valid, empty, valid gives two local
        // addresses.
        if (Local.isValid())
            m_localAddrs.pushBack(Local);
    }
    if (!m_publicAddr.deserialize(Source, BD_COMMON_ADDR_SERIALIZED_SIZE, Offset, Offset))
        return false;
    // Four addresses of 6 bytes have been read, so Offset is 24, the last byte.
    m_natType = bdNATType(Source[Offset]);
    // The hash must be renewed before the comparison below, which starts with it.
    calculateHash();
    m_isLoopback = Own.notNull() && *Own == *this;
    Own.release();
    return true;
}

bdAddr bdCommonAddr::getPrimaryAddr() const
{
    if (m_publicAddr.isValid())
        return m_publicAddr;
    return m_localAddrs.getSize() ? m_localAddrs[0] : bdAddr();
}

void bdCommonAddr::calculateHash()
{
    uint8_t Bytes[bdAddr::SerializedSize];
    uint32_t Offset = 0;
    uint8_t Digest[bdHashTiger192::HashSize];
    // Without any valid address the empty one is hashed, so such objects get the same hash as each
    // other.
    if (!getPrimaryAddr().serialize(Bytes, sizeof(Bytes), 0, Offset) ||
        !bdHashTiger192::hash(Bytes, sizeof(Bytes), Digest))
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Failed to calculate hash.");
        return;
    }
    // A digest that starts with the bytes 01 02 03 04 gives 0x04030201 on any machine.
    m_hash = uint32_t(Digest[0]) | uint32_t(Digest[1]) << 8 | uint32_t(Digest[2]) << 16 | uint32_t(Digest[3]) << 24;
}

const bdAddr* bdCommonAddr::getLocalAddrByIndex(uint32_t Index) const
{
    return Index < m_localAddrs.getSize() ? &m_localAddrs[Index] : nullptr;
}

bool bdCommonAddr::operator==(const bdCommonAddr& Other) const
{
    // The hash settles most unequal pairs cheaply; the addresses decide when two hashes collide.
    // Local addresses behind a valid public one do not count.
    return m_hash == Other.m_hash && getPrimaryAddr() == Other.getPrimaryAddr();
}
