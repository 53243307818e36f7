#pragma once
// The special decal actor: its decal settings are mirrored into the actor's
// display fields (the decal object as the display primitive, its value and
// its vector), and its list of display actors keeps exactly one entry.

#include "engine/actor/Actor.h"

class ASpecialDecalActor : public AActor
{
    MG_DECLARE_CLASS(ASpecialDecalActor, AActor, u"SpecialDecalActor")

public:
    ASpecialDecalActor() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    UObject* DecalObject = nullptr;
    float DecalValue = 0.0f;
    FVector DecalVector;
};
