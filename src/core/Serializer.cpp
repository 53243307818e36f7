/*
 * Gives streams their neutral defaults: transfers leave the caller's data alone and queries answer
 * with fixed values. Some defaults build on other virtuals, so a stream that overrides
 * TransferBytes, GetPosition and GetTotalSize also gets working bit transfers, bounded integers,
 * end tests and StreamBytesLeft.
 */
#include "core/Serializer.h"

#include "core/BitCopy.h"
#include "core/SerializeTypes.h"

void FSerializer::TransferBytes(void*, int32_t)
{
}

void FSerializer::TransferBits(void* Data, int32_t BitCount)
{
    if (BitCount <= 0)
        return;
    // The sum is 64-bit because a count near the int32_t maximum plus 7 would overflow.
    TransferBytes(Data, int32_t((int64_t(BitCount) + 7) / 8));
    // For 11 bits, two bytes move and byte 1 is masked with entry 3. Whole-byte counts must skip
    // this: for 16 bits the index would be 2, one past the data.
    if (IsLoading() && (BitCount & 7) != 0)
        static_cast<uint8_t*>(Data)[BitCount >> 3] &= LowBitMasks[BitCount & 7];
}

void FSerializer::TransferBoundedInt(uint32_t& Value, uint32_t)
{
    SerializeLittleEndian(*this, Value);
}

void FSerializer::RequestObjectLoad(UObject*)
{
}
void FSerializer::AccountMemory(int32_t, int32_t)
{
}
FSerializer& FSerializer::TransferObjectRef(UObject*&)
{
    return *this;
}
FSerializer& FSerializer::TransferName(FName&)
{
    return *this;
}
int32_t FSerializer::IndexOfName(FName)
{
    return 0;
}
int32_t FSerializer::IndexOfObject(UObject*)
{
    return 0;
}
int32_t FSerializer::GetPosition()
{
    return -1;
}
int32_t FSerializer::GetTotalSize()
{
    return -1;
}

bool FSerializer::IsAtEnd()
{
    const int32_t Position = GetPosition();
    return Position != -1 && Position >= GetTotalSize();
}

bool FSerializer::IsPastLimit()
{
    const int32_t Position = GetPosition();
    return Position != -1 && Limit != -1 && Position >= Limit;
}

void FSerializer::SetLimit(int32_t Position)
{
    Limit = Position;
}
void FSerializer::SetPosition(int32_t)
{
}
void FSerializer::AttachDeferredLoader(FDeferredLoader*)
{
}
void FSerializer::DetachDeferredLoader(FDeferredLoader*)
{
}
void FSerializer::PrefetchBytes(int32_t)
{
}
void FSerializer::FlushOutput()
{
}
bool FSerializer::CloseStream()
{
    return Error == 0;
}
int32_t FSerializer::GetErrorFlag()
{
    return Error;
}
int32_t FSerializer::Reserved()
{
    return 0;
}

int64_t StreamBytesLeft(FSerializer& Ar)
{
    const int32_t Position = Ar.GetPosition();
    const int32_t Total = Ar.GetTotalSize();
    if (Position < 0 || Total < 0)
        return -1;
    // A position beyond the end counts as nothing left, because a negative result would read as
    // unknown.
    return Position >= Total ? 0 : int64_t(Total) - Position;
}
