#pragma once
// Physics materials: what a surface gives the shapes built on it (friction,
// restitution, density, shell thickness, default collision and trigger
// groups), and how a surface finds its own, the shared default or the
// class's defaults.

#include "object/objects/Object.h"

#include <cstdint>

struct FNativeClassRow;
struct FPhysicsMaterialValues;

struct FPhysicsMaterialFields
{
    float DynamicFriction = 0.7f;
    float StaticFriction = 0.9f;
    float Restitution = 0.15f; // 0 to 1
    // Relative to water: a shape's mass is its volume times 1000 kg/m^3 times this.
    float Density = 1.0f;
    // Engine units; 0 or less: a solid body.
    float ShellThickness = 0.0f;
    uint8_t FrictionCombine = 0;
    uint8_t RestitutionCombine = 0;
    uint32_t CollisionGroups = 0;
    uint32_t TriggerGroups = 0;

    FPhysicsMaterialValues Values() const;
};

class UPhysicsMaterial : public UObject, public FPhysicsMaterialFields
{
    MG_DECLARE_CLASS(UPhysicsMaterial, UObject, u"PhysicsMaterial")

public:
    UPhysicsMaterial() = default;
};

// The surface material's own physics material, or null.
const UPhysicsMaterial* OwnPhysicsMaterial(const UObject* Surface);
// The physics material a surface uses: its own, else the one named
// "DefaultPhysMat" in any package, else the class's defaults.
const FPhysicsMaterialFields& ResolvePhysicsMaterial(const UObject* Surface);

const FNativeClassRow* GetPhysicsNativeRecords(int32_t& Count);
