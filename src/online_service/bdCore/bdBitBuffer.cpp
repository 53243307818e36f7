/*
 * Packs values of any bit width into a growing byte array and reads them back, with optional tags
 * that let a reader detect a mismatch. Typed writers pass through writeDataType and then
 * writeBits, which extends the array and merges the bits; readers mirror this through readDataType
 * and readBits, which checks the bounds. Both constructors leave the read position just past the
 * header bit. Values must be read in the order, and with the widths and ranges, in which they were
 * written, since an untagged stream holds nothing to tell them apart.
 */
#include "online_service/bdCore/bdBitBuffer.h"

#include "online_service/bdCore/bdLog.h"

#include <cstring>

namespace
{
// Indexed by type tag, so the order must follow bdBitBufferDataType. Tags 16 and 17 share one
// name.
const char* const TypeNames[] = {
    "NoType",  "Bool",         "Char8",  "UChar8", "WChar16",         "Int16",       "UInt16",
    "Int32",   "UInt32",       "Int64",  "UInt64", "RangedInt32",     "RangeUInt32", "Float32",
    "Float64", "RangeFloat32", "String", "String", "MultiByteString", "Blob",        "FullType",
};
constexpr int32_t TypeNameCount = int32_t(sizeof(TypeNames) / sizeof(TypeNames[0]));

// A five-bit tag from a stream can be 21 to 31, past the end of the table; those get a fixed text
// instead of an out-of-range access.
const char* TypeName(int32_t Code)
{
    if (Code < 0)
        return "NoType";
    if (Code >= TypeNameCount)
        return "Unknown Type";
    return TypeNames[Code];
}

// Shifting fixes the byte order whatever the host uses: 0x1234 with Count 2 gives 0x34, 0x12.
// Count may be at most 8, the bytes in Value.
void StoreLittleEndian(uint64_t Value, uint8_t* Bytes, uint32_t Count)
{
    for (uint32_t I = 0; I < Count; ++I)
        Bytes[I] = uint8_t(Value >> (8 * I));
}

uint64_t LoadLittleEndian(const uint8_t* Bytes, uint32_t Count)
{
    uint64_t Value = 0;
    for (uint32_t I = 0; I < Count; ++I)
        Value |= uint64_t(Bytes[I]) << (8 * I);
    return Value;
}
} // namespace

bdBitBuffer::bdBitBuffer(uint32_t CapacityBits, bool TypeChecked)
{
    if (CapacityBits)
        m_data.reserve((CapacityBits + 7) / 8);
    m_typeChecked = TypeChecked;
    const uint8_t Header = TypeChecked ? 1 : 0;
    // Written like ordinary data, so the write position ends at 1 and the first value shares byte
    // 0 with the header.
    writeBits(&Header, BD_BB_NUM_HEADER_BITS);
    m_readPosition = BD_BB_NUM_HEADER_BITS;
    if (m_writePosition != BD_BB_NUM_HEADER_BITS)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "BD_BB_NUM_HEADER_BITS and written header don't match.");
}

bdBitBuffer::bdBitBuffer(const void* Bytes, uint32_t LengthBits, bool HasHeader)
{
    if (HasHeader && LengthBits > 0)
    {
        const uint32_t ByteCount = (LengthBits + 7) / 8;
        std::memcpy(m_data.grow(ByteCount), Bytes, ByteCount);
        m_writePosition = LengthBits;
        // Must be set before the header is read, because readBits checks against it. The write
        // position above makes later writes append after the received bits.
        m_maxWritePosition = LengthBits;
        uint8_t Header = 0;
        if (!readBits(&Header, BD_BB_NUM_HEADER_BITS))
            bdLogMessage(bdLogType::Error, "bd/err", "assert", "bdBitBuffer constructor failed: could not read bits");
        m_typeChecked = Header != 0;
    }
    else
    {
        const uint8_t Header = 0;
        writeBits(&Header, BD_BB_NUM_HEADER_BITS);
        // The payload lands one bit later than in the source, so values start at bit 1 in both
        // kinds of stream.
        writeBits(Bytes, LengthBits);
        m_typeChecked = false;
        m_readPosition = BD_BB_NUM_HEADER_BITS;
    }
}

