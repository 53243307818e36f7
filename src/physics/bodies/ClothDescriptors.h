#pragma once
// The cloth descriptor of a cloth actor: its pose, the material values of
// its settings in the simulation's units, the density of its surface's
// physics material, its flags and its collision groups. The descriptor's
// mesh data is the cooked cloth mesh's, set by the caller.

#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>

class AActor;
class UObject;
struct FClothSettings;

// The layer's cloth flags of the settings' flag word (bit 0 pressure, 1
// static, 2 no collision, 3 self collision, 4 no gravity, 5 bending, 6
// orthogonal bending, 7 two-way collision, 8 triangle collision, 9 damping),
// the tearing value (> 0: tearable) and whether the simulation runs on
// hardware. Always visualised.
uint32_t ClothFlagsOfSettings(uint32_t SettingsFlags, float Tearing, bool bHardware);

// The surface a cloth takes its density and groups from: the actor's first
// skin when it has skins, else its own surface material.
UObject* ClothSurfaceOf(const AActor& Actor);

// Every field but the mesh data. The caller checks the descriptor's validity.
void FillClothDesc(physdk::ClothDesc& Desc, AActor& Actor, const FClothSettings& Settings);
