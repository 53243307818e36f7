#pragma once
// A synthetic humanoid skeleton made here (the 26 fixed bones, the pelvis
// as root, and a few fingers) and root-keyed sequences over it, for the skeletal tests and
// benchmarks.

#include "mesh_anim/skeletal/MotionTrack.h"
#include "mesh_anim/skeletal/Skeleton.h"

// 30 bones: "S1_Pelvis" as the root, the spine chain, arms with two
// fingers per hand, and legs; offsets of 10 units along each bone's parent X.
FSkeleton MakeTestSkeleton();

// A sequence of Frames frames over Skeleton: every bone turns about Z by
// Turn x (bone index + 1) / bone count over the sequence, keyed every
// KeyStep frames; the root track moves Forward units along X.
FCompressedMotionChunk MakeTestChunk(const FSkeleton& Skeleton, int32_t Frames, int32_t KeyStep, float Turn,
                                     float Forward);
