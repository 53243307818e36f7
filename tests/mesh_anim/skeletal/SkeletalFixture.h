#pragma once
// A synthetic humanoid skeleton made here (the 26 fixed bones, the pelvis
// as root, and a few fingers) and root-keyed sequences over it, for the skeletal tests and
// benchmarks.

#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/Skeleton.h"

// 30 bones: "S1_Pelvis" as the root, the spine chain, arms with two
// fingers per hand, and legs; offsets of 10 units along each bone's parent X.
FSkeleton MakeTestSkeleton();

// A sequence of Frames frames over Skeleton: every bone turns about Z by
// Turn x (bone index + 1) / bone count over the sequence, keyed every
// KeyStep frames; the root track moves Forward units along X.
FCompressedMotionChunk MakeTestChunk(const FSkeleton& Skeleton, int32_t Frames, int32_t KeyStep, float Turn,
                                     float Forward);

class UMeshAnimation;
class USkeletalMesh;

// A skeletal mesh in the transient package over MakeTestSkeleton (the object
// system must be up): per bone a quad of four points at the bone's reference
// place, each point weighted 0.75 to its bone and 0.25 to the parent (the
// root's points to the root alone); the first point of every quad has a
// second wedge with other texture coordinates; collapse links and face
// levels for reduction; the inverse reference pose; Materials material slots
// (null). No LOD levels yet.
USkeletalMesh* MakeTestSkeletalMesh(int32_t Materials = 2);

// An animation over Skeleton's bones in the transient package: "Walk" (30
// frames, root moving 120 units, a legacy notify "FootDown" at 0.5 and one
// object notify slot at 0.25) and "Idle" (10 frames, standing), with the
// groups "Moving" and "Resting".
UMeshAnimation* MakeTestAnimation(const FSkeleton& Skeleton);
