#pragma once
// Event records: the unit the game asks the sound engine to play. Each is a
// 104-byte stored record (little-endian words) decoded into the native
// _SND_tdstBlockEvent; SND_fn_bInitBinEvent then turns the editor ids it
// holds into references to the resource and event records of the current
// load mode and makes it ready. Stored layout: 0 editor id, 4 type (0-12),
// 8..47 the type's words, 48 the resource settings, 52 stoppable,
// 56 dynamic, 60 extra parameters, 64 numbered, 68 Doppler, 72 initialised,
// 76 positioned, 80 synth, 84 priority, 88 and 92 the multi-layer value and
// switch masks, 96 and 100 the extra parameter masks.
//
// Types: 0 invalid, 1 resource, 2 stop event, 3 stop all, 4 StopNGo,
// 5 extra pitch, 6 extra volume, 7 extra pan, 8 reverb, 9 extra all,
// 10 volume, 11 switch (case table of 12-byte cases: editor id, event,
// key), 12 list (table of event editor ids).

#include "sound_engine/resources/SndResource.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SndEventRecordBytes = 104;
inline constexpr uint32_t SndEventWordCount = SndEventRecordBytes / 4;
inline constexpr uint32_t SndSwitchCaseBytes = 12;

enum ESndEventType : int32_t
{
    SndEvInvalid = 0,
    SndEvResource = 1,
    SndEvStopEvent = 2,
    SndEvStopAll = 3,
    SndEvStopNGo = 4,
    SndEvExtraPitch = 5,
    SndEvExtraVolume = 6,
    SndEvExtraPan = 7,
    SndEvReverb = 8,
    SndEvExtraAll = 9,
    SndEvVolume = 10,
    SndEvSwitch = 11,
    SndEvList = 12,
};

struct _SND_tdstBlockEvent;

struct SndSwitchCase
{
    uint32_t EditorId = 0;
    const _SND_tdstBlockEvent* Event = nullptr;
    uint32_t Key = 0;
};

struct _SND_tdstBlockEvent
{
    // The stored words as read; the reference words keep their editor ids.
    uint32_t Words[SndEventWordCount] = {};

    uint32_t Id() const { return Words[0]; }
    int32_t Type() const { return int32_t(Words[1]); }
    uint32_t Word(uint32_t Offset) const { return Offset < SndEventRecordBytes ? Words[Offset / 4] : 0; }
    SndReal Real(uint32_t Offset) const { return SndReal(Word(Offset)); }
    bool Initialised() const { return Words[18] != 0; }

    // Resolved by SND_fn_bInitBinEvent.
    const _tdstBlockResourceMem* Resource = nullptr; // types 1, 5, 6, 7, 9
    const _SND_tdstBlockEvent* Events[2] = {};       // type 2: [0]; type 4: stop, go; type 11: default
    const uint8_t* ResourceSettings = nullptr;       // word 48 inside the data block (null: none)
    SndSwitchCase* Cases = nullptr;                  // type 11, owned
    const _SND_tdstBlockEvent** List = nullptr;      // type 12, owned
    uint32_t ArrayCount = 0;
};

// Decodes a stored record; false when fewer than 104 bytes are given.
bool SndReadEventBlock(const uint8_t* Bytes, size_t Size, _SND_tdstBlockEvent& Out);
// Resolves the record's references (code 22 for an unknown type; code 13
// when a case table or list lies outside the data block) and sets its
// initialised word; releases arrays of an earlier resolution first.
bool SND_fn_bInitBinEvent(_SND_tdstBlockEvent* Event, const SndDataBlock& Block);
// Clears the initialised word and releases the resolved arrays.
void SndReleaseEventBlock(_SND_tdstBlockEvent* Event);

// The public type code: 0 for type 0, type + 1 for 1 to 12, else 1.
int32_t SndEventPublicType(const _SND_tdstBlockEvent* Event);
// 0 not loaded, 1 plays once, 2 loops.
int32_t SndEventLoopKind(const _SND_tdstBlockEvent* Event);
void SndEventStatusBits(const _SND_tdstBlockEvent* Event, uint32_t& Bits);
// The resource's duration for the resource-playing types, else -1.
float SndEventDuration(const _SND_tdstBlockEvent* Event);
struct SndFadeIn
{
    SndReal Time = 0;
    int32_t Curve = 0;
};
SndFadeIn SndEventDefaultFadeIn(const _SND_tdstBlockEvent* Event);
bool SndEventIsStoppable(const _SND_tdstBlockEvent* Event);
bool SndEventPlaysResource(int32_t Type);
