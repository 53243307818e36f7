/*
 * Turns the raw words of a disk resource and its data block into an in-memory record, and answers
 * the voice code's questions from such records. The sample, multitrack and synth fix-ups clear the
 * old record, copy the words and check table and data offsets against the block before following
 * them. Sound data is not copied: its pointer leads into the block, which therefore has to outlive
 * the record, while track and surface tables are allocated copies. The queries branch on the
 * resource type, and a theme is answered from its own fields or through its parts. Some queries
 * take the tool lock and call others that take it again, so the lock has to allow re-entry by its
 * holder.
 */
#include "sound_engine/resources/SndResourceQueries.h"

#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/params/SndSoundParam.h"

#include <algorithm>
#include <cstring>

namespace
{

// Answers whether the resource can be queried and reports the refusal itself, with id 0 for a null
// pointer, so callers just set their error bit.
bool Loaded(const _tdstBlockResourceMem* Mem)
{
    if (Mem && Mem->Loaded)
        return true;
    SndReportFormatted(true, 20, "The resource %d is not currently loaded in the project", Mem ? int32_t(Mem->Id) : 0);
    return false;
}

// Tells whether Bytes bytes from Offset lie in the block. A block without a base is refused even
// for 0 bytes.
bool RangeInside(const SndDataBlock& Block, uint32_t Offset, uint32_t Bytes)
{
    // Subtracting avoids the wrap that Offset + Bytes could suffer: with Size 100, Offset 90 and
    // Bytes 0xFFFFFFF0 the 32-bit sum would be 74 and pass. The Offset test has to come first, or
    // Size - Offset could wrap instead.
    return Block.Base && Offset <= Block.Size && Bytes <= Block.Size - Offset;
}

// Builds the word byte by byte, so neither the alignment of At nor the byte order of the machine
// matters. Bytes 34 12 00 00 (hex) give 0x1234.
uint32_t ReadLittle(const uint8_t* At)
{
    return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

// Missing parameters count as positioned, so they do not rule out hardware playback.
bool TwoDimensional(const _SoundParam* Params)
{
    return Params && (Params->Flags & SndParamNotPositioned);
}

// A theme's first part (none for other types or a bad index).
const _tdstBlockResourceMem* FirstPartOf(const _tdstBlockResourceMem* Mem)
{
    if (!Mem || Mem->Type != SndResTheme || !Mem->Theme.Parts || Mem->Theme.FirstPart >= Mem->Theme.PartCount)
        return nullptr;
    return Mem->Theme.Parts[Mem->Theme.FirstPart].Resource;
}

// The parts of a theme, each call with its resource (which may be none).
template <class Visit>
void ForEachPart(const _tdstBlockResourceMem* Mem, Visit&& Call)
{
    // The loop tests Parts as well as the count, so a theme without a table yields no calls. Mem
    // itself has to be a theme, since the union of checks is left to the caller.
    for (uint32_t Index = 0; Mem->Theme.Parts && Index < Mem->Theme.PartCount; ++Index)
        Call(Mem->Theme.Parts[Index].Resource);
}

} // namespace

// Fills the sample record, then hands it to RDSound3D. Every refusal returns -1, after the record
// has already been overwritten, so a failed record must not be played.
intptr_t SndFixSampleResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                              const SndDataBlock& Block)
{
    SndToolLockScope Lock;
    if (!Disk || !Mem)
        return -1;
    SndSampleRecord& Sample = Mem->Sample;
    // Clearing first keeps values of an earlier load from surviving in fields that this load
    // leaves alone, such as the data pointer of a streamed sample.
    Sample = SndSampleRecord{};
    Sample.Format = {Disk->Word(24), Disk->Word(28), Disk->Word(32), Disk->Word(36)};
    Sample.Loop = Disk->Word(40);
    Sample.Data.Streamed = Disk->Word(44);
    Sample.SoftwareMixing = Disk->Word(48);
    Sample.Data.StreamOffset = Disk->Word(60);
    Sample.Data.Fourth = Disk->Word(64);
    Sample.Data.LengthBytes = Disk->Word(68);
    Sample.Data.LengthPositions = Disk->Word(72);
    Sample.LoopStartBytes = Disk->Word(76);
    Sample.LoopStartPositions = Disk->Word(80);
    // The same word also fills the last format field. It is the divisor for positions in the
    // duration and loop start queries, which both test it for 0.
    Sample.PositionRate = Disk->Word(36);
    Sample.PlayLimit = int32_t(Disk->Word(84));
    Sample.Present = Disk->Word(96);
    Sample.NotifyFlag = Disk->Word(100);
    Sample.NotifyValue = Disk->Word(104);
    Sample.Hardware3D = Disk->Word(108);
    const uint32_t DataOffset = Disk->Word(56);
    // A loop may start exactly at the end but not beyond it, in bytes and in positions alike. The
    // block check applies to samples held in memory; a streamed one has no data here to check.
    if (Sample.LoopStartBytes > Sample.Data.LengthBytes || Sample.LoopStartPositions > Sample.Data.LengthPositions ||
        (!Sample.Data.Streamed && !RangeInside(Block, DataOffset, Sample.Data.LengthBytes)))
    {
        SndReportFormatted(true, SndErrReadFile, "Resource 0x%x: its sound data lies outside its data.", Disk->Id);
        return -1;
    }
    // In-memory data is used in place. For a stream the name is copied whole with its terminator,
    // or not at all if it would not fit, so it can't end up cut short.
    if (!Sample.Data.Streamed)
        Sample.Data.Data = Block.Base + DataOffset;
    else if (Name && std::strlen(Name) < sizeof(Sample.StreamFile))
        std::memcpy(Sample.StreamFile, Name, std::strlen(Name) + 1);
    if (!SndRelocateMarkers(*Disk, *Mem, Block))
        return -1;
    // This comes last because RDSound3D receives the record and not the block, so the data pointer
    // has to be set by now.
    return RDSound3D::FixSampleResource(Disk, Mem);
}

