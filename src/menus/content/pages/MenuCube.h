#pragma once
// The menu cube (class "MenuCube" of package MGXMenus): the one animated 3D
// piece of the menu scene. It names a mesh and the animation (and play
// flags) of each of its numbered states; at run time it drives a menu actor
// in the menu level. State 0 hides the actor; 9 is the state of a cube that
// has not been switched yet.

#include "core/HashMap.h"
#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
class UMenuPage;

// Archive versions that changed a cube.
inline constexpr int32_t MenuCubeDisplayVersion = 250;
inline constexpr int32_t MenuCubeFlagsVersion = 251;
// The play flags of a state without its own.
inline constexpr int32_t MenuCubeDefaultFlags = 257;

class UMenuCube : public UObject
{
    MG_DECLARE_CLASS(UMenuCube, UObject, u"MenuCube")

public:
    UMenuCube() = default;
    // Mesh, the state animations (count, then state and sequence name per
    // pair), the play flags (from version 251) and the two display options
    // (from version 250). A repeated state keeps its last entry.
    void SerializeContents(FSerializer& Ar) override;

    // Switches to a state; with a mesh instance on the actor, plays the
    // state's animation (unless it already plays with the same alternate
    // flag) at a rate that ends it with the page's focus curve.
    void PlayCubeState(int32_t NewState, int32_t InAltPlay, UMenuPage* Page, float Speed);
    // Sets the actor up for the mesh and places it; every pair of locations
    // and rotations becomes the given one.
    void PlaceActor(const FVector& InLocation, const FRotator& InRotation);
    FName FindStateAnimation(int32_t InState) const;
    int32_t FindStateFlags(int32_t InState) const;
    // The state a page transition of kind 0, 2 or 6 leads to from State.
    static int32_t NextCubeState(int32_t TransitionKind, const UMenuCube* Cube);

    UObject* Mesh = nullptr;
    TMapBase<int32_t, FName> StateAnimations;
    TMapBase<int32_t, int32_t> StateAnimFlags;
    int32_t DisplayOption1 = 0;
    int32_t DisplayOption2 = 1;
    int32_t State = 9;
    int32_t AltPlay = 0;
    AActor* Actor = nullptr;
    FVector MoveFromLocation;
    FRotator MoveFromRotation;
    FVector BaseLocation;
    FRotator BaseRotation;
    FVector MoveToLocation;
    FRotator MoveToRotation;
};

// The cube actor's display switches the two options drive: the first
// option makes it unlit, the second keeps the scene's lighting off it (its
// opposite keeps the dynamic lighting off instead).
inline constexpr uint32_t MenuCubeDisplayFlagA = 0x8;   // unlit
inline constexpr uint32_t MenuCubeDisplayFlagB = 0x100; // no umbral lighting
inline constexpr uint32_t MenuCubeDisplayFlagC = 0x200; // no dynamic umbral lighting
