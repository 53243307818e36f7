// The cloth of a cloth actor: its static mesh's cloth mesh at the actor's
// scale from the scene's cooking cache, the descriptor of its settings, and
// the cloth object that creates the simulated cloth.

#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "physics/PhysicsManager.h"
#include "physics/bodies/ClothDescriptors.h"
#include "physics/cloth/PhysicsCloth.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

bool FPhysicsScene::CreateClothForActor(AActor* Actor, bool bStartAwake)
{
    const FClothSettings* Settings = Actor ? Actor->GetClothSettings() : nullptr;
    const UStaticMesh* Mesh = Actor ? Cast<UStaticMesh>(Actor->GetStaticMesh()) : nullptr;
    if (!Settings || !Mesh || !Wrapper || !Wrapper->GetScene())
        return false;
    const FVector Scale = Actor->msDisplay.DrawScale3D * Actor->msDisplay.DrawScale;
    Wrapper->CookingCache.bHardwareCloth = GPhysicsManager.UsesHardware();
    FClothSource& Source = Wrapper->CookingCache.FindOrAddClothSource(*Mesh, Scale);
    physdk::ClothMesh* ClothMesh = Wrapper->CookingCache.GetClothMesh(Source, Scale);
    if (!ClothMesh)
        return false;
    physdk::ClothDesc Desc;
    FillClothDesc(Desc, *Actor, *Settings);
    Desc.Mesh = ClothMesh;
    if (!Desc.IsValid())
        return false;
    FPhysicsCloth* Cloth = new FPhysicsCloth(Actor, Desc, Wrapper.get(), Source.UVs, *Settings);
    if (bStartAwake)
        Cloth->Attach();
    return true;
}
