#pragma once
// The object factory's binders of events and resources: an event object
// file holds the 104-byte event record and the data its offsets count
// from; a resource object file holds the 120-byte resource record and its
// data (a sample's PCM right after it). Each object owns a copy of its
// data; an event's references resolve through the project's lookups when
// it is built.

#include "sound_engine/events/SndEventBlock.h"

#include <cstdint>

struct SndEventObject
{
    _SND_tdstBlockEvent Event;
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
};

// Installs the binders of the event and resource types.
void SndRegisterSoundObjectBinders();
