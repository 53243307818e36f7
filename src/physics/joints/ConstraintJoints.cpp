/*
 * Translates an engine constraint setup into a joint descriptor and creates the joint, and
 * measures how far a live joint has been pulled apart. CreateD6JointFromSetup fills in flags,
 * break values and motions itself, then passes the same descriptor through the limit, frame and
 * drive functions before FinishJoint attaches the actors and asks a scene for the joint. The limit
 * and drive functions write only their own part of a descriptor, so they can also be run over one
 * saved from a live joint. A null actor stands for the world.
 */
#include "physics/joints/ConstraintJoints.h"

#include "core/math/Matrix.h"
#include "core/math/Quat.h"

#include <cmath>

namespace
{
constexpr float Unit = 0.01f;
// The largest finite float, given to drives that set no force limit.
constexpr float NoLimit = 3.4028235e38f;

physdk::Vec3 ToSdkLength(const FVector& V)
{
    return physdk::Vec3(V.X * Unit, V.Y * Unit, V.Z * Unit);
}

struct FFrame
{
    physdk::Vec3 Anchor, Axis, Normal;
};

// Rows 0 and 1 of the rotation matrix become the axis and the normal. They are directions, so only
// the position is scaled.
FFrame FrameOf(const FVector& Position, const FRotator& Rotation)
{
    const FMatrix Axes = MakeRotationMatrixFromAngles(Rotation.Roll, Rotation.Yaw, Rotation.Pitch);
    return {ToSdkLength(Position), physdk::Vec3(Axes.M[0][0], Axes.M[0][1], Axes.M[0][2]),
            physdk::Vec3(Axes.M[1][0], Axes.M[1][1], Axes.M[1][2])};
}

// The world gets a default pose, so callers need no null test before transforming.
physdk::Mat34 PoseOf(const physdk::Actor* Actor)
{
    return Actor ? Actor->GetGlobalPose() : physdk::Mat34();
}

// Row 0 dotted with the cross product of rows 1 and 2: 1 for a pure rotation, 0 for a matrix that
// cannot be inverted.
float Determinant(const physdk::Mat33& M)
{
    return M.Row[0].Dot(physdk::Vec3(M.Row[1].y * M.Row[2].z - M.Row[1].z * M.Row[2].y,
                                     M.Row[1].z * M.Row[2].x - M.Row[1].x * M.Row[2].z,
                                     M.Row[1].x * M.Row[2].y - M.Row[1].y * M.Row[2].x));
}

physdk::Joint* FinishJoint(physdk::D6JointDesc& Desc, physdk::Actor* First, physdk::Actor* Second)
{
    Desc.Actors[0] = First;
    Desc.Actors[1] = Second;
    // The scene comes from whichever actor exists, so either side may be the world. With both null
    // there is no scene to ask, and the result is null.
    physdk::Actor* Owner = First ? First : Second;
    return Owner ? Owner->GetScene().CreateJoint(Desc) : nullptr;
}
} // namespace

// Any value other than free or limited locks the axis.
int32_t D6MotionOf(uint8_t Motion)
{
    return Motion == JM_Free ? physdk::D6Free : Motion == JM_Limited ? physdk::D6Limited : physdk::D6Locked;
}

void JointLimitsToDesc(const FJointLimits& Limits, physdk::D6JointDesc& Desc)
{
    // A spring is force per length, so it scales the opposite way to the length: a limit of 50
    // with a spring of 2 becomes 0.5 with 200.
    Desc.LinearLimit = {Limits.Linear.Value * Unit, Limits.Linear.Restitution, Limits.Linear.Spring * 100.0f,
                        Limits.Linear.Damping};
    // Twist and swing limits hold no lengths, so they are copied unscaled.
    const auto Copy = [](const FJointSoftLimit& L) {
        return physdk::JointLimitSoftDesc{L.Value, L.Restitution, L.Spring, L.Damping};
    };
    Desc.TwistLimitLow = Copy(Limits.TwistLow);
    Desc.TwistLimitHigh = Copy(Limits.TwistHigh);
    Desc.Swing1Limit = Copy(Limits.Swing1);
    Desc.Swing2Limit = Copy(Limits.Swing2);
}

