#include "physics/scene/PhysicsScene.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "mesh_anim/particles/Emitter.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "physics/PhysicsManager.h"
#include "physics/bodies/MeshShapes.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/queries/RaycastReport.h"
#include "physics/actors/FluidAndClothActors.h"
#include "physics/actors/RopeActor.h"
#include "physics/actors/SkeletalMeshActor.h"
#include "physics/fluid/PhysicsFluid.h"
#include "physics/queries/SceneSweeps.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/particles/ParticlePhysicsObject.h"
#include "physics/rope/RopePhysicsObject.h"
#include "physics/scene/PhysicsMeshCache.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
std::vector<FVector> LevelPointsOf(ULevel* Level)
{
    std::vector<FVector> Points;
    const UModel* Model = Level ? dynamic_cast<const UModel*>(Level->Model) : nullptr;
    if (Model)
        for (int32_t I = 0; I < Model->Positions.Num(); ++I)
            Points.push_back(Model->Positions[I]);
    return Points;
}
} // namespace

FPhysicsScene::FPhysicsScene(ULevel* InLevel) : Level(InLevel)
{
    CreateWrapper();
}

FPhysicsScene::~FPhysicsScene()
{
    DestroyWrapper();
}

void FPhysicsScene::CreateWrapper()
{
    if (physdk::Sdk* Sdk = GPhysicsManager.GetSdk())
        Sdk->SetParameter(74, 100.0f);
    Wrapper = std::make_unique<FPhysicsSceneWrapper>(this, LevelPointsOf(Level));
}

void FPhysicsScene::DestroyWrapper()
{
    if (!Wrapper)
        return;
    // Every object of the scene forgets its SDK objects and goes; they end with the scene.
    if (physdk::Scene* Scene = Wrapper->GetScene())
    {
        // Bodies, cloths and fluids name their actors in their user data.
        const auto Forget = [](auto* const* Objects, uint32_t Count)
        {
            std::vector<std::remove_cvref_t<decltype(*Objects)>> List(Objects, Objects + Count);
            for (auto* SdkObject : List)
            {
                AActor* Actor = static_cast<AActor*>(SdkObject->UserData);
                FPhysicsObject* Object = GetPhysicsObject(Actor);
                if (!Object)
                    continue;
                Actor->msPhysics.PhysicsObject = nullptr;
                SdkObject->UserData = nullptr;
                Object->ForgetSDKObjects();
                delete Object;
            }
        };
        Forget(Scene->GetActors(), Scene->GetNbActors());
        Forget(Scene->GetCloths(), Scene->GetNbCloths());
        Forget(Scene->GetFluids(), Scene->GetNbFluids());
        // Objects that held no SDK actor of their own just now.
        while (!Wrapper->LooseObjects.empty())
        {
            FPhysicsObject* Object = Wrapper->LooseObjects.back();
            Wrapper->LooseObjects.pop_back();
            if (AActor* Actor = Object->GetActor(); Actor && GetPhysicsObject(Actor) == Object)
                Actor->msPhysics.PhysicsObject = nullptr;
            Object->ForgetSDKObjects();
            delete Object;
        }
    }
    Wrapper->bSceneAlive = false;
    Wrapper.reset();
}

void FPhysicsScene::ResetScene()
{
    DestroyWrapper();
    CreateWrapper();
}

FPhysicsObject* FPhysicsScene::GetPhysicsObject(AActor* Actor)
{
    return Actor ? dynamic_cast<FPhysicsObject*>(Actor->msPhysics.PhysicsObject) : nullptr;
}

void FPhysicsScene::NotifyPhysicsChanged(AActor* Actor)
{
    ++Actor->msPhysics.PhysicsWords[0];
}

void FPhysicsScene::ReleaseActorPhysics(AActor* Actor)
{
    FPhysicsObject* Object = GetPhysicsObject(Actor);
    if (!Object)
        return;
    Actor->msPhysics.PhysicsObject = nullptr;
    NotifyPhysicsChanged(Actor);
    delete Object;
}

