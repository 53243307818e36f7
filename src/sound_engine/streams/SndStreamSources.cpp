// Streaming sources over the stream reader and over memory.

#include "sound_engine/streams/SndStreamSources.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/output/SndOutputSeams.h"

#include <algorithm>

namespace
{
// Touched under the tool lock only.
uint32_t OpenStreams = 0;
} // namespace

uint32_t SndOpenStreamCount()
{
    return OpenStreams;
}

// A format passes only with a non-zero tag, 16 bits and one or two channels; the rate is not
// checked. SetFormat leaves the old format in place when this fails.
bool SndByteSource::FormatMatches(const SndFormat& Other) const
{
    return Other.Tag != 0 && Other.Bits == 16 && (Other.Channels == 1 || Other.Channels == 2);
}

int32_t SndByteSource::SetFormat(const SndFormat& NewFormat)
{
    if (!FormatMatches(NewFormat))
        return 0;
    Format = NewFormat;
    return 1;
}

// Zero means the source may read, so ReadBytes can return any other value straight to its caller.
int32_t SndByteSource::NotRunning() const
{
    if (State == SndNodeRunning)
        return 0;
    return State == SndNodePaused ? SndSourcePaused : State == SndNodeEnded ? SndSourceFinished : SndSourceError;
}

int32_t SndByteSource::GetBytePosition() const
{
    return State == SndNodeEnded ? -2 * SndRealOne : int32_t(Position);
}

// The two kinds are prepared differently. A file source gets its name from Rebind, whose answer is
// ignored because it reports an open handle and none exists yet; Open then does the real work. A
// memory source needs only Rebind, which takes the descriptor and can fail on null data.
int32_t SndCreateStreamSource(SndByteSource** Out, const SndStreamDesc& Desc, const char* ResourceName)
{
    *Out = nullptr;
    SndByteSource* Source;
    if (Desc.Resource)
    {
        Source = new SStream;
        if (!Source)
        {
            SND_fn_vDisplayError(SndErrFatal, "SStream Error: Not enough memory to create streaming source.");
            return -1;
        }
        Source->Rebind(Desc, ResourceName);
        if (!Source->Open(Desc))
        {
            delete Source;
            return -1;
        }
    }
    else
    {
        Source = new CSndMemorySource;
        if (!Source)
            return -1;
        if (!Source->Rebind(Desc, ResourceName))
        {
            delete Source;
            return -1;
        }
    }
    *Out = Source;
    return 0;
}

// ---- file streams --------------------------------------------------------------

SStream::~SStream()
{
    // Both handles can be live at once, the old range draining while a new one is current, so each
    // is aborted and destroyed.
    for (SndStreamHandle* Handle : {&Current, &Draining})
        if (*Handle != SndInvalidStream())
        {
            SND_fn_vAbortLastStreamAsyncSnd(*Handle);
            SND_fn_vDestroyStreamAsyncSnd(*Handle);
            *Handle = SndInvalidStream();
        }
    GiveSlotBack();
}

// Counted ties this object to at most one slot, so a second call changes nothing and the shared
// count cannot drop twice.
void SStream::GiveSlotBack()
{
    if (Counted)
    {
        --OpenStreams;
        Counted = false;
    }
}

// Only the name changes here; the range was set by Open. The answer is 1 only while a current
// handle exists, so a reused source must be opened on its next range first. The name pointer is
// kept, not copied, and must stay valid as long as errors may print it.
int32_t SStream::Rebind(const SndStreamDesc&, const char* ResourceName)
{
    Name = ResourceName ? ResourceName : "";
    return Current != SndInvalidStream();
}

int32_t SStream::Open(const SndStreamDesc& Desc)
{
    if (OpenStreams >= SndGetMaxStreams())
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "Too Many Streaming ::SStream");
        return 0;
    }
    char Path[256];
    SND_fn_vResolveFileName(static_cast<const char*>(Desc.NameOrData), Path, 255);
    Path[255] = 0;
    // The new handle is made before the old one is dropped, so a failed open leaves the current
    // stream as it was.
    const SndStreamHandle Handle = SND_fn_hCreateStreamAsyncSnd(Path, int32_t(Desc.BytesPerSecond));
    if (Handle == SndInvalidStream())
        return 0;
    if (Current != SndInvalidStream())
    {
        SND_fn_vAbortLastStreamAsyncSnd(Current);
        SND_fn_vDestroyStreamAsyncSnd(Current);
    }
    Current = Handle;
    SND_fn_vStartStreamAsyncSnd(Current, Desc.Start, Desc.Size);
    CurrentSize = CurrentRemaining = Desc.Size;
    State = SndNodeRunning;
    // Encoded bytes, as the memory source gives: the decoders take only those.
    Format.Tag = 2;
    // A reopened source that still holds its slot is not counted again; one that gave it back
    // while draining takes a new one.
    if (!Counted)
    {
        ++OpenStreams;
        Counted = true;
    }
    return 1;
}

// A draining stream returned its slot when it left Current, so only the current one gives it back
// here. Ended makes the next ReadBytes start again from position zero.
void SStream::EndWith(SndStreamHandle& Handle, bool FromDraining)
{
    SND_fn_vDestroyStreamAsyncSnd(Handle);
    Handle = SndInvalidStream();
    if (FromDraining)
        DrainingSize = DrainingRemaining = 0;
    else
    {
        CurrentSize = CurrentRemaining = 0;
        GiveSlotBack();
    }
    Ended = true;
}