void JointDrivesToDesc(const FJointDrives& Drives, physdk::D6JointDesc& Desc)
{
    Desc.DrivePosition = ToSdkLength(Drives.Position);
    const FQuat Q = Drives.Rotation.ToQuat();
    Desc.DriveOrientation = physdk::Quat{Q.X, Q.Y, Q.Z, Q.W};
    Desc.DriveLinearVelocity = ToSdkLength(Drives.LinearVelocity);
    Desc.DriveAngularVelocity = physdk::Vec3(Drives.AngularVelocity.X, Drives.AngularVelocity.Y, Drives.AngularVelocity.Z);
    const auto Drive = [](const FJointDrive& D, float SpringScale) {
        // A force limit of zero or less means unlimited, not a drive without strength.
        return physdk::JointDriveDesc{D.DriveType, D.Spring * SpringScale, D.Damping,
                                      D.ForceLimit > 0.0f ? D.ForceLimit : NoLimit};
    };
    if (Drives.Flags & JDF_Slerp)
    {
        Desc.Flags |= physdk::D6F_SlerpDrive;
        // The slerp drive takes the place of the five others. They are reset because a descriptor
        // saved from a live joint would otherwise keep its old drives.
        Desc.XDrive = Desc.YDrive = Desc.ZDrive = Desc.SwingDrive = Desc.TwistDrive = physdk::JointDriveDesc();
        Desc.XDrive.DriveType = Desc.YDrive.DriveType = Desc.ZDrive.DriveType = 0;
        Desc.SlerpDrive = Drive(Drives.SlerpDrive, 1.0f);
        return;
    }
    // A descriptor saved from a live joint may still carry the flag from an earlier setting, so it
    // is cleared explicitly.
    Desc.Flags &= ~physdk::D6F_SlerpDrive;
    Desc.XDrive = Drive(Drives.XDrive, 100.0f);
    Desc.YDrive = Drive(Drives.YDrive, 100.0f);
    Desc.ZDrive = Drive(Drives.ZDrive, 100.0f);
    Desc.SwingDrive = Drive(Drives.SwingDrive, 1.0f);
    Desc.TwistDrive = Drive(Drives.TwistDrive, 1.0f);
}

void JointFramesToDesc(physdk::D6JointDesc& Desc, const FConstraintSetup& Setup, const physdk::Actor* First,
                       const physdk::Actor* Second)
{
    FFrame Frames[2] = {FrameOf(Setup.Position1, Setup.Rotation1), FrameOf(Setup.Position2, Setup.Rotation2)};
    if (Setup.ReferenceBody == 1 || Setup.ReferenceBody == 2)
    {
        // R is the reference side and O the other: ReferenceBody 2 gives R = 1 and O = 0.
        const int32_t R = Setup.ReferenceBody - 1;
        const int32_t O = 1 - R;
        const physdk::Actor* Actors[2] = {First, Second};
        const physdk::Mat34 RefPose = PoseOf(Actors[R]);
        physdk::Mat34 OtherPose = PoseOf(Actors[O]);
        // A singular matrix cannot be undone, so the whole pose, translation included, gives way
        // to the default one.
        if (Determinant(OtherPose.M) == 0.0f)
            OtherPose = physdk::Mat34();
        // The transpose of a pure rotation is its inverse.
        const physdk::Mat33 Back = OtherPose.M.Transposed();
        // The anchor takes rotation and translation, the directions only rotation. With unrotated
        // bodies, a reference at (1,0,0) and its anchor at (0.5,0,0) give the world point
        // (1.5,0,0), which is (-0.5,0,0) for another body at (2,0,0).
        const physdk::Vec3 WorldAnchor = RefPose.M * Frames[R].Anchor + RefPose.t;
        const FFrame Derived{Back * (WorldAnchor - OtherPose.t), Back * (RefPose.M * Frames[R].Axis),
                             Back * (RefPose.M * Frames[R].Normal)};
        // DerivedPart 0 derives the whole frame, 1 only the anchor, 2 only the axis and normal.
        if (Setup.DerivedPart == 0 || Setup.DerivedPart == 1)
            Frames[O].Anchor = Derived.Anchor;
        if (Setup.DerivedPart == 0 || Setup.DerivedPart == 2)
        {
            Frames[O].Axis = Derived.Axis;
            Frames[O].Normal = Derived.Normal;
        }
    }
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        Desc.LocalAnchor[Side] = Frames[Side].Anchor;
        Desc.LocalAxis[Side] = Frames[Side].Axis;
        Desc.LocalNormal[Side] = Frames[Side].Normal;
    }
}

