#pragma once
// Socket addresses of the online kit.
//
// bdInetAddr: an IPv4 address, kept as its four octets in one host-order
// integer (a.b.c.d is a<<24 | b<<16 | c<<8 | d). The empty address is the
// marker 0.255.0.255; an address is valid when it is not the marker.
//
// bdAddr: an address and a port. Its wire form takes 6 bytes: the four
// octets in network order, then the port as a 16-bit little-endian integer.

#include <cstdint>

struct sockaddr_in;

class bdInetAddr
{
public:
    static constexpr uint32_t InvalidMarker = 0x00FF00FFu;
    static constexpr uint32_t TextSize = 16;

    bdInetAddr() = default;
    explicit bdInetAddr(uint32_t HostOrder) : m_addr(HostOrder) {}
    // "a.b.c.d"; the empty address when the text is no dotted address.
    static bdInetAddr fromString(const char* Text);

    bool isValid() const { return m_addr != InvalidMarker; }
    uint32_t getHostOrder() const { return m_addr; }
    // The value as a socket address holds it (network order).
    uint32_t getNetworkOrder() const;
    static bdInetAddr fromNetworkOrder(uint32_t Value);
    // "a.b.c.d" into at least 16 bytes; answers the length.
    uint32_t toString(char* Buffer, uint32_t Size) const;
    bool operator==(const bdInetAddr& Other) const { return m_addr == Other.m_addr; }
    bool operator!=(const bdInetAddr& Other) const { return m_addr != Other.m_addr; }

private:
    uint32_t m_addr = InvalidMarker;
};

class bdAddr
{
public:
    static constexpr uint32_t SerializedSize = 6;
    // "a.b.c.d:port" fits in 22 bytes.
    static constexpr uint32_t TextSize = 22;

    bdAddr() = default;
    bdAddr(const bdInetAddr& Address, uint16_t Port) : m_address(Address), m_port(Port) {}
    static bdAddr fromSockaddr(const sockaddr_in& Address);
    void toSockaddr(sockaddr_in& Out) const;

    const bdInetAddr& getAddress() const { return m_address; }
    uint16_t getPort() const { return m_port; }
    void setAddress(const bdInetAddr& Address) { m_address = Address; }
    void setPort(uint16_t Port) { m_port = Port; }
    bool isValid() const { return m_address.isValid(); }
    uint32_t getHash() const;

    // Writes the 6-byte form at Offset; false when it does not fit.
    bool serialize(uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset) const;
    bool deserialize(const uint8_t* Buffer, uint32_t Size, uint32_t Offset, uint32_t& NewOffset);
    // "a.b.c.d:port"; answers the length.
    uint32_t toString(char* Buffer, uint32_t Size) const;

    bool operator==(const bdAddr& Other) const { return m_address == Other.m_address && m_port == Other.m_port; }
    bool operator!=(const bdAddr& Other) const { return !(*this == Other); }

private:
    bdInetAddr m_address;
    uint16_t m_port = 0;
};