void bdBitBuffer::writeBits(const void* Source, uint32_t Count)
{
    if (Count == 0)
        return;
    // The last byte touched: 5 bits written at position 6 end at bit 10, so Last is 1 and two
    // bytes are needed.
    const uint32_t Last = (m_writePosition + Count - 1) / 8;
    if (Last >= m_data.getSize())
    {
        const uint32_t OldSize = m_data.getSize();
        m_data.setSize(Last + 1);
        // Clearing the new bytes keeps the unused tail of the last byte zero.
        std::memset(m_data.data() + OldSize, 0, Last + 1 - OldSize);
    }
    const uint8_t* In = static_cast<const uint8_t*>(Source);
    uint8_t* Out = m_data.data();
    uint32_t SourceBit = 0;
    uint32_t Remaining = Count;
    while (Remaining)
    {
        const uint32_t Offset = m_writePosition % 8;
        // Each pass stops at a target byte boundary: 5 bits at position 6 go as 2 bits into byte
        // 0, then 3 bits into byte 1.
        const uint32_t Take = Remaining < 8 - Offset ? Remaining : 8 - Offset;
        // The next Take source bits, from SourceBit on (spanning two bytes).
        const uint32_t SourceByte = SourceBit / 8;
        const uint32_t SourceShift = SourceBit % 8;
        uint32_t Bits = uint32_t(In[SourceByte]) >> SourceShift;
        // The next source byte is touched only when the piece reaches into it, so a read never
        // passes the end of Source.
        if (SourceShift + Take > 8)
            Bits |= uint32_t(In[SourceByte + 1]) << (8 - SourceShift);
        const uint32_t Mask = (1u << Take) - 1;
        Bits &= Mask;
        uint8_t& Target = Out[m_writePosition / 8];
        // Only the masked bits are replaced. Neighbours survive, which lets a caller move the
        // write position back and patch an earlier value.
        Target = uint8_t((Target & ~(Mask << Offset)) | (Bits << Offset));
        m_writePosition += Take;
        SourceBit += Take;
        Remaining -= Take;
    }
    // Patching earlier bits must not shorten the stream, so the readable length only rises here.
    if (m_writePosition > m_maxWritePosition)
        m_maxWritePosition = m_writePosition;
}

bool bdBitBuffer::readBits(void* Destination, uint32_t Count)
{
    if (Count == 0)
        return true;
    // The sums are 64 bits wide so that a huge Count cannot wrap around and pass the check.
    if (uint64_t(m_readPosition) + Count > m_maxWritePosition ||
        (uint64_t(m_readPosition) + Count + 7) / 8 > m_data.getSize())
    {
        m_readFailed = true;
        return false;
    }
    uint8_t* Out = static_cast<uint8_t*>(Destination);
    const uint8_t* In = m_data.data();
    uint32_t Position = m_readPosition;
    uint32_t Remaining = Count;
    while (Remaining)
    {
        // Output is always byte-aligned, whatever the stream position: 10 bits from position 6
        // fill one byte from bits 6 to 13, then the low 2 bits of a second. Unused high bits of
        // that last byte become zero.
        const uint32_t Take = Remaining < 8 ? Remaining : 8;
        const uint32_t Byte = Position / 8;
        const uint32_t Shift = Position % 8;
        uint32_t Bits = uint32_t(In[Byte]) >> Shift;
        if (Shift + Take > 8)
            Bits |= uint32_t(In[Byte + 1]) << (8 - Shift);
        *Out++ = uint8_t(Bits & ((1u << Take) - 1));
        Position += Take;
        Remaining -= Take;
    }
    m_readPosition = Position;
    return true;
}

