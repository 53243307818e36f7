/*
 * Keeps shared handles under the hash of a common address, so that layers holding the same handle
 * all see its address and status change. Registration finds or creates the entry. Whoever reaches
 * the peer then writes the socket address and the resolved status straight into the handle, and a
 * search by socket address can find it from then on. Unregistering empties the handle in place, so
 * those who still hold it notice. The text functions at the end build log lines through one
 * bounded append that carries a running length.
 */
#include "online_service/bdSocket/bdAddressMap.h"

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The socket address stays empty here, so a search for a valid address passes this handle by until
// one is written to it.
bdAddrHandle::bdAddrHandle(bdReference<bdCommonAddr> CommonAddr, const bdSecurityID& ID)
    : m_status(BD_ADDR_NOT_RESOLVED), m_ca(CommonAddr), m_id(ID), m_random(bdRandom::nextUInt32())
{
}

bdAddressMapImpl::~bdAddressMapImpl()
{
    m_map.clear();
}

bool bdAddressMapImpl::registerAddr(const bdReference<bdCommonAddr>& CommonAddr, const bdSecurityID& ID,
                                    bdReference<bdAddrHandle>& Handle)
{
    const bdCommonAddrRefWrapper Key{CommonAddr};
    // Keys are equal when their hashes are, and the hash covers the primary address alone. Two
    // common addresses that differ just in local addresses behind the same public one therefore
    // share an entry.
    if (bdReference<bdAddrHandle>* Existing = m_map.find(Key))
    {
        // The ID argument is ignored on this path. A caller that needs the entry under a new ID
        // has to remove it first, as the association does when it binds to a sender.
        Handle = *Existing;
        // A handle left in error gets another try. A resolved one is left alone, because an
        // association closes when its pump sees any other status.
        if (Handle->m_status != BD_ADDR_RESOLVED)
            Handle->m_status = BD_ADDR_NOT_RESOLVED;
        return true;
    }
    Handle = new bdAddrHandle(CommonAddr, ID);
    m_map.put(Key, Handle);
    return true;
}

void bdAddressMapImpl::unregisterAddr(const bdReference<bdAddrHandle>& Handle)
{
    if (Handle.isNull())
        return;
    // The entry has to go while the handle still has its common address, since the key is built
    // from it.
    if (Handle->m_ca)
        m_map.remove(bdCommonAddrRefWrapper{Handle->m_ca});
    Handle->m_ca.release();
    // An association that shares this handle reads the status in its next pump and closes.
    Handle->m_status = BD_ADDR_UNREGISTERED;
    const uint8_t Zero[bdSecurityID::Size] = {};
    Handle->m_id = bdSecurityID(Zero);
}

void bdAddressMapImpl::unregisterCommonAddr(const bdReference<bdCommonAddr>& CommonAddr)
{
    // The handle itself is not touched, so those who hold it keep a working address and status.
    m_map.remove(bdCommonAddrRefWrapper{CommonAddr});
}

bool bdAddressMapImpl::addrToCommonAddr(const bdReference<bdAddrHandle>& Handle, bdReference<bdCommonAddr>& CommonAddr,
                                        bdSecurityID& ID)
{
    if (Handle.isNull() || Handle->m_ca.isNull())
    {
        bdLogError("bdSocket/addrmap", "Failed to get common addr from addr handle.");
        return false;
    }
    CommonAddr = Handle->m_ca;
    ID = Handle->m_id;
    return true;
}

bool bdAddressMapImpl::getAddrHandle(const bdAddr& Address, bdReference<bdAddrHandle>& Handle)
{
    bool Found = false;
    // The map is keyed by common address, so a socket address is found by walking the entries. The
    // walk does not stop at a match; Found keeps later ones from replacing the first.
    m_map.forEach(
        [&](const bdCommonAddrRefWrapper&, bdReference<bdAddrHandle>& Candidate)
        {
            if (!Found && Candidate && Candidate->m_realAddr == Address)
            {
                Handle = Candidate;
                Found = true;
            }
        });
    return Found;
}

bool bdAddressMapImpl::getTitleCommonAddr(bdReference<bdCommonAddr>& CommonAddr) const
{
    if (m_titleAddr.isNull())
        return false;
    CommonAddr = m_titleAddr;
    return true;
}

void bdAddressMapImpl::setTitleCommonAddr(const bdReference<bdCommonAddr>& CommonAddr)
{
    m_titleAddr = CommonAddr;
}

void bdAddressMapImpl::clear()
{
    m_map.clear();
    m_titleAddr.release();
}

