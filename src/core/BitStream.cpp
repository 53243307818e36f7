/*
 * Packs values into a bit buffer of fixed size and reads them back in the same order. Writer and
 * reader each keep a bit position that moves forward only when a transfer succeeds; single bits
 * are masked in place, longer runs go through CopyBits. Room is checked before bytes are touched,
 * and a failure is recorded in Error for the caller to query later. The bounded integer loops of
 * the two classes must take the same decisions bit for bit, or everything after the value is read
 * from the wrong position.
 */
#include "core/BitStream.h"

#include "core/BitCopy.h"
#include "core/MemoryBlock.h"
#include "core/Names.h"

namespace
{
// Bit streams mark their second version with the top bit.
constexpr int32_t BitStreamSecondVersion = int32_t(2000u | 0x80000000u);

bool IsValidBitCount(int32_t Bits)
{
    // The upper limit is what a uint16_t can hold; 65,536 would become 0 in the casts that follow
    // this check.
    return Bits >= 0 && Bits <= MaxBitStreamBits;
}
} // namespace

// ---------------------------------------------------------------------------

FBitStreamWriter::FBitStreamWriter(int32_t InMaxBits)
{
    SecondVersion = BitStreamSecondVersion;
    Saving = 1;
    Persistent = 1;
    if (!IsValidBitCount(InMaxBits))
    {
        // MaxBits stays 0 here, so a later write of one or more bits is refused as well.
        Error = 1;
        return;
    }
    MaxBits = uint16_t(InMaxBits);
    // Bits become bytes, then a multiple of 16: 100 bits need 13 bytes and get 16. MaxBits still
    // limits writing to the 100 bits asked for.
    const int32_t Bytes = (((InMaxBits + 7) >> 3) + 15) & ~15;
    if (Bytes > 0)
    {
        Buffer.ResizeExact(Bytes, 1, u"TArray", TypedArrayTags.Realloc);
        ZeroMemoryBlock(Buffer.GetData(), size_t(Bytes));
    }
}

FBitStreamWriter::FBitStreamWriter(const FBitStreamWriter& Other)
    : FSerializer(), Buffer(Other.Buffer), Position(Other.Position), MaxBits(Other.MaxBits)
{
    CopyStreamFields(Other);
}

FBitStreamWriter& FBitStreamWriter::operator=(const FBitStreamWriter& Other)
{
    if (this != &Other)
    {
        CopyStreamFields(Other);
        Buffer = Other.Buffer;
        Position = Other.Position;
        MaxBits = Other.MaxBits;
    }
    return *this;
}

FBitStreamWriter::~FBitStreamWriter()
{
    Buffer.ReleaseStorage();
}

void FBitStreamWriter::TransferBits(void* Data, int32_t BitCount)
{
    if (BitCount < 0 || int32_t(Position) + BitCount > int32_t(MaxBits))
    {
        Error = 1;
        return;
    }
    if (BitCount == 1)
    {
        // Bits in the buffer are only ever set: it starts zero-filled.
        if (static_cast<const uint8_t*>(Data)[0] & 1)
            Buffer.GetData()[Position >> 3] |= BitMasks[Position & 7];
    }
    else
    {
        // A count of 0 also comes here; CopyBits then does nothing and the position stays.
        CopyBits(Buffer.GetData(), Position, static_cast<const uint8_t*>(Data), 0, BitCount);
    }
    Position = uint16_t(Position + BitCount);
}

void FBitStreamWriter::TransferBytes(void* Data, int32_t Count)
{
    // At most 8,191 bytes pass, so Count * 8 cannot overflow.
    if (Count < 0 || Count > MaxBitStreamBits / 8)
    {
        Error = 1;
        return;
    }
    TransferBits(Data, Count * 8);
}

void FBitStreamWriter::TransferBoundedInt(uint32_t& Value, uint32_t Maximum)
{
    WriteBoundedInt(Value, Maximum);
}

void FBitStreamWriter::WriteBoundedInt(uint32_t Value, uint32_t Maximum)
{
    // Room is demanded for the longest form of a value under this bound, even if this value turns
    // out shorter.
    if (int32_t(Position) + BitsForCount(Maximum) > int32_t(MaxBits))
    {
        Error = 1;
        return;
    }
    uint32_t Sent = 0;
    // Sent is the value the reader will have rebuilt so far, so both sides stop at the same bit.
    // With Maximum 6, the value 5 goes out as 1,0,1, but 2 as 0,1 only, since 2 + 4 is not below
    // 6. Mask becomes 0 after bit 31, which ends the loop for very large bounds.
    for (uint32_t Mask = 1; Mask != 0 && Sent + Mask < Maximum; Mask <<= 1)
    {
        if (Value & Mask)
        {
            Buffer.GetData()[Position >> 3] |= BitMasks[Position & 7];
            Sent += Mask;
        }
        ++Position;
    }
}

void FBitStreamWriter::AppendBit(bool Flag)
{
    if (Position >= MaxBits)
    {
        Error = 1;
        return;
    }
    if (Flag)
        Buffer.GetData()[Position >> 3] |= BitMasks[Position & 7];
    ++Position;
}