int32_t SStream::ReadFrom(SndStreamHandle& Handle, uint32_t& Remaining, bool FromDraining, uint32_t Bytes,
                          void* Buffer, uint32_t& Count, bool Strict)
{
    // Remaining refers to the byte count of the chosen handle, so a read never asks past its
    // range: with 300 bytes left, a request for 1000 becomes 300.
    const uint32_t Wanted = std::min(Bytes, Remaining);
    const int32_t Result = SND_fn_eSynchStreamAsyncSnd(Handle, Wanted, Buffer, &Count);
    Remaining -= std::min(Count, Remaining);
    switch (Result)
    {
    case SndStreamDelivered:
        // Handle refers to Current here, and ReadBytes picks Current only while Draining is
        // invalid, so no live handle is overwritten. The remaining count is copied after the
        // subtraction above and so already excludes these bytes.
        if (!FromDraining && SND_fn_bIsLastStreamAsyncDoneSnd(Handle))
        {
            // Every read of the range is issued: the slot is free for the
            // next stream while this one drains.
            Draining = Handle;
            DrainingSize = CurrentSize;
            DrainingRemaining = CurrentRemaining;
            Handle = SndInvalidStream();
            CurrentSize = CurrentRemaining = 0;
            GiveSlotBack();
            return SndSourceLastRequested;
        }
        return SndSourceData;
    case SndStreamLastDelivered:
        EndWith(Handle, FromDraining);
        return SndSourceEndOfStream;
    case SndStreamNotReady:
        return SndSourceNotReady;
    // A strict caller gets an error and the end of the stream; others are told to try again later.
    case SndStreamRingTooSmall:
        if (!Strict)
            return SndSourceNotReady;
        SndReportFormatted(false, SndErrReadFile, "Unexpected error %d while streaming %s.", Result, Name);
        EndWith(Handle, FromDraining);
        return SndSourceEndOfStream;
    case SndStreamEnded:
        SndReportFormatted(false, SndErrReadFile, "End of file %s occured too soon (file is probably corrupted).", Name);
        EndWith(Handle, FromDraining);
        return SndSourceEndOfStream;
    default:
        SndReportFormatted(false, SndErrReadFile, "Unexpected error %d while streaming %s.", Result, Name);
        EndWith(Handle, FromDraining);
        return SndSourceEndOfStream;
    }
}

// The draining range is read before the current one, which keeps the bytes in order when the next
// range is already open. With neither handle the answer is end of stream and Count stays 0.
int32_t SStream::ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void*, bool Strict)
{
    Count = 0;
    // The reset waits for the read after the end, so until then the position still includes the
    // last bytes delivered.
    if (Ended)
    {
        Ended = false;
        Position = 0;
    }
    if (const int32_t Answer = NotRunning())
        return Answer;
    int32_t Result;
    if (Draining != SndInvalidStream())
        Result = ReadFrom(Draining, DrainingRemaining, true, Bytes, Buffer, Count, Strict);
    else if (Current != SndInvalidStream())
        Result = ReadFrom(Current, CurrentRemaining, false, Bytes, Buffer, Count, Strict);
    else
        Result = SndSourceEndOfStream;
    Position += Count;
    return Result;
}

// ---- memory ----------------------------------------------------------------------

int32_t CSndMemorySource::Rebind(const SndStreamDesc& NewDesc, const char* ResourceName)
{
    State = SndNodeRunning;
    Name = ResourceName ? ResourceName : "";
    if (!NewDesc.NameOrData)
        return 0;
    Desc = NewDesc;
    Format.Tag = 2;
    Position = 0;
    NearEndSignalled = false;
    // Half a second of bytes: a rate of 16000 gives 8000.
    Threshold = uint32_t(SND_fn_rMulRealRealSnd(SndRealFromInt(int32_t(NewDesc.BytesPerSecond)), SndRealOne / 2) >> 16);
    return 1;
}

int32_t CSndMemorySource::ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void*, bool)
{
    Count = 0;
    if (const int32_t Answer = NotRunning())
        return Answer;
    // The inner minimum keeps the subtraction from wrapping if Position lies past the size; Count
    // is then 0.
    Count = std::min(Bytes, Desc.Size - std::min(Position, Desc.Size));
    SND_fn_vMemCopySnd(Buffer, static_cast<const uint8_t*>(Desc.NameOrData) + Position, int32_t(Count));
    Position += Count;
    // The last bytes arrive together with the end result, so callers must use Count even then.
    // With size 1000, threshold 300 and reads of 400, the first read answers data, the second
    // leaves 200 and answers last requested, and the third delivers 200 with end of stream.
    if (Count == Bytes && Position < Desc.Size)
    {
        if (!NearEndSignalled && Desc.Size - Position <= Threshold)
        {
            NearEndSignalled = true;
            return SndSourceLastRequested;
        }
        return SndSourceData;
    }
    State = SndNodeEnded;
    return SndSourceEndOfStream;
}

// A target up to 500 bytes past the end is taken as the end: for size 1000, byte 1500 moves to
// 1000, while 1501 reports an error and moves nothing. Only a target inside the data sets the
// source running again.
void CSndMemorySource::SeekToByte(uint32_t Byte)
{
    if (Byte < Desc.Size)
    {
        Position = Byte;
        State = SndNodeRunning;
    }
    else if (Byte - Desc.Size <= 500)
        Position = Desc.Size;
    else
        SND_fn_vDisplayErrorEx(SndErrFatal, "");
}
