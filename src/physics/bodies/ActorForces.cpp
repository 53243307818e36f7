/*
 * Passes forces and torques from the engine to simulation actors, and poses and velocities between
 * the two. The three force functions share one path: reject actors that take no forces, map the
 * mode, scale the vector by whether the mode is a rate, then split it between the actor's axes and
 * the world's by the mask. The remaining functions switch ray queries on shapes, grow a bounding
 * box and move either actor to the other's pose. Engine lengths are multiplied by 0.01 on the way
 * in and by 100 on the way out.
 */
#include "physics/bodies/ActorForces.h"

#include "engine/actor/Actor.h"
#include "physics/bodies/PhysicsObject.h"

#include <algorithm>

namespace
{
bool TakesForces(const physdk::Actor* Actor)
{
    return Actor && Actor->IsDynamic() && !(Actor->GetBodyFlags() & physdk::BF_Kinematic);
}

physdk::Vec3 Scaled(const FVector& V, float Scale)
{
    return physdk::Vec3(V.X * Scale, V.Y * Scale, V.Z * Scale);
}

// The components of V the mask puts in the actor's frame, and the rest.
void SplitByMask(const physdk::Vec3& V, int32_t Mask, physdk::Vec3& Local, physdk::Vec3& World)
{
    // With V (3,4,5) and mask 5, Local is (3,0,5) and World is (0,4,0). The two always add up to
    // V.
    Local = physdk::Vec3((Mask & 1) ? V.x : 0.0f, (Mask & 2) ? V.y : 0.0f, (Mask & 4) ? V.z : 0.0f);
    World = V - Local;
}
} // namespace

// Sets bRate on every path, so callers can rely on it for unknown modes too.
int32_t MapForceMode(int32_t EngineMode, bool& bRate)
{
    switch (EngineMode)
    {
    case 1: bRate = false; return physdk::Impulse;
    case 2: bRate = true; return physdk::VelocityChange;
    case 3: bRate = false; return physdk::SmoothImpulse;
    case 4: bRate = true; return physdk::SmoothVelocityChange;
    case 5: bRate = true; return physdk::Acceleration;
    default: bRate = false; return physdk::Force;
    }
}

void AddActorForce(const FVector& Force, physdk::Actor* Actor, int32_t EngineMode, int32_t LocalMask)
{
    if (!TakesForces(Actor))
        return;
    bool bRate = false;
    const int32_t Mode = MapForceMode(EngineMode, bRate);
    // A velocity change of 500 goes in as 5, while an impulse of 500 stays 500.
    const physdk::Vec3 F = Scaled(Force, bRate ? 0.01f : 1.0f);
    if ((LocalMask & 7) == 7)
        Actor->AddLocalForce(F, Mode);
    else if ((LocalMask & 7) == 0)
        Actor->AddForce(F, Mode);
    else
    {
        // A mixed mask takes two calls whose effects add up, one for each frame.
        physdk::Vec3 Local, World;
        SplitByMask(F, LocalMask, Local, World);
        Actor->AddLocalForce(Local, Mode);
        Actor->AddForce(World, Mode);
    }
}

void AddActorForceAtPosition(int32_t LocalMask, physdk::Actor* Actor, const FVector& Force, int32_t EngineMode,
                             const FVector& Position, bool bPositionLocal)
{
    if (!TakesForces(Actor))
        return;
    bool bRate = false;
    const int32_t Mode = MapForceMode(EngineMode, bRate);
    const physdk::Vec3 F = Scaled(Force, bRate ? 0.01f : 1.0f);
    // The position is a length in every mode, so it is scaled whether or not the mode is a rate.
    const physdk::Vec3 P = Scaled(Position, 0.01f);
    physdk::Vec3 Local, World;
    SplitByMask(F, LocalMask & 7, Local, World);
    // A force along the actor's own axes is that force turned into the world.
    const physdk::Vec3 Combined = Actor->GetGlobalPose().M * Local + World;
    // Combined is a world vector in both calls; bPositionLocal changes only how the point P is
    // read.
    if (bPositionLocal)
        Actor->AddForceAtLocalPos(Combined, P, Mode);
    else
        Actor->AddForceAtPos(Combined, P, Mode);
}

