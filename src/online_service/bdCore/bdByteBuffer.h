#pragma once
// bdByteBuffer: a fixed block of bytes with a read and a write position.
// Reads are bounded by the end of the block, not by the write position: a
// buffer may be filled by copying straight into its data and then read.
// Little-endian helpers for the fixed-width fields of the kit's packets sit
// on top of the two raw operations.

#include "online_service/bdCore/bdReference.h"

#include <cstdint>

class bdByteBuffer : public bdReferencable
{
public:
    explicit bdByteBuffer(uint32_t Size);
    ~bdByteBuffer() override;
    bdByteBuffer(const bdByteBuffer&) = delete;
    bdByteBuffer& operator=(const bdByteBuffer&) = delete;

    // Copies Length bytes at the write position; false (nothing written,
    // an error logged) when they do not fit before the end of the block.
    bool write(const void* Source, uint32_t Length);
    // Copies Length bytes from the read position; false (nothing read) when
    // fewer remain before the end of the block.
    bool read(void* Destination, uint32_t Length);

    bool writeUInt8(uint8_t Value) { return write(&Value, 1); }
    bool writeUInt16(uint16_t Value);
    bool writeUInt32(uint32_t Value);
    bool readUInt8(uint8_t& Value) { return read(&Value, 1); }
    bool readUInt16(uint16_t& Value);
    bool readUInt32(uint32_t& Value);

    uint8_t* getData() { return m_data; }
    const uint8_t* getData() const { return m_data; }
    uint32_t getSize() const { return m_size; }
    uint32_t getReadOffset() const { return uint32_t(m_readPtr - m_data); }
    uint32_t getWriteOffset() const { return uint32_t(m_writePtr - m_data); }
    // Offsets past the end are clamped to it.
    void setReadOffset(uint32_t Offset);
    void setWriteOffset(uint32_t Offset);

private:
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    uint8_t* m_readPtr = nullptr;
    uint8_t* m_writePtr = nullptr;
};