void FPhysicsScene::CreateActorPhysics(AActor* Actor, int32_t SceneIndex, bool bStartAwake)
{
    if (!Actor)
        return;
    ReleaseActorPhysics(Actor);
    if (Actor->PhysicsType != PT_None && SceneIndex == 0)
    {
        // An aggregate is built as one body of its collision geometry.
        if (Cast<ALevelInfo>(Actor))
            CreateLevelBody();
        else if (Actor->GetClothSettings())
            CreateClothForActor(Actor, bStartAwake);
        else if (auto* Fluid = Cast<AFluid>(Actor))
        {
            // The fluid object registers itself as the actor's physics object.
            if (Wrapper && Wrapper->GetScene())
                new FPhysicsFluid(Actor, Wrapper.get(), Fluid->Settings, Fluid->Emitters.GetData(),
                                  Fluid->Emitters.Num());
        }
        else if (Actor->PhysicsType == PT_ParticlePhysics && Cast<AEmitter>(Actor))
        {
            // The object registers itself; its spheres come with the particles.
            if (Wrapper && Wrapper->GetScene())
                new FParticlePhysicsObject(Cast<AEmitter>(Actor), Wrapper.get());
        }
        else if (auto* Rope = Cast<ARope>(Actor))
        {
            // A rope whose settings give no segments gets no physics.
            FRopePhysicsObject* Object =
                Wrapper ? FRopePhysicsObject::Create(Rope, Rope->msPosition.Location, Wrapper.get()) : nullptr;
            if (Object && bStartAwake)
            {
                Object->InitJoints();
                Object->InitIgnoredPairs();
            }
        }
        else if (!Actor->IsRopeActor())
        {
            // An actor without collision geometry whose skeletal mesh has
            // physics bodies becomes a rag-doll.
            const USkeletalMesh* Skeletal = Cast<USkeletalMesh>(Actor->GetMesh());
            if (!CreateActorBody(Actor) && Actor->PhysicsType != PT_Static && Skeletal &&
                Skeletal->BoneShapeSets.Num() > 0 && Wrapper && Wrapper->GetScene())
                new FSkeletalPhysicsObject(Actor, Wrapper.get(), SceneMode);
            FPhysicsObject* Object = GetPhysicsObject(Actor);
            if (bStartAwake && Object)
            {
                Object->InitJoints();
                Object->InitIgnoredPairs();
            }
        }
    }
    NotifyPhysicsChanged(Actor);
}

namespace
{
void BeginActorDesc(physdk::ActorDesc& Desc, AActor* Actor, int32_t PhysicsType)
{
    const uint32_t Flags = Actor->PhysicsGroups.Flags;
    Desc.GlobalPose = EnginePoseToSdk(Actor->msPosition.Location, Actor->msPosition.Rotation);
    Desc.UserData = Actor;
    Desc.Density = 0.0f;
    if (Flags & CGF_ActorFlag2)
        Desc.Flags |= physdk::AF_DisableResponse;
    if (Flags & CGF_KinematicFlag)
        Desc.Flags |= physdk::AF_ContactModification;
    // Touches of moving bodies with the world are reported: they are in
    // group 1 whatever the actor's own group bit says.
    Desc.Group = (PhysicsType != 0 || (Flags & CGF_ActorGroup1)) ? 1 : 0;
}

// The whole mesh as one triangle shape that collides with nothing but is
// found by the queries of the actor's own groups.
void AddWholeMeshShape(FPhysicsSceneWrapper& Wrapper, physdk::ActorDesc& Desc, FShapeDescList& Storage,
                       const UStaticMesh& Mesh, FScaledCollision& Scaled, const AActor& Actor)
{
    physdk::TriangleMesh* Whole = Scaled.ProxyMesh ? Scaled.ProxyMesh : Wrapper.CookingCache.BuildProxyMesh(Mesh, Scaled);
    if (!Whole)
        return;
    physdk::ShapeDesc& Shape = Storage.Add();
    Shape.Type = physdk::ShapeMesh;
    Shape.Mesh = Whole;
    Shape.ShapeFlags = 0x28;
    Shape.Group = 0;
    Shape.MaterialIndex = 0;
    Shape.SkinWidth = 0.0f;
    Shape.Groups = physdk::GroupsMask{0x4A14A, 0, Actor.PhysicsGroups.Masks[0], 0};
    Desc.Shapes.push_back(&Shape);
}

} // namespace

