#pragma once
// Sound resources: what an event plays. Each exists twice: as the 120-byte
// stored record of a bank or object file (read field by field into
// _tdstBlockResourceDisk) and as the native record the engine plays from
// (_tdstBlockResourceMem). Tables a stored record points at (markers,
// tracks, sound data) are offsets into the record's data block; they are
// checked against that block and become native pointers at load.
//
// Stored layout (little-endian words) beside the common head (0 id, 4 type,
// 8..19 not read, 20 volume offset):
//   sample (1):     24 format tag, 28 bits, 32 channels, 36 rate, 40 loop word,
//                   44 streamed word, 48 software-mixing flag, 52 in-bank word,
//                   56 data offset, 60 stream offset, 64 fourth word,
//                   68 length in bytes, 72 length in positions,
//                   76 loop start in bytes, 80 loop start in positions,
//                   84 play limit, 88 marker offset, 92 marker count,
//                   96 presence word, 100 notification flag,
//                   104 notification value, 108 hardware 3D word, 112, 116
//                   the bank loader's sub-block words.
//   multitrack (6): 24 track word (count in the low 16 bits), 28 3D flag,
//                   32 track table offset, 36 loop word, 40 marker offset,
//                   44 marker count, 48 streamed word, 52 data offset,
//                   56 stream offset, 60 next word, 64 length in bytes,
//                   68 frames, 72 frame rate, 76 presence word, 80 data key.
//                   The data is a multitrack stream (2 to 11 tracks, see
//                   streams/SndMultiTrackDemux.h).
//                   Track (52 bytes): frequency, bits, channels, kind,
//                   routing, speaker index or bus id, override flag, four
//                   roll-off values, volume offset (16.16 dB), coding
//                   (1 PCM, 2 block ADPCM, 3 IMA ADPCM, 4 Ogg Vorbis; 0 PCM).
//   silence (8):    24 duration (float), 28 and 32 two words.
//   synth (9):      24 synth flags (1 impact layer on, 2 rolling filter on),
//                   28 bits, 32 channels, 36 frequency, 40 maximum force or
//                   speed (float), 44 and 48 mixer setting, 52 base damping
//                   (float), 56 and 60 rolling setting, 64 and 68 scraping
//                   setting, 72 impact layer gain (dB, float), 76 and 80 the
//                   two impact layer settings, 84 lowest and 88 highest
//                   rolling filter cutoff (Hz), 92 surface table offset,
//                   96 surface count, 100 presence word, 104 synth kind,
//                   108 3D flag.
//                   Surface (20 bytes): id (-1 the default entry), two-word
//                   mixer setting, two-word impact layer setting.
//   markers:        8 bytes each: name offset (zero-terminated text in the
//                   block), position in seconds (float); ascending.

#include "sound_engine/base/SndReal.h"
#include "sound_engine/math/SndVolume3D.h"

#include <cstddef>
#include <cstdint>

enum ESndResourceType : int32_t
{
    SndResUnloaded = 0,
    SndResSample = 1,     // "TYPE_SAMPLE"
    SndResSequence = 2,
    SndResSwitch = 3,
    SndResRandom = 4,
    SndResTheme = 5,
    SndResMultitrack = 6, // "TYPE_MULTITRACK"
    SndResMultiLayer = 7,
    SndResSilence = 8,    // "TYPE_SILENCE"
    SndResSynth = 9,
};

inline constexpr uint32_t SndResourceRecordBytes = 120;
inline constexpr uint32_t SndTrackRecordBytes = 52;
inline constexpr uint32_t SndMarkerRecordBytes = 8;

// The bytes that follow a record: the base its offsets count from.
struct SndDataBlock
{
    const uint8_t* Base = nullptr;
    uint32_t Size = 0;
};

struct _tdstBlockResourceDisk
{
    uint32_t Id = 0;
    int32_t Type = 0;
    SndReal Volume = 0;
    uint8_t Bytes[SndResourceRecordBytes] = {};

    // The little-endian word at a stored offset (0 past the record).
    uint32_t Word(uint32_t Offset) const;
    float Float(uint32_t Offset) const;
};

// Reads a stored record; false when fewer than 120 bytes are given.
bool SndReadResourceDisk(const uint8_t* Bytes, size_t Size, _tdstBlockResourceDisk& Out);

struct SndMarker
{
    const char* Name; // inside the data block
    float Position;   // seconds
};

