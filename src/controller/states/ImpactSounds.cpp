/*
 * Loads the two impact sounds, keeps them in the root set so garbage collection spares them, and
 * hands out one shared record, which stays empty until the load has run and again after the reset.
 */
#include "controller/states/ImpactSounds.h"

#include "engine/SoundResource.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/ObjectLoad.h"

namespace
{
FImpactSounds GSounds;
// The sounds this module put in the root set (a sound rooted already stays so).
UObject* GRootedHere[2] = {};

UObject* LoadSound(const char16_t* Path, UObject*& RootedHere)
{
    UObject* Found = UObject::LoadObjectByPath(USound::StaticClass(), nullptr, Path, nullptr,
                                               LOAD_Quiet | LOAD_AllowMissingFile);
    UObject* Sound = Found && Found->IsA(USound::StaticClass()) ? Found : nullptr;
    // An object already rooted is not recorded, so the reset leaves that root in place.
    if (Sound && !(Sound->GetFlags() & OF_Rooted))
    {
        AddToGlobalObjectList(Sound);
        RootedHere = Sound;
    }
    return Sound;
}
} // namespace

void LoadImpactSounds()
{
    // A sound that could not be loaded stays null and is tried again on the next call.
    if (!GSounds.Human)
        GSounds.Human = LoadSound(HumanImpactSoundName, GRootedHere[0]);
    if (!GSounds.Critical)
        GSounds.Critical = LoadSound(CriticalImpactSoundName, GRootedHere[1]);
}

const FImpactSounds& GetImpactSounds()
{
    return GSounds;
}

void ResetImpactSounds()
{
    for (UObject*& Sound : GRootedHere)
    {
        if (Sound)
            RemoveFromGlobalObjectList(Sound);
        Sound = nullptr;
    }
    GSounds = FImpactSounds();
}
