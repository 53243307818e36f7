#include "physics/scene/LevelCollision.h"

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/Primitive.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelWorld.h"
#include "physics/PhysicsManager.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/queries/SweepTests.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "physics/scene/SimulationThread.h"

#include <algorithm>
#include <cmath>

namespace
{
// Proxies are boxes in metres like every shape of the layer; a box never
// shrinks below a centimetre so the layer accepts it.
constexpr float MinHalfSize = 0.01f;

// Gathers the actors behind the shapes an overlap query delivers.
class FActorCollector final : public physdk::UserEntityReport
{
public:
    explicit FActorCollector(std::vector<AActor*>& InOut) : Out(InOut) {}
    bool OnEvent(uint32_t Count, physdk::Shape** Shapes) override
    {
        for (uint32_t I = 0; I < Count; ++I)
            if (Shapes[I])
                Out.push_back(static_cast<AActor*>(Shapes[I]->GetActor().UserData));
        return true;
    }

private:
    std::vector<AActor*>& Out;
};

// Sizes equal but for rounding (a thousandth of a unit).
bool SameSize(const physdk::Vec3& A, const physdk::Vec3& B)
{
    constexpr float Tolerance = 0.00001f; // metres
    return std::fabs(A.x - B.x) <= Tolerance && std::fabs(A.y - B.y) <= Tolerance && std::fabs(A.z - B.z) <= Tolerance;
}

bool BoundsOf(AActor* Actor, physdk::Vec3& Center, physdk::Vec3& Half)
{
    UPrimitive* Primitive = Actor->GetPrimitive();
    if (!Primitive)
        return false;
    const FBox Box = Primitive->GetCollisionBoundingBox(Actor);
    if (Box.IsEmpty())
        return false;
    const FVector C = (Box.Min + Box.Max) * 0.5f;
    const FVector H = (Box.Max - Box.Min) * 0.5f;
    if (!std::isfinite(C.X + C.Y + C.Z + H.X + H.Y + H.Z))
        return false;
    Center = ToSdk(C);
    Half = physdk::Vec3(std::max(H.X * 0.01f, MinHalfSize), std::max(H.Y * 0.01f, MinHalfSize),
                        std::max(H.Z * 0.01f, MinHalfSize));
    return true;
}
} // namespace

FLevelCollision::FLevelCollision(ULevel* InLevel) : Level(InLevel)
{
    physdk::Sdk* Sdk = GPhysicsManager.GetSdk();
    if (!Sdk)
        return;
    SdkGeneration = GPhysicsManager.GetSdkGeneration();
    physdk::SceneDesc Desc;
    Desc.Gravity = physdk::Vec3(0, 0, 0);
    Desc.QueryOnly = true;
    Queries = Sdk->CreateScene(Desc);
}

FLevelCollision::~FLevelCollision()
{
    SetScene(nullptr);
    // The proxies end with their scene; the actors are not touched (some may
    // already be gone at shut-down).
    if (physdk::Scene* Alive = QueryScene())
        GPhysicsManager.GetSdk()->ReleaseScene(*Alive);
    Queries = nullptr;
    Proxies.clear();
}

physdk::Scene* FLevelCollision::QueryScene() const
{
    // A scene made under an SDK released since is gone with it.
    return Queries && GPhysicsManager.GetSdk() && GPhysicsManager.GetSdkGeneration() == SdkGeneration ? Queries
                                                                                                       : nullptr;
}

void FLevelCollision::SetScene(std::unique_ptr<FPhysicsScene> InScene)
{
    // The thread lets go of a scene before it goes.
    auto& Thread = GetPhysicsSimulationThread();
    if (Scene && Thread.GetScene() == Scene.get())
    {
        Thread.WaitForStep();
        Thread.SetScene(nullptr);
    }
    Scene = std::move(InScene);
}

