#pragma once
// bdBitBuffer: a growable stream of bits with typed values, the payload of
// every lobby message, remote-task argument and reply.
//
// Bit n of the stream is bit (n mod 8) of byte n div 8, least significant
// first; a value of k bits goes out least significant byte first, and each
// byte least significant bit first. Bit 0 is the header bit: 1 when the
// stream is type checked, in which case every typed value is preceded by a
// 5-bit type tag so that a reader notices a writer that wrote something else.

#include "online_service/bdCore/bdContainers.h"
#include "online_service/bdCore/bdReference.h"

#include <cstdint>

// Type tags.
enum bdBitBufferDataType : uint32_t
{
    BD_BB_NO_TYPE = 0,
    BD_BB_BOOL_TYPE = 1,
    BD_BB_CHAR8_TYPE = 2,
    BD_BB_UNSIGNED_CHAR8_TYPE = 3,
    BD_BB_WCHAR16_TYPE = 4,
    BD_BB_SIGNED_INTEGER16_TYPE = 5,
    BD_BB_UNSIGNED_INTEGER16_TYPE = 6,
    BD_BB_SIGNED_INTEGER32_TYPE = 7,
    BD_BB_UNSIGNED_INTEGER32_TYPE = 8,
    BD_BB_SIGNED_INTEGER64_TYPE = 9,
    BD_BB_UNSIGNED_INTEGER64_TYPE = 10,
    BD_BB_RANGED_SIGNED_INTEGER32_TYPE = 11,
    BD_BB_RANGED_UNSIGNED_INTEGER32_TYPE = 12,
    BD_BB_FLOAT32_TYPE = 13,
    BD_BB_FLOAT64_TYPE = 14,
    BD_BB_RANGED_FLOAT32_TYPE = 15,
    BD_BB_SIGNED_CHAR8_STRING_TYPE = 16,
    BD_BB_UNSIGNED_CHAR8_STRING_TYPE = 17,
    BD_BB_MBSTRING_TYPE = 18,
    BD_BB_BLOB_TYPE = 19,
    BD_BB_FULL_TYPE = 20,
};

inline constexpr uint32_t BD_BB_NUM_HEADER_BITS = 1;
inline constexpr uint32_t BD_BB_TYPE_BITS = 5;

class bdBitBuffer : public bdReferencable
{
public:
    // An empty stream with room for CapacityBits, holding only its header bit.
    bdBitBuffer(uint32_t CapacityBits, bool TypeChecked);
    // A stream over received bytes. With HasHeader (and LengthBits > 0) the
    // bytes are taken as they are and the header bit is read; otherwise a
    // header bit 0 is written before the given bits (not type checked).
    bdBitBuffer(const void* Bytes, uint32_t LengthBits, bool HasHeader);

    // Raw bits.
    void writeBits(const void* Source, uint32_t Count);
    // False (read-failed set, position unchanged) when Count bits are not there.
    bool readBits(void* Destination, uint32_t Count);
    void writeDataType(uint32_t Code);
    bool readDataType(uint32_t Expected);
    // Appends the other stream's bits after its header; false when the two
    // differ in type checking or the other cannot be read.
    bool appendBuffer(bdBitBuffer& Other);

    // Typed values.
    void writeBool(bool Value);
    bool readBool(bool& Value);
    void writeUChar8(uint8_t Value);
    bool readUChar8(uint8_t& Value);
    void writeUInt16(uint16_t Value);
    bool readUInt16(uint16_t& Value);
    void writeInt32(int32_t Value);
    bool readInt32(int32_t& Value);
    void writeUInt32(uint32_t Value);
    bool readUInt32(uint32_t& Value);
    void writeInt64(int64_t Value);
    bool readInt64(int64_t& Value);
    void writeUInt64(uint64_t Value);
    bool readUInt64(uint64_t& Value);
    // At most Maximum characters before the first zero, then a zero byte.
    void writeString(const char* Text, uint32_t Maximum);
    // Reads up to and including the zero; characters beyond Size are
    // dropped, and with Size > 0 the destination is always terminated.
    bool readString(char* Destination, uint32_t Size);
    void writeBlob(const void* Bytes, uint32_t Length);
    // InOutLength: the room on entry, the blob's length on success; a blob
    // larger than the room fails without consuming its bytes.
    bool readBlob(void* Destination, uint32_t& InOutLength);
    void writeRangedUInt32(uint32_t Value, uint32_t Begin, uint32_t End, bool WithType = true);
    bool readRangedUInt32(uint32_t& Value, uint32_t Begin, uint32_t End, bool WithType = true);

    const uint8_t* getData() const { return m_data.data(); }
    uint32_t getDataSize() const { return m_data.getSize(); }
    bool isTypeChecked() const { return m_typeChecked; }
    bool readFailed() const { return m_readFailed; }
    uint32_t getWritePosition() const { return m_writePosition; }
    uint32_t getReadPosition() const { return m_readPosition; }
    uint32_t getWrittenLength() const { return m_maxWritePosition; }
    void setWritePosition(uint32_t Bits) { m_writePosition = Bits; }
    void setReadPosition(uint32_t Bits) { m_readPosition = Bits; }

    // The name of a type code truncated to Size - 1 characters; answers the
    // name's full length (only the length when Destination is null or Size 0).
    static uint32_t getDataTypeName(int32_t Code, char* Destination, uint32_t Size);
    // Bits a ranged value over [Begin, End] takes.
    static uint32_t rangeBits(uint32_t Begin, uint32_t End);

private:
    void writeTyped(uint32_t Code, uint64_t Value, uint32_t Bits);
    bool readTyped(uint32_t Code, uint64_t& Value, uint32_t Bits);

    bdFastArray<uint8_t> m_data;
    uint32_t m_writePosition = 0;
    uint32_t m_maxWritePosition = 0;
    uint32_t m_readPosition = 0;
    bool m_readFailed = false;
    bool m_typeChecked = false;
};
