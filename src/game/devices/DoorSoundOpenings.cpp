// The doors as sound openings: the engine audio asks the game which actors
// open and close a doorway for sound and how far they stand open; a sliding
// door answers from its state (its wing moves with it and is no opening of
// its own).

#include "game/devices/DoorSoundOpenings.h"

#include "game/devices/Door.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

namespace
{
const ADoor* AsDoor(const AActor* Actor)
{
    return Actor && const_cast<AActor*>(Actor)->IsA(ADoor::StaticClass()) ? static_cast<const ADoor*>(Actor) : nullptr;
}

struct FDoorSoundOpenings final : FSndOpeningQuery
{
    bool IsDynamicOpening(const AActor* Actor) const override { return AsDoor(Actor) != nullptr; }
    float GetOpeningRatio(const AActor* Actor) const override
    {
        const ADoor* Door = AsDoor(Actor);
        return Door ? 1.0f - Door->GetPortalOcclusion() : 0.0f;
    }
};

const FDoorSoundOpenings GDoorSoundOpenings;
} // namespace

void InstallDoorSoundOpenings()
{
    SetSndOpeningQuery(&GDoorSoundOpenings);
}

void RemoveDoorSoundOpenings()
{
    if (GetSndOpeningQuery() == &GDoorSoundOpenings)
        SetSndOpeningQuery(nullptr);
}

const FSndOpeningQuery* GetDoorSoundOpenings()
{
    return &GDoorSoundOpenings;
}