void bdBitBuffer::writeDataType(uint32_t Code)
{
    // The range 0 to 31 takes 5 bits. WithType must be false, since a typed ranged write calls
    // this method and would recurse.
    if (m_typeChecked)
        writeRangedUInt32(Code, 0, 31, false);
}

bool bdBitBuffer::readDataType(uint32_t Expected)
{
    if (!m_typeChecked)
        return true;
    uint32_t Code = 0;
    if (!readRangedUInt32(Code, 0, 31, false))
        return false;
    // On a mismatch the tag stays consumed and m_readFailed is not set; only the return value
    // reports it.
    if (Code != Expected)
    {
        bdLogError("bdCore/bitBuffer", "Expected: %s , read: %s ", TypeName(int32_t(Expected)),
                   TypeName(int32_t(Code)));
        return false;
    }
    return true;
}

bool bdBitBuffer::appendBuffer(bdBitBuffer& Other)
{
    if (Other.m_typeChecked != m_typeChecked)
        return false;
    // The other stream's read position is borrowed for the copy and put back at the end, also
    // after a failed read.
    const uint32_t SavedRead = Other.m_readPosition;
    Other.m_readPosition = BD_BB_NUM_HEADER_BITS;
    bool Ok = true;
    uint8_t Chunk[64];
    while (Ok && Other.m_readPosition < Other.m_maxWritePosition)
    {
        const uint32_t Left = Other.m_maxWritePosition - Other.m_readPosition;
        // 512 bits fill Chunk exactly. Going through it realigns the data, as the two streams may
        // stand at different bit offsets.
        const uint32_t Bits = Left < 512 ? Left : 512;
        Ok = Other.readBits(Chunk, Bits);
        if (Ok)
            writeBits(Chunk, Bits);
    }
    Other.m_readPosition = SavedRead;
    return Ok;
}

// Bits is at most 64. Rounding up to whole bytes gives a 1-bit bool one byte to be taken from.
void bdBitBuffer::writeTyped(uint32_t Code, uint64_t Value, uint32_t Bits)
{
    writeDataType(Code);
    uint8_t Bytes[8];
    StoreLittleEndian(Value, Bytes, (Bits + 7) / 8);
    writeBits(Bytes, Bits);
}

// Value is assigned only after both reads succeed, so the typed readers leave their output
// untouched on failure.
bool bdBitBuffer::readTyped(uint32_t Code, uint64_t& Value, uint32_t Bits)
{
    if (!readDataType(Code))
        return false;
    uint8_t Bytes[8] = {};
    if (!readBits(Bytes, Bits))
        return false;
    Value = LoadLittleEndian(Bytes, (Bits + 7) / 8);
    return true;
}

void bdBitBuffer::writeBool(bool Value)
{
    writeTyped(BD_BB_BOOL_TYPE, Value ? 1 : 0, 1);
}

bool bdBitBuffer::readBool(bool& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_BOOL_TYPE, Raw, 1))
        return false;
    Value = Raw != 0;
    return true;
}

void bdBitBuffer::writeUChar8(uint8_t Value)
{
    writeTyped(BD_BB_UNSIGNED_CHAR8_TYPE, Value, 8);
}

bool bdBitBuffer::readUChar8(uint8_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_UNSIGNED_CHAR8_TYPE, Raw, 8))
        return false;
    Value = uint8_t(Raw);
    return true;
}

void bdBitBuffer::writeUInt16(uint16_t Value)
{
    writeTyped(BD_BB_UNSIGNED_INTEGER16_TYPE, Value, 16);
}

bool bdBitBuffer::readUInt16(uint16_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_UNSIGNED_INTEGER16_TYPE, Raw, 16))
        return false;
    Value = uint16_t(Raw);
    return true;
}

void bdBitBuffer::writeInt32(int32_t Value)
{
    // The unsigned cast keeps the bit pattern: -1 goes out as 0xFFFFFFFF, and readInt32 narrows it
    // back the same way.
    writeTyped(BD_BB_SIGNED_INTEGER32_TYPE, uint32_t(Value), 32);
}

