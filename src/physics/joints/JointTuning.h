#pragma once
// Retuning the joints of a ragdoll while the game runs ("NX_JOINT") and
// writing them to "JointDump.pml", an XML physics-model document whose
// element names follow the simulation layer's joint descriptor.

#include "core/Names.h"
#include "physics/joints/ConstraintJoints.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <vector>

// A body of a ragdoll as the dump names it: its SDK actor and the bone it follows.
struct FJointDumpBody
{
    physdk::Actor* Actor = nullptr;
    FName BoneName;
};

// What the command works on: the mesh's joint setups (changed in place, so
// later ragdolls of the mesh take the change), the live joints built from
// them (joint i from setup i; a null joint is left alone), the mesh's first
// bone, and the bodies the dump names.
struct FJointTuningTarget
{
    std::vector<FConstraintSetup>* Setups = nullptr;
    std::vector<physdk::Joint*> Joints;
    FName FirstBone;
    std::vector<FJointDumpBody> Bodies;
    const char16_t* DumpPath = u"JointDump.pml";
};

// The descriptor a joint is saved into: the layer's values for a joint
// made from nothing.
physdk::D6JointDesc DefaultD6JointDesc();

// Drive settings text into the setup, then into the live joint when the
// joint's descriptor stays valid (the setup keeps the text either way).
void ApplyJointDriveText(FConstraintSetup& Setup, physdk::Joint* Joint, const char16_t* Text);
// Limit settings text into the setup and the live joint.
void ApplyJointLimitText(FConstraintSetup& Setup, physdk::Joint* Joint, const char16_t* Text);

// "NX_JOINT CMD=PMLDUMP" writes the dump; "NX_JOINT CMD=DRIVE|LIMIT AT=bone
// CFG=(settings)" retunes the joint of the bone (the first bone without
// AT=). True whenever the line is this command.
bool ExecJointTuning(const char16_t* Text, FJointTuningTarget& Target);

// The dump file of the joints (UTF-16LE with a byte-order mark, CR LF
// lines); nothing when the file cannot be made.
void WriteJointDump(const std::vector<physdk::Joint*>& Joints, const std::vector<FJointDumpBody>& Bodies,
                    const char16_t* Path = u"JointDump.pml");
