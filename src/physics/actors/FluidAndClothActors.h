#pragma once
// The Engine package's fluid and cloth actors: a fluid actor keeps its
// emitters and its fluid settings and gets a fluid of the simulation; a
// cloth actor keeps its cloth settings and gets a cloth of its static mesh.

#include "core/Array.h"
#include "engine/actor/Actor.h"
#include "engine/actor/PhysicsActors.h"

class AFluid : public AActor
{
    MG_DECLARE_CLASS(AFluid, AActor, u"Fluid")

public:
    AFluid() = default;

    TSArray<FFluidEmitterSettings> Emitters;
    FFluidSettings Settings;
};

class ACloth : public AActor
{
    MG_DECLARE_CLASS(ACloth, AActor, u"Cloth")

public:
    ACloth() = default;
    const FClothSettings* GetClothSettings() const override { return &Settings; }

    FClothSettings Settings;
};
