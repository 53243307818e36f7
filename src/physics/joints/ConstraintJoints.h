#pragma once
// Joints between two bodies (or a body and the world) from the engine's
// constraint setups: six-degree-of-freedom joints of the simulation layer
// with the setup's motions, limits, drives, projection, break values and
// frames, in the simulation's units (lengths by 0.01, linear springs by 100).

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/actor/ConstraintSetup.h"
#include "physics/joints/JointSettings.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>

int32_t D6MotionOf(uint8_t Motion);
void JointLimitsToDesc(const FJointLimits& Limits, physdk::D6JointDesc& Desc);
void JointDrivesToDesc(const FJointDrives& Drives, physdk::D6JointDesc& Desc);
// Each side's anchor, axis and normal; with a reference body, the other side
// takes the parts the setup derives from the reference side's frame.
void JointFramesToDesc(physdk::D6JointDesc& Desc, const FConstraintSetup& Setup, const physdk::Actor* First,
                       const physdk::Actor* Second);
// Null when the setup gives an invalid joint (no message).
physdk::Joint* CreateD6JointFromSetup(const FConstraintSetup& Setup, physdk::Actor* First, physdk::Actor* Second,
                                      bool bVisualise);
// The squared distance between the joint's two anchors in the world, 0
// below MinDistSq; negative when the anchors part along the line between
// the actors at a cosine below CosLimit.
float JointSeparation(const physdk::Joint& Joint, float MinDistSq, float CosLimit);
