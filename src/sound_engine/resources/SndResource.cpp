/*
 * Turns stored resource records into the native records the engine plays from, unloads them and
 * answers queries about them. A sample conversion starts a transfer that later polls finish, while
 * the other types are converted before the start call returns; both give a ticket, so callers
 * handle them alike. Samples, multitracks, silences and synths have their own fix-up functions,
 * and the remaining types go through a shared table of handlers, which must be registered before
 * such a resource is converted.
 */
#include "sound_engine/resources/SndResource.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <cstring>

namespace
{

// Indexed by resource type, 0 to 9. Only the pointers are kept, so a registered handler has to
// outlive its use here; registering null removes it.
const SndResourceTypeHandler* GHandlers[10] = {};
SndStopBeforeUnloadHook GStopHook = nullptr;

uint32_t ReadLittle(const uint8_t* At)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more doesn't run into the
    // sign bit of an int. The bytes 78 56 34 12 give 0x12345678.
    return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

const SndResourceTypeHandler* HandlerOf(int32_t Type)
{
    return Type >= 0 && Type < 10 ? GHandlers[Type] : nullptr;
}

// What one conversion remembers between its start and its last poll; its address is the ticket
// value. Done set means the start call already succeeded, otherwise LoadHandle names the running
// sample transfer.
struct FTicket : CRivoAllocator
{
    _tdstBlockResourceMem* Mem;
    int32_t Done;
    intptr_t LoadHandle;
};

} // namespace

uint32_t _tdstBlockResourceDisk::Word(uint32_t Offset) const
{
    // The last offset that can be read is 116, whose word ends exactly at byte 120; 117 already
    // gives 0.
    return Offset + 4 <= SndResourceRecordBytes ? ReadLittle(Bytes + Offset) : 0;
}

float _tdstBlockResourceDisk::Float(uint32_t Offset) const
{
    const uint32_t Raw = Word(Offset);
    float Value;
    std::memcpy(&Value, &Raw, sizeof(Value));
    return Value;
}

bool SndReadResourceDisk(const uint8_t* Bytes, size_t Size, _tdstBlockResourceDisk& Out)
{
    if (!Bytes || Size < SndResourceRecordBytes)
        return false;
    // The copy has to come first, because Word reads from Out.Bytes.
    std::memcpy(Out.Bytes, Bytes, SndResourceRecordBytes);
    Out.Id = Out.Word(0);
    Out.Type = int32_t(Out.Word(4));
    Out.Volume = SndReal(Out.Word(20));
    return true;
}

void SndRegisterResourceTypeHandler(int32_t Type, const SndResourceTypeHandler* Handler)
{
    if (Type >= 0 && Type < 10)
        GHandlers[Type] = Handler;
}

bool SndRelocateMarkers(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block)
{
    // The old table goes before any check, so converting again into the same record doesn't leak
    // it and a failure leaves no markers instead of stale ones.
    SND_fn_vFreeSnd(Mem.Markers);
    Mem.Markers = nullptr;
    Mem.MarkerCount = 0;
    uint32_t Offset = 0, Count = 0;
    if (Disk.Type == SndResSample)
        Offset = Disk.Word(88), Count = Disk.Word(92);
    else if (Disk.Type == SndResMultitrack)
        Offset = Disk.Word(40), Count = Disk.Word(44);
    else
        return true;
    if (Count == 0)
        return true;
    // Offset is checked before the subtraction, which could otherwise wrap, and dividing avoids an
    // overflow in Count times 8. With a block of 100 bytes and offset 80, 20 bytes remain: 2
    // markers fit and 3 are refused.
    if (!Block.Base || Offset > Block.Size || Count > (Block.Size - Offset) / SndMarkerRecordBytes)
    {
        SndReportFormatted(true, SndErrReadFile, "Resource 0x%x: its marker table lies outside its data.", Disk.Id);
        return false;
    }
    auto* Markers = static_cast<SndMarker*>(SND_fn_pvMallocSnd(sizeof(SndMarker) * Count));
    if (!Markers)
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        return false;
    }
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const uint8_t* At = Block.Base + Offset + Index * SndMarkerRecordBytes;
        const uint32_t NameOffset = ReadLittle(At);
        const uint32_t PositionBits = ReadLittle(At + 4);
        // Looks for the terminating zero inside the block, so that reading the name later can't
        // run past its end.
        const void* End = NameOffset < Block.Size ? std::memchr(Block.Base + NameOffset, 0, Block.Size - NameOffset) : nullptr;
        if (!End)
        {
            SndReportFormatted(true, SndErrReadFile, "Resource 0x%x: a marker name lies outside its data.", Disk.Id);
            SND_fn_vFreeSnd(Markers);
            return false;
        }
        // The name isn't copied, so the block must stay in memory as long as the markers are used.
        Markers[Index].Name = reinterpret_cast<const char*>(Block.Base + NameOffset);
        std::memcpy(&Markers[Index].Position, &PositionBits, sizeof(float));
    }
    Mem.Markers = Markers;
    Mem.MarkerCount = Count;
    return true;
}

