/*
 * Copies bytes between a caller's buffer and memory, with one cursor per stream. In both classes a
 * zero count does nothing, a negative one sets the error flag, and a refused transfer or seek
 * leaves the cursor where it was.
 */
#include "core/MemoryStream.h"

#include "core/MemoryBlock.h"

#include <climits>

FMemoryWriter::FMemoryWriter(TArray<uint8_t>& InBytes, bool Truncate) : Bytes(InBytes)
{
    Saving = 1;
    if (Truncate)
        Bytes.Empty();
    Offset = Bytes.Num();
}

void FMemoryWriter::TransferBytes(void* Data, int32_t Count)
{
    if (Count <= 0)
    {
        if (Count < 0)
            Error = 1;
        return;
    }
    if (int64_t(Offset) + Count > INT32_MAX)
    {
        Error = 1;
        return;
    }
    const int32_t End = Offset + Count;
    // Only the part past the end is added: with 10 bytes, Offset 8 and Count 5, the array grows by
    // 3 and two old bytes are overwritten.
    if (End > Bytes.Num())
        Bytes.AddUninitialized(End - Bytes.Num());
    CopyMemoryBlock(Bytes.GetData() + Offset, Data, size_t(Count));
    Offset = End;
}

void FMemoryWriter::SetPosition(int32_t Position)
{
    if (Position < 0 || Position > Bytes.Num())
        Error = 1;
    else
        Offset = Position;
}

FMemoryReader::FMemoryReader(const TArray<uint8_t>& InBytes) : FMemoryReader(InBytes.GetData(), InBytes.Num())
{
}

// Null data gets size 0, so a read from it fails the range check before Data is used.
FMemoryReader::FMemoryReader(const uint8_t* InData, int64_t InSize)
    : Data(InData), Size(InData == nullptr || InSize <= 0 ? 0
                         : InSize > INT32_MAX             ? INT32_MAX
                                                          : int32_t(InSize))
{
    Loading = 1;
}

void FMemoryReader::TransferBytes(void* Destination, int32_t Count)
{
    if (Count <= 0)
    {
        if (Count < 0)
            Error = 1;
        return;
    }
    // Offset stays within 0 to Size, so this subtraction cannot overflow, while Offset + Count
    // could.
    if (Count > Size - Offset)
    {
        Error = 1;
        ZeroMemoryBlock(Destination, size_t(Count));
        return;
    }
    CopyMemoryBlock(Destination, Data + Offset, size_t(Count));
    Offset += Count;
}

void FMemoryReader::SetPosition(int32_t Position)
{
    if (Position < 0 || Position > Size)
        Error = 1;
    else
        Offset = Position;
}