// A client's copy of a body the server simulates: it follows the places
// the server sends instead of falling on its own.
static bool IsServersBody(const AActor* Actor)
{
    return Actor->msNetwork.Role != ROLE_Authority && Actor->PhysicsType == PT_Simulated;
}

bool FPhysicsScene::CreateActorBody(AActor* Actor)
{
    if (!Wrapper || !Wrapper->GetScene())
        return false;
    // A copy the server owns (a client's replicated crate) is not simulated
    // here: its body follows the positions the server sends.
    const bool bRemote = IsServersBody(Actor);
    const int32_t PhysicsType = bRemote ? PT_Kinematic : Actor->PhysicsType;
    // An actor that asks for a collision group of its own takes the lowest
    // free one; it is given back when no body comes of it (or with the body).
    const uint32_t Group = (Actor->PhysicsGroups.Flags & CGF_PrivateGroup) ? AllocateCollisionGroup() : 0;
    physdk::ActorDesc Desc;
    FShapeDescList Storage;
    FPrimitiveShapeOptions Options = ShapeOptionsOfActor(Actor, PhysicsType, Actor->BodySettings);
    Options.Group = uint16_t(Group);
    BeginActorDesc(Desc, Actor, PhysicsType);
    // The static mesh's cooked collision, its simple collision shapes and,
    // for a static actor that asks for it, the whole mesh as one shape.
    if (const UStaticMesh* Mesh = Cast<UStaticMesh>(Actor->GetStaticMesh()))
    {
        FScaledCollision* Scaled = nullptr;
        AddStaticMeshShapes(*Wrapper, Desc, Storage, *Mesh, Options, &Scaled);
        AddPrimitiveShapes(Wrapper.get(), Desc, Storage, Mesh->PhysicsShapes, Options);
        if (PhysicsType == PT_Static && (Actor->PhysicsGroups.ShapeFlags & PSF_WholeMeshShape) && Scaled)
            AddWholeMeshShape(*Wrapper, Desc, Storage, *Mesh, *Scaled, *Actor);
    }
    // The actor's own simple collision: elements without a physics material
    // of their own are triggers, static boxes are found among cooked ones.
    if (const FPhysicsShapeSet* Own = Actor->PhysicsGroups.OwnPrimitives;
        Own && (Own->Boxes.Num() || Own->Spheres.Num() || Own->Capsules.Num()))
    {
        const FPhysicsShapeSet Copy = *Own;
        FPrimitiveShapeOptions OwnOptions = Options;
        OwnOptions.bTriggerFallback = true;
        OwnOptions.CookingOption = 1;
        AddPrimitiveShapes(Wrapper.get(), Desc, Storage, Copy, OwnOptions);
    }
    if (Desc.Shapes.empty())
    {
        ReleaseCollisionGroup(Group);
        return false;
    }
    // The server's simulated copy sends where its body takes it, not only
    // where it began.
    if (!bRemote && Actor->PhysicsType == PT_Simulated && Actor->msNetwork.RemoteRole == ROLE_SimulatedProxy)
        Actor->msNetwork.NetFlags |= NF_ReplicateMovement | NF_UpdateSimPosition;
    // A body that the simulation or the server moves makes a movable actor:
    // a fixed one would refuse the places a client receives for it and be
    // drawn where it began.
    if (Actor->PhysicsType == PT_Simulated || Actor->PhysicsType == PT_Kinematic)
        Actor->ActorFlags2 |= AF2_Movable;
    if (CreateBodyFromDesc(Actor, Desc, PhysicsType, Actor->BodySettings, Group))
        return true;
    ReleaseCollisionGroup(Group);
    return false;
}