// Six words: where a resource's sound data lies.
struct SndSourceDescriptor
{
    uint32_t Streamed = 0;
    const uint8_t* Data = nullptr;
    uint32_t StreamOffset = 0;
    uint32_t Fourth = 0;
    uint32_t LengthBytes = 0;
    uint32_t LengthPositions = 0;
};

struct SndFormat
{
    uint32_t Tag = 0;
    uint32_t Bits = 0;
    uint32_t Channels = 0;
    uint32_t Frequency = 0;
};

// A sample's record; the renderer part is filled by the renderer's fix-up.
struct SndSampleRecord
{
    SndFormat Format;
    uint32_t Present = 0;
    uint32_t Loop = 0;
    uint32_t SoftwareMixing = 0;
    uint32_t LoopStartBytes = 0;
    uint32_t LoopStartPositions = 0;
    uint32_t PositionRate = 0;
    SndSourceDescriptor Data;
    int32_t PlayLimit = -1;
    uint32_t Hardware3D = 0;
    uint32_t NotifyFlag = 0;
    uint32_t NotifyValue = 0;
    int32_t StreamChannel = -1; // voices of a channel are allotted together
    // The file a streamed sample's data is read from (the name its record
    // was loaded with); empty for data in memory or a name too long to keep.
    char StreamFile[40] = {};
};

struct SndTrackRecord
{
    uint32_t Frequency;
    uint32_t Bits;
    uint32_t Channels;
    uint32_t Kind;
    uint32_t Routing; // 0 speaker, 1 user bus, 2 play-request tables, 3 disabled
    uint32_t SpeakerOrBus;
    uint32_t Override;
    SndReal RollOff[4];
    SndReal VolumeOffset; // added to the voice's volume, dB
    uint32_t Coding;      // how the track's bytes in the stream are coded
};

struct SndMultitrackRecord
{
    uint32_t TrackWord = 0;
    uint32_t Is3D = 0;
    SndTrackRecord* Tracks = nullptr; // owned
    uint32_t TrackCount = 0;
    uint32_t Loop = 0;
    uint32_t Present = 0;
    uint32_t Frames = 0;
    uint32_t FrameRate = 0;
    uint32_t DataKey = 0; // the multitrack channel
    SndSourceDescriptor Stream;
    // The file a streamed multitrack is read from, as for samples.
    char StreamFile[40] = {};
};

struct SndSilenceRecord
{
    float Duration = 0;
    uint32_t Words[2] = {};
};

inline constexpr uint32_t SndSurfaceRecordBytes = 20;

struct SndSurfaceEntry
{
    int32_t SurfaceId = -1;
    uint32_t Mixer[2] = {};
    uint32_t Layer[2] = {};
};

enum ESndSynthFlags : uint32_t
{
    SndSynthImpactLayer = 1,
    SndSynthRollingFilter = 2,
};

struct SndSynthRecord
{
    uint32_t Flags = 0;
    SndFormat Format; // tag 1
    float MaxForce = 0;
    uint32_t MixerSetting[2] = {};
    float BaseDamping = 0;
    uint32_t RollingSetting[2] = {};
    uint32_t ScrapingSetting[2] = {};
    float LayerGain = 0; // dB
    uint32_t LayerSettings[2] = {};
    uint32_t CutoffLow = 0;
    uint32_t CutoffHigh = 0;
    SndSurfaceEntry* Surfaces = nullptr; // owned
    uint32_t SurfaceCount = 0;
    uint32_t Present = 0;
    uint32_t Kind = 0;
    uint32_t Is3D = 0;
};

// A theme's part: a resource (sample, multitrack or silence) and whether
// it opens or closes a section; the last two words are the theme
// manager's.
struct SndThemePart
{
    const struct _tdstBlockResourceMem* Resource = nullptr;
    uint32_t Opens = 0;
    uint32_t Closes = 0;
    uint32_t Words[2] = {};
};

// A theme's native record, filled by the theme's conversion.
struct SndThemeRecord
{
    uint32_t FirstWord = 0;
    uint32_t FirstPart = 0;
    uint32_t PlayOnce = 0; // 0: the theme loops
    uint32_t Words[2] = {};
    uint32_t Companions[2] = {};
    const SndThemePart* Transition = nullptr;
    float Duration = 0;
    uint32_t MoreWords[2] = {};
    SndReal TimeSettings[2] = {};
    const SndThemePart* Parts = nullptr;
    uint32_t PartCount = 0;
};

