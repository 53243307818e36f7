/*
 * Stores bytes in a block of fixed size, with separate positions for reading and writing. The
 * integer methods convert to and from little-endian bytes and leave the bounds check to write and
 * read, which move their position only on success. Reading is limited by the block's size, not by
 * how much was written.
 */
#include "online_service/bdCore/bdByteBuffer.h"

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdMemory.h"

#include <cstring>

bdByteBuffer::bdByteBuffer(uint32_t Size) : m_size(Size)
{
    m_data = static_cast<uint8_t*>(bdAllocate(Size));
    // Bytes that were never written therefore read back as zero.
    std::memset(m_data, 0, Size ? Size : 1);
    m_readPtr = m_data;
    m_writePtr = m_data;
}

bdByteBuffer::~bdByteBuffer()
{
    bdDeallocate(m_data);
    m_data = nullptr;
    m_readPtr = nullptr;
    m_writePtr = nullptr;
}

bool bdByteBuffer::write(const void* Source, uint32_t Length)
{
    // Comparing with the room left avoids adding Length to an offset, which could overflow.
    const uint32_t Room = m_size - getWriteOffset();
    if (Length > Room)
    {
        bdLogMessage(bdLogType::Error, "bd/err/", "err", "Could not write data to buffer. Insufficient space.\n");
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Could not write data to buffer. Insufficient space.\n");
        return false;
    }
    // With Length 0 the pointer is not used, so Source may be null.
    if (Length)
        std::memcpy(m_writePtr, Source, Length);
    m_writePtr += Length;
    return true;
}

bool bdByteBuffer::read(void* Destination, uint32_t Length)
{
    const uint32_t Left = m_size - getReadOffset();
    if (Length > Left)
    {
        bdLogMessage(bdLogType::Error, "bd/err/", "err",
                     "Could not read data from buffer. Insufficient data available.\n");
        bdLogMessage(bdLogType::Error, "bd/err", "assert",
                     "Could not read data from buffer. Insufficient data available.\n");
        return false;
    }
    if (Length)
        std::memcpy(Destination, m_readPtr, Length);
    m_readPtr += Length;
    return true;
}

bool bdByteBuffer::writeUInt16(uint16_t Value)
{
    // Built by shifts, so 0x1234 is stored as 0x34, 0x12 on any host.
    const uint8_t Bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
    return write(Bytes, 2);
}

bool bdByteBuffer::writeUInt32(uint32_t Value)
{
    const uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    return write(Bytes, 4);
}

bool bdByteBuffer::readUInt16(uint16_t& Value)
{
    uint8_t Bytes[2];
    if (!read(Bytes, 2))
        return false;
    Value = uint16_t(Bytes[0] | (Bytes[1] << 8));
    return true;
}

bool bdByteBuffer::readUInt32(uint32_t& Value)
{
    uint8_t Bytes[4];
    if (!read(Bytes, 4))
        return false;
    // Widened before shifting, since a top byte of 0x80 or more would not fit a signed int when
    // shifted by 24.
    Value = uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
    return true;
}

void bdByteBuffer::setReadOffset(uint32_t Offset)
{
    // An offset past the end is clamped to it: 20 in a block of 16 becomes 16, where any read of
    // one byte or more fails.
    m_readPtr = m_data + (Offset < m_size ? Offset : m_size);
}

void bdByteBuffer::setWriteOffset(uint32_t Offset)
{
    // Clamping keeps the room computed in write from going below zero.
    m_writePtr = m_data + (Offset < m_size ? Offset : m_size);
}