void FPhysicsScene::SyncActorBodies()
{
    physdk::Scene* Scene = Wrapper ? Wrapper->GetScene() : nullptr;
    if (!Scene)
        return;
    physdk::Actor** Actors = Scene->GetActors();
    for (uint32_t I = 0; I < Scene->GetNbActors(); ++I)
    {
        physdk::Actor* SdkActor = Actors[I];
        auto* Actor = static_cast<AActor*>(SdkActor->UserData);
        FPhysicsObject* Object = GetPhysicsObject(Actor);
        FBodyPhysicsObject* Body = Object ? Object->AsBody() : nullptr;
        if (!Body || Body->GetSDKActor(0) != SdkActor || !SdkActor->IsDynamic())
            continue;
        // A body made before its level learnt that it plays a server's game
        // (a client's map begun alone, then joined) stops simulating now;
        // else it would put back its own pose over every place received.
        if (IsServersBody(Actor) && Body->GetMotionState() == 2)
            Body->SetKinematicMode(1);
        const FVector OldLocation = Actor->msPosition.Location;
        const FRotator OldRotation = Actor->msPosition.Rotation;
        Body->SyncWithActor(0);
        if (Actor->msPosition.Location == OldLocation && Actor->msPosition.Rotation == OldRotation)
            continue;
        ULevel* Owner = Actor->OwningLevel;
        if (Owner && Owner->CollisionHash && (Actor->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
            Owner->CollisionHash->UpdateActor(Actor);
        Actor->NoteChange();
    }
    SyncSkeletalObjects();
}

void FPhysicsScene::SyncSkeletalObjects()
{
    if (!Wrapper)
        return;
    // A copy: an update may not add or remove rag-dolls, but stay safe if it does.
    const std::vector<FSkeletalPhysicsObject*> Objects = Wrapper->SkeletalObjects;
    for (FSkeletalPhysicsObject* Object : Objects)
    {
        AActor* Actor = Object->GetActor();
        // A skeletal mesh actor steps its rag-doll in its own tick.
        if (!Actor || Cast<ASkeletalMeshActor>(Actor))
            continue;
        const FVector OldLocation = Actor->msPosition.Location;
        Object->SyncWithActor(0);
        if (Actor->msPosition.Location == OldLocation)
            continue;
        ULevel* Owner = Actor->OwningLevel;
        if (Owner && Owner->CollisionHash && (Actor->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash))
            Owner->CollisionHash->UpdateActor(Actor);
        Actor->NoteChange();
    }
}

float FPhysicsScene::ClampStep(float Seconds)
{
    if (Seconds < 0.0005f)
        return 0.0005f;
    if (!(Seconds < 0.05f))
        return 0.05f;
    return Seconds;
}

void FPhysicsScene::Simulate(float Seconds)
{
    const float Step = ClampStep(Seconds);
    if (Wrapper)
        Wrapper->StartSimulation(Step);
}

bool FPhysicsScene::FetchResults()
{
    return Wrapper && Wrapper->FetchSimulationResults(true);
}

int32_t FPhysicsScene::RayCheck(AActor* Source, FPhysicsHit* Hits, int32_t Capacity, const FVector& Start,
                                const FVector& Ray, uint32_t FilterWord, uint32_t FilterValue, uint32_t QueryFlags)
{
    for (int32_t I = 0; I < Capacity; ++I)
        Hits[I].Reset();
    if (std::fabs(Ray.X) < 0.0001f && std::fabs(Ray.Y) < 0.0001f && std::fabs(Ray.Z) < 0.0001f)
        return 0;
    if (!Wrapper || !Wrapper->GetScene())
        return 0;
    const uint32_t Hint = (QueryFlags & PQ_FirstHit) ? 0u : (QueryFlags & PQ_Material) ? 215u : 86u;
    const physdk::Vec3 Dir = ToSdk(Ray);
    const float Length = Dir.Length();
    const physdk::Ray SdkRay{ToSdk(Start), Dir * (1.0f / Length)};
    physdk::GroupsMask Mask;
    Mask.Bits2 = FilterWord;
    FPhysicsObject* Own = GetPhysicsObject(Source);
    if (Own)
        Own->SetQueryable(false);
    FPhysicsRaycastReport Report(Hits, Capacity, Source, QueryFlags, FilterValue, Wrapper.get());
    // With an all-zero groups mask the filter passes nothing: none is asked then.
    const int32_t Found = RaycastScene(Report, SdkRay, Length, Mask, Hint, QueryFlags, *Wrapper);
    if (Own)
        Own->SetQueryable(true);
    return Found;
}

bool FPhysicsScene::SweepSphere(AActor* Source, FSweepHit& Hit, AActor*& OutActor, const FVector& Start, float Radius,
                                const FVector& Delta, uint32_t Flags, uint32_t GroupFilter)
{
    if ((Delta | Delta) < 1e-8f || !Wrapper || !Wrapper->GetScene())
        return false;
    FPhysicsObject* Own = GetPhysicsObject(Source);
    if (Own)
        Own->SetQueryable(false);
    const FSceneSweepResult Result =
        SweepSphereThroughScene(*Wrapper, Source, Start, Radius, Delta, Flags, GroupFilter);
    if (Own)
        Own->SetQueryable(true);
    if (Result.bHit)
    {
        Hit = Result.Hit;
        OutActor = Result.Actor;
    }
    return Result.bHit;
}

bool FPhysicsScene::SweepCapsule(AActor* Source, FSweepHit& Hit, AActor*& OutActor, const FVector& A, const FVector& B,
                                 float Radius, const FVector& Delta, uint32_t Flags, uint32_t GroupFilter)
{
    if ((Delta | Delta) < 1e-8f || !Wrapper || !Wrapper->GetScene())
        return false;
    FPhysicsObject* Own = GetPhysicsObject(Source);
    if (Own)
        Own->SetQueryable(false);
    const FSceneSweepResult Result =
        SweepCapsuleThroughScene(*Wrapper, Source, A, B, Radius, Delta, Flags, GroupFilter);
    if (Own)
        Own->SetQueryable(true);
    if (Result.bHit)
    {
        Hit = Result.Hit;
        OutActor = Result.Actor;
    }
    return Result.bHit;
}

namespace
{
// Collects overlapped shapes after the groups filter (triggers are kept).
struct FCollectReport final : physdk::UserEntityReport
{
    FCollectReport(std::vector<FPhysicsScene::FOverlap>* InOut, uint32_t InFilter, bool bInFirst)
        : Out(InOut), Filter(InFilter), bFirst(bInFirst)
    {
    }
    bool OnEvent(uint32_t Count, physdk::Shape** Shapes) override
    {
        for (uint32_t I = 0; I < Count; ++I)
        {
            if (Filter && (Shapes[I]->GetGroupsMask().Bits2 & Filter))
                continue;
            bHit = true;
            if (bFirst)
                return false;
            if (Out)
                Out->push_back(
                    {FromSdk(Shapes[I]->GetGlobalPose().t), static_cast<AActor*>(Shapes[I]->GetActor().UserData)});
        }
        return true;
    }
    std::vector<FPhysicsScene::FOverlap>* Out;
    uint32_t Filter;
    bool bFirst;
    bool bHit = false;
};
} // namespace

bool FPhysicsScene::OverlapSphere(uint32_t GroupFilter, std::vector<FOverlap>& Out, const FVector& Center, float Radius,
                                  bool bFirstOnly)
{
    Out.clear();
    if (!Wrapper || !Wrapper->GetScene())
        return false;
    FCollectReport Report(&Out, GroupFilter, bFirstOnly);
    physdk::Shape* Buffer[64];
    Wrapper->GetScene()->OverlapSphereShapes(physdk::Sphere{ToSdk(Center), Radius * 0.01f}, physdk::AllShapes, 64,
                                             Buffer, &Report, Wrapper->EnabledIdsMask, nullptr, true);
    return Report.bHit;
}

bool FPhysicsScene::OverlapCapsule(AActor* Source, std::vector<FOverlap>* Out, const FVector& A, const FVector& B,
                                   float Radius, uint32_t GroupFilter, bool bFirstOnly)
{
    if (Out)
        Out->clear();
    if (!Wrapper || !Wrapper->GetScene())
        return false;
    physdk::Scene& Sdk = *Wrapper->GetScene();
    const physdk::Capsule Capsule{ToSdk(A), ToSdk(B), Radius * 0.01f};
    FPhysicsObject* Own = GetPhysicsObject(Source);
    if (Own)
        Own->SetQueryable(false);
    bool bHit;
    if (!Out && !Source)
        bHit = Sdk.CheckOverlapCapsule(Capsule, physdk::AllShapes, Wrapper->EnabledIdsMask, nullptr);
    else
    {
        FCollectReport Report(Out, GroupFilter, bFirstOnly || !Out);
        physdk::Shape* Buffer[64];
        Sdk.OverlapCapsuleShapes(Capsule, physdk::AllShapes, 64, Buffer, &Report, Wrapper->EnabledIdsMask, nullptr,
                                 true);
        bHit = Report.bHit;
    }
    if (Own)
        Own->SetQueryable(true);
    return bHit;
}

void FPhysicsScene::SetPairCollision(FPhysicsObject* A, int32_t PartA, FPhysicsObject* B, int32_t PartB, bool bCollide)
{
    if (!A || !B || !Wrapper || !Wrapper->GetScene())
        return;
    physdk::Scene& Scene = *Wrapper->GetScene();
    Scene.Lock();
    std::vector<physdk::Actor*> ListA, ListB;
    A->CollectSDKActors(ListA, PartA);
    B->CollectSDKActors(ListB, PartB);
    for (physdk::Actor* X : ListA)
        for (physdk::Actor* Y : ListB)
        {
            if (!X || !Y)
                continue;
            const uint32_t Old = Scene.GetActorPairFlags(*X, *Y);
            const uint32_t New = bCollide ? (Old & ~physdk::PF_IgnorePair) : (Old | physdk::PF_IgnorePair);
            if (New != Old)
                Scene.SetActorPairFlags(*X, *Y, New);
        }
    Scene.Unlock();
}

namespace
{
uint16_t LevelMaterialIndex(UObject* Material, void* Context)
{
    return FindSceneMaterialIndex(*static_cast<physdk::Scene*>(Context), Material, nullptr);
}
} // namespace

bool FPhysicsScene::CreateLevelBody()
{
    if (!Wrapper || !Wrapper->GetScene() || !Level)
        return false;
    ALevelInfo* Info = Level->GetLevelInfoActor();
    UModel* Model = dynamic_cast<UModel*>(Level->Model);
    physdk::Sdk* Sdk = GPhysicsManager.GetSdk();
    physdk::Cooking* Cooking = GPhysicsManager.GetCooking();
    if (!Info || !Model || !Sdk || !Cooking)
        return false;
    // The collision mesh is read from the model's sections: a model nothing
    // has drawn yet (always on a dedicated server) is prepared first.
    if (Model->Sections.Num() == 0 && Model->Nodes.Num() > 0)
        BuildRenderSections(Model);
    if (FPhysicsObject* Old = GetPhysicsObject(Info))
    {
        Info->msPhysics.PhysicsObject = nullptr;
        delete Old;
    }
    BuildLevelCollisionMesh(Wrapper->LevelMesh, *Model);
    physdk::TriangleMesh* Mesh = CookLevelTriangleMesh(Wrapper->LevelMesh, FVector(1, 1, 1), *Sdk, *Cooking,
                                                       LevelMaterialIndex, Wrapper->GetScene());
    if (!Mesh)
        return false;
    physdk::ShapeDesc Shape;
    Shape.Type = physdk::ShapeMesh;
    Shape.Mesh = Mesh;
    Shape.ShapeFlags = 0x28;
    Shape.SkinWidth = 0.0f;
    Shape.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
    physdk::ActorDesc Desc;
    Desc.Shapes = {&Shape};
    Desc.UserData = Info;
    FBodyPhysicsObject* Body = new FBodyPhysicsObject(Info, Desc, Wrapper.get(), 0, FBodySettings());
    if (!Body->GetSDKActor(0))
    {
        delete Body;
        return false;
    }
    NotifyPhysicsChanged(Info);
    return true;
}

bool FPhysicsScene::CreateBoxBody(AActor* Actor, const FVector& HalfExtents, bool bDynamic,
                                  const FBodySettings& Settings, float Density)
{
    if (!Actor || !Wrapper || !Wrapper->GetScene())
        return false;
    ReleaseActorPhysics(Actor);
    physdk::ShapeDesc Shape;
    Shape.Type = physdk::ShapeBox;
    // Boxes smaller than a centimetre would not be valid shapes.
    Shape.Dimensions = physdk::Vec3(std::max(HalfExtents.X * 0.01f, 0.01f), std::max(HalfExtents.Y * 0.01f, 0.01f),
                                    std::max(HalfExtents.Z * 0.01f, 0.01f));
    Shape.Groups = physdk::GroupsMask{0x7FFFF, 0, 0x7FFFF, 0};
    Shape.UserData = Actor;
    physdk::BodyDesc Body = BodyDescFromSettings(Settings);
    physdk::ActorDesc Desc;
    Desc.Shapes = {&Shape};
    Desc.Body = bDynamic ? &Body : nullptr;
    Desc.Density = bDynamic ? Density : 0.0f;
    Desc.Group = 1; // touches with the world are reported
    Desc.UserData = Actor;
    Desc.GlobalPose = EnginePoseToSdk(Actor->msPosition.Location, Actor->msPosition.Rotation);
    if (!Desc.IsValid())
        return false;
    FBodyPhysicsObject* Object = new FBodyPhysicsObject(Actor, Desc, Wrapper.get(), 0, Settings);
    if (!Object->GetSDKActor(0))
    {
        delete Object;
        return false;
    }
    NotifyPhysicsChanged(Actor);
    return true;
}

namespace
{
// The motion threshold of continuous collision: the smallest feature of the
// body's shapes (at most 1000 m).
float CcdMotionThreshold(const physdk::ActorDesc& Desc)
{
    float Threshold = 1000.0f;
    for (const physdk::ShapeDesc* Shape : Desc.Shapes)
        switch (Shape->Type)
        {
        case physdk::ShapeSphere:
        case physdk::ShapeCapsule: Threshold = std::min(Threshold, Shape->Radius); break;
        case physdk::ShapeBox:
            Threshold = std::min({Threshold, Shape->Dimensions.x, Shape->Dimensions.y, Shape->Dimensions.z});
            break;
        case physdk::ShapeConvex:
            if (Shape->Convex && !Shape->Convex->Points().empty())
            {
                physdk::Bounds3 Bounds;
                for (const physdk::Vec3& P : Shape->Convex->Points())
                    Bounds.Include(P);
                const physdk::Vec3 Size = Bounds.Max - Bounds.Min;
                Threshold = std::min(Threshold, 0.5f * std::min({Size.x, Size.y, Size.z}));
            }
            break;
        default: break;
        }
    return Threshold;
}
} // namespace

bool FPhysicsScene::CreatePrimitiveBody(AActor* Actor, const FPhysicsShapeSet& Shapes, int32_t PhysicsType,
                                        const FBodySettings& Settings)
{
    if (!Actor || !Wrapper || !Wrapper->GetScene())
        return false;
    ReleaseActorPhysics(Actor);
    physdk::ActorDesc Desc;
    BeginActorDesc(Desc, Actor, PhysicsType);
    FShapeDescList Storage;
    if (!AddPrimitiveShapes(Wrapper.get(), Desc, Storage, Shapes, ShapeOptionsOfActor(Actor, PhysicsType, Settings)))
        return false;
    return CreateBodyFromDesc(Actor, Desc, PhysicsType, Settings);
}

bool FPhysicsScene::CreateBodyFromDesc(AActor* Actor, physdk::ActorDesc& Desc, int32_t PhysicsType,
                                       const FBodySettings& Settings, uint32_t Group)
{
    physdk::BodyDesc Body;
    if (PhysicsType != 0)
    {
        Body = BodyDescFromSettings(Settings);
        if (PhysicsType == 1)
            Body.Flags |= physdk::BF_Kinematic;
        Body.Mass = 1.0f;
        Body.MassSpaceInertia = physdk::Vec3(1, 1, 1);
        Body.CcdMotionThreshold = CcdMotionThreshold(Desc);
        Desc.Body = &Body;
        Desc.Density = 0.0f;
    }
    if (!Desc.IsValid())
        return false;
    FBodyPhysicsObject* Object = new FBodyPhysicsObject(Actor, Desc, Wrapper.get(), Group, Settings);
    if (!Object->GetSDKActor(0))
    {
        // The object would give the group back as it goes: the caller does.
        Object->ForgetCollisionGroup();
        delete Object;
        return false;
    }
    NotifyPhysicsChanged(Actor);
    return true;
}