// Transfer is the handle that SndFixSampleResource returned for the sample's data.
int32_t SndEndSampleTransfer(intptr_t Transfer)
{
    SndToolLockScope Lock;
    return RDSound3D::EndTransfer(Transfer);
}

// Works like the sample fix-up, with a track table that is converted into an allocated array owned
// by the record.
int32_t SndFixMultitrackResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                                 const SndDataBlock& Block)
{
    SndToolLockScope Lock;
    if (!Disk || !Mem)
        return 0;
    SndMultitrackRecord& Multi = Mem->Multitrack;
    // The old table is freed before the record is cleared, as clearing loses the pointer. Tracks
    // therefore has to be null or a live allocation on entry.
    SND_fn_vFreeSnd(Multi.Tracks);
    Multi = SndMultitrackRecord{};
    Multi.TrackWord = Disk->Word(24);
    Multi.Is3D = Disk->Word(28);
    Multi.Loop = Disk->Word(36);
    Multi.Stream.Streamed = Disk->Word(48);
    Multi.Stream.StreamOffset = Disk->Word(56);
    Multi.Stream.Fourth = Disk->Word(60);
    Multi.Stream.LengthBytes = Disk->Word(64);
    Multi.Stream.LengthPositions = Disk->Word(68);
    Multi.Frames = Disk->Word(68);
    Multi.FrameRate = Disk->Word(72);
    Multi.Present = Disk->Word(76);
    Multi.DataKey = Disk->Word(80);
    // The low half of the word is the track count, so 0x00020006 means 6 tracks. At most 65535 is
    // possible, which keeps the table size computed below small enough for 32 bits.
    const uint32_t Count = Multi.TrackWord & 0xFFFF;
    const uint32_t TableOffset = Disk->Word(32);
    const uint32_t DataOffset = Disk->Word(52);
    // With no tracks the table offset is not looked at, and with a streamed multitrack the data
    // offset is not.
    if ((Count && !RangeInside(Block, TableOffset, Count * SndTrackRecordBytes)) ||
        (!Multi.Stream.Streamed && !RangeInside(Block, DataOffset, Multi.Stream.LengthBytes)))
    {
        SndReportFormatted(true, SndErrReadFile, "Resource 0x%x: its track table lies outside its data.", Disk->Id);
        return 0;
    }
    if (Count)
    {
        Multi.Tracks = static_cast<SndTrackRecord*>(SND_fn_pvMallocSnd(sizeof(SndTrackRecord) * Count));
        if (!Multi.Tracks)
        {
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            return 0;
        }
        // Each disk record is read field by field up to byte 51, so the layout of SndTrackRecord
        // in memory is free to differ from the disk's.
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const uint8_t* At = Block.Base + TableOffset + Index * SndTrackRecordBytes;
            SndTrackRecord& Track = Multi.Tracks[Index];
            Track.Frequency = ReadLittle(At);
            Track.Bits = ReadLittle(At + 4);
            Track.Channels = ReadLittle(At + 8);
            Track.Kind = ReadLittle(At + 12);
            Track.Routing = ReadLittle(At + 16);
            Track.SpeakerOrBus = ReadLittle(At + 20);
            Track.Override = ReadLittle(At + 24);
            for (int Value = 0; Value < 4; ++Value)
                Track.RollOff[Value] = SndReal(ReadLittle(At + 28 + 4 * Value));
            Track.VolumeOffset = SndReal(ReadLittle(At + 44));
            // A stored coding of 0 is turned into 1, so later code does not meet 0 here.
            Track.Coding = ReadLittle(At + 48) ? ReadLittle(At + 48) : 1;
        }
        // Set once the table is filled, so loops bounded by TrackCount see no tracks if the load
        // stops earlier.
        Multi.TrackCount = Count;
    }
    // A streamed multitrack reads its data from the stream at the offset;
    // one in the bank plays from the block.
    Multi.Stream.Data = Multi.Stream.Streamed ? nullptr : Block.Base + DataOffset;
    if (Multi.Stream.Streamed && Name && std::strlen(Name) < sizeof(Multi.StreamFile))
        std::memcpy(Multi.StreamFile, Name, std::strlen(Name) + 1);
    // A refused marker table gives the tracks back and clears pointer and count together, so a
    // later fix-up does not free the table twice.
    if (!SndRelocateMarkers(*Disk, *Mem, Block))
    {
        SND_fn_vFreeSnd(Multi.Tracks);
        Multi.Tracks = nullptr;
        Multi.TrackCount = 0;
        return 0;
    }
    return 1;
}