void FLevelCollision::PlaceProxy(AActor* Actor, physdk::Actor*& Proxy)
{
    physdk::Scene* Target = QueryScene();
    if (!Target)
        return;
    physdk::Vec3 Center, Half;
    const bool bHasBounds = BoundsOf(Actor, Center, Half);
    if (Proxy && bHasBounds)
    {
        // Same size: the box only moves; another size makes a new box. The
        // size comes from the bounds at the new place, whose rounding varies
        // with it: a walking pawn's box differs in the last bits from step
        // to step, which is no new size.
        physdk::Shape* Box = Proxy->GetNbShapes() ? Proxy->GetShapes()[0] : nullptr;
        if (Box && SameSize(Box->GetDimensions(), Half))
        {
            physdk::Mat34 Pose;
            Pose.t = Center;
            Proxy->SetGlobalPose(Pose);
            return;
        }
    }
    if (Proxy)
    {
        Target->ReleaseActor(*Proxy);
        Proxy = nullptr;
    }
    if (!bHasBounds)
        return;
    physdk::ShapeDesc Box;
    Box.Type = physdk::ShapeBox;
    Box.Dimensions = Half;
    Box.ShapeFlags = 0;
    physdk::ActorDesc Desc;
    Desc.Shapes = {&Box};
    Desc.GlobalPose.t = Center;
    Desc.UserData = Actor;
    Proxy = Target->CreateActor(Desc);
    if (Proxy)
        Proxy->UserData = Actor;
}

void FLevelCollision::AddActor(AActor* Actor)
{
    if (!Actor || Proxies.count(Actor))
        return;
    physdk::Actor*& Proxy = Proxies[Actor];
    PlaceProxy(Actor, Proxy);
}

void FLevelCollision::RemoveActor(AActor* Actor)
{
    const auto Found = Proxies.find(Actor);
    if (Found == Proxies.end())
        return;
    if (physdk::Scene* Target = QueryScene(); Target && Found->second)
        Target->ReleaseActor(*Found->second);
    Proxies.erase(Found);
}

void FLevelCollision::UpdateActor(AActor* Actor)
{
    const auto Found = Proxies.find(Actor);
    if (Found != Proxies.end())
        PlaceProxy(Actor, Found->second);
}

bool FLevelCollision::ActorsInBox(const FVector& Min, const FVector& Max, std::vector<AActor*>& Out)
{
    Out.clear();
    physdk::Scene* Target = QueryScene();
    if (!Target)
        return false;
    physdk::Bounds3 Bounds;
    Bounds.Min = ToSdk(Min);
    Bounds.Max = ToSdk(Max);
    FActorCollector Collector(Out);
    Target->OverlapAABBShapes(Bounds, physdk::AllShapes, 64, nullptr, &Collector, 0xFFFFFFFFu, nullptr, false);
    // One box per actor: each actor comes once, in the order the boxes were made.
    return true;
}

FCheckHit* FLevelCollision::GatherActorHits(FMemoryStack& Stack, FCheckHit* List, const FVector& Start,
                                            const FVector& End, const FVector& Extent, uint32_t TraceFlags,
                                            AActor* Source)
{
    const FVector Reach(std::fabs(Extent.X), std::fabs(Extent.Y), std::fabs(Extent.Z));
    const FVector Min(std::fmin(Start.X, End.X) - Reach.X, std::fmin(Start.Y, End.Y) - Reach.Y,
                      std::fmin(Start.Z, End.Z) - Reach.Z);
    const FVector Max(std::fmax(Start.X, End.X) + Reach.X, std::fmax(Start.Y, End.Y) + Reach.Y,
                      std::fmax(Start.Z, End.Z) + Reach.Z);
    // A query may run inside an actor's touch notification that adds or
    // moves actors: the candidates are taken into a local copy first.
    std::vector<AActor*> Found;
    Found.swap(Candidates);
    ActorsInBox(Min, Max, Found);
    for (AActor* Actor : Found)
    {
        if (!Actor || Actor == Source || Actor->IsBeingDeleted() || !Actor->GetCollideActors())
            continue;
        if (!(TraceFlags & Trace_Pawns) && Actor->IsA(APawn::StaticClass()))
            continue;
        if (!Actor->IsTraceTarget(Source, TraceFlags))
            continue;
        FCheckHit Hit;
        if (Actor->GetPrimitive()->LineCheck(Hit, Actor, End, Start, Extent, 0, TraceFlags))
            continue;
        auto* Record = reinterpret_cast<FCheckHit*>(Stack.AllocateAligned(1, sizeof(FCheckHit), 8));
        *Record = Hit;
        Record->Actor = Actor;
        Record->Next = List;
        List = Record;
    }
    Found.clear();
    if (Candidates.capacity() < Found.capacity())
        Candidates.swap(Found);
    return List;
}

