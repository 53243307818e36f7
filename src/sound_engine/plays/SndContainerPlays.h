#pragma once
// The plays of the container resources: a sequence chains its children
// (with its loop section), a switch plays the child whose key matches the
// play's switch value (again at each update when dynamic), a random
// container plays the child it draws (or a silence). Each child is played
// through the generic resource play and kept as its play slot, so
// containers nest freely. Instances come from sound engine memory; the
// sequences are kept in one list so the play layer's stop can find them.

#include "sound_engine/containers/SndContainerResources.h"
#include "sound_engine/plays/SndResourcePlay.h"

#include <cstdint>

struct SndPtrNode;

struct SndSequenceInstance
{
    const _tdstBlockResourceMem* Resource = nullptr;
    int32_t Priority = 0;
    int32_t QuietDrop = 0;
    int32_t Child = -1; // the current child's play slot
    SndSequenceCursor Cursor;
    _SoundParam Params;
    uint32_t HasValues = 0;
    SndParamValues Values;
    const void* State3D = nullptr;
    SndPtrNode* Node = nullptr;
};

struct SndSwitchInstance
{
    const _tdstBlockResourceMem* Resource = nullptr;
    const _tdstBlockResourceMem* Chosen = nullptr;
    int32_t Priority = 0;
    int32_t QuietDrop = 0;
    int32_t Child = -1;
    uint32_t Ended = 0;
};

struct SndRandomInstance
{
    const _tdstBlockResourceMem* Resource = nullptr;
    int32_t Child = -1;
    uint32_t Ended = 0; // the choice was silence
};

// Registers the play operations of types 2, 3 and 4.
void SndRegisterContainerPlays();

// The live sequence plays.
uint32_t SndSequencePlayCount();
// Stops every sequence play (the play layer's start empties the list).
void SndClearSequencePlays();

// The key of a switch variable in a play's parameters (0 when the play
// carries no switch values or the index lies outside the block).
uint32_t SndSwitchValueOf(const _SoundParam& Params, uint32_t Variable);
