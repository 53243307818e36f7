#include "pawn/core/PawnRagDoll.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/core/PawnLifeStates.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

#include <cfloat>

namespace
{
FSkeletalPhysicsObject* RagDollOf(APawn* Pawn)
{
    FPhysicsObject* Object = Pawn ? FPhysicsScene::GetPhysicsObject(Pawn) : nullptr;
    return Object ? Object->AsSkeletal() : nullptr;
}

class FPawnRagDollOps final : public FRagDollOps
{
public:
    bool HasBody(APawn* Pawn) override { return RagDollOf(Pawn) != nullptr; }

    // The joints that hold the limbs together are made when the body first
    // goes limp (a body that only followed the animation may have none yet).
    void PrepareRagDoll(APawn* Pawn) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->InitJoints();
    }

    // The bone and everything below it stop following the animation and are
    // simulated (mode 2) or follow it again (mode 1).
    void StartRagDoll(APawn* Pawn, int32_t Mode, FName Bone) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->SetBonesKinematic(Mode, Bone, true, 0);
    }

    // A push on every simulated body, in world space.
    void AddImpulse(APawn* Pawn, const FVector& Impulse, bool) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->AddBodyForce(Impulse, physdk::Impulse, 0, -1);
    }

    void Wake(APawn* Pawn) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->WakeUp(FLT_MAX);
    }

    // Every body follows the animation again and the capsule is let go.
    void ResetBody(APawn* Pawn) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
        {
            Body->SetBonesKinematic(1, FName(), true, 0);
            Body->DisableCollisionCapsule();
        }
    }

    // The bone and what hangs below it simulate.
    void EnableBody(APawn* Pawn, FName Bone) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->SetBonesKinematic(2, Bone, true, 0);
    }

    // The capsule stands along the pawn's axis at its centre.
    void FitBodyCylinder(APawn* Pawn, float Length, float Radius) override
    {
        if (FSkeletalPhysicsObject* Body = RagDollOf(Pawn))
            Body->SetCollisionCapsule(FVector(), Pawn->CollisionCylinder.Axis, Length, Radius);
    }
};

FPawnRagDollOps Ops;
} // namespace

FRagDollOps& PawnRagDollOps()
{
    return Ops;
}
