/*
 * Passes the engine's movie service calls straight on to the Bink library through one object
 * without state of its own; it lives as long as the process, and callers borrow it by reference.
 */
#include "render/movies/MovieServices.h"

#include "engine/EngineServices.h"
#include "platform/bink/Bink.h"

namespace
{
class FMovieLayerServices final : public FMovieServices
{
public:
    void UseDirectSound(void* DirectSound) override { BinkSetSoundSystem(&BinkOpenDirectSound, DirectSound); }
    void SetMemoryFunctions(void* (*Allocate)(uint32_t Bytes), void (*Release)(void* Block)) override
    {
        BinkSetMemory(Allocate, Release);
    }
    void SetSoundTrack(uint32_t TrackCount, const uint32_t* TrackIds) override
    {
        BinkSetSoundTrack(TrackCount, TrackIds);
    }
};
FMovieLayerServices GMovieLayerServices;
} // namespace

FMovieServices& MovieLayerServices() { return GMovieLayerServices; }