void AddActorTorque(const FVector& Torque, physdk::Actor* Actor, int32_t EngineMode, int32_t LocalMask)
{
    if (!TakesForces(Actor))
        return;
    bool bRate = false;
    const int32_t Mode = MapForceMode(EngineMode, bRate);
    // The opposite of forces: a rate of turning has no length in it.
    const physdk::Vec3 T = Scaled(Torque, bRate ? 1.0f : 0.01f);
    if ((LocalMask & 7) == 7)
        Actor->AddLocalTorque(T, Mode);
    else if ((LocalMask & 7) == 0)
        Actor->AddTorque(T, Mode);
    else
    {
        physdk::Vec3 Local, World;
        SplitByMask(T, LocalMask, Local, World);
        Actor->AddLocalTorque(Local, Mode);
        Actor->AddTorque(World, Mode);
    }
}

void SetShapesRaycastable(physdk::Actor& Actor, bool bRaycastable)
{
    for (uint32_t I = 0; I < Actor.GetNbShapes(); ++I)
    {
        physdk::Shape* Shape = Actor.GetShapes()[I];
        // The flag disables ray queries, hence the negated argument.
        if (!(Shape->GetFlags() & physdk::SF_TriggerMask))
            Shape->SetFlag(physdk::SF_DisableRaycasting, !bRaycastable);
    }
}

// Min and Max must hold a valid box on entry, because they are only widened. A box from 0 to 1 on
// an axis, given a shape spanning -2 to 0.5, becomes -2 to 1.
void ExpandBoundsBySdkActor(const physdk::Actor* Actor, physdk::Vec3& Min, physdk::Vec3& Max)
{
    if (!Actor)
        return;
    const auto Include = [&](const physdk::Vec3& Low, const physdk::Vec3& High)
    {
        Min = physdk::Vec3(std::min(Min.x, Low.x), std::min(Min.y, Low.y), std::min(Min.z, Low.z));
        Max = physdk::Vec3(std::max(Max.x, High.x), std::max(Max.y, High.y), std::max(Max.z, High.z));
    };
    if (Actor->GetNbShapes() == 0)
    {
        const physdk::Vec3 P = Actor->GetGlobalPose().t;
        Include(P, P);
        return;
    }
    for (uint32_t I = 0; I < Actor->GetNbShapes(); ++I)
    {
        const physdk::Bounds3 Bounds = Actor->GetShapes()[I]->GetWorldBounds();
        Include(Bounds.Min, Bounds.Max);
    }
}

void MoveSdkActorToActor(physdk::Actor& SdkActor, const AActor& Actor, bool bWithRotation, bool bKinematicMove)
{
    // Read before any flag changes, because both paths use it to put the body back into the state
    // it was found in.
    const bool bKinematic = (SdkActor.GetBodyFlags() & physdk::BF_Kinematic) != 0;
    const physdk::Mat34 Target = EnginePoseToSdk(Actor.msPosition.Location, Actor.msPosition.Rotation);
    if (bKinematicMove)
    {
        if (!bKinematic)
            SdkActor.RaiseBodyFlag(physdk::BF_Kinematic);
        physdk::Mat34 Pose = Target;
        // Keeps the body's present orientation, as the move call takes a whole pose.
        if (!bWithRotation)
            Pose.M = SdkActor.GetGlobalPose().M;
        SdkActor.MoveGlobalPose(Pose);
        if (!bKinematic)
            SdkActor.ClearBodyFlag(physdk::BF_Kinematic);
        return;
    }
    if (bKinematic)
        SdkActor.ClearBodyFlag(physdk::BF_Kinematic);
    if (bWithRotation)
        SdkActor.SetGlobalPose(Target);
    else
        SdkActor.SetGlobalPosition(Target.t);
    if (bKinematic)
        SdkActor.RaiseBodyFlag(physdk::BF_Kinematic);
}

void CopySdkPoseToActor(const physdk::Actor& SdkActor, AActor& Actor, bool bWithRotation)
{
    FVector Location;
    FRotator Rotation;
    SdkPoseToEngine(SdkActor.GetGlobalPose(), Location, Rotation);
    Actor.msPosition.Location = Location;
    const physdk::Vec3 V = SdkActor.GetLinearVelocity();
    // Metres per second become engine units: 2.5 turns into 250. The velocity is copied whether or
    // not the rotation is.
    Actor.msPhysics.Velocity = FVector(V.x * 100.0f, V.y * 100.0f, V.z * 100.0f);
    if (bWithRotation)
        Actor.msPosition.Rotation = Rotation;
    // The level relinks the actor where it now stands.
    ++Actor.msPhysics.PhysicsWords[0];
}