// A silence has no data block to check. Unlike the other fix-ups here, this one also writes the id
// and the type into the record.
int32_t SndFixSilenceResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (!Disk || !Mem)
        return 0;
    Mem->Id = Disk->Id;
    Mem->Type = Disk->Type;
    Mem->Silence.Duration = Disk->Float(24);
    Mem->Silence.Words[0] = Disk->Word(28);
    Mem->Silence.Words[1] = Disk->Word(32);
    return 1;
}

// Builds the surface table before the plain words are copied, so a refusal leaves those words in
// their cleared state.
int32_t SndFixSynthResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const SndDataBlock& Block)
{
    SndToolLockScope Lock;
    if (!Disk || !Mem)
        return 0;
    SndSynthRecord& Synth = Mem->Synth;
    SND_fn_vFreeSnd(Synth.Surfaces);
    Synth = SndSynthRecord{};
    const uint32_t Count = Disk->Word(96);
    const uint32_t TableOffset = Disk->Word(92);
    // The count is a full 32-bit word here, so it is compared by division first. Without that,
    // Count * SndSurfaceRecordBytes could wrap to a small number and pass the range check.
    if (Count && (Count > Block.Size / SndSurfaceRecordBytes ||
                  !RangeInside(Block, TableOffset, Count * SndSurfaceRecordBytes)))
    {
        SndReportFormatted(true, SndErrReadFile, "Resource 0x%x: its surface table lies outside its data.", Disk->Id);
        return 0;
    }
    if (Count)
    {
        Synth.Surfaces = static_cast<SndSurfaceEntry*>(SND_fn_pvMallocSnd(sizeof(SndSurfaceEntry) * Count));
        if (!Synth.Surfaces)
        {
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            return 0;
        }
        for (uint32_t Index = 0; Index < Count; ++Index)
        {
            const uint8_t* At = Block.Base + TableOffset + Index * SndSurfaceRecordBytes;
            // Each disk record is five words: one signed value, then two pairs.
            Synth.Surfaces[Index] = SndSurfaceEntry{int32_t(ReadLittle(At)),
                                                    {ReadLittle(At + 4), ReadLittle(At + 8)},
                                                    {ReadLittle(At + 12), ReadLittle(At + 16)}};
        }
        Synth.SurfaceCount = Count;
    }
    Synth.Flags = Disk->Word(24);
    // The first format field is not stored on disk for a synth and is fixed at 1.
    Synth.Format = {1, Disk->Word(28), Disk->Word(32), Disk->Word(36)};
    Synth.MaxForce = Disk->Float(40);
    Synth.MixerSetting[0] = Disk->Word(44);
    Synth.MixerSetting[1] = Disk->Word(48);
    Synth.BaseDamping = Disk->Float(52);
    Synth.RollingSetting[0] = Disk->Word(56);
    Synth.RollingSetting[1] = Disk->Word(60);
    Synth.ScrapingSetting[0] = Disk->Word(64);
    Synth.ScrapingSetting[1] = Disk->Word(68);
    Synth.LayerGain = Disk->Float(72);
    Synth.LayerSettings[0] = Disk->Word(76);
    Synth.LayerSettings[1] = Disk->Word(80);
    Synth.CutoffLow = Disk->Word(84);
    Synth.CutoffHigh = Disk->Word(88);
    Synth.Present = Disk->Word(100);
    Synth.Kind = Disk->Word(104);
    Synth.Is3D = Disk->Word(108);
    return 1;
}

