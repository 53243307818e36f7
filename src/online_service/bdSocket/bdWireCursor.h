#pragma once
// Cursors over the kit's datagram buffers: fixed-width little-endian fields
// and 6-byte socket addresses, written and read one by one with bounds
// checks. A failed step leaves the cursor where it was and marks it failed,
// so a packet is either whole or refused; nothing is read or written past
// the end of the buffer. A writer without a buffer only counts bytes: the
// packets that measure their serialized size once use it.

#include "online_service/bdSocket/bdAddr.h"

#include <cstdint>
#include <cstring>

// What both cursors keep: the size, the position and whether every step so
// far fitted.
class bdWireBounds
{
public:
    uint32_t getOffset() const { return m_offset; }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

protected:
    bdWireBounds(uint32_t Size, uint32_t Offset) : m_size(Size), m_offset(Offset), m_ok(Offset <= Size) {}
    bool room(uint32_t Length)
    {
        if (!m_ok || Length > m_size - m_offset)
        {
            m_ok = false;
            return false;
        }
        return true;
    }

    uint32_t m_size;
    uint32_t m_offset;
    bool m_ok;
};

class bdWireWriter : public bdWireBounds
{
public:
    // Null Buffer: count only.
    bdWireWriter(uint8_t* Buffer, uint32_t Size, uint32_t Offset = 0)
        : bdWireBounds(Buffer ? Size : UINT32_MAX, Offset), m_buffer(Buffer)
    {
    }

    bool writeBytes(const void* Source, uint32_t Length)
    {
        if (!room(Length))
            return false;
        if (m_buffer && Length)
            std::memcpy(m_buffer + m_offset, Source, Length);
        m_offset += Length;
        return true;
    }
    bool writeZeros(uint32_t Length)
    {
        if (!room(Length))
            return false;
        if (m_buffer && Length)
            std::memset(m_buffer + m_offset, 0, Length);
        m_offset += Length;
        return true;
    }
    bool writeUInt8(uint8_t Value) { return writeBytes(&Value, 1); }
    bool writeUInt16(uint16_t Value)
    {
        const uint8_t Bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
        return writeBytes(Bytes, 2);
    }
    bool writeUInt32(uint32_t Value)
    {
        const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
        return writeBytes(Bytes, 4);
    }
    bool writeUInt64(uint64_t Value) { return writeUInt32(uint32_t(Value)) && writeUInt32(uint32_t(Value >> 32)); }
    bool writeAddr(const bdAddr& Address)
    {
        uint8_t Bytes[bdAddr::SerializedSize];
        uint32_t End = 0;
        Address.serialize(Bytes, sizeof(Bytes), 0, End);
        return writeBytes(Bytes, sizeof(Bytes));
    }
    // Skips Length bytes, leaving what the buffer held there.
    bool skip(uint32_t Length)
    {
        if (!room(Length))
            return false;
        m_offset += Length;
        return true;
    }

    void setOffset(uint32_t Offset) { m_offset = Offset <= m_size ? Offset : m_size; }

private:
    uint8_t* m_buffer;
};

class bdWireReader : public bdWireBounds
{
public:
    bdWireReader(const uint8_t* Buffer, uint32_t Size, uint32_t Offset = 0)
        : bdWireBounds(Buffer ? Size : 0, Offset), m_buffer(Buffer)
    {
    }

    bool readBytes(void* Destination, uint32_t Length)
    {
        if (!room(Length))
            return false;
        if (Length)
            std::memcpy(Destination, m_buffer + m_offset, Length);
        m_offset += Length;
        return true;
    }
    bool readUInt8(uint8_t& Value) { return readBytes(&Value, 1); }
    bool readUInt16(uint16_t& Value)
    {
        uint8_t Bytes[2];
        if (!readBytes(Bytes, 2))
            return false;
        Value = uint16_t(Bytes[0] | Bytes[1] << 8);
        return true;
    }
    bool readUInt32(uint32_t& Value)
    {
        uint8_t Bytes[4];
        if (!readBytes(Bytes, 4))
            return false;
        Value = uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
        return true;
    }
    bool readUInt64(uint64_t& Value)
    {
        uint32_t Low = 0;
        uint32_t High = 0;
        if (!room(8) || !readUInt32(Low) || !readUInt32(High))
            return false;
        Value = uint64_t(High) << 32 | Low;
        return true;
    }
    bool readAddr(bdAddr& Address)
    {
        uint32_t End = 0;
        if (!room(bdAddr::SerializedSize) || !Address.deserialize(m_buffer, m_size, m_offset, End))
            return false;
        m_offset = End;
        return true;
    }
    bool skip(uint32_t Length)
    {
        if (!room(Length))
            return false;
        m_offset += Length;
        return true;
    }

    const uint8_t* current() const { return m_buffer + m_offset; }
    uint32_t remaining() const { return m_ok ? m_size - m_offset : 0; }

private:
    const uint8_t* m_buffer;
};
