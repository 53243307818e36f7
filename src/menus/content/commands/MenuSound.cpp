/*
 * Creates, copies, stores and plays the sounds of menu events. The kind decides both the stored
 * form and the place of play: kind 1 goes to the menu cube's actor, kind 2 to the target item's
 * actor. Kind 2 needs its Target set by the code that loads it.
 */
#include "menus/content/commands/MenuSound.h"

#include "core/SerializeTypes.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/items/MenuItem.h"
#include "menus/content/pages/MenuCube.h"
#include "menus/manager/MenuManager.h"

namespace
{
// A sound whose flag word has this bit wants the manager's lead sound first.
constexpr int32_t SoundFlag_WantsLead = 0x8;
} // namespace

FMenuSound* CreateMenuSound(int32_t Kind)
{
    return Kind == 1 || Kind == 2 ? new FMenuSound(Kind) : nullptr;
}

FMenuSound* CopySound(const FMenuSound* Sound)
{
    if (!Sound || (Sound->Kind != 1 && Sound->Kind != 2))
        return nullptr;
    FMenuSound* Copy = new FMenuSound(Sound->Kind);
    Copy->Sound = Sound->Sound;
    if (Sound->Kind == 2)
        Copy->Target = Sound->Target;
    return Copy;
}

void FMenuSound::Serialize(FSerializer& Ar)
{
    SerializeMenuRef(Ar, Sound);
    if (Ar.Version >= MenuSoundChannelVersion)
    {
        // Both kinds store one value here, so the archive layout does not depend on the kind.
        if (Kind == 2)
            SerializeRetiredInt(Ar, 0);
        else
            Ar << UseSecondChannel;
    }
    else if (Ar.IsLoading() && Kind != 2)
        UseSecondChannel = 0;
}

void FMenuSound::Execute(FMenuManager* Manager)
{
    if (!Manager || !Sound)
        return;
    if (Kind == 1)
    {
        AActor* CubeActor = Manager->MenuCube ? Manager->MenuCube->Actor : nullptr;
        // A loading screen silences kind 1 only; kind 2 does not look at it.
        if (Manager->LoadingScreen || !CubeActor)
            return;
        Manager->PlayMenuChannelSound(CubeActor, UseSecondChannel ? 9 : 8, Sound);
        return;
    }
    if (Kind == 2)
    {
        if (!Target || !Target->Actor || !Manager->GetLevel())
            return;
        Manager->PlayMenuSound(Target->Actor, 5, Sound);
    }
}

// Whether a sound asks for the lead sound before it on channel 8.
bool MenuSoundWantsLead(const UObject* Sound)
{
    // An object that is not a USound never asks for the lead.
    const USound* Resource = Cast<USound>(Sound);
    return Resource && (Resource->SoundValueA & SoundFlag_WantsLead) != 0;
}
