// Transfer handles, the resource load check and the name checksum.

#include "sound_engine/output/SndTransfer.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"

namespace
{
constexpr uint32_t HandleLive = 0x11223344u;
constexpr uint32_t HandleEnded = 0x55667788u;
constexpr uint32_t WrappedLive = 0x99887766u;
constexpr uint32_t WrappedEnded = 0x55443322u;
constexpr uint32_t TransferLive = 0x00112233u;
constexpr uint32_t TransferEnded = 0x44556677u;

// One pending block copy. It stores addresses only, so source and destination must both stay valid
// until the end call, which is when the bytes move.
struct FTransfer
{
    const void* Source;
    void* Destination;
    uint32_t Size;
    uint32_t Tag;
};
struct FWrapped
{
    uint32_t Tag;
    FTransfer* Transfer;
};
// Kind 1 points straight at its transfer, while the other kinds reach it through Wrapped; the
// pointer a kind does not use stays null.
struct FHandle
{
    uint32_t Tag;
    uint32_t Kind;
    FTransfer* Transfer; // kind 1
    FWrapped* Wrapped;   // kinds 0, 2 and 3
};

void Invalid()
{
    SND_fn_vDisplayError(SndErrWarning, "Invalid sound transfer handle.");
}

// Does the copy and frees the transfer. A null pointer or a tag other than TransferLive is
// reported and nothing is copied or freed.
int32_t EndTransfer(FTransfer* Transfer)
{
    if (!Transfer || Transfer->Tag != TransferLive)
    {
        Invalid();
        return SndTransferInvalid;
    }
    SND_fn_vMemCopySnd(Transfer->Destination, Transfer->Source, int32_t(Transfer->Size));
    Transfer->Tag = TransferEnded;
    SND_fn_vFreeSnd(Transfer);
    return SndTransferDone;
}

uint32_t LiveTransfers = 0;
} // namespace

void* SndTransferAlloc(uint32_t Size, uint32_t, uint32_t Kind)
{
    return Kind <= 3 ? SND_fn_pvMallocSnd(Size) : nullptr;
}

uint32_t SndTransferRead(SndFileHandle File, uint32_t Size, void* Buffer, uint32_t Kind)
{
    if (Kind > 3 || !File || File == SndInvalidFile())
        return 0;
    return SND_fn_ulReadFileSnd(File, Size, Buffer);
}

SndHandle SndTransferStart(const void* Source, void* Destination, uint32_t Size, uint32_t Kind)
{
    if (Kind > 3)
        return SndNullHandle;
    auto* Handle = static_cast<FHandle*>(SND_fn_pvMallocSnd(sizeof(FHandle)));
    auto* Transfer = static_cast<FTransfer*>(SND_fn_pvMallocSnd(sizeof(FTransfer)));
    FWrapped* Wrapped = Kind == 1 ? nullptr : static_cast<FWrapped*>(SND_fn_pvMallocSnd(sizeof(FWrapped)));
    SndHandle Id = SndNullHandle;
    // The blocks are raw memory, so each one is assigned whole before the handle enters the table
    // and can be resolved.
    if (Handle && Transfer && (Kind == 1 || Wrapped))
    {
        *Transfer = {Source, Destination, Size, TransferLive};
        if (Wrapped)
            *Wrapped = {WrappedLive, Transfer};
        *Handle = {HandleLive, Kind, Kind == 1 ? Transfer : nullptr, Wrapped};
        Id = SndGetHandleTable().Add(Handle, SndHandleKindTransfer);
    }
    // Nothing partial survives: a failed allocation or a table that gives no entry leaves Id null,
    // and whichever pieces exist are freed here.
    if (Id == SndNullHandle)
    {
        SND_fn_vDisplayErrorEx(SndErrMemory, "Problem while Allocating memory.");
        if (Handle)
            SND_fn_vFreeSnd(Handle);
        if (Transfer)
            SND_fn_vFreeSnd(Transfer);
        if (Wrapped)
            SND_fn_vFreeSnd(Wrapped);
        return SndNullHandle;
    }
    ++LiveTransfers;
    return Id;
}

