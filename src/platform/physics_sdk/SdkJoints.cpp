// Six-degree-of-freedom joints on Bullet's generic spring constraint. The
// frames are the descriptor's anchor, axis (X, twist) and normal (Y, swing 1).
// Approximations: a slerp drive drives the three angles each on its own; a
// break force becomes Bullet's impulse threshold over one 1/60 s step;
// projection is stored and not applied.

#include "platform/physics_sdk/SdkInternal.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>

namespace physdk
{
namespace
{
// The two angle bounds IsValid uses: a limit may reach a half turn, or only a quarter turn when
// the other swing is free.
constexpr float Pi = 3.1415927f;
constexpr float HalfPi = 1.5707964f;

bool UnitPerpendicular(const Vec3& Axis, const Vec3& Normal)
{
    return Axis.LengthSquared() >= 0.9f && Normal.LengthSquared() >= 0.9f && std::fabs(Axis.Dot(Normal)) <= 0.1f;
}

bool Finite(const Vec3& V)
{
    return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z);
}

// Builds one side's joint frame by Gram-Schmidt: X keeps its direction, Y loses its part along X,
// and Z is their cross product, so the basis is right-handed. Both divisions need the non-zero,
// non-parallel vectors that IsValid checks for.
btTransform FrameOf(const D6JointDesc& Desc, int32_t Side)
{
    Vec3 X = Desc.LocalAxis[Side];
    Vec3 Y = Desc.LocalNormal[Side];
    X = X * (1.0f / X.Length());
    Y = (Y - X * X.Dot(Y));
    Y = Y * (1.0f / Y.Length());
    const Vec3 Z(X.y * Y.z - X.z * Y.y, X.z * Y.x - X.x * Y.z, X.x * Y.y - X.y * Y.x);
    // btMatrix3x3 takes its values row by row, so the three axes end up as the columns.
    const btMatrix3x3 Basis(X.x, Y.x, Z.x, X.y, Y.y, Z.y, X.z, Y.z, Z.z);
    return btTransform(Basis, ToBt(Desc.LocalAnchor[Side]));
}

// Lower above upper leaves an axis free in Bullet.
void Range(int32_t Motion, float Low, float High, btScalar& OutLow, btScalar& OutHigh)
{
    // Equal bounds pin the axis at zero. A limited axis with a linear limit of 0.5 gets -0.5 to
    // 0.5 from Build.
    if (Motion == D6Locked)
        OutLow = OutHigh = 0;
    else if (Motion == D6Limited)
    {
        OutLow = Low;
        OutHigh = High;
    }
    else
    {
        OutLow = 1;
        OutHigh = -1;
    }
}
} // namespace

bool D6JointDesc::IsValid() const
{
    const auto Angular = [&](int32_t Motion) { return Motion == D6Locked; };
    // The slerp drive works on twist and both swings, so one locked angle makes the descriptor
    // invalid.
    if ((Flags & D6F_SlerpDrive) && (Angular(TwistMotion) || Angular(Swing1Motion) || Angular(Swing2Motion)))
        return false;
    // Written as a negated range so that a NaN limit is rejected too.
    if (Swing1Motion == D6Limited && !(Swing1Limit.Value >= 0.0f && Swing1Limit.Value <= Pi))
        return false;
    if (Swing2Motion == D6Limited && !(Swing2Limit.Value >= 0.0f && Swing2Limit.Value <= Pi))
        return false;
    if (TwistMotion == D6Limited &&
        !(TwistLimitLow.Value >= -Pi && TwistLimitHigh.Value <= Pi && TwistLimitLow.Value <= TwistLimitHigh.Value))
        return false;
    // A swing limited beside a free one may open at most a quarter turn: 1.5 rad passes and 1.6
    // rad fails. The next check is the same rule with the swings exchanged.
    if (Swing1Motion == D6Limited && Swing2Motion == D6Free && Swing1Limit.Value > HalfPi)
        return false;
    if (Swing2Motion == D6Limited && Swing1Motion == D6Free && Swing2Limit.Value > HalfPi)
        return false;
    if ((Flags & D6F_GearEnabled) && TwistMotion == D6Locked)
        return false;
    // One side may be null, which Build ties to the world, but not both. An actor that is given
    // must be dynamic, so a fixed side is expressed as null.
    if (!Actors[0] && !Actors[1])
        return false;
    for (const Actor* A : Actors)
        if (A && !A->IsDynamic())
            return false;
    for (int32_t Side = 0; Side < 2; ++Side)
        if (!Finite(LocalAnchor[Side]) || !UnitPerpendicular(LocalAxis[Side], LocalNormal[Side]))
            return false;
    // Zero, negative and NaN limits all fail here; the largest float passes and means unbreakable
    // in Build.
    return MaxForce > 0.0f && MaxTorque > 0.0f;
}