bool bdBitBuffer::readInt32(int32_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_SIGNED_INTEGER32_TYPE, Raw, 32))
        return false;
    Value = int32_t(uint32_t(Raw));
    return true;
}

void bdBitBuffer::writeUInt32(uint32_t Value)
{
    writeTyped(BD_BB_UNSIGNED_INTEGER32_TYPE, Value, 32);
}

bool bdBitBuffer::readUInt32(uint32_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_UNSIGNED_INTEGER32_TYPE, Raw, 32))
        return false;
    Value = uint32_t(Raw);
    return true;
}

void bdBitBuffer::writeInt64(int64_t Value)
{
    writeTyped(BD_BB_SIGNED_INTEGER64_TYPE, uint64_t(Value), 64);
}

bool bdBitBuffer::readInt64(int64_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_SIGNED_INTEGER64_TYPE, Raw, 64))
        return false;
    Value = int64_t(Raw);
    return true;
}

void bdBitBuffer::writeUInt64(uint64_t Value)
{
    writeTyped(BD_BB_UNSIGNED_INTEGER64_TYPE, Value, 64);
}

bool bdBitBuffer::readUInt64(uint64_t& Value)
{
    uint64_t Raw = 0;
    if (!readTyped(BD_BB_UNSIGNED_INTEGER64_TYPE, Raw, 64))
        return false;
    Value = Raw;
    return true;
}

void bdBitBuffer::writeString(const char* Text, uint32_t Maximum)
{
    writeDataType(BD_BB_SIGNED_CHAR8_STRING_TYPE);
    uint32_t Length = 0;
    // A null Text is written as an empty string, just the zero byte.
    if (Text)
        while (Length < Maximum && Text[Length])
            ++Length;
    if (Length)
        writeBits(Text, Length * 8);
    // Written separately because a text cut at Maximum has no zero at that point.
    const uint8_t Zero = 0;
    writeBits(&Zero, 8);
}

bool bdBitBuffer::readString(char* Destination, uint32_t Size)
{
    if (!readDataType(BD_BB_SIGNED_CHAR8_STRING_TYPE))
        return false;
    uint32_t Count = 0;
    bool Ok = true;
    for (;;)
    {
        uint8_t Character = 0;
        Ok = readBits(&Character, 8);
        if (!Ok)
            break;
        // Characters that do not fit are still consumed, so the next value is read from the right
        // position.
        if (Count < Size && Destination)
            Destination[Count] = char(Character);
        if (Character == 0)
            break;
        ++Count;
    }
    // With Size 4, "hello" first stores "hell", then index 3 is overwritten to give "hel". This
    // also terminates partial text after a failed read.
    if (Size > 0 && Destination)
        Destination[Count < Size ? Count : Size - 1] = 0;
    return Ok;
}

void bdBitBuffer::writeBlob(const void* Bytes, uint32_t Length)
{
    writeDataType(BD_BB_BLOB_TYPE);
    // The length carries its own tag in a type-checked stream, so 42 bits precede the bytes there
    // and 32 otherwise.
    writeUInt32(Length);
    if (Length)
        writeBits(Bytes, Length * 8);
}

bool bdBitBuffer::readBlob(void* Destination, uint32_t& InOutLength)
{
    if (!readDataType(BD_BB_BLOB_TYPE))
        return false;
    uint32_t Stored = 0;
    if (!readUInt32(Stored))
        return false;
    if (Stored > InOutLength)
    {
        bdLogWarn("warn", "Reading BLOB failed. Buffer too small.\n");
        return false;
    }
    // Compared in 64 bits before the multiplication below: a stored length of 0x20000000 times 8
    // would wrap to 0 in 32 bits.
    if (uint64_t(Stored) * 8 > m_maxWritePosition - m_readPosition)
    {
        m_readFailed = true;
        return false;
    }
    if (Stored && !readBits(Destination, Stored * 8))
        return false;
    InOutLength = Stored;
    return true;
}

