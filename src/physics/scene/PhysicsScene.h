#pragma once
// The physics interface of one level: it owns the level's scene wrapper,
// creates and releases the physics objects of actors, runs the step (clamped)
// and its fetch, and answers ray queries against the simulated world.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class AActor;
class UObject;
class ULevel;
class FPhysicsSceneWrapper;
class FPhysicsObject;
struct FBodySettings;
struct FPhysicsShapeSet;
struct FSweepHit;
namespace physdk
{
struct ActorDesc;
}

// One hit of a ray query (engine units).
struct FPhysicsHit
{
    FVector Impact;
    FVector Normal;
    float Distance = 0.0f;
    AActor* Actor = nullptr;
    UObject* Material = nullptr;
    int32_t Part = -1;
    int32_t Face = -1;
    uint32_t GroupsWord = 0;
    FName BoneName;
    int32_t Kind = 0; // 1 cloth vertex, 3 other shape, 4 sphere, 5 capsule
    FVector GeometryA;
    FVector GeometryB;
    float GeometryRadius = 0.0f;

    // The caller's reset before a query.
    void Reset() { *this = FPhysicsHit(); }
};

// Ray query flags.
inline constexpr uint32_t PQ_Geometry = 0x2;
inline constexpr uint32_t PQ_Material = 0x4;
inline constexpr uint32_t PQ_BoneName = 0x8;
inline constexpr uint32_t PQ_FirstHit = 0x10;
inline constexpr uint32_t PQ_LevelFace = 0x400;
inline constexpr uint32_t PQ_StaticOnly = 0x800;

class FPhysicsScene
{
public:
    explicit FPhysicsScene(ULevel* InLevel);
    virtual ~FPhysicsScene();
    FPhysicsScene(const FPhysicsScene&) = delete;
    FPhysicsScene& operator=(const FPhysicsScene&) = delete;

    virtual void ReleaseActorPhysics(AActor* Actor);
    // The physics object the actor's kind and physics type ask for (only
    // scene 0 exists); the old one goes first. Actors of physics type PT_None
    // get none. Today: the level info's world body and rigid bodies of the
    // static mesh's simple collision shapes.
    virtual void CreateActorPhysics(AActor* Actor, int32_t SceneIndex, bool bStartAwake);
    // Destroys the scene wrapper (forgetting its objects) and builds a fresh one.
    virtual void ResetScene();
    virtual void Simulate(float Seconds);
    virtual bool FetchResults();
    // Hits of the ray from Start along Ray, nearest first, at most Capacity
    // (0: only whether anything is hit; the answer is then 1 or 0).
    virtual int32_t RayCheck(AActor* Source, FPhysicsHit* Hits, int32_t Capacity, const FVector& Start,
                             const FVector& Ray, uint32_t FilterWord, uint32_t FilterValue, uint32_t QueryFlags);
    // A sphere or capsule swept by Delta (engine units) through the scene;
    // the source's own bodies are not hit. True with Hit and the hit actor filled.
    virtual bool SweepSphere(AActor* Source, FSweepHit& Hit, AActor*& OutActor, const FVector& Start, float Radius,
                             const FVector& Delta, uint32_t Flags, uint32_t GroupFilter);
    virtual bool SweepCapsule(AActor* Source, FSweepHit& Hit, AActor*& OutActor, const FVector& A, const FVector& B,
                              float Radius, const FVector& Delta, uint32_t Flags, uint32_t GroupFilter);
    // The shapes a sphere or capsule (engine units) overlaps, one record each
    // (shape position in engine units, its actor); true when any was found.
    // FirstOnly: the first shape ends the query and nothing is recorded.
    struct FOverlap
    {
        FVector Position;
        AActor* Actor = nullptr;
    };
    virtual bool OverlapSphere(uint32_t GroupFilter, std::vector<FOverlap>& Out, const FVector& Center, float Radius,
                               bool bFirstOnly);
    virtual bool OverlapCapsule(AActor* Source, std::vector<FOverlap>* Out, const FVector& A, const FVector& B,
                                float Radius, uint32_t GroupFilter, bool bFirstOnly);
    virtual void SetPairCollision(FPhysicsObject* A, int32_t PartA, FPhysicsObject* B, int32_t PartB, bool bCollide);

    // The cloth of an actor with cloth settings and a static mesh, from the
    // mesh's cooked cloth mesh at the actor's scale; bStartAwake attaches it
    // at once. False (and no cloth) without a mesh or for invalid settings.
    bool CreateClothForActor(AActor* Actor, bool bStartAwake);
    // The level info's body: the level's BSP as one static triangle mesh.
    bool CreateLevelBody();
    // A rigid body of boxes for an actor (engine units, centred on the actor);
    // Dynamic false: a static body. False when the SDK refuses it.
    bool CreateBoxBody(AActor* Actor, const FVector& HalfExtents, bool bDynamic, const FBodySettings& Settings,
                       float Density);
    // A body for an actor from a list of simple collision shapes (engine
    // units, the actor's frame, under its draw scale): PhysicsType 0 static,
    // 1 kinematic, others simulated. Replaces the actor's old body; false
    // (and no body) when nothing valid comes of it.
    bool CreatePrimitiveBody(AActor* Actor, const FPhysicsShapeSet& Shapes, int32_t PhysicsType,
                             const FBodySettings& Settings);
    // After each step: every moving body's actor takes its body's pose and
    // its place in the level's collision object follows; kinematic bodies
    // follow their actors.
    void SyncActorBodies();
    // The rag-dolls' frame update (part of SyncActorBodies).
    void SyncSkeletalObjects();
    // The physics object of an actor, or none.
    static FPhysicsObject* GetPhysicsObject(AActor* Actor);

    static float ClampStep(float Seconds);

    ULevel* GetLevel() const { return Level; }
    FPhysicsSceneWrapper* GetWrapper() const { return Wrapper.get(); }
    int32_t SceneMode = 0;

private:
    void CreateWrapper();
    void DestroyWrapper();
    void NotifyPhysicsChanged(AActor* Actor);
    bool CreateActorBody(AActor* Actor);
    // The body of a filled actor descriptor (a body record added for moving
    // types); false when the descriptor is invalid or the SDK refuses it.
    // Group: the body's private collision group (0: none), kept by the body.
    bool CreateBodyFromDesc(AActor* Actor, physdk::ActorDesc& Desc, int32_t PhysicsType,
                            const FBodySettings& Settings, uint32_t Group = 0);

    ULevel* Level;
    std::unique_ptr<FPhysicsSceneWrapper> Wrapper;
};
