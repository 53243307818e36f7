#pragma once
// The pawn's thin operations on its mesh's bone controllers (the limb reach
// records of the skeletal instance): adding one, naming its bones, switching
// it, its strength, limits, weight blend, targets and hand flags; the fade of
// mesh channel 4 that actions use. Each does nothing unless the pawn draws a
// skeletal mesh whose instance exists and the index names a record.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class APawn;
class FAnimChannels;
struct FLimbReach;

// The record Index of the pawn's instance, or null.
FLimbReach* PawnBoneController(APawn* Pawn, int32_t Index);

// Appends a zeroed record; its index, or -1 without a skeletal mesh.
int32_t AddBoneController(APawn* Pawn);
// Appends Bone (a bone name or alias of the mesh) to the record's joint
// chain; Mode 1 starts the chain again with it.
void SetBoneControllerBone(APawn* Pawn, int32_t Index, FName Bone, int32_t Mode);
// Switches the record on or off over BlendTime.
void BlendMeshChannel(APawn* Pawn, int32_t Index, bool bOn, float BlendTime);
void SetBoneControllerStrength(APawn* Pawn, int32_t Index, float Strength);
void SetBoneControllerLimits(APawn* Pawn, int32_t Index, float Low, float High);
bool GetBoneControllerTarget(APawn* Pawn, int32_t Index, FVector& OutTarget, FVector& OutOffset, FVector& OutGround);
// Starts a weight blend unless one is running (a blend time above 0) and
// bForce is not above 0.
void SetBoneControllerWeight(APawn* Pawn, int32_t Index, float Target, float Time, int32_t bForce);
void SetBoneControllerTarget(APawn* Pawn, int32_t Index, const FVector& Offset, const FVector& Target,
                             const FVector& Ground);
void SetBoneControllerFlags(APawn* Pawn, int32_t Index, uint32_t Flags);

// Builds the pawn's four limb chains as new bone controllers and keeps their
// indices: the left and right arm (HandControllers; hand flags 4 and 8) and
// the left and right leg (FootControllers; flags 17 and 18, limits -90 and
// 0). Without a skeletal mesh the indices are -1.
void BuildLimbControllers(APawn* Pawn);

// Fades channel 4 of Channels out over Time (its weight drops at once when
// Time is 0) and clears its two low play bits; nothing when the set has no
// channel 4.
void FadeChannel4(FAnimChannels* Channels, float Time);