// Builds at once without checking, so the caller validates the descriptor first, as CreateJoint
// does.
JointImpl::JointImpl(SceneImpl& InScene, const D6JointDesc& InDesc) : Owner(InScene), Desc(InDesc)
{
    Build();
}

JointImpl::~JointImpl()
{
    Remove();
}

// The world keeps a raw pointer to the constraint, so it has to be taken out before the reset
// frees it. A second call finds Constraint null and does nothing.
void JointImpl::Remove()
{
    if (Constraint)
        Owner.World->removeConstraint(Constraint.get());
    Constraint.reset();
}

// Expects no live constraint: assigning over one would free it while the world still points at it.
// LoadFromDesc therefore calls Remove first.
void JointImpl::Build()
{
    btRigidBody* Bodies[2] = {nullptr, nullptr};
    for (int32_t Side = 0; Side < 2; ++Side)
        if (Desc.Actors[Side])
            Bodies[Side] = static_cast<ActorImpl*>(Desc.Actors[Side])->Rigid;
    btTransform Frames[2] = {FrameOf(Desc, 0), FrameOf(Desc, 1)};
    // Bullet's shared massless body stands in for a missing actor. It sits at the origin, so that
    // side's frame reads as world coordinates.
    btRigidBody& A = Bodies[0] ? *Bodies[0] : btTypedConstraint::getFixedBody();
    btRigidBody& B = Bodies[1] ? *Bodies[1] : btTypedConstraint::getFixedBody();
    Constraint = std::make_unique<btGeneric6DofSpring2Constraint>(A, B, Frames[0], Frames[1], RO_XYZ);

    btScalar Low = 0, High = 0;
    const float Linear = Desc.LinearLimit.Value;
    const int32_t LinearMotions[3] = {Desc.XMotion, Desc.YMotion, Desc.ZMotion};
    btVector3 LinearLow, LinearHigh;
    for (int32_t I = 0; I < 3; ++I)
    {
        // One linear limit serves all three axes, symmetric about zero; each axis only picks its
        // own motion.
        Range(LinearMotions[I], -Linear, Linear, Low, High);
        LinearLow[I] = Low;
        LinearHigh[I] = High;
    }
    Constraint->setLinearLowerLimit(LinearLow);
    Constraint->setLinearUpperLimit(LinearHigh);
    btVector3 AngularLow, AngularHigh;
    // Twist has separate low and high limits, while the swings below mirror a single value.
    Range(Desc.TwistMotion, Desc.TwistLimitLow.Value, Desc.TwistLimitHigh.Value, Low, High);
    AngularLow[0] = Low;
    AngularHigh[0] = High;
    Range(Desc.Swing1Motion, -Desc.Swing1Limit.Value, Desc.Swing1Limit.Value, Low, High);
    AngularLow[1] = Low;
    AngularHigh[1] = High;
    Range(Desc.Swing2Motion, -Desc.Swing2Limit.Value, Desc.Swing2Limit.Value, Low, High);
    AngularLow[2] = Low;
    AngularHigh[2] = High;
    Constraint->setAngularLowerLimit(AngularLow);
    Constraint->setAngularUpperLimit(AngularHigh);

    // Drives: index 0-2 linear, 3 twist, 4-5 swing (the slerp drive on all three angles).
    const bool bSlerp = (Desc.Flags & D6F_SlerpDrive) != 0;
    const JointDriveDesc* Drives[6] = {&Desc.XDrive,
                                       &Desc.YDrive,
                                       &Desc.ZDrive,
                                       bSlerp ? &Desc.SlerpDrive : &Desc.TwistDrive,
                                       bSlerp ? &Desc.SlerpDrive : &Desc.SwingDrive,
                                       bSlerp ? &Desc.SlerpDrive : &Desc.SwingDrive};
    // Splits the target rotation into angles about X, Y and Z. A 90 degree turn about X has third
    // row (0, 1, 0), which gives (1.5708, 0, 0). The clamp keeps a rounding result such as
    // 1.0000001 from turning asin into NaN.
    const Mat33 Target = MatFromQuat(Desc.DriveOrientation);
    const btVector3 Angles(std::atan2(Target.Row[2].y, Target.Row[2].z), std::asin(-std::clamp(Target.Row[2].x, -1.0f, 1.0f)),
                           std::atan2(Target.Row[1].x, Target.Row[0].x));
    for (int32_t I = 0; I < 6; ++I)
    {
        const JointDriveDesc& Drive = *Drives[I];
        // The drive types are bits, so one axis can have a spring and a motor together.
        if (Drive.DriveType & D6DrivePosition)
        {
            Constraint->enableSpring(I, true);
            Constraint->setStiffness(I, Drive.Spring);
            Constraint->setDamping(I, Drive.Damping);
            // Indices 0-2 read the linear target and 3-5 the angles, so index 4 takes Angles[1].
            Constraint->setEquilibriumPoint(I, I < 3 ? btScalar(ToBt(Desc.DrivePosition)[I]) : Angles[I - 3]);
        }
        if (Drive.DriveType & D6DriveVelocity)
        {
            Constraint->enableMotor(I, true);
            Constraint->setTargetVelocity(I, I < 3 ? btScalar(ToBt(Desc.DriveLinearVelocity)[I])
                                                   : btScalar(ToBt(Desc.DriveAngularVelocity)[I - 3]));
            // Caps a huge or infinite force limit at a finite 1e30.
            Constraint->setMaxMotorForce(I, std::min(Drive.ForceLimit, 1e30f));
        }
    }
    // With both limits at the largest float Bullet's default threshold stays. Otherwise the
    // smaller one decides for both: 600 and 1200 give 600 / 60 = 10.
    if (Desc.MaxForce < 3.4028235e38f || Desc.MaxTorque < 3.4028235e38f)
        Constraint->setBreakingImpulseThreshold(std::min(Desc.MaxForce, Desc.MaxTorque) / 60.0f);
    // Bullet's second argument disables collision between the linked bodies, hence the negation.
    Owner.World->addConstraint(Constraint.get(), !(Desc.JointFlags & JF_CollisionEnabled));
    // Sleeping bodies would not react to the new constraint. Bodies still holds null for a missing
    // side, so the shared fixed body is not touched.
    for (btRigidBody* Body : Bodies)
        if (Body)
            Body->activate(true);
}