struct _tdstBlockResourceMem
{
    uint32_t Id = 0;
    int32_t Type = SndResUnloaded;
    SndReal Volume = 0;
    uint32_t Loaded = 0;
    SndSampleRecord Sample;
    SndMultitrackRecord Multitrack;
    SndSilenceRecord Silence;
    SndSynthRecord Synth;
    SndThemeRecord Theme;
    SndMarker* Markers = nullptr; // owned array, names inside the block
    uint32_t MarkerCount = 0;
    void* TypeData = nullptr;     // the record of a type converted elsewhere
};

// The conversions and queries of the types other modules convert (sequence,
// switch, random, theme, multi-layer, synth). Until a module registers its
// type, converting it fails and its queries answer "unknown".
struct SndResourceTypeHandler
{
    int32_t (*Convert)(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block) = nullptr;
    void (*Unload)(_tdstBlockResourceMem& Mem) = nullptr;
    int32_t (*LoopKind)(const _tdstBlockResourceMem& Mem) = nullptr;
    void (*StatusBits)(const _tdstBlockResourceMem& Mem, uint32_t& Bits) = nullptr;
    float (*Duration)(const _tdstBlockResourceMem& Mem) = nullptr;
    int32_t (*Kind)(const _tdstBlockResourceMem& Mem) = nullptr;
};
void SndRegisterResourceTypeHandler(int32_t Type, const SndResourceTypeHandler* Handler);

bool SND_fn_bLoadResBinarySnd(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem, const char* Name,
                              const SndDataBlock& Block);
void SND_fn_vUnLoadResBinarySnd(_tdstBlockResourceMem* Mem);

// The plays that still use a resource are stopped through this hook, which
// the play layer installs (none: nothing plays).
using SndStopBeforeUnloadHook = void (*)(_tdstBlockResourceMem* Mem);
void SndSetStopBeforeUnloadHook(SndStopBeforeUnloadHook Hook);
void SND_fn_vStopBeforeUnLoadResSnd(_tdstBlockResourceMem* Mem);

using SndConversionTicket = intptr_t;
SndConversionTicket SndStartResourceConversion(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem,
                                               const char* Name, const SndDataBlock& Block);
int32_t SndPollResourceConversion(SndConversionTicket Ticket);

int32_t SndResourceGetLoopKind(const _tdstBlockResourceMem* Mem);
// The loop kind of a resource that plays children together or in turn:
// 2 as soon as one child loops for ever, 1 when every child plays once,
// 0 otherwise (a missing child counts as 0).
template <class TChildAt>
int32_t SndCombinedLoopKind(uint32_t Count, TChildAt ChildAt)
{
    int32_t Kind = 1;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const _tdstBlockResourceMem* Resource = ChildAt(Index);
        const int32_t Each = Resource ? SndResourceGetLoopKind(Resource) : 0;
        if (Each == 2)
            return 2;
        if (Each != 1)
            Kind = 0;
    }
    return Kind;
}
void SndResourceGetStatusBits(const _tdstBlockResourceMem* Mem, uint32_t& Bits);
float SndResourceGetDuration(const _tdstBlockResourceMem* Mem);
namespace SndResource
{
int32_t GetKind(const _tdstBlockResourceMem* Mem);
}
uint32_t SndDiskResourceIsStreamed(const _tdstBlockResourceDisk* Disk);
uint32_t SndResourceGetLoadedData(const _tdstBlockResourceMem* Mem);

// After a sample play started: a resource that notifies queues its record
// (id, the play's three caller words, its notification value) for the
// play's callback key.
void SndQueueResourceNotification(const _tdstBlockResourceMem* Mem, uint32_t CallbackKey, const uint32_t* CallerWords);

// Decodes and checks a marker table of a stored record against its block
// into a native array (none for a zero count); false (reported) when the
// table, a name or its end lies outside the block.
bool SndRelocateMarkers(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block);

// A wave marker element: a position and an owned copy of its name.
class SndWaveMarkerElement
{
public:
    SndWaveMarkerElement(uint32_t Value, const char* Name);
    SndWaveMarkerElement(const SndWaveMarkerElement& Other);
    SndWaveMarkerElement& operator=(const SndWaveMarkerElement& Other);
    ~SndWaveMarkerElement();
    int32_t SetName(const char* Name);
    uint32_t Value = 0;
    char* Name = nullptr;
};