physdk::Joint* CreateD6JointFromSetup(const FConstraintSetup& Setup, physdk::Actor* First, physdk::Actor* Second,
                                      bool bVisualise)
{
    physdk::D6JointDesc Desc;
    Desc.JointFlags = (Setup.JointFlags & 1u) | (bVisualise ? physdk::JF_Visualization : 0u);
    if (Setup.ProjectionDistance > 0.0f)
    {
        Desc.ProjectionMode = 1;
        Desc.ProjectionDistance = Setup.ProjectionDistance * Unit;
    }
    else
        Desc.ProjectionMode = 0;
    // Zero or less keeps the descriptor's own break value.
    if (Setup.BreakForce > 0.0f)
        Desc.MaxForce = Setup.BreakForce;
    if (Setup.BreakTorque > 0.0f)
        Desc.MaxTorque = Setup.BreakTorque;
    Desc.XMotion = D6MotionOf(Setup.Motions[0]);
    Desc.YMotion = D6MotionOf(Setup.Motions[1]);
    Desc.ZMotion = D6MotionOf(Setup.Motions[2]);
    Desc.TwistMotion = D6MotionOf(Setup.Motions[3]);
    Desc.Swing1Motion = D6MotionOf(Setup.Motions[4]);
    Desc.Swing2Motion = D6MotionOf(Setup.Motions[5]);
    JointLimitsToDesc(Setup.Limits, Desc);
    // Derived frames come from the actors' poses at this moment, so both bodies must already be
    // placed.
    JointFramesToDesc(Desc, Setup, First, Second);
    JointDrivesToDesc(Setup.Drives, Desc);
    return FinishJoint(Desc, First, Second);
}

float JointSeparation(const physdk::Joint& Joint, float MinDistSq, float CosLimit)
{
    physdk::D6JointDesc Desc;
    Joint.SaveToDesc(Desc);
    physdk::Vec3 Anchors[2];
    for (int32_t Side = 0; Side < 2; ++Side)
    {
        const physdk::Mat34 Pose = PoseOf(Desc.Actors[Side]);
        // Without an actor, the stored anchor is already a world position.
        Anchors[Side] = Desc.Actors[Side] ? Pose.M * Desc.LocalAnchor[Side] + Pose.t : Desc.LocalAnchor[Side];
    }
    const physdk::Vec3 Apart = Anchors[1] - Anchors[0];
    const float DistSq = Apart.LengthSquared();
    if (DistSq < MinDistSq)
        return 0.0f;
    // A CosLimit below -1 switches the direction test off.
    if (CosLimit >= -1.0f)
    {
        const physdk::Vec3 Line = PoseOf(Desc.Actors[1]).t - PoseOf(Desc.Actors[0]).t;
        const float LineLength = Line.Length();
        if (LineLength > 0.0f)
        {
            const float Cos = Apart.Dot(Line) / (std::sqrt(DistSq) * LineLength);
            // With actors 1 apart along X and a CosLimit of 0.5, anchors parted by 0.3 along +X
            // have cosine 1 and give 0.09; along -X the cosine is -1 and the result -0.09. A
            // cosine equal to the limit also gives the negative result.
            if (CosLimit >= Cos)
                return -DistSq;
        }
    }
    return DistSq;
}
