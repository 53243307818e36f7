#pragma once
// Sound transfer handles: how the renderer moves a block of a bank's sound
// data into memory. Every kind is served the same way and completes at its
// first end; the handles keep the engine's polling loop (start, then end
// until it is no longer pending) independent of that. Handles are entries
// of the engine's handle table, so an end on a handle that has already
// ended is told apart without touching freed memory.
// Beside them: the resource load check and the name checksum (CRC-32).

#include "sound_engine/base/SndHandleTable.h"
#include "sound_engine/io/SndFile.h"

#include <cstdint>

inline constexpr uint32_t SndHandleKindTransfer = 0x58464552u;

// End results.
enum ESndTransferResult : int32_t
{
    SndTransferInvalid = 0,
    SndTransferFailed = 1,
    SndTransferPending = 2,
    SndTransferDone = 3,
};

void* SndTransferAlloc(uint32_t Size, uint32_t Unused, uint32_t Kind);
uint32_t SndTransferRead(SndFileHandle File, uint32_t Size, void* Buffer, uint32_t Kind);
// The handle, or the null handle (kind above 3, or memory; reported).
SndHandle SndTransferStart(const void* Source, void* Destination, uint32_t Size, uint32_t Kind);
// Copies the block and ends the handle; an unknown or ended handle reports
// "Invalid sound transfer handle." (code 8) and answers 0.
int32_t SndTransferEnd(SndHandle Handle);
// Live transfer handles (tests).
uint32_t SndTransferCount();

// The words of a resource block the load check reads.
struct SndLoadModeBlock
{
    int32_t Type = 0;          // 1 sample, 6 multitrack
    uint32_t InMemory = 0;     // the sample's data is in the engine's memory
    uint32_t Streamed = 0;     // the sample is streamed
    uint32_t PreparedCount = 0;
    uint32_t TotalCount = 0;
    uint32_t StreamedHeader = 0; // multitrack
};
// 1 streamed, 2 prepared whole, 0 otherwise, -2 refused (reported, code 24).
int32_t SndResourceLoadMode(const SndLoadModeBlock& Block);

// The standard CRC-32 of a text's bytes (reflected 0xEDB88320).
class SndNameChecksum
{
public:
    SndNameChecksum();
    uint32_t Compute(const char* Text) const;
    uint32_t Entry(uint32_t Index) const { return Table[Index & 0xFF]; }

private:
    uint32_t Table[256];
};
// The one checksum the engine hashes names with.
uint32_t SndCrc32(const char* Text);
