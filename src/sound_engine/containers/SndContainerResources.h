#pragma once
// Container resources: the sequence (type 2) chains its children with an
// optional loop section, the switch (type 3) takes the child whose key
// matches a switch value, the random container (type 4) picks a child by
// weight or in shuffle order. This holds their descriptors as the play code
// reads them, their conversion from stored records, and the choices they
// make; the plays that follow those choices belong to the resource plays.
//
// Stored words beside the common head (little-endian; tables are offsets
// into the record's data block, checked against it):
//   sequence: 24 loop enabled, 28 loop start, 32 loop end, 36 loop count
//             (0 for ever), 40 child count, 44 child table (editor ids),
//             48 duration (float).
//   switch:   24 case count, 28 case table (8 bytes: editor id, key),
//             32 switch variable index, 36 default key (-1 none), 40 dynamic.
//   random:   24 silence weight (16.16), 28 silence may repeat, 32 shuffle,
//             36 entry count, 40 entry table (12 bytes: editor id, weight
//             16.16, repeatable).

#include "sound_engine/resources/SndResource.h"

#include <cstdint>

inline constexpr uint32_t SndContainerMaxChildren = 4096;

struct SndSequenceRecord
{
    uint32_t LoopEnabled = 0;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint32_t LoopCount = 0;
    float Duration = -1.0f;
    const _tdstBlockResourceMem** Children = nullptr;
    uint32_t ChildCount = 0;
};

struct SndSwitchCaseRecord
{
    const _tdstBlockResourceMem* Resource = nullptr;
    uint32_t Key = 0;
};

struct SndSwitchRecord
{
    SndSwitchCaseRecord* Cases = nullptr;
    uint32_t CaseCount = 0;
    uint32_t Variable = 0;
    int32_t DefaultKey = -1;
    uint32_t Dynamic = 0;
};

struct SndRandomEntry
{
    const _tdstBlockResourceMem* Resource = nullptr;
    SndReal Weight = 0;
    uint32_t Repeatable = 0;
    uint32_t Played = 0;
};

struct SndRandomRecord
{
    SndReal SilenceWeight = 0;
    uint32_t SilenceMayRepeat = 0;
    uint32_t Shuffle = 0;
    uint32_t Reset = 1;
    int32_t Current = -2; // -2 none yet, -1 silence, else an entry
    int32_t Last = -2;
    uint32_t Remaining = 0;
    SndRandomEntry* Entries = nullptr;
    uint32_t EntryCount = 0;
};

// Registers the conversions and queries of types 2, 3 and 4.
void SndRegisterContainerTypes();

const SndSequenceRecord* SndSequenceOf(const _tdstBlockResourceMem* Mem);
const SndSwitchRecord* SndSwitchOf(const _tdstBlockResourceMem* Mem);
SndRandomRecord* SndRandomOf(const _tdstBlockResourceMem* Mem);

// Where a sequence is: the child playing, the loop counter and the flags.
struct SndSequenceCursor
{
    int32_t Index = 0;
    uint32_t LoopCounter = 0;
    bool LoopFinished = false;
    bool Active = true;
};
// The child after the one that ended; false (inactive) when the sequence ends.
bool SndSequenceNext(const SndSequenceRecord& Sequence, SndSequenceCursor& Cursor);

// The case for a switch value: the first with that key, else the first
// with the default key (when not -1); -1 for none.
int32_t SndSwitchChoose(const SndSwitchRecord& Switch, uint32_t Key);

// The random container's next choice: an entry index, -1 for silence, -2
// for none. Draws from the engine's random numbers.
int32_t SndRandomChoose(SndRandomRecord& Random);
