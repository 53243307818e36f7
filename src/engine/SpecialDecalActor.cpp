// The special decal actor's reaction to property changes.

#include "engine/SpecialDecalActor.h"

#include "object/objects/Class.h"

MG_IMPLEMENT_CLASS(ASpecialDecalActor)

void ASpecialDecalActor::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                               int32_t ElementIndex)
{
    TArray<AActor*>& Shown = msDisplay.DisplayActors;
    // A list of exactly one keeps its actor; an empty or longer one is replaced by a single null
    // entry.
    if (Shown.Num() != 1)
    {
        Shown.Empty(1);
        Shown.AddItem(nullptr);
    }
    // The mirror is filled before the base call, so the base handler already finds the new values.
    msDisplay.DisplayPrimitive = DecalObject;
    msDisplay.DisplayValueB = DecalValue;
    msDisplay.PivotOffset = DecalVector;
    AActor::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
}
