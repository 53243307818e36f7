#include "physics/actors/FluidAndClothActors.h"

#include "object/objects/Class.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/cloth/PhysicsCloth.h"
#include "physics/scene/PhysicsScene.h"

MG_IMPLEMENT_CLASS(AFluid)
MG_IMPLEMENT_CLASS(ACloth)

FPhysicsRenderMesh* ACloth::GetRenderMesh()
{
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(this);
    FPhysicsCloth* Cloth = Object ? Object->AsOtherKind() : nullptr;
    return Cloth ? &Cloth->GetRenderMesh() : nullptr;
}