// Works on the disk record, so it can be asked before any fix-up has run. Word 44 is a sample's
// stream flag and word 48 a multitrack's, as in the fix-ups.
int32_t SndResourceSubBlockId(const _tdstBlockResourceDisk* Disk)
{
    if (Disk && Disk->Type == SndResSample && !Disk->Word(44))
    {
        if (Disk->Word(52))
            return 1;
        // Answers 2 if word 116 equals word 112 or is 1. With word 112 at 5, a word 116 of 5 or 1
        // gives 2 and a word 116 of 3 gives 0.
        return Disk->Word(116) == Disk->Word(112) || Disk->Word(116) == 1 ? 2 : 0;
    }
    if (Disk && Disk->Type == SndResMultitrack && !Disk->Word(48))
        return 1;
    // Getting here with one of these two types means it was streamed, since the branches above
    // return for the unstreamed ones.
    const bool Streamed = Disk && (Disk->Type == SndResSample || Disk->Type == SndResMultitrack);
    SND_fn_vDisplayError(SndErrInvalidResourceType, Streamed ? "\nResource must not be streamed!\n" : "");
    return -2;
}

void SndReleaseSampleData(_tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (Mem && Mem->Type == SndResSample)
        RDSound3D::ReleaseSampleData(Mem);
}

void SndReleaseTransfers(_tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    RDSound3D::ReleaseTransfers(Mem);
}

// A sample answers with its raw flag word, so callers should test for nonzero and not compare with
// 1.
uint32_t SndResourceUsesTool(const _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return 0;
    switch (Mem->Type)
    {
    case SndResSample:
        return Mem->Sample.SoftwareMixing;
    case SndResTheme:
    case SndResMultitrack:
    case SndResSilence:
    case SndResSynth:
        return 1;
    default:
        return 0;
    }
}

// The pointer leads into Mem's own record, so it is valid as long as that record is and changes
// with the next fix-up.
const SndSourceDescriptor* SndGetSourceDescriptor(const _tdstBlockResourceMem* Mem)
{
    if (Mem && Mem->Type == SndResSample)
        return &Mem->Sample.Data;
    if (Mem && Mem->Type == SndResMultitrack)
        return &Mem->Multitrack.Stream;
    return nullptr;
}

// A theme answers 1 without its parts being looked at; a sample or multitrack needs a marker table
// of its own.
uint32_t SndResourceHasMarkers(const _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return 0;
    if (Mem->Type == SndResTheme)
        return 1;
    return (Mem->Type == SndResSample || Mem->Type == SndResMultitrack) && Mem->Markers;
}