bool FLevelCollision::SceneHoldsWorld() const
{
    return Scene && Scene->GetWrapper() && Scene->GetWrapper()->GetScene() &&
           FPhysicsScene::GetPhysicsObject(Level->GetLevelInfoActor()) != nullptr;
}

bool FLevelCollision::MetInScene(AActor* Actor, bool bSceneWorld) const
{
    if (!bSceneWorld || !Actor)
        return false;
    return Actor == Level->GetLevelInfoActor() || FPhysicsScene::GetPhysicsObject(Actor) != nullptr;
}

int32_t FLevelCollision::LineCheck(AActor* Ignore, FCheckHit& Result, int32_t, const FVector& Start,
                                   const FVector& Delta, uint32_t, int32_t, int32_t)
{
    // The level's world body and the simulated bodies answer through the
    // physics scene's ray; the actors without a body through their
    // primitives. The nearest blocking contact of either wins.
    const bool bSceneWorld = SceneHoldsWorld();
    float Best = 2.0f;
    int32_t Found = 0;
    if (bSceneWorld && (Delta | Delta) > 1e-8f)
    {
        FPhysicsHit Ray;
        if (Scene->RayCheck(Ignore, &Ray, 1, Start, Delta, 0xFFFFFFFFu, 0, 0) > 0 && Ray.Actor != Ignore)
        {
            const float Length = Delta.Length();
            Result = FCheckHit();
            Result.Actor = Ray.Actor;
            Result.Time = std::clamp(Ray.Distance / Length, 0.0f, 1.0f);
            Result.Location = Ray.Impact;
            Result.Normal = Ray.Normal;
            Result.Next = nullptr;
            Best = Result.Time;
            Found = 1;
        }
    }
    FMemoryStackMark Mark(GMemoryStack);
    const uint32_t Flags = (bSceneWorld ? 0u : Trace_Level) | Trace_Pawns | Trace_Actors | Trace_WorldGeometry;
    const FCheckHit* First = Level->MultiLineCheck(GMemoryStack, Start, Start + Delta, FVector(),
                                                   Level->GetLevelInfoActor(), Flags, Ignore);
    for (const FCheckHit* Check = First; Check && Check->Time < Best; Check = Check->Next)
    {
        AActor* Actor = Check->Actor;
        if (MetInScene(Actor, bSceneWorld))
            continue;
        const bool World = Actor == Level->GetLevelInfoActor() || (Actor && Actor->IsWorldGeometry());
        if (!World && !(Actor && (Actor->GetBlockActors() || Actor->GetBlockPlayers())))
            continue;
        Result = *Check;
        Result.Next = nullptr;
        Found = 1;
        break;
    }
    Mark.Pop();
    return Found;
}

