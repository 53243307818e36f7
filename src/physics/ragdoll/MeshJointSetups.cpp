// A skeletal mesh's joint records read as the engine's joint setups. The
// record keeps its values in generic slots; this is how the rag-doll reads
// them (the mesh tool writes them the same way):
//   Bone                    the first body's bone; BodyName the second's
//   BodyVectors[0], [1]     the frame positions (each in its body's frame)
//   BodyQuats[0], [1]       the frame rotations (x, y, z, w; all zero: none)
//   BodyBytes[0]            the flag byte (bit 0 the bodies collide, bit 1
//                           no visualisation in scene mode 2)
//   BodyBytes[1]            the reference body (low nibble) and derived part
//   BodyBytes[2..7]         the motions X, Y, Z, twist, swing 1, swing 2 (as
//                           the bone controllers read them: 2 locks)
//   LimitBlock.Limits[0..4] linear, twist low, twist high, swing 1, swing 2:
//                           value, spring, damping
//   BodyFloats[0..2]        projection distance, break force, break torque
//                           (float bits)
// Drives start off; the joint tuning command sets them.

#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"

#include <bit>
#include <map>
#include <mutex>

namespace
{
struct FSetupCache
{
    std::mutex Lock;
    std::map<const USkeletalMesh*, std::vector<FConstraintSetup>> Setups;
};

FSetupCache& Cache()
{
    static FSetupCache Instance;
    return Instance;
}

FRotator RotatorOf(const float Q[4])
{
    if (Q[0] == 0.0f && Q[1] == 0.0f && Q[2] == 0.0f && Q[3] == 0.0f)
        return FRotator(0, 0, 0);
    return FQuat(Q[0], Q[1], Q[2], Q[3]).ToRotator();
}

FJointSoftLimit LimitOf(const FPhysicsLimit& L)
{
    FJointSoftLimit Out;
    Out.Value = L.Values[0];
    Out.Spring = L.Values[1];
    Out.Damping = L.Values[2] >= 3.0e38f ? 0.0f : L.Values[2];
    return Out;
}

FConstraintSetup SetupOfRecord(const FBoneBody& Record)
{
    const FPhysicsBodyRecord& R = Record.Body;
    FConstraintSetup Setup;
    Setup.FirstBone = Record.Bone;
    Setup.SecondBone = R.BodyName;
    Setup.Position1 = R.BodyVectors[0];
    Setup.Position2 = R.BodyVectors[1];
    Setup.Rotation1 = RotatorOf(R.BodyQuats[0]);
    Setup.Rotation2 = RotatorOf(R.BodyQuats[1]);
    for (int I = 0; I < 6; ++I)
        Setup.Motions[I] = R.BodyBytes[2 + I];
    Setup.JointFlags = R.BodyBytes[0];
    Setup.ReferenceBody = R.BodyBytes[1] & 0x0F;
    Setup.DerivedPart = R.BodyBytes[1] >> 4;
    Setup.Limits.Linear = LimitOf(R.LimitBlock.Limits[0]);
    Setup.Limits.TwistLow = LimitOf(R.LimitBlock.Limits[1]);
    Setup.Limits.TwistHigh = LimitOf(R.LimitBlock.Limits[2]);
    Setup.Limits.Swing1 = LimitOf(R.LimitBlock.Limits[3]);
    Setup.Limits.Swing2 = LimitOf(R.LimitBlock.Limits[4]);
    Setup.ProjectionDistance = std::bit_cast<float>(R.BodyFloats[0]);
    Setup.BreakForce = std::bit_cast<float>(R.BodyFloats[1]);
    Setup.BreakTorque = std::bit_cast<float>(R.BodyFloats[2]);
    return Setup;
}
} // namespace

std::vector<FConstraintSetup>& JointSetupsOfMesh(const USkeletalMesh& Mesh)
{
    FSetupCache& C = Cache();
    std::lock_guard<std::mutex> Guard(C.Lock);
    auto [It, bNew] = C.Setups.try_emplace(&Mesh);
    // A mesh whose record count changed (another mesh at a freed address)
    // is read again.
    if (bNew || It->second.size() != size_t(Mesh.BoneBodies.Num()))
    {
        It->second.clear();
        for (const FBoneBody& Record : Mesh.BoneBodies)
            It->second.push_back(SetupOfRecord(Record));
    }
    return It->second;
}

void ForgetJointSetups(const USkeletalMesh* Mesh)
{
    FSetupCache& C = Cache();
    std::lock_guard<std::mutex> Guard(C.Lock);
    if (Mesh)
        C.Setups.erase(Mesh);
    else
        C.Setups.clear();
}

float MaxMassRatioOfMesh(const USkeletalMesh& Mesh)
{
    // The mesh's physics word holds the ratio's float bits.
    const float Ratio = std::bit_cast<float>(Mesh.PhysicsWord);
    return Ratio == Ratio ? Ratio : 0.0f;
}