uint32_t SndResourceLoops(const _tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (Mem && Mem->Type == SndResSample)
        return Mem->Sample.Loop;
    if (Mem && Mem->Type == SndResMultitrack)
        return Mem->Multitrack.Loop;
    // A theme stores the opposite sense, so PlayOnce 0 means that it loops.
    if (Mem && Mem->Type == SndResTheme)
        return Mem->Theme.PlayOnce == 0;
    return 0;
}

// A theme stands for its first part. Just one level is followed: if that part is itself a theme,
// or is no multitrack, the answer is null.
const SndMultitrackRecord* SndGetMultitrackDescriptor(const _tdstBlockResourceMem* Mem)
{
    if (Mem && Mem->Type == SndResTheme)
        Mem = FirstPartOf(Mem);
    return Mem && Mem->Type == SndResMultitrack ? &Mem->Multitrack : nullptr;
}

// One track with a routing other than 3 is enough. A multitrack without tracks, or with routing 3
// throughout, is not routed.
bool SndIsRoutedMultitrack(const _tdstBlockResourceMem* Mem)
{
    const SndMultitrackRecord* Multi = SndGetMultitrackDescriptor(Mem);
    if (!Multi)
        return false;
    for (uint32_t Index = 0; Index < Multi->TrackCount; ++Index)
        if (Multi->Tracks[Index].Routing != 3)
            return true;
    return false;
}

uint32_t SndGetTrackCount(const _tdstBlockResourceMem* Mem)
{
    const SndMultitrackRecord* Multi = SndGetMultitrackDescriptor(Mem);
    return Multi ? Multi->TrackWord & 0xFFFF : 0;
}

// A routed multitrack counts all its tracks, including those with routing 3; everything else, null
// included, counts as one channel.
uint32_t SndGetVoiceChannelCount(const _tdstBlockResourceMem* Mem)
{
    return SndIsRoutedMultitrack(Mem) ? SndGetTrackCount(Mem) : 1;
}

// A multitrack gives the channel count of its widest track and not the sum: tracks of 1, 2 and 2
// channels give 2. A theme is answered through its first part if that is a multitrack, otherwise
// with 0.
uint32_t SndGetResourceChannels(const _tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (Mem && Mem->Type == SndResSample)
        return Mem->Sample.Format.Channels;
    if (Mem && Mem->Type == SndResSynth)
        return Mem->Synth.Format.Channels;
    uint32_t Largest = 0;
    if (const SndMultitrackRecord* Multi = SndGetMultitrackDescriptor(Mem))
        for (uint32_t Index = 0; Index < Multi->TrackCount; ++Index)
            Largest = std::max(Largest, Multi->Tracks[Index].Channels);
    return Largest;
}

uint32_t SndGetHardwareTrackCount(const _tdstBlockResourceMem* Mem)
{
    if (!SndIsRoutedMultitrack(Mem))
        return 0;
    const SndMultitrackRecord* Multi = SndGetMultitrackDescriptor(Mem);
    uint32_t Count = 0;
    // The comparison adds 0 or 1. The descriptor needs no null check, because the routed test
    // above already found one.
    for (uint32_t Index = 0; Index < Multi->TrackCount; ++Index)
        Count += Multi->Tracks[Index].Kind == 1 && Multi->Tracks[Index].Routing != 3;
    return Count;
}

// A theme costs as much as its dearest part, so parts costing 1, 4 and 0 give 4. Nested themes are
// followed, with the lock taken again at each level.
uint32_t SndGetVoiceCost(const _tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (!Mem)
        return 0;
    if (Mem->Type == SndResTheme)
    {
        uint32_t Largest = 0;
        ForEachPart(Mem, [&](const _tdstBlockResourceMem* Part) { Largest = std::max(Largest, SndGetVoiceCost(Part)); });
        return Largest;
    }
    // A routed multitrack can cost 0 when none of its tracks has kind 1, whereas an unrouted one
    // costs 1 like a sample.
    if (SndIsRoutedMultitrack(Mem))
        return SndGetHardwareTrackCount(Mem);
    return Mem->Type == SndResSample || Mem->Type == SndResMultitrack || Mem->Type == SndResSynth ? 1 : 0;
}

