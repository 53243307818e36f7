#pragma once
// The address map: peers of the online service are known by their common
// address and the security ID under which they were introduced. The map
// turns such a pair into a shared address handle, which later receives the
// one socket address that reaches the peer and a status every layer checks.
// It also keeps the title common address: this machine's own. Each network
// object has its own map (its socket router holds it).
//
// bdCommonAddrInfo formats common addresses as text for the logs.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <cstdint>

enum bdAddrHandleStatus : int32_t
{
    BD_ADDR_NOT_CONSTRUCTED = 0,
    BD_ADDR_NOT_RESOLVED = 1,
    BD_ADDR_ERROR = 2,
    BD_ADDR_RESOLVED = 3,
    BD_ADDR_UNREGISTERED = 4,
};

class bdAddrHandle : public bdReferencable
{
public:
    // Not resolved, an empty address and a new random value.
    bdAddrHandle(bdReference<bdCommonAddr> CommonAddr, const bdSecurityID& ID);

    bdAddrHandleStatus m_status = BD_ADDR_NOT_CONSTRUCTED;
    bdAddr m_realAddr;
    bdReference<bdCommonAddr> m_ca;
    bdSecurityID m_id;
    uint32_t m_random = 0;
};

class bdAddressMap
{
public:
    virtual ~bdAddressMap() = default;
    virtual bool registerAddr(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID,
                              bdReference<bdAddrHandle>& Handle) = 0;
};

class bdAddressMapImpl final : public bdAddressMap
{
public:
    bdAddressMapImpl() = default;
    ~bdAddressMapImpl() override;
    bdAddressMapImpl(const bdAddressMapImpl&) = delete;
    bdAddressMapImpl& operator=(const bdAddressMapImpl&) = delete;

    // The handle of the common address (an existing one is put back to not
    // resolved unless it was resolved; its security ID is kept), or a new one.
    bool registerAddr(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID,
                      bdReference<bdAddrHandle>& Handle) override;
    // Removes the handle's entry; the handle loses its common address, is
    // unregistered and its security ID becomes zero bytes.
    void unregisterAddr(const bdReference<bdAddrHandle>& Handle);
    // Removes the entry only.
    void unregisterCommonAddr(const bdReference<bdCommonAddr>& CommonAddr);
    // The handle's common address and security ID (false, reported, when
    // the handle has none); reads the handle only.
    static bool addrToCommonAddr(const bdReference<bdAddrHandle>& Handle, bdReference<bdCommonAddr>& CommonAddr,
                                 bdSecurityID& ID);
    // The first handle whose resolved address equals the given one.
    bool getAddrHandle(const bdAddr& Address, bdReference<bdAddrHandle>& Handle);
    bool getTitleCommonAddr(bdReference<bdCommonAddr>& CommonAddr) const;
    void setTitleCommonAddr(const bdReference<bdCommonAddr>& CommonAddr);
    // Forgets every entry and the title address.
    void clear();
    uint32_t getSize() const { return m_map.getSize(); }

    // "a.b.c.d:port" of a resolved handle, else "loopback" or "not resolved".
    static uint32_t getAddrString(const bdReference<bdAddrHandle>& Handle, char* Buffer, uint32_t Size);

private:
    struct bdCommonAddrRefWrapper
    {
        bdReference<bdCommonAddr> m_ca;
        bool operator==(const bdCommonAddrRefWrapper& Other) const
        {
            return m_ca.notNull() && Other.m_ca.notNull() && m_ca->getHash() == Other.m_ca->getHash();
        }
    };
    struct bdCommonAddrHashing
    {
        static uint32_t getHash(const bdCommonAddrRefWrapper& Key) { return Key.m_ca ? Key.m_ca->getHash() : 0; }
    };

    bdReference<bdCommonAddr> m_titleAddr;
    bdHashMap<bdCommonAddrRefWrapper, bdReference<bdAddrHandle>, bdCommonAddrHashing> m_map{4, 0.75f};
};

class bdCommonAddrInfo
{
public:
    // A multi-line description; answers the characters written.
    static uint32_t getInfo(const bdCommonAddr* CommonAddr, char* Buffer, uint32_t Size);
    // One line: the public address, or the local ones, or "Empty".
    static uint32_t getBriefInfo(const bdCommonAddr* CommonAddr, char* Buffer, uint32_t Size);
};