// Counts the bits of the largest offset, End - Begin: 10 to 20 spans 10 and takes 4 bits. Equal
// bounds take none, as the value is already known.
uint32_t bdBitBuffer::rangeBits(uint32_t Begin, uint32_t End)
{
    if (End <= Begin)
        return 0;
    uint32_t Span = End - Begin;
    uint32_t Bits = 0;
    while (Span)
    {
        ++Bits;
        Span >>= 1;
    }
    return Bits;
}

void bdBitBuffer::writeRangedUInt32(uint32_t Value, uint32_t Begin, uint32_t End, bool WithType)
{
    if (End < Begin)
        bdLogMessage(bdLogType::Error, "bd/err", "assert",
                     "bdBitBuffer::writeRangedUInt, end of range is less than the begining");
    // Out-of-range values are clamped, not refused, so the offset fits the computed width.
    if (Value < Begin)
        Value = Begin;
    if (End >= Begin && Value > End)
        Value = End;
    if (WithType)
    {
        writeDataType(BD_BB_RANGED_UNSIGNED_INTEGER32_TYPE);
        // The bounds travel only in type-checked streams, each with its own tag, which puts 79
        // bits ahead of the value.
        if (m_typeChecked)
        {
            writeUInt32(Begin);
            writeUInt32(End);
        }
    }
    const uint32_t Bits = rangeBits(Begin, End);
    // Only the distance from Begin is sent: 13 in the range 10 to 20 goes out as 3.
    const uint32_t Offset = Value - Begin;
    uint8_t Bytes[4];
    StoreLittleEndian(Offset, Bytes, 4);
    writeBits(Bytes, Bits);
}

bool bdBitBuffer::readRangedUInt32(uint32_t& Value, uint32_t Begin, uint32_t End, bool WithType)
{
    if (End < Begin)
        bdLogMessage(bdLogType::Error, "bd/err", "assert",
                     "bdBitBuffer::writeRangedUInt, end of range is less than the begining");
    if (WithType)
    {
        if (!readDataType(BD_BB_RANGED_UNSIGNED_INTEGER32_TYPE))
            return false;
        if (m_typeChecked)
        {
            uint32_t ReadBegin = 0;
            uint32_t ReadEnd = 0;
            if (!readUInt32(ReadBegin) || !readUInt32(ReadEnd))
                return false;
            // A differing range is only logged; the width and offset below still come from the
            // caller's bounds.
            if (ReadBegin != Begin || ReadEnd != End)
                bdLogError("bdCore/bitBuffer", "Range error. Expected: (%u,%u), read: (%u,%u)", Begin, End, ReadBegin,
                           ReadEnd);
        }
    }
    const uint32_t Bits = rangeBits(Begin, End);
    // Zeroed because readBits may fill fewer than the 4 bytes that are loaded.
    uint8_t Bytes[4] = {};
    if (!readBits(Bytes, Bits))
        return false;
    // The width can hold more than the range: 4 bits over 10 to 20 can give 25, which is clamped
    // to 20 and still reported as success. The 64-bit sum keeps a Begin near the top from
    // wrapping.
    const uint64_t Result = uint64_t(Begin) + LoadLittleEndian(Bytes, 4);
    if (End >= Begin && Result > End)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "assert",
                     "bdBitBuffer::readRangedUInt32, read error u is out of range.");
        Value = End;
    }
    else
        Value = uint32_t(Result);
    return true;
}

uint32_t bdBitBuffer::getDataTypeName(int32_t Code, char* Destination, uint32_t Size)
{
    const char* Name = TypeName(Code);
    const uint32_t Length = uint32_t(std::strlen(Name));
    if (Destination && Size > 0)
    {
        // One byte is kept for the terminator: "UInt16" with Size 5 becomes "UInt", and the answer
        // is 6.
        const uint32_t Copy = Length < Size - 1 ? Length : Size - 1;
        std::memcpy(Destination, Name, Copy);
        Destination[Copy] = 0;
    }
    return Length;
}