uint32_t bdAddressMapImpl::getAddrString(const bdReference<bdAddrHandle>& Handle, char* Buffer, uint32_t Size)
{
    if (!Buffer || Size == 0)
        return 0;
    if (Handle && Handle->m_status == BD_ADDR_RESOLVED)
        return Handle->m_realAddr.toString(Buffer, Size);
    const char* Text = Handle && Handle->m_ca && Handle->m_ca->isLoopback() ? "loopback" : "not resolved";
    const int Written = std::snprintf(Buffer, Size, "%s", Text);
    // snprintf answers the length it wanted, not what it wrote. "not resolved" into 8 bytes gives
    // 12, and the answer is cut to 7.
    return Written < 0 ? 0 : (uint32_t(Written) < Size ? uint32_t(Written) : Size - 1);
}

namespace
{
// Appends formatted text, cut to the room left; the buffer stays terminated.
void Append(char* Buffer, uint32_t Size, uint32_t& Length, const char* Format, ...)
{
    if (Length + 1 >= Size)
        return;
    va_list Args;
    va_start(Args, Format);
    const int Written = std::vsnprintf(Buffer + Length, Size - Length, Format, Args);
    va_end(Args);
    // The length grows by what really fitted. With Size 32 and Length 20, a text of 15 characters
    // has room for 11 and the terminator, so Length becomes 31 and further calls return at once.
    if (Written > 0)
        Length += uint32_t(Written) < Size - Length ? uint32_t(Written) : Size - Length - 1;
}

const char* NatTypeName(bdNATType Type)
{
    switch (Type)
    {
    case BD_NAT_OPEN: return "BD_NAT_OPEN";
    case BD_NAT_MODERATE: return "BD_NAT_MODERATE";
    case BD_NAT_STRICT: return "BD_NAT_STRICT";
    // The NAT type can come from a raw byte of the wire form, so values outside the enumeration
    // end up here as well as the unknown type.
    default: return "**UNKNOWN**";
    }
}

bool CheckAddr(const bdCommonAddr* CommonAddr, char* Buffer, uint32_t Size)
{
    // Emptied before the null check, so a caller that ignores the answer 0 still prints an empty
    // text.
    if (Buffer && Size)
        Buffer[0] = 0;
    if (!CommonAddr)
    {
        bdLogWarn("commonaddrinfo", "Info requested for 'null' common addr, Request Ignored");
        return false;
    }
    return Buffer && Size;
}
} // namespace

uint32_t bdCommonAddrInfo::getInfo(const bdCommonAddr* CommonAddr, char* Buffer, uint32_t Size)
{
    if (!CheckAddr(CommonAddr, Buffer, Size))
        return 0;
    uint32_t Length = 0;
    char Text[bdAddr::TextSize];
    Append(Buffer, Size, Length, "NAT Type: %s\n", NatTypeName(CommonAddr->getNATType()));
    const bdArray<bdAddr>& Locals = CommonAddr->getLocalAddrs();
    Append(Buffer, Size, Length, "%u Local Addrs Found: \n", Locals.getSize());
    for (uint32_t I = 0; I < Locals.getSize(); ++I)
    {
        Locals[I].toString(Text, sizeof(Text));
        Append(Buffer, Size, Length, "Local Addr %u :  %s \n", I, Text);
    }
    CommonAddr->getPublicAddr().toString(Text, sizeof(Text));
    Append(Buffer, Size, Length, "Public Addr :  %s \n", Text);
    Append(Buffer, Size, Length, "Addr is loopback : %s  -- Addr Hash : %u \n",
           CommonAddr->isLoopback() ? "TRUE" : "FALSE", CommonAddr->getHash());
    return Length;
}

uint32_t bdCommonAddrInfo::getBriefInfo(const bdCommonAddr* CommonAddr, char* Buffer, uint32_t Size)
{
    if (!CheckAddr(CommonAddr, Buffer, Size))
        return 0;
    uint32_t Length = 0;
    char Text[bdAddr::TextSize];
    const bdArray<bdAddr>& Locals = CommonAddr->getLocalAddrs();
    if (CommonAddr->getPublicAddr().isValid())
    {
        CommonAddr->getPublicAddr().toString(Text, sizeof(Text));
        Append(Buffer, Size, Length, "Public Addr: %s\n", Text);
    }
    else if (Locals.getSize())
    {
        bdAssertMsg(Locals.getSize() <= BD_MAX_LOCAL_ADDRS, "bdCommonAddr invalid.");
        Append(Buffer, Size, Length, "Local Addr: ");
        for (uint32_t I = 0; I < Locals.getSize(); ++I)
        {
            Locals[I].toString(Text, sizeof(Text));
            // The separator goes before each address but the first, which leaves no trailing
            // comma.
            Append(Buffer, Size, Length, I ? ", %s" : "%s", Text);
        }
        Append(Buffer, Size, Length, "\n");
    }
    else
        Append(Buffer, Size, Length, "Empty\n");
    return Length;
}