// Returns -1 on failure, else a ticket that must be polled until the answer is no longer 2, since
// only the poll frees it. Mem must live until then, as the poll writes to it.
SndConversionTicket SndStartResourceConversion(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem,
                                               const char* Name, const SndDataBlock& Block)
{
    if (!Disk || !Mem)
        return -1;
    auto* Ticket = new FTicket();
    if (!Ticket)
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        return -1;
    }
    Ticket->Mem = Mem;
    Ticket->Done = 0;
    Ticket->LoadHandle = -1;
    Mem->Id = Disk->Id;
    Mem->Volume = Disk->Volume;
    // Stays 0 while a sample is in transfer, so the loop kind and status queries treat it as not
    // loaded.
    Mem->Loaded = 0;
    if (Disk->Type == SndResSample)
    {
        Mem->Type = SndResSample;
        Ticket->LoadHandle = SndFixSampleResource(Disk, Mem, Name, Block);
        if (Ticket->LoadHandle == -1)
        {
            delete Ticket;
            return -1;
        }
        return reinterpret_cast<SndConversionTicket>(Ticket);
    }
    Mem->Type = Disk->Type;
    int32_t Result = 0;
    if (Disk->Type == SndResMultitrack)
        Result = SndFixMultitrackResource(Disk, Mem, Name, Block);
    else if (Disk->Type == SndResSilence)
        Result = SndFixSilenceResource(Disk, Mem);
    else if (Disk->Type == SndResSynth)
        Result = SndFixSynthResource(Disk, Mem, Block);
    else if (const SndResourceTypeHandler* Handler = HandlerOf(Disk->Type); Handler && Handler->Convert)
        Result = Handler->Convert(*Disk, *Mem, Block);
    else if (Disk->Type < SndResSample || Disk->Type > SndResSynth)
        SND_fn_vDisplayError(SndErrInvalidResourceType, "");
    Mem->Loaded = Result != 0;
    if (!Result)
    {
        delete Ticket;
        return -1;
    }
    Ticket->Done = 1;
    return reinterpret_cast<SndConversionTicket>(Ticket);
}

// Answers 2 while a transfer runs, 3 on success, and 0 for a ticket that failed to start. Any
// answer but 2 deletes the ticket, so the handle must not be used again.
int32_t SndPollResourceConversion(SndConversionTicket Handle)
{
    if (Handle == 0 || Handle == -1)
        return 0;
    auto* Ticket = reinterpret_cast<FTicket*>(Handle);
    if (Ticket->Done)
    {
        delete Ticket;
        return 3;
    }
    const int32_t Result = SndEndSampleTransfer(Ticket->LoadHandle);
    if (Result == 2)
        return 2;
    Ticket->Mem->Loaded = Result == 3;
    delete Ticket;
    return Result;
}

bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                              const SndDataBlock& Block)
{
    const SndConversionTicket Ticket = SndStartResourceConversion(Disk, Mem, Name, Block);
    int32_t Result;
    // Blocks by polling without a pause. A failed start needs no test of its own: its -1 polls as
    // 0, which ends the loop and returns false.
    do
        Result = SndPollResourceConversion(Ticket);
    while (Result == 2);
    return Result == 3;
}

void SND_fn_vUnLoadResBinarySnd(_tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return;
    // The release by type runs while the type and tables are still intact; they are freed and
    // reset only afterwards.
    if (Mem->Type == SndResSample || Mem->Type == SndResMultitrack)
        SndReleaseSampleData(Mem);
    else if (const SndResourceTypeHandler* Handler = HandlerOf(Mem->Type); Handler && Handler->Unload)
        Handler->Unload(*Mem);
    SND_fn_vFreeSnd(Mem->Markers);
    SND_fn_vFreeSnd(Mem->Multitrack.Tracks);
    SND_fn_vFreeSnd(Mem->Synth.Surfaces);
    Mem->Synth.Surfaces = nullptr;
    Mem->Synth.SurfaceCount = 0;
    Mem->Markers = nullptr;
    Mem->MarkerCount = 0;
    Mem->Multitrack.Tracks = nullptr;
    Mem->Multitrack.TrackCount = 0;
    Mem->Loaded = 0;
    Mem->Type = SndResUnloaded;
}

void SndSetStopBeforeUnloadHook(SndStopBeforeUnloadHook Hook)
{
    GStopHook = Hook;
}

// Unloading doesn't call this itself, so the caller has to do it first while plays may still use
// the resource.
void SND_fn_vStopBeforeUnLoadResSnd(_tdstBlockResourceMem* Mem)
{
    if (Mem && GStopHook)
        GStopHook(Mem);
}

// 2 means it loops, 1 that it plays once, 0 that this is unknown or the resource isn't loaded.
int32_t SndResourceGetLoopKind(const _tdstBlockResourceMem* Mem)
{
    if (!Mem || !Mem->Loaded)
        return 0;
    switch (Mem->Type)
    {
    case SndResSample:
    case SndResMultitrack:
    case SndResSilence:
    case SndResSynth:
        return SndResourceLoops(Mem) ? 2 : 1;
    default:
        if (const SndResourceTypeHandler* Handler = HandlerOf(Mem->Type); Handler && Handler->LoopKind)
            return Handler->LoopKind(*Mem);
        return 0;
    }
}

// Where no status can be had, the top bit is added with OR, so bits the caller already set are
// kept.
void SndResourceGetStatusBits(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    if (!Mem || !Mem->Loaded)
    {
        Bits |= 0x80000000u;
        return;
    }
    switch (Mem->Type)
    {
    case SndResSample:
    case SndResMultitrack:
    case SndResSilence:
    case SndResSynth:
        SndGetResourceStatus(Mem, Bits);
        return;
    default:
        if (const SndResourceTypeHandler* Handler = HandlerOf(Mem->Type); Handler && Handler->StatusBits)
            Handler->StatusBits(*Mem, Bits);
        else
            Bits |= 0x80000000u;
    }
}

// Gives seconds, or -1 when unknown. Unlike the loop kind and status queries, it doesn't look at
// Loaded.
float SndResourceGetDuration(const _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return -1.0f;
    switch (Mem->Type)
    {
    case SndResSample:
        return SndGetResourceDuration(Mem);
    case SndResMultitrack:
        // 96000 frames at a rate of 48000 give 2 seconds; a zero rate gives -1 instead of a
        // division by zero.
        return Mem->Multitrack.FrameRate ? float(Mem->Multitrack.Frames) / float(Mem->Multitrack.FrameRate) : -1.0f;
    case SndResSilence:
        return Mem->Silence.Duration;
    // These types answer before the handler lookup, so a Duration registered for them is not
    // asked.
    case SndResSwitch:
    case SndResRandom:
    case SndResSynth:
        return -1.0f;
    default:
        if (const SndResourceTypeHandler* Handler = HandlerOf(Mem->Type); Handler && Handler->Duration)
            return Handler->Duration(*Mem);
        if (Mem->Type < SndResSample || Mem->Type > SndResSynth)
            SND_fn_vDisplayError(SndErrInvalidResourceType, "");
        return -1.0f;
    }
}

