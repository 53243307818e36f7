/*
 * Converts IPv4 addresses and ports between text, socket structures and a packed wire form.
 * bdInetAddr works on the address in host order, with the first octet in the top byte, and swaps
 * bytes only at the socket boundary; bdAddr adds the port and builds on it. Failed parsing yields
 * a default address, while failed packing or unpacking returns false.
 */
#include "online_service/bdSocket/bdAddr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

bdInetAddr bdInetAddr::fromString(const char* Text)
{
    if (!Text)
        return bdInetAddr();
    uint32_t Octets[4] = {};
    const char* C = Text;
    for (int Part = 0; Part < 4; ++Part)
    {
        if (*C < '0' || *C > '9')
            return bdInetAddr();
        uint32_t Value = 0;
        int Digits = 0;
        while (*C >= '0' && *C <= '9')
        {
            Value = Value * 10 + uint32_t(*C - '0');
            // Checked at each digit, so Value cannot overflow: 256 fails on its value and 0004 on
            // its fourth digit. A leading zero does not mean octal; 010 is read as 10.
            if (++Digits > 3 || Value > 255)
                return bdInetAddr();
            ++C;
        }
        Octets[Part] = Value;
        if (Part < 3)
        {
            if (*C != '.')
                return bdInetAddr();
            ++C;
        }
    }
    // Trailing characters, even a space or a port, reject the whole text.
    if (*C)
        return bdInetAddr();
    return bdInetAddr(Octets[0] << 24 | Octets[1] << 16 | Octets[2] << 8 | Octets[3]);
}

uint32_t bdInetAddr::getNetworkOrder() const
{
    return htonl(m_addr);
}

bdInetAddr bdInetAddr::fromNetworkOrder(uint32_t Value)
{
    return bdInetAddr(ntohl(Value));
}

uint32_t bdInetAddr::toString(char* Buffer, uint32_t Size) const
{
    if (!Buffer || Size == 0)
        return 0;
    const int Written = std::snprintf(Buffer, Size, "%u.%u.%u.%u", m_addr >> 24, (m_addr >> 16) & 0xFF,
                                      (m_addr >> 8) & 0xFF, m_addr & 0xFF);
    return Written < 0 ? 0 : (uint32_t(Written) < Size ? uint32_t(Written) : Size - 1);
}

bdAddr bdAddr::fromSockaddr(const sockaddr_in& Address)
{
    return bdAddr(bdInetAddr::fromNetworkOrder(Address.sin_addr.s_addr), ntohs(Address.sin_port));
}

void bdAddr::toSockaddr(sockaddr_in& Out) const
{
    std::memset(&Out, 0, sizeof(Out));
    Out.sin_family = AF_INET;
    Out.sin_port = htons(m_port);
    Out.sin_addr.s_addr = m_address.getNetworkOrder();
}

uint32_t bdAddr::getHash() const
{
    return m_address.getHostOrder() * 31u + m_port;
}

bool bdAddr::serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const
{
    NewOffset = Offset;
    // Offset is compared with Size first because the unsigned subtraction would otherwise wrap to
    // a huge remainder.
    if (!Buffer || Offset > Size || Size - Offset < SerializedSize)
        return false;
    const uint32_t Value = m_address.getHostOrder();
    uint8_t* Out = Buffer + Offset;
    Out[0] = uint8_t(Value >> 24);
    Out[1] = uint8_t(Value >> 16);
    Out[2] = uint8_t(Value >> 8);
    Out[3] = uint8_t(Value);
    Out[4] = uint8_t(m_port);
    Out[5] = uint8_t(m_port >> 8);
    NewOffset = Offset + SerializedSize;
    return true;
}

bool bdAddr::deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset)
{
    NewOffset = Offset;
    // On failure the object keeps its old value and NewOffset stays at Offset.
    if (!Buffer || Offset > Size || Size - Offset < SerializedSize)
        return false;
    const uint8_t* In = Buffer + Offset;
    m_address = bdInetAddr(uint32_t(In[0]) << 24 | uint32_t(In[1]) << 16 | uint32_t(In[2]) << 8 | In[3]);
    m_port = uint16_t(In[4] | In[5] << 8);
    NewOffset = Offset + SerializedSize;
    return true;
}

uint32_t bdAddr::toString(char* Buffer, uint32_t Size) const
{
    if (!Buffer || Size == 0)
        return 0;
    const uint32_t Value = m_address.getHostOrder();
    const int Written = std::snprintf(Buffer, Size, "%u.%u.%u.%u:%u", Value >> 24, (Value >> 16) & 0xFF,
                                      (Value >> 8) & 0xFF, Value & 0xFF, unsigned(m_port));
    // Same truncation rule as the address alone; the longest text has 21 characters, so 22 bytes
    // are enough.
    return Written < 0 ? 0 : (uint32_t(Written) < Size ? uint32_t(Written) : Size - 1);
}