void FBitStreamWriter::RewindTo(const FBitStreamMark& Mark)
{
    if (Mark.Position > MaxBits)
    {
        Error = 1;
        return;
    }
    uint8_t* Bytes = Buffer.GetData();
    // Later single-bit writes only OR into the buffer, so stale bits must go. Going from position
    // 30 back to 13 keeps the low 5 bits of byte 1 and zeroes bytes 2 and 3. A mark on a byte
    // boundary has no partial byte to trim, and its index may lie just past the buffer.
    if (Mark.Position & 7)
        Bytes[Mark.Position >> 3] &= LowBitMasks[Mark.Position & 7];
    const int32_t From = (Mark.Position + 7) >> 3;
    const int32_t To = (Position + 7) >> 3;
    if (To > From)
        ZeroMemoryBlock(Bytes + From, size_t(To - From));
    Error = Mark.Overflowed;
    Position = Mark.Position;
}

// ---------------------------------------------------------------------------

FBitStreamReader::FBitStreamReader(const uint8_t* Source, int32_t InNumBits)
{
    SecondVersion = BitStreamSecondVersion;
    Loading = 1;
    Persistent = 1;
    if (!IsValidBitCount(InNumBits))
    {
        Error = 1;
        return;
    }
    NumBits = uint16_t(InNumBits);
    const int32_t Bytes = (InNumBits + 7) >> 3;
    if (Bytes > 0)
    {
        Buffer.ResizeExact(Bytes, 1, u"TArray", TypedArrayTags.Realloc);
        if (Source)
            CopyMemoryBlock(Buffer.GetData(), Source, size_t(Bytes));
        else
            ZeroMemoryBlock(Buffer.GetData(), size_t(Bytes));
    }
}

FBitStreamReader::FBitStreamReader(const FBitStreamReader& Other)
    : FSerializer(), Buffer(Other.Buffer), NumBits(Other.NumBits), Position(Other.Position)
{
    CopyStreamFields(Other);
}

FBitStreamReader& FBitStreamReader::operator=(const FBitStreamReader& Other)
{
    if (this != &Other)
    {
        CopyStreamFields(Other);
        Buffer = Other.Buffer;
        NumBits = Other.NumBits;
        Position = Other.Position;
    }
    return *this;
}

FBitStreamReader::~FBitStreamReader()
{
    Buffer.ReleaseStorage();
}

void FBitStreamReader::TransferBits(void* Data, int32_t BitCount)
{
    if (BitCount <= 0)
    {
        if (BitCount < 0)
            Error = 1;
        return;
    }
    uint8_t* Dest = static_cast<uint8_t*>(Data);
    // Clearing precedes the range check so that a failed read yields zeros. It also matters on
    // success, because the copy leaves the unused high bits of the last byte alone. The 64-bit
    // sums keep a huge BitCount from wrapping.
    ZeroMemoryBlock(Dest, size_t((int64_t(BitCount) + 7) >> 3));
    if (int64_t(Position) + BitCount > int64_t(NumBits))
    {
        Error = 1;
        return;
    }
    if (BitCount == 1)
    {
        if (Buffer.GetData()[Position >> 3] & BitMasks[Position & 7])
            Dest[0] |= 1;
    }
    else
    {
        CopyBits(Dest, 0, Buffer.GetData(), Position, BitCount);
    }
    Position = uint16_t(Position + BitCount);
}

void FBitStreamReader::TransferBytes(void* Data, int32_t Count)
{
    if (Count <= 0)
    {
        if (Count < 0)
            Error = 1;
        return;
    }
    if (Count > MaxBitStreamBits / 8)
    {
        // More than any bit stream holds: fail like any other underflow.
        ZeroMemoryBlock(Data, size_t(Count));
        Error = 1;
        return;
    }
    TransferBits(Data, Count * 8);
}

void FBitStreamReader::TransferBoundedInt(uint32_t& Value, uint32_t Maximum)
{
    Value = ReadBoundedInt(Maximum);
}

uint32_t FBitStreamReader::ReadBoundedInt(uint32_t Maximum)
{
    uint32_t Value = 0;
    // Only bits that keep the result below Maximum are read, so no input can produce a value at or
    // above a nonzero bound. Room is checked per bit, since the length of the value is known only
    // while reading it.
    for (uint32_t Mask = 1; Mask != 0 && Value + Mask < Maximum; Mask <<= 1)
    {
        if (Position >= NumBits)
        {
            Error = 1;
            break;
        }
        if (Buffer.GetData()[Position >> 3] & BitMasks[Position & 7])
            Value |= Mask;
        ++Position;
    }
    return Value;
}

bool FBitStreamReader::NextBit()
{
    if (Position >= NumBits)
    {
        Error = 1;
        return false;
    }
    const bool Bit = (Buffer.GetData()[Position >> 3] & BitMasks[Position & 7]) != 0;
    ++Position;
    return Bit;
}

bool FBitStreamReader::IsAtEnd()
{
    // A failed read does not advance Position, so a loop that reads until the end needs the error
    // test to finish.
    return Error != 0 || Position >= NumBits;
}

void FBitStreamReader::TakeBitsFrom(FSerializer& Source, int32_t BitCount)
{
    Buffer.ReleaseStorage();
    Position = 0;
    if (!IsValidBitCount(BitCount))
    {
        NumBits = 0;
        Error = 1;
        return;
    }
    NumBits = uint16_t(BitCount);
    // Only this reader's flag is reset. A failure while Source delivers the bits is not copied
    // here, so the caller has to check Source too.
    Error = 0;
    const int32_t Bytes = (BitCount + 7) >> 3;
    if (Bytes > 0)
    {
        Buffer.AddZeroed(Bytes);
        Source.TransferBits(Buffer.GetData(), BitCount);
    }
}