// The outputs start at 0, which is what null, a silence and an empty theme leave in them.
void SndGetMaxFormat(const _tdstBlockResourceMem* Mem, uint32_t& Bits, uint32_t& Channels, uint32_t& Frequency)
{
    Bits = Channels = Frequency = 0;
    if (Mem && Mem->Type == SndResTheme)
    {
        ForEachPart(Mem, [&](const _tdstBlockResourceMem* Part) {
            uint32_t PartBits = 0, PartChannels = 0, PartFrequency = 0;
            if (Part && Part->Type != SndResTheme)
                SndGetMaxFormat(Part, PartBits, PartChannels, PartFrequency);
            // The three maxima are independent. Parts of 16 bits, 1 channel, 48000 and 8 bits, 2
            // channels, 22050 give 16, 2 and 48000, a format that neither part has. A missing part
            // or a nested theme contributes zeros.
            Bits = std::max(Bits, PartBits);
            Channels = std::max(Channels, PartChannels);
            Frequency = std::max(Frequency, PartFrequency);
        });
        return;
    }
    if (Mem && Mem->Type == SndResSample)
    {
        Bits = Mem->Sample.Format.Bits;
        Channels = Mem->Sample.Format.Channels;
        Frequency = Mem->Sample.Format.Frequency;
    }
    else if (Mem && Mem->Type == SndResSynth)
    {
        Bits = Mem->Synth.Format.Bits;
        Channels = Mem->Synth.Format.Channels;
        Frequency = Mem->Synth.Format.Frequency;
    }
    else if (const SndMultitrackRecord* Multi = SndGetMultitrackDescriptor(Mem))
        for (uint32_t Index = 0; Index < Multi->TrackCount; ++Index)
        {
            Bits = std::max(Bits, Multi->Tracks[Index].Bits);
            Channels = std::max(Channels, Multi->Tracks[Index].Channels);
            Frequency = std::max(Frequency, Multi->Tracks[Index].Frequency);
        }
}

uint32_t SndCanPlayInHardware(const _tdstBlockResourceMem* Mem, const _SoundParam* Params)
{
    // These tests hold for every type, so they come before the switch on it.
    if (!Mem || !RDSound3D::HasHardware3D() || TwoDimensional(Params))
        return 0;
    if (Mem->Type == SndResSample)
        return RDSound3D::CanPlayInHardware(Mem);
    // Every track has to be of kind 1, whatever its routing. A multitrack that is not 3D falls
    // through to the final 0.
    if (Mem->Type == SndResMultitrack && Mem->Multitrack.Is3D)
    {
        for (uint32_t Index = 0; Index < Mem->Multitrack.TrackCount; ++Index)
            if (Mem->Multitrack.Tracks[Index].Kind != 1)
                return 0;
        return 1;
    }
    if (Mem->Type == SndResSynth)
        return Mem->Synth.Is3D && Mem->Synth.Kind == 1;
    if (Mem->Type == SndResTheme)
    {
        // Starting from the part count makes an empty theme answer 0. One missing part, nested
        // theme or unsuitable part is enough to refuse the whole theme.
        bool All = Mem->Theme.PartCount > 0;
        ForEachPart(Mem, [&](const _tdstBlockResourceMem* Part) {
            All = All && Part && Part->Type != SndResTheme && SndCanPlayInHardware(Part, Params);
        });
        return All;
    }
    return 0;
}

// Judges a single track, so one track may qualify where SndCanPlayInHardware refuses the
// multitrack. The index is compared with TrackCount before it is used.
uint32_t SndCanPlayTrackInHardware(const SndMultitrackRecord* Multi, const _SoundParam* Params, uint32_t Track)
{
    return Multi && RDSound3D::HasHardware3D() && !TwoDimensional(Params) && Multi->Is3D &&
           Track < Multi->TrackCount && Multi->Tracks[Track].Kind == 1 && Multi->Tracks[Track].Routing != 3;
}