// Rebuilds the constraint in place, for the same two actors only. The checks come before Remove,
// so a refused descriptor leaves the joint as it was. The fresh constraint is enabled, so a broken
// joint holds again.
bool JointImpl::LoadFromDesc(const D6JointDesc& InDesc)
{
    Record("Joint.LoadFromDesc");
    if (!InDesc.IsValid() || InDesc.Actors[0] != Desc.Actors[0] || InDesc.Actors[1] != Desc.Actors[1])
        return false;
    Remove();
    Desc = InDesc;
    Build();
    return true;
}

// Bullet disables a constraint once its impulse passes the breaking threshold, and that is what is
// read here.
bool JointImpl::IsBroken() const
{
    return !Constraint || !Constraint->isEnabled();
}

// Returns null for an invalid descriptor or when ShouldFail says so. The scene owns the joint
// through a unique_ptr, so the returned pointer survives growth of JointList.
Joint* SceneImpl::CreateJoint(const D6JointDesc& Desc)
{
    Record("Scene.CreateJoint");
    if (!Desc.IsValid() || ShouldFail("Scene.CreateJoint"))
        return nullptr;
    JointList.push_back(std::make_unique<JointImpl>(*this, Desc));
    JointList.back()->UserData = Desc.UserData;
    return JointList.back().get();
}

// Erasing runs the destructor, which takes the constraint out of the world, so J is dangling
// afterwards. A joint not in the list is ignored.
void SceneImpl::ReleaseJoint(Joint& J)
{
    Record("Scene.ReleaseJoint");
    std::erase_if(JointList, [&](const std::unique_ptr<JointImpl>& Item) { return Item.get() == &J; });
}

// Has to run while the actor's body still exists, because the constraints refer to it until they
// are removed.
void SceneImpl::ReleaseJointsOf(const ActorImpl& A)
{
    std::erase_if(JointList, [&](const std::unique_ptr<JointImpl>& Item) { return Item->Joins(&A); });
}

} // namespace physdk
