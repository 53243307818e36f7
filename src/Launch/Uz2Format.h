#pragma once
// The chunked ".uz2" compressed file format.
//
// A ".uz2" file is a sequence of chunks until the end of the file, each:
//   compressed size   int32, little-endian, 1 .. Uz2MaxCompressedSize
//   uncompressed size int32, little-endian, 1 .. Uz2ChunkSize
//   the compressed bytes, one whole zlib stream
// Every chunk but the last holds Uz2ChunkSize uncompressed bytes (readers do
// not insist on it). An empty file is the empty sequence.
//
// The stream loops below are written once and run over files (the file
// service's copies) and over memory (the memory forms, used by tests and the
// fuzzer), so both take the same checks.

#include "core/Array.h"
#include "core/FileService.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t Uz2ChunkSize = 32768;
inline constexpr int32_t Uz2MaxCompressedSize = 33096;
inline constexpr int32_t Uz2HeaderSize = 8;

struct FUz2ChunkHeader
{
    int32_t CompressedSize = 0;
    int32_t UncompressedSize = 0;
};

void EncodeUz2ChunkHeader(const FUz2ChunkHeader& Header, uint8_t (&Out)[Uz2HeaderSize]);
FUz2ChunkHeader DecodeUz2ChunkHeader(const uint8_t (&In)[Uz2HeaderSize]);
// Both sizes within 1 .. their maximum.
bool IsValidUz2ChunkHeader(const FUz2ChunkHeader& Header);

// Compresses Count bytes (1 .. Uz2ChunkSize) with zlib's default level into
// Dest, which holds Uz2MaxCompressedSize bytes. The compressed size, or -1
// when zlib fails.
int32_t CompressUz2Chunk(const uint8_t* Source, int32_t Count, uint8_t* Dest);

// Expands one chunk's compressed bytes into Dest, which holds Uz2ChunkSize
// bytes. True only when the bytes are exactly one whole zlib stream that
// expands to ExpectedSize bytes.
bool ExpandUz2Chunk(const uint8_t* Source, int32_t CompressedSize, uint8_t* Dest, int32_t ExpectedSize);

// Working memory of one copy (allocated through GAllocator, tag "Uz2Copy").
struct FUz2Buffers
{
    uint8_t Compressed[Uz2MaxCompressedSize];
    uint8_t Expanded[Uz2ChunkSize];

    static FUz2Buffers* Create();
    static void Destroy(FUz2Buffers* Buffers);
};

// The stream loops. A source offers
//     int64_t Remaining();                  bytes left to read
//     bool Read(void* Dest, int32_t Count); false on a read error
// a sink offers
//     bool Write(const void* Source, int32_t Count); false on a write error
// and AfterChunk() is called after each chunk; returning false cancels.
// The results are the copy result codes of FFileService::DuplicateFile.

template <class TSource, class TSink, class TAfterChunk>
int32_t CompressUz2Stream(TSource& Source, TSink& Sink, FUz2Buffers& Buffers, TAfterChunk&& AfterChunk)
{
    while (Source.Remaining() > 0)
    {
        const int32_t Count = Source.Remaining() < Uz2ChunkSize ? int32_t(Source.Remaining()) : Uz2ChunkSize;
        if (!Source.Read(Buffers.Expanded, Count))
            return COPY_ReadFail;
        const int32_t Compressed = CompressUz2Chunk(Buffers.Expanded, Count, Buffers.Compressed);
        if (Compressed < 0)
            return COPY_CompFail;
        uint8_t Header[Uz2HeaderSize];
        EncodeUz2ChunkHeader({Compressed, Count}, Header);
        if (!Sink.Write(Header, Uz2HeaderSize) || !Sink.Write(Buffers.Compressed, Compressed))
            return COPY_WriteFail;
        if (!AfterChunk())
            return COPY_Canceled;
    }
    return COPY_OK;
}

template <class TSource, class TSink, class TAfterChunk>
int32_t ExpandUz2Stream(TSource& Source, TSink& Sink, FUz2Buffers& Buffers, TAfterChunk&& AfterChunk)
{
    while (Source.Remaining() > 0)
    {
        // A header or body cut short by the end of the file is a malformed
        // chunk, known before anything is read.
        if (Source.Remaining() < Uz2HeaderSize)
            return COPY_DecompFail;
        uint8_t Bytes[Uz2HeaderSize];
        if (!Source.Read(Bytes, Uz2HeaderSize))
            return COPY_ReadFail;
        const FUz2ChunkHeader Header = DecodeUz2ChunkHeader(Bytes);
        if (!IsValidUz2ChunkHeader(Header) || Source.Remaining() < Header.CompressedSize)
            return COPY_DecompFail;
        if (!Source.Read(Buffers.Compressed, Header.CompressedSize))
            return COPY_ReadFail;
        if (!ExpandUz2Chunk(Buffers.Compressed, Header.CompressedSize, Buffers.Expanded, Header.UncompressedSize))
            return COPY_DecompFail;
        if (!Sink.Write(Buffers.Expanded, Header.UncompressedSize))
            return COPY_WriteFail;
        if (!AfterChunk())
            return COPY_Canceled;
    }
    return COPY_OK;
}

// The memory forms: the whole input in memory, the result appended to Out.
// Out keeps what was produced before a failure.
int32_t CompressUz2Memory(const uint8_t* Data, size_t Size, TArray<uint8_t>& Out);
int32_t ExpandUz2Memory(const uint8_t* Data, size_t Size, TArray<uint8_t>& Out);