// Reads the Present words copied from disk, not the Loaded flag of the resource. A silence needs
// no data and counts as present.
uint32_t SndAllPartsLoaded(const _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return 0;
    if (Mem->Type == SndResSample)
        return Mem->Sample.Present != 0;
    if (Mem->Type == SndResMultitrack)
        return Mem->Multitrack.Present != 0;
    if (Mem->Type == SndResSynth)
        return Mem->Synth.Present != 0;
    if (Mem->Type == SndResTheme)
    {
        // Unlike the hardware query this starts from true, so a theme with no parts counts as
        // loaded.
        bool All = true;
        ForEachPart(Mem, [&](const _tdstBlockResourceMem* Part) {
            All = All && Part && Part->Type != SndResTheme && SndAllPartsLoaded(Part);
        });
        return All;
    }
    return Mem->Type == SndResSilence;
}

// Answers in seconds, or -1 for other types and for a rate of 0, which could not be divided by.
float SndGetResourceDuration(const _tdstBlockResourceMem* Mem)
{
    SndToolLockScope Lock;
    if (!Mem || Mem->Type != SndResSample || !Mem->Sample.PositionRate)
        return -1.0f;
    // Both numbers go in as plain integers, since a common scale cancels in the quotient: 96000
    // positions at 48000 give 2 seconds.
    const SndReal Seconds = SND_fn_rDivRealRealSnd(SndReal(Mem->Sample.Data.LengthPositions),
                                                   SndReal(Mem->Sample.PositionRate));
    return SND_fn_fConvertRealTimeToFloatTime(Seconds);
}

SndReal SndGetLoopStartTime(const _tdstBlockResourceMem* Mem)
{
    if (!Mem || Mem->Type != SndResSample || !Mem->Sample.PositionRate)
        return 0;
    return SND_fn_rDivRealRealSnd(SndReal(Mem->Sample.LoopStartPositions), SndReal(Mem->Sample.PositionRate));
}

// Adds its bits to what Bits already holds, so the caller has to clear it first. Bit 31 marks a
// failure.
void SndGetSampleStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    if (!Loaded(Mem))
    {
        Bits |= 0x80000000u;
        return;
    }
    if (Mem->Type != SndResSample)
    {
        Bits |= 0x80000000u;
        return;
    }
    // A streamed sample gives 1 with software mixing and 2 without; a sample in memory gives 4.
    if (Mem->Sample.Data.Streamed)
        Bits |= Mem->Sample.SoftwareMixing ? 1u : 2u;
    else
        Bits |= 4u;
}

// Does not check the type, so the caller has to know that this is a multitrack.
void SndGetMultitrackStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    SndToolLockScope Lock;
    // Null is handled before Loaded is asked, so it sets the error bit without a report.
    if (!Mem)
    {
        Bits |= 0x80000000u;
        return;
    }
    if (!Loaded(Mem))
    {
        Bits |= 0x80000000u;
        return;
    }
    Bits |= Mem->Multitrack.Stream.Streamed ? 1u : 4u;
}

void SndGetResourceStatus(const _tdstBlockResourceMem* Mem, uint32_t& Bits)
{
    SndToolLockScope Lock;
    if (!Loaded(Mem))
    {
        Bits |= 0x80000000u;
        return;
    }
    switch (Mem->Type)
    {
    case SndResSample:
        SndGetSampleStatus(Mem, Bits);
        break;
    case SndResMultitrack:
        SndGetMultitrackStatus(Mem, Bits);
        break;
    // These types are valid but have no stream or memory bit to add.
    case SndResSilence:
    case SndResSynth:
        break;
    // Themes end here too and get the error bit, so their parts have to be asked one by one.
    default:
        Bits |= 0x80000000u;
    }
}

// Returns the raw word without checking the type; for a multitrack the flag sits in another word.
uint32_t SndDiskSampleIsStreamed(const _tdstBlockResourceDisk* Disk)
{
    SndToolLockScope Lock;
    return Disk ? Disk->Word(44) : 0;
}

uint32_t SndDiskMultitrackIsStreamed(const _tdstBlockResourceDisk* Disk)
{
    SndToolLockScope Lock;
    return Disk ? Disk->Word(48) : 0;
}
