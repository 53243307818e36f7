#pragma once
// Bit streams: serializers that move values bit by bit through a byte buffer.
// Every game packet and bunch passes through them, so they fix the bit order
// of the game wire: stream bit n is bit (n mod 8) of byte n / 8, least
// significant bit first, and a multi-bit field keeps its own bit order (bit i
// of the source goes to stream bit Position + i).
//
// Both counters are 16-bit: a stream holds at most 65,535 bits. A size
// outside 0 .. 65,535 is refused: the stream is made empty with its error
// flag set. Neither stream reports failures by return value; an overflow or
// a read past the end sets the error flag, which stays set.

#include "core/Array.h"
#include "core/Serializer.h"

#include <cstdint>

inline constexpr int32_t MaxBitStreamBits = 65535;

// A writer's state, for rewinding to it.
struct FBitStreamMark
{
    int32_t Overflowed = 0;
    uint16_t Position = 0;
};

// Saving and persistent; the error flag is the overflow flag.
class FBitStreamWriter : public FSerializer
{
public:
    // The buffer holds (InMaxBits + 7) / 8 bytes rounded up to a multiple of
    // 16 (tag "TArray"), zero-filled; nothing is allocated for 0 bits. It
    // never grows.
    explicit FBitStreamWriter(int32_t InMaxBits);
    // Copies are whole: fields, counters and a buffer of their own.
    FBitStreamWriter(const FBitStreamWriter& Other);
    FBitStreamWriter& operator=(const FBitStreamWriter& Other);
    ~FBitStreamWriter() override;

    // Appends the low BitCount bits of Data; when they do not fit, nothing is
    // written, the error flag is set and the position stays.
    void TransferBits(void* Data, int32_t BitCount) override;
    void TransferBytes(void* Data, int32_t Count) override;
    // Appends Value (meant to be below Maximum) in at most BitsForCount(Maximum)
    // bits; see WriteBoundedInt.
    void TransferBoundedInt(uint32_t& Value, uint32_t Maximum) override;

    // Appends one bit; sets the error flag when the stream is full.
    void AppendBit(bool Flag);
    // Writes the bits of Value from the lowest up, stopping as soon as the
    // next bit could not keep the value below Maximum: bound 5 writes 4 as
    // 0,0,1, 3 as 1,1 and 0 as 0,0,0; bounds 0 and 1 write nothing. A value
    // at or above Maximum comes back as the sum of the bits written. When
    // BitsForCount(Maximum) bits do not fit, nothing is written and the error
    // flag is set.
    void WriteBoundedInt(uint32_t Value, uint32_t Maximum);

    FBitStreamMark GetMark() const { return {Error, Position}; }
    // Back to the mark: the bits written since are cleared, so the buffer is
    // byte for byte what it was, and the error flag and position come back.
    // A mark beyond MaxBits (not from this stream) sets the error flag only.
    void RewindTo(const FBitStreamMark& Mark);

    // The names the packet code uses.
    void WriteBit(bool Flag) { AppendBit(Flag); }

    uint8_t* GetData() { return Buffer.GetData(); }
    const uint8_t* GetData() const { return Buffer.GetData(); }
    int32_t GetNumBits() const { return Position; }
    int32_t GetNumBytes() const { return (Position + 7) >> 3; }
    int32_t GetMaxBits() const { return MaxBits; }
    bool IsOverflowed() const { return Error != 0; }

    TArray<uint8_t> Buffer;
    uint16_t Position = 0; // bits written
    uint16_t MaxBits = 0;
};

// Loading and persistent; the error flag is the read-past-end flag.
class FBitStreamReader : public FSerializer
{
public:
    // (InNumBits + 7) / 8 bytes (tag "TArray"), copied from Source when one is
    // given, zero otherwise.
    explicit FBitStreamReader(const uint8_t* Source = nullptr, int32_t InNumBits = 0);
    // Copies are whole: fields, counters and a buffer of their own.
    FBitStreamReader(const FBitStreamReader& Other);
    FBitStreamReader& operator=(const FBitStreamReader& Other);
    ~FBitStreamReader() override;

    // Zeroes the (BitCount + 7) / 8 destination bytes, then copies BitCount
    // bits from the position; when fewer are left, the error flag is set and
    // the destination stays zero.
    void TransferBits(void* Data, int32_t BitCount) override;
    void TransferBytes(void* Data, int32_t Count) override;
    // Mirror of FBitStreamWriter::WriteBoundedInt; running out of bits sets
    // the error flag and yields the bits read so far.
    void TransferBoundedInt(uint32_t& Value, uint32_t Maximum) override;
    // The error flag is set or every bit has been read.
    bool IsAtEnd() override;

    uint32_t ReadBoundedInt(uint32_t Maximum);
    // One bit; at the end the error flag is set and the answer is false.
    bool NextBit();
    // Replaces the content with BitCount bits taken from Source (its
    // TransferBits): total BitCount, position 0, error flag clear. The
    // buffer grows by the engine array rule.
    void TakeBitsFrom(FSerializer& Source, int32_t BitCount);
    void LoadFrom(FSerializer& Source, int32_t BitCount) { TakeBitsFrom(Source, BitCount); }

    uint8_t* GetData() { return Buffer.GetData(); }
    const uint8_t* GetData() const { return Buffer.GetData(); }
    int32_t GetNumBits() const { return NumBits; }
    int32_t GetPosBits() const { return Position; }
    int32_t GetBitsLeft() const { return NumBits > Position ? NumBits - Position : 0; }

    TArray<uint8_t> Buffer;
    uint16_t NumBits = 0;  // valid bits
    uint16_t Position = 0; // next bit to read
};