// Resolves the id, completes the transfer and tears down from the inside out: transfer, wrapper,
// table entry, handle. A pending result would leave them all in place for another call.
int32_t SndTransferEnd(SndHandle Id)
{
    auto* Handle = static_cast<FHandle*>(SndGetHandleTable().Resolve(Id, SndHandleKindTransfer));
    if (!Handle || Handle->Tag != HandleLive)
    {
        Invalid();
        return SndTransferInvalid;
    }
    int32_t Result;
    if (Handle->Kind == 1)
        Result = EndTransfer(Handle->Transfer);
    else if (!Handle->Wrapped || Handle->Wrapped->Tag != WrappedLive)
    {
        Invalid();
        return SndTransferInvalid;
    }
    else
    {
        Result = EndTransfer(Handle->Wrapped->Transfer);
        if (Result != SndTransferPending)
        {
            Handle->Wrapped->Tag = WrappedEnded;
            SND_fn_vFreeSnd(Handle->Wrapped);
            Handle->Wrapped = nullptr;
        }
    }
    if (Result != SndTransferPending)
    {
        Handle->Tag = HandleEnded;
        // The table entry goes before the memory it points to; the other way round, the id would
        // briefly resolve to a freed block.
        SndGetHandleTable().Remove(Id, SndHandleKindTransfer);
        SND_fn_vFreeSnd(Handle);
        --LiveTransfers;
    }
    return Result;
}

uint32_t SndTransferCount()
{
    return LiveTransfers;
}

int32_t SndResourceLoadMode(const SndLoadModeBlock& Block)
{
    if (Block.Type == 1)
    {
        if (Block.InMemory)
        {
            SND_fn_vDisplayError(SndErrInvalidResourceType, "\nResource must not be streamed!\n");
            return -2;
        }
        if (Block.Streamed)
            return 1;
        // Equal counts or exactly one prepared give 2: 3 of 3 and 1 of 4 both answer 2, while 2 of
        // 4 answers 0. Two zero counts are equal as well and answer 2.
        return Block.PreparedCount == Block.TotalCount || Block.PreparedCount == 1 ? 2 : 0;
    }
    if (Block.Type == 6)
    {
        if (!Block.StreamedHeader)
            return 1;
        SND_fn_vDisplayError(SndErrInvalidResourceType, "\nResource must not be streamed!\n");
        return -2;
    }
    SND_fn_vDisplayError(SndErrInvalidResourceType, "");
    return -2;
}

SndNameChecksum::SndNameChecksum()
{
    for (uint32_t I = 0; I < 256; ++I)
    {
        uint32_t Value = I;
        // Eight shift steps per entry, with the polynomial XORed in when a 1 bit falls out. Entry
        // 128 shifts down to 1 in seven steps and the eighth yields 0xEDB88320; entry 0 stays 0.
        for (int Bit = 0; Bit < 8; ++Bit)
            Value = Value & 1 ? 0xEDB88320u ^ (Value >> 1) : Value >> 1;
        Table[I] = Value;
    }
}

uint32_t SndNameChecksum::Compute(const char* Text) const
{
    // The register starts with all bits set and is inverted at the end, so a null or empty text
    // gives 0 and "123456789" gives 0xCBF43926.
    uint32_t Value = 0xFFFFFFFFu;
    for (const unsigned char* C = reinterpret_cast<const unsigned char*>(Text); C && *C; ++C)
        Value = Table[(Value ^ *C) & 0xFF] ^ (Value >> 8);
    return ~Value;
}

uint32_t SndCrc32(const char* Text)
{
    // The table is built on the first call and shared by later ones; the language runs this
    // construction once even when threads arrive together.
    static const SndNameChecksum Checksum;
    return Checksum.Compute(Text);
}
