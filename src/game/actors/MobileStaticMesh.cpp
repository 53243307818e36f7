/*
 * Lets the physics engine drive a static mesh actor: the tick only refreshes the physics object,
 * and damage momentum goes into the simulated body at the hit point.
 */
#include "game/actors/MobileStaticMesh.h"

#include "engine/actor/BodySettings.h"
#include "engine/collision/CheckHit.h"
#include "object/objects/Class.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"

MG_IMPLEMENT_CLASS(AMobileStaticMeshActor)

namespace
{
// The engine's force mode of an impulse (ActorForces' table).
constexpr int32_t ImpulseForceMode = 1;
} // namespace

int32_t AMobileStaticMeshActor::TickActor(float, int32_t)
{
    if (msPhysics.PhysicsObject)
        msPhysics.PhysicsObject->Update(0);
    // Runs even without a physics object, so the level still counts the actor as ticked.
    if (OwningLevel)
        MarkTickedIn(OwningLevel);
    return 1;
}

void AMobileStaticMeshActor::ReceiveImpulse(int32_t, AActor*, const FCheckHit& Hit, const FVector& Momentum, uint8_t,
                                            int32_t, int32_t, AActor*)
{
    if (PhysicsType != PT_Simulated)
        return;
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    // A missing object, or one that is not a body, drops the impulse quietly.
    if (FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr)
        Body->AddForceAtPosition(Momentum, ImpulseForceMode, false, Hit.Location, false);
}