int32_t SndResource::GetKind(const _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return 3;
    uint32_t Channels = 0;
    if (Mem->Type == SndResSample || Mem->Type == SndResMultitrack || Mem->Type == SndResSynth)
        Channels = SndGetResourceChannels(Mem);
    // 3 stands for everything but mono and stereo: no resource, a type whose channels aren't asked
    // for, or more than two channels.
    return Channels == 1 ? 1 : Channels == 2 ? 2 : 3;
}

// Passes the stored word on unchanged, so test it for nonzero instead of comparing it with 1.
uint32_t SndDiskResourceIsStreamed(const _tdstBlockResourceDisk* Disk)
{
    if (!Disk)
        return 0;
    if (Disk->Type == SndResSample)
        return Disk->Word(44);
    if (Disk->Type == SndResMultitrack)
        return Disk->Word(48);
    return 0;
}

uint32_t SndResourceGetLoadedData(const _tdstBlockResourceMem* Mem)
{
    return Mem ? Mem->Loaded : 0;
}

void SndQueueResourceNotification(const _tdstBlockResourceMem* Mem, uint32_t CallbackKey, const uint32_t* CallerWords)
{
    if (!Mem || Mem->Type != SndResSample || !Mem->Sample.NotifyFlag)
        return;
    const SndResourceNotice Notice{{Mem->Id, CallerWords ? CallerWords[0] : 0u, CallerWords ? CallerWords[1] : 0u,
                                    CallerWords ? CallerWords[2] : 0u, Mem->Sample.NotifyValue}};
    SndResourceNotificationRegistry* Registry = SndGetResourceNotificationRegistry();
    // A missing registry and a refused Push end in the same warning.
    if (!Registry || !Registry->Push(CallbackKey, Notice))
        SND_fn_vDisplayError(SndErrWarning, "Notifying resource found but no Resource Notification callback defined.");
}

SndWaveMarkerElement::SndWaveMarkerElement(uint32_t InValue, const char* InName)
    : Value(InValue)
{
    // Name is already null here through its member initializer, which SetName needs because it
    // frees the old name. If the copy fails, the element keeps its value but has no name.
    SetName(InName);
}

SndWaveMarkerElement::SndWaveMarkerElement(const SndWaveMarkerElement& Other)
    : Value(Other.Value)
{
    SetName(Other.Name);
}

SndWaveMarkerElement& SndWaveMarkerElement::operator=(const SndWaveMarkerElement& Other)
{
    if (this != &Other)
    {
        Value = Other.Value;
        SetName(Other.Name);
    }
    return *this;
}

SndWaveMarkerElement::~SndWaveMarkerElement()
{
    SND_fn_vFreeSnd(Name);
}

// Returns 1 on success, which includes clearing the name with null, and 0 when memory fails; the
// old name is then lost too.
int32_t SndWaveMarkerElement::SetName(const char* NewName)
{
    char* Copy = nullptr;
    if (NewName)
    {
        const size_t Length = std::strlen(NewName) + 1;
        Copy = static_cast<char*>(SND_fn_pvMallocSnd(Length));
        if (!Copy)
        {
            // The report comes before the free because NewName may point into the element's own
            // Name.
            SndReportFormatted(true, SndErrFatal, "Wave Marker Element Name %s : Memory Allocation Failed", NewName);
            SND_fn_vFreeSnd(Name);
            Name = nullptr;
            return 0;
        }
        std::memcpy(Copy, NewName, Length);
    }
    // The old name is freed only after the copy is made, so an element can be given its own name.
    SND_fn_vFreeSnd(Name);
    Name = Copy;
    return 1;
}
