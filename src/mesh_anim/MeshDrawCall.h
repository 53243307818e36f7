#pragma once
// What the scene renderer hands a mesh instance when it asks it to draw its
// owner (PrepareFrame draws the mesh, Render only its overlay materials):
// the draw call of the owner in one pass, the scene's switches, and the
// game settings the level-of-detail choice reads.

#include "core/Names.h"

#include <cstdint>
#include <span>

class AActor;
class FLightInfo;
class UMaterial;

// Pass kinds of a draw call that draw overlay materials in PrepareFrame.
inline constexpr int32_t MeshPass_Main = 0;
inline constexpr int32_t MeshPass_Translucent = 4;
inline constexpr int32_t MeshPass_TranslucentOverlay = 5;

// One draw of an owner.
struct FMeshDrawCall
{
    int32_t PassKind = MeshPass_Main;
    // A lighting pass has made its own light set-up, which the draw keeps.
    bool LightingPass = false;
    // The lights that reach the owner, in the order they are set.
    std::span<FLightInfo* const> Lights;
    // The owner's overlay materials, then the call's extra materials.
    std::span<UMaterial* const> OwnerOverlays;
    std::span<UMaterial* const> ExtraMaterials;
    // The owner's level-of-detail bias.
    float LodBias = 1.0f;
};

// The scene the call belongs to.
struct FMeshDrawScene
{
    // False: the scene has no light environment and meshes draw unlit.
    bool HasLightEnvironment = true;
    bool OverlaysDisabled = false;
};

// Game settings read by the draw.
struct FMeshDrawSettings
{
    // 0 (coarsest) .. 2 (finest).
    int32_t SkeletalDetail = 2;
    // The local player's pawn and the state its controller is in: some
    // states want the pawn's own mesh at full detail.
    AActor* LocalPawn = nullptr;
    FName LocalControllerState;
};