bool FLevelCollision::SweepCapsule(AActor* Pawn, FMoveHit& Hit, const FCapsule& Capsule, const FVector& Delta,
                                   uint32_t, int32_t IgnoreValue, float Tolerance)
{
    // With the level's world body in the physics scene, the true capsule is
    // swept through it (the BSP, static bodies and simulated bodies); the
    // actors without a body meet the capsule's box through their primitives.
    // Without it (a level whose scene is not built) the box meets everything.
    const bool bSceneWorld = SceneHoldsWorld();
    float Best = 2.0f;
    bool Found = false;
    if (bSceneWorld && (Delta | Delta) > 1e-8f)
    {
        FSweepHit Swept;
        AActor* Other = nullptr;
        const bool bSphere = (Capsule.B - Capsule.A).SizeSquared() < 1e-6f;
        const bool bHit =
            bSphere ? Scene->SweepSphere(Pawn, Swept, Other, Capsule.A, Capsule.Radius, Delta, 0, 0)
                    : Scene->SweepCapsule(Pawn, Swept, Other, Capsule.A, Capsule.B, Capsule.Radius, Delta, 0, 0);
        if (bHit && Other && Other != Pawn && !AActor::IsBasedOn(Other, Pawn) &&
            (Other == Level->GetLevelInfoActor() || !Pawn || Pawn->ShouldBlock(Other)))
        {
            // The capsule stops short of the contact by the tolerance (metres),
            // so the next sweep does not start touching.
            const float Length = Delta.Length();
            const float Back = std::max(Tolerance, 0.0f) * 100.0f / Length;
            Hit.Time = std::clamp(Swept.Time - Back, 0.0f, 1.0f);
            Hit.Actor = Other;
            Hit.Location = (Capsule.A + Capsule.B) * 0.5f + Delta * Hit.Time;
            Hit.Normal = Swept.Normal.NormalOrZero();
            Hit.Material = nullptr;
            Hit.Item = -1;
            Hit.Extra = 0;
            Best = Swept.Time;
            Found = true;
        }
    }
    FMemoryStackMark Mark(GMemoryStack);
    const FVector Center = (Capsule.A + Capsule.B) * 0.5f;
    const float HalfHeight = (Capsule.B - Capsule.A).Length() * 0.5f + Capsule.Radius;
    const FVector Extent(Capsule.Radius, Capsule.Radius, HalfHeight);
    uint32_t Flags = Trace_MoveWorld | Trace_MoveActors | (IgnoreValue == 5 ? 0u : Trace_Pawns);
    if (bSceneWorld)
        Flags &= ~Trace_Level;
    const FCheckHit* First = Level->MultiLineCheck(GMemoryStack, Center, Center + Delta, Extent,
                                                   Level->GetLevelInfoActor(), Flags, Pawn);
    for (const FCheckHit* Check = First; Check && Check->Time < Best; Check = Check->Next)
    {
        AActor* Other = Check->Actor;
        // A probe without a pawn (a cylinder tried along a path) is blocked by
        // whatever it meets.
        if (!Other || Other == Pawn || MetInScene(Other, bSceneWorld) || AActor::IsBasedOn(Other, Pawn) ||
            (Pawn && !Pawn->ShouldBlock(Other)))
            continue;
        Hit.Time = Check->Time;
        Hit.Actor = Other;
        Hit.Location = Check->Location;
        Hit.Normal = Check->Normal;
        Hit.Material = Check->Material;
        Hit.Item = Check->SubItem;
        Hit.Extra = 0;
        Found = true;
        break;
    }
    Mark.Pop();
    return Found;
}

bool FLevelCollision::OverlapCapsule(AActor* Pawn, const FCapsule& Capsule, uint32_t)
{
    // The same rule as the sweep: with the world body in the physics scene
    // the true capsule is tested there, the actors without a body through
    // their primitives against the capsule's box.
    const bool bSceneWorld = SceneHoldsWorld();
    ALevelInfo* const WorldInfo = Level->GetLevelInfoActor();
    auto Blocks = [&](AActor* Other) {
        return Other && Other != Pawn && !AActor::IsBasedOn(Other, Pawn) &&
               (Other == WorldInfo || !Pawn || Pawn->ShouldBlock(Other));
    };
    if (bSceneWorld)
    {
        std::vector<FPhysicsScene::FOverlap> Found;
        if (Scene->OverlapCapsule(Pawn, &Found, Capsule.A, Capsule.B, Capsule.Radius, 0, false))
            for (const FPhysicsScene::FOverlap& Overlap : Found)
                if (Blocks(Overlap.Actor))
                    return true;
    }
    FMemoryStackMark Mark(GMemoryStack);
    const FVector Center = (Capsule.A + Capsule.B) * 0.5f;
    const float HalfHeight = (Capsule.B - Capsule.A).Length() * 0.5f + Capsule.Radius;
    const FVector Extent(Capsule.Radius, Capsule.Radius, HalfHeight);
    uint32_t Flags = Trace_MoveWorld | Trace_MoveActors | Trace_Pawns;
    if (bSceneWorld)
        Flags &= ~Trace_Level;
    bool bFound = false;
    for (const FCheckHit* Check =
             Level->MultiLineCheck(GMemoryStack, Center, Center, Extent, WorldInfo, Flags, Pawn);
         Check && !bFound; Check = Check->Next)
        bFound = !MetInScene(Check->Actor, bSceneWorld) && Blocks(Check->Actor);
    Mark.Pop();
    return bFound;
}
