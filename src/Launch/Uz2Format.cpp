/*
 * Packs bytes into size-prefixed zlib chunks and unpacks them again. The memory forms wrap an
 * input pointer and an output array as source and sink, borrow one pair of chunk buffers, and run
 * the header's stream loops, which call the chunk and header functions here.
 */
#include "Launch/Uz2Format.h"

#include "core/Memory.h"

#include <cstring>
#include <new>

#include <zlib.h>

// For a full chunk the bound is 32768 + 8 + 2 + 13 = 32791, within 33096.
static_assert(Uz2MaxCompressedSize >= int32_t(Uz2ChunkSize + Uz2ChunkSize / 4096 + Uz2ChunkSize / 16384 + 13),
              "a chunk must always fit zlib's worst case");

namespace
{

// Shifts fix the byte order whatever the host's: 33096 (0x8148) is stored as 48 81 00 00.
void PutInt32(uint8_t* Out, int32_t Value)
{
    const uint32_t Bits = uint32_t(Value);
    Out[0] = uint8_t(Bits);
    Out[1] = uint8_t(Bits >> 8);
    Out[2] = uint8_t(Bits >> 16);
    Out[3] = uint8_t(Bits >> 24);
}

int32_t GetInt32(const uint8_t* In)
{
    // A set top bit yields a negative size, which IsValidUz2ChunkHeader rejects.
    return int32_t(uint32_t(In[0]) | uint32_t(In[1]) << 8 | uint32_t(In[2]) << 16 | uint32_t(In[3]) << 24);
}

// Memory as a source and as a sink for the stream loops.
struct FMemorySource
{
    const uint8_t* Data;
    size_t Size;
    size_t Offset = 0;

    int64_t Remaining() const { return int64_t(Size - Offset); }
    bool Read(void* Dest, int32_t Count)
    {
        // Offset never passes Size, so the subtraction cannot wrap.
        if (Count < 0 || size_t(Count) > Size - Offset)
            return false;
        std::memcpy(Dest, Data + Offset, size_t(Count));
        Offset += size_t(Count);
        return true;
    }
};

struct FMemorySink
{
    TArray<uint8_t>& Out;

    bool Write(const void* Source, int32_t Count)
    {
        if (Count <= 0)
            return Count == 0;
        // Summed in 64 bits, because the array's count is an int32 and would overflow.
        if (int64_t(Out.Num()) + Count > INT32_MAX)
            return false;
        const int32_t Index = Out.AddUninitialized(Count);
        std::memcpy(Out.GetData() + Index, Source, size_t(Count));
        return true;
    }
};

// Frees the buffers on every return path; Buffers is null when allocation failed, so callers check
// it first.
class FBuffersHolder
{
public:
    FBuffersHolder() : Buffers(FUz2Buffers::Create()) {}
    ~FBuffersHolder() { FUz2Buffers::Destroy(Buffers); }
    FBuffersHolder(const FBuffersHolder&) = delete;
    FBuffersHolder& operator=(const FBuffersHolder&) = delete;

    FUz2Buffers* Buffers;
};

} // namespace

void EncodeUz2ChunkHeader(const FUz2ChunkHeader& Header, uint8_t (&Out)[Uz2HeaderSize])
{
    PutInt32(Out, Header.CompressedSize);
    PutInt32(Out + 4, Header.UncompressedSize);
}

FUz2ChunkHeader DecodeUz2ChunkHeader(const uint8_t (&In)[Uz2HeaderSize])
{
    return {GetInt32(In), GetInt32(In + 4)};
}

bool IsValidUz2ChunkHeader(const FUz2ChunkHeader& Header)
{
    return Header.CompressedSize > 0 && Header.CompressedSize <= Uz2MaxCompressedSize && Header.UncompressedSize > 0 &&
           Header.UncompressedSize <= Uz2ChunkSize;
}

int32_t CompressUz2Chunk(const uint8_t* Source, int32_t Count, uint8_t* Dest)
{
    if (Count <= 0 || Count > Uz2ChunkSize)
        return -1;
    // In: the room in Dest; out: the bytes written.
    uLongf DestLength = Uz2MaxCompressedSize;
    if (compress(Dest, &DestLength, Source, uLong(Count)) != Z_OK || DestLength > uLongf(Uz2MaxCompressedSize))
        return -1;
    return int32_t(DestLength);
}

bool ExpandUz2Chunk(const uint8_t* Source, int32_t CompressedSize, uint8_t* Dest, int32_t ExpectedSize)
{
    if (CompressedSize <= 0 || CompressedSize > Uz2MaxCompressedSize || ExpectedSize <= 0 ||
        ExpectedSize > Uz2ChunkSize)
        return false;
    // zlib is told the real room of the buffer, whatever the chunk claims.
    uLongf DestLength = Uz2ChunkSize;
    uLong SourceLength = uLong(CompressedSize);
    if (uncompress2(Dest, &DestLength, Source, &SourceLength) != Z_OK)
        return false;
    // uncompress2 reports the input it consumed, so a stream ending at byte 90 of a 100-byte chunk
    // is rejected.
    return SourceLength == uLong(CompressedSize) && DestLength == uLongf(ExpectedSize);
}

FUz2Buffers* FUz2Buffers::Create()
{
    void* Block = AllocateMemory(sizeof(FUz2Buffers), u"Uz2Copy");
    // Default initialisation leaves both arrays unset, sparing a clear of some 64 KB per copy.
    return Block ? new (Block) FUz2Buffers : nullptr;
}

void FUz2Buffers::Destroy(FUz2Buffers* Buffers)
{
    FreeMemory(Buffers);
}

// 40000 bytes become two chunks, of 32768 and 7232 bytes.
int32_t CompressUz2Memory(const uint8_t* Data, size_t Size, TArray<uint8_t>& Out)
{
    FBuffersHolder Holder;
    if (!Holder.Buffers)
        return COPY_MiscFail;
    // Null data counts as empty input: nothing is appended and the result is COPY_OK.
    FMemorySource Source{Data, Data ? Size : 0};
    FMemorySink Sink{Out};
    return CompressUz2Stream(Source, Sink, *Holder.Buffers, [] { return true; });
}

int32_t ExpandUz2Memory(const uint8_t* Data, size_t Size, TArray<uint8_t>& Out)
{
    FBuffersHolder Holder;
    if (!Holder.Buffers)
        return COPY_MiscFail;
    FMemorySource Source{Data, Data ? Size : 0};
    FMemorySink Sink{Out};
    // The callback never cancels. One to seven stray bytes after the last chunk give
    // COPY_DecompFail.
    return ExpandUz2Stream(Source, Sink, *Holder.Buffers, [] { return true; });
}
