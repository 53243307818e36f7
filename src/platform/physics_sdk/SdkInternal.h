#pragma once
// The layer's own objects behind the interfaces of PhysicsSdk.h, over Bullet.

#include "platform/physics_sdk/PhysicsSdk.h"

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBody.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace physdk
{

// Test mode.
void Record(const std::string& Line);
bool ShouldFail(const char* Operation);
// The triangle indices of a mesh descriptor (16 or 32 bits wide); false when
// one names a vertex past the count.
bool ReadMeshIndices(const SimpleTriangleMesh& Desc, std::vector<uint32_t>& Indices);
std::string Fmt(float V);

inline btVector3 ToBt(const Vec3& V) { return btVector3(V.x, V.y, V.z); }
inline Vec3 FromBt(const btVector3& V) { return Vec3(float(V.x()), float(V.y()), float(V.z())); }
btTransform ToBt(const Mat34& Pose);
Mat34 FromBt(const btTransform& T);

class SdkImpl;
// A scene's kept list lent to one query, emptied; a query started from
// inside another (a report asking again) gets a list of its own instead.
template <class T>
struct ScratchList
{
    ScratchList(std::vector<T>& Shared, bool& InUse) : List(InUse ? Own : Shared), Flag(InUse ? nullptr : &InUse)
    {
        if (Flag)
            *Flag = true;
        List.clear();
    }
    ~ScratchList()
    {
        if (Flag)
            *Flag = false;
    }
    ScratchList(const ScratchList&) = delete;
    ScratchList& operator=(const ScratchList&) = delete;

    std::vector<T> Own;
    std::vector<T>& List;
    bool* Flag;
};

class SceneImpl;
class ActorImpl;
class JointImpl;

// The scene's Bullet world. Swept (continuous) motion leaves predictive
// manifolds in the dispatcher from one step until the next one starts;
// removing a body does not take them away, so a body that goes must drop
// the ones that name it before it is freed.
class SdkWorld final : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void ForgetPredictiveContacts(const btCollisionObject& Object);
};
class ClothImpl;

class ClothMeshImpl final : public ClothMesh
{
public:
    const std::vector<Vec3>& Points() const override { return PointList; }
    const std::vector<uint32_t>& Indices() const override { return IndexList; }
    uint32_t GetCount() const override { return Users; }
    std::vector<Vec3> PointList;
    std::vector<uint32_t> IndexList;
    uint32_t Users = 0;
};

class ConvexMeshImpl final : public ConvexMesh
{
public:
    const std::vector<Vec3>& Points() const override { return PointList; }
    const std::vector<uint32_t>& Indices() const override { return IndexList; }
    std::vector<Vec3> PointList;
    std::vector<uint32_t> IndexList;
    // Face planes of the hull (outward normals), for ray tests.
    std::vector<Plane> Faces;
};

class TriangleMeshImpl final : public TriangleMesh
{
public:
    const std::vector<Vec3>& Points() const override { return PointList; }
    const std::vector<uint32_t>& Indices() const override { return IndexList; }
    const std::vector<uint16_t>& MaterialIndices() const override { return Materials; }
    uint32_t TriangleCount() const override { return uint32_t(IndexList.size() / 3); }
    void BuildBvh();
    std::vector<Vec3> PointList;
    std::vector<uint32_t> IndexList;
    std::vector<uint16_t> Materials;
    std::unique_ptr<btTriangleIndexVertexArray> Arrays;
    std::unique_ptr<btBvhTriangleMeshShape> Bvh;
    std::vector<int32_t> BtIndices;
    std::vector<btScalar> BtPoints;
};

class CcdSkeletonImpl final : public CcdSkeleton
{
public:
    uint32_t VertexCount() const override { return Vertices; }
    uint32_t TriangleCount() const override { return Triangles; }
    uint32_t Vertices = 0, Triangles = 0;
    float Radius = 0.0f; // the farthest vertex from the origin
};

class MaterialImpl final : public Material
{
public:
    uint16_t GetMaterialIndex() const override { return Index; }
    void LoadFromDesc(const MaterialDesc& D) override { Desc = D; }
    void SaveToDesc(MaterialDesc& D) const override { D = Desc; }
    uint16_t Index = 0;
    MaterialDesc Desc;
};

class ShapeImpl final : public Shape
{
public:
    ShapeImpl(ActorImpl& InActor, const ShapeDesc& Desc);
    int32_t GetType() const override { return Type; }
    Actor& GetActor() const override;
    uint32_t GetFlags() const override { return Flags; }
    void SetFlag(uint32_t Flag, bool Value) override;
    uint16_t GetGroup() const override { return Group; }
    void SetGroup(uint16_t G) override;
    GroupsMask GetGroupsMask() const override { return Groups; }
    void SetGroupsMask(const GroupsMask& Mask) override;
    uint16_t GetMaterial() const override { return MaterialIndex; }
    void SetMaterial(uint16_t Index) override { MaterialIndex = Index; }
    float GetSkinWidth() const override { return SkinWidth; }
    Mat34 GetLocalPose() const override { return LocalPose; }
    Mat34 GetGlobalPose() const override;
    Bounds3 GetWorldBounds() const override;
    float GetRadius() const override { return Radius; }
    float GetHeight() const override { return Height; }
    Vec3 GetDimensions() const override { return Dimensions; }
    Plane GetPlane() const override { return PlaneValue; }
    Sphere GetWorldSphere() const override;
    Capsule GetWorldCapsule() const override;
    Box GetWorldBox() const override;
    ConvexMesh* GetConvexMesh() const override { return Convex; }
    TriangleMesh* GetTriangleMesh() const override { return Mesh; }
    bool GetTriangle(WorldTriangle& Out, uint32_t Index) const override;
    uint32_t OverlapAABBTriangles(const Bounds3& Bounds, std::vector<uint32_t>& Indices) const override;
    bool Raycast(const Ray& WorldRay, float MaxDist, uint32_t HintFlags, RaycastHit& Hit) const override;

    bool IsTrigger() const { return (Flags & SF_TriggerMask) != 0; }
    // The Bullet shape of the geometry (local to the shape's pose).
    btCollisionShape* BulletShape() const { return Collision.get(); }
    // Volume for mass (0 for planes and meshes).
    float Volume() const;
    // Whether the shape overlaps a convex query volume (a sphere or capsule
    // as Bullet shape at its world transform).
    bool OverlapsConvex(const btConvexShape& Query, const btTransform& QueryPose) const;

    ActorImpl& Owner;
    int32_t Type;
    Mat34 LocalPose;
    uint32_t Flags;
    uint16_t Group;
    uint16_t MaterialIndex;
    float SkinWidth;
    float Density;
    GroupsMask Groups;
    float Radius = 0.0f, Height = 0.0f;
    Vec3 Dimensions;
    Plane PlaneValue;
    ConvexMeshImpl* Convex = nullptr;
    TriangleMeshImpl* Mesh = nullptr;
    CcdSkeleton* Skeleton = nullptr;
    std::unique_ptr<btCollisionShape> Collision;
    int32_t ChildIndex = -1; // index in the actor's compound, -1 when alone
};

struct ActorBodyState
{
    uint32_t BodyFlags = 0;
    float WakeUpCounter = 0.4f; // the counter a moving body keeps
    float WakeCounter = 0.4f;   // what is left of it
    bool Sleeping = false;
    float SleepLinVel = -1.0f, SleepAngVel = -1.0f; // squared thresholds use these squared; negative: SDK default
    float SleepEnergy = -1.0f;
    uint32_t SolverIterations = 4;
    float CcdThreshold = 0.0f;
    float LinearDamping = 0.0f, AngularDamping = 0.05f;
    float MaxAngularVelocity = -1.0f;
    Vec3 Force, Torque;            // applied for the whole next step
    Vec3 SmoothImpulse, SmoothTorqueImpulse; // spread over the next step
    bool HasKinematicTarget = false;
    // A kinematic body is infinitely heavy to the solver; its own mass waits here.
    float KinematicMass = 0.0f;
    Vec3 KinematicInertia;
    Mat34 KinematicTarget;
};

class ActorImpl final : public Actor
{
public:
    ActorImpl(SceneImpl& InScene, const ActorDesc& Desc);
    ~ActorImpl();
    Scene& GetScene() const override;
    bool IsDynamic() const override { return Dynamic; }
    uint32_t GetNbShapes() const override { return uint32_t(ShapePtrs.size()); }
    Shape* const* GetShapes() const override { return ShapePtrs.data(); }
    uint16_t GetGroup() const override { return Group; }
    void RaiseActorFlag(uint32_t Flag) override;
    void ClearActorFlag(uint32_t Flag) override;
    uint32_t GetActorFlags() const override { return ActorFlags; }
    void RaiseBodyFlag(uint32_t Flag) override;
    void ClearBodyFlag(uint32_t Flag) override;
    uint32_t GetBodyFlags() const override { return Body.BodyFlags; }
    Mat34 GetGlobalPose() const override;
    void SetGlobalPose(const Mat34& Pose) override;
    void SetGlobalPosition(const Vec3& Position) override;
    void SetGlobalOrientation(const Mat33& Rotation) override;
    void MoveGlobalPose(const Mat34& Pose) override;
    Vec3 GetLinearVelocity() const override;
    Vec3 GetAngularVelocity() const override;
    void SetLinearVelocity(const Vec3& V) override;
    void SetAngularVelocity(const Vec3& V) override;
    void AddForce(const Vec3& F, int32_t Mode) override;
    void AddLocalForce(const Vec3& F, int32_t Mode) override;
    void AddForceAtPos(const Vec3& F, const Vec3& WorldPos, int32_t Mode) override;
    void AddForceAtLocalPos(const Vec3& F, const Vec3& LocalPos, int32_t Mode) override;
    void AddTorque(const Vec3& T, int32_t Mode) override;
    void AddLocalTorque(const Vec3& T, int32_t Mode) override;
    float GetMass() const override;
    void SetMass(float Mass) override;
    Vec3 GetMassSpaceInertia() const override;
    bool UpdateMassFromShapes(float Density, float TotalMass) override;
    float ComputeKineticEnergy() const override;
    void WakeUp(float WakeCounter) override;
    void PutToSleep() override;
    bool IsSleeping() const override { return Dynamic && Body.Sleeping; }
    float GetWakeCounter() const override { return Body.WakeCounter; }
    void SetLinearDamping(float D) override;
    float GetLinearDamping() const override { return Body.LinearDamping; }
    void SetAngularDamping(float D) override;
    float GetAngularDamping() const override { return Body.AngularDamping; }
    void SetSolverIterationCount(uint32_t Count) override { Body.SolverIterations = Count; }
    uint32_t GetSolverIterationCount() const override { return Body.SolverIterations; }
    void SetCcdMotionThreshold(float Threshold) override;
    float GetCcdMotionThreshold() const override { return Body.CcdThreshold; }
    void SetSleepLinearVelocity(float V) override { Body.SleepLinVel = V; }
    void SetSleepAngularVelocity(float V) override { Body.SleepAngVel = V; }

    bool IsKinematic() const { return Dynamic && (Body.BodyFlags & BF_Kinematic); }
    bool TriggerOnly() const;
    void ApplyBodyFlags();
    void ApplyCollisionFlags();
    void ApplyKinematicMass(bool WasKinematic);
    void SetAwake(bool Awake);
    // Applies the force accumulators before one sub-step of Dt.
    void PreSubstep(float Dt);
    void AddForceMode(const Vec3& F, int32_t Mode, const Vec3* WorldPos);
    void AddTorqueMode(const Vec3& T, int32_t Mode);

    SceneImpl& Owner;
    bool Dynamic;
    uint16_t Group;
    uint32_t ActorFlags;
    uint64_t Serial; // creation order, for stable pair keys
    std::vector<std::unique_ptr<ShapeImpl>> ShapeList;
    std::vector<Shape*> ShapePtrs;
    std::unique_ptr<btCompoundShape> Compound;
    std::unique_ptr<btCollisionObject> Object; // a btRigidBody when dynamic
    btRigidBody* Rigid = nullptr;
    ActorBodyState Body;
};

class SceneImpl final : public Scene
{
public:
    SceneImpl(SdkImpl& InSdk, const SceneDesc& Desc);
    ~SceneImpl();
    void Lock() override { Mutex.lock(); }
    void Unlock() override { Mutex.unlock(); }
    void Simulate(float Seconds) override;
    void FlushStream() override;
    bool FetchResults(uint32_t Status, bool Block) override;
    void SetTiming(float MaxTimestep, uint32_t MaxIter, int32_t Method) override;
    void GetTiming(float& MaxTimestep, uint32_t& MaxIter, int32_t& Method) const override;
    void SetGravity(const Vec3& G) override;
    Vec3 GetGravity() const override { return Gravity; }
    const Bounds3* GetMaxBounds() const override { return HasBounds ? &MaxBounds : nullptr; }
    uint32_t GetFlags() const override { return Flags; }
    void* GetUserData() const override { return UserData; }
    Actor* CreateActor(const ActorDesc& Desc) override;
    void ReleaseActor(Actor& A) override;
    uint32_t GetNbActors() const override { return uint32_t(ActorPtrs.size()); }
    Actor** GetActors() override { return ActorPtrs.data(); }
    Material* CreateMaterial(const MaterialDesc& Desc) override;
    void ReleaseMaterial(Material& M) override;
    uint16_t GetNbMaterials() const override { return uint16_t(Materials.size()); }
    Material* GetMaterialFromIndex(uint16_t Index) override;
    void SetActorPairFlags(Actor& A, Actor& B, uint32_t F) override;
    uint32_t GetActorPairFlags(Actor& A, Actor& B) const override;
    void SetActorGroupPairFlags(uint16_t G0, uint16_t G1, uint32_t F) override;
    uint32_t GetActorGroupPairFlags(uint16_t G0, uint16_t G1) const override;
    void SetGroupCollisionFlag(uint16_t G0, uint16_t G1, bool Collide) override;
    bool GetGroupCollisionFlag(uint16_t G0, uint16_t G1) const override;
    void SetFilterOps(int32_t Op0, int32_t Op1, int32_t Op2) override;
    void SetFilterBool(bool F) override;
    void SetFilterConstant0(const GroupsMask& M) override;
    void SetFilterConstant1(const GroupsMask& M) override;
    bool ShapesCollide(const Shape& A, const Shape& B) const override;
    bool RaycastAnyShape(const Ray& R, uint32_t Types, uint32_t Groups, float MaxDist, const GroupsMask* Mask) override;
    Shape* RaycastClosestShape(const Ray& R, uint32_t Types, RaycastHit& Hit, uint32_t Groups, float MaxDist,
                               uint32_t HintFlags, const GroupsMask* Mask) override;
    uint32_t RaycastAllShapes(const Ray& R, UserRaycastReport& Report, uint32_t Types, uint32_t Groups, float MaxDist,
                              uint32_t HintFlags, const GroupsMask* Mask) override;
    uint32_t CullShapes(uint32_t NbPlanes, const Plane* Planes, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                        UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask) override;
    uint32_t OverlapAABBShapes(const Bounds3& Bounds, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                               UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                               bool Accurate) override;
    uint32_t OverlapSphereShapes(const Sphere& S, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                 UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                 bool Accurate) override;
    uint32_t OverlapCapsuleShapes(const Capsule& C, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                  UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                  bool Accurate) override;
    bool CheckOverlapCapsule(const Capsule& C, uint32_t Types, uint32_t Groups, const GroupsMask* Mask) override;
    Joint* CreateJoint(const D6JointDesc& Desc) override;
    void ReleaseJoint(Joint& J) override;
    uint32_t GetNbJoints() const override { return uint32_t(JointList.size()); }
    // Joints of an actor that goes, before its body does.
    void ReleaseJointsOf(const ActorImpl& A);
    std::vector<std::unique_ptr<JointImpl>> JointList;
    Cloth* CreateCloth(const ClothDesc& Desc) override;
    void ReleaseCloth(Cloth& C) override;
    uint32_t GetNbCloths() const override { return uint32_t(ClothPtrs.size()); }
    Cloth** GetCloths() override { return ClothPtrs.data(); }
    std::vector<std::unique_ptr<ClothImpl>> ClothList;
    std::vector<Cloth*> ClothPtrs;
    Fluid* CreateFluid(const FluidDesc& Desc) override;
    void ReleaseFluid(Fluid& F) override;
    uint32_t GetNbFluids() const override { return uint32_t(FluidPtrs.size()); }
    Fluid** GetFluids() override { return FluidPtrs.data(); }
    std::vector<std::unique_ptr<class FluidImpl>> FluidList;
    std::vector<Fluid*> FluidPtrs;

    // A shape takes part in a query of these types, groups and mask.
    bool QueryAccepts(const ShapeImpl& S, uint32_t Types, uint32_t Groups, const GroupsMask* Mask, bool Ray) const;
    bool MaskPasses(const GroupsMask& A, const GroupsMask& B) const;
    bool ActorsMayCollide(const ActorImpl& A, const ActorImpl& B) const;
    uint32_t PairFlagsOf(const ActorImpl& A, const ActorImpl& B) const;
    // Every shape whose world bounds meet Bounds (the broadphase's answer, then the shapes).
    template <class FVisit>
    void ForShapesInBounds(const Bounds3& Bounds, FVisit&& Visit);
    // Hands shapes to the report in batches of at most NbShapes; answers the count.
    uint32_t Deliver(std::vector<Shape*>& Found, uint32_t NbShapes, Shape** Buffer, UserEntityReport* Report);
    uint32_t OverlapConvex(const btConvexShape& Query, const btTransform& Pose, const Bounds3& Bounds, uint32_t Types,
                           uint32_t NbShapes, Shape** Buffer, UserEntityReport* Report, uint32_t Groups,
                           const GroupsMask* Mask, bool Accurate);

    void StepOnce(float Dt);
    void AfterSubstep(float Dt);
    void GatherContactEvents();
    // The contact-modify hook of the solver.
    void ModifyContacts(btPersistentManifold** Manifolds, int32_t Count,
                        btAlignedObjectArray<btSolverConstraint>& Pool, std::vector<int32_t>& Capped);

    SdkImpl& Owner;
    std::recursive_mutex Mutex;
    Vec3 Gravity;
    UserNotify* Notify;
    UserTriggerReport* TriggerReport;
    UserContactReport* ContactReport;
    UserContactModify* ContactModify;
    float MaxTimestep;
    uint32_t MaxIter;
    int32_t Method;
    double Accumulator = 0.0; // time not yet stepped by the fixed method
    bool HasBounds = false;
    Bounds3 MaxBounds;
    uint32_t Flags;
    void* UserData;
    uint64_t NextSerial = 1;
    // The queries' candidate lists, kept between queries so that a query
    // allocates nothing once they have grown (see ScratchList).
    std::vector<ActorImpl*> RayScratch;
    bool RayScratchInUse = false;
    std::vector<ActorImpl*> BoxScratch;
    bool BoxScratchInUse = false;
    std::vector<Shape*> ShapeScratch;
    bool ShapeScratchInUse = false;

    std::vector<std::unique_ptr<ActorImpl>> ActorList;
    std::vector<Actor*> ActorPtrs;
    std::vector<std::unique_ptr<MaterialImpl>> Materials; // index 0 the default; released entries null
    std::map<std::pair<uint64_t, uint64_t>, uint32_t> ActorPairFlags;
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> GroupPairFlags;
    uint32_t GroupCollision[32];
    int32_t Ops[3] = {FilterOr, FilterOr, FilterAnd};
    bool FilterFlag = false;
    GroupsMask Constant0, Constant1;

    // Events between the step and the fetch.
    bool Simulated = false;
    // Actors released by a callback while the fetch delivers: their later events are dropped.
    bool Delivering = false;
    // Actors released from inside the world's step (the contact-modification
    // hook) stay whole until the step is over; the solver still holds them.
    bool Stepping = false;
    std::vector<ActorImpl*> ReleasedWhileStepping;
    void FinishReleases();
    void ReleaseActorNow(ActorImpl& Impl);
    std::set<const void*> ReleasedWhileDelivering;
    struct FContactEvent
    {
        ActorImpl* A;
        ActorImpl* B;
        uint32_t Events;
        ContactPair Pair;
    };
    struct FTriggerEvent
    {
        ShapeImpl* Trigger;
        ShapeImpl* Other;
        uint32_t Status;
        ActorImpl* TriggerActor;
        ActorImpl* OtherActor;
    };
    std::vector<FContactEvent> PendingContacts;
    std::vector<FTriggerEvent> PendingTriggers;
    std::vector<ActorImpl*> PendingWakes, PendingSleeps;
    // Per Bullet island (by its tag): whether every body in it may sleep.
    std::vector<uint8_t> IslandReady;
    // Touching pairs of the last step (by serials), with the first shape pair.
    struct FTouch
    {
        ActorImpl* A;
        ActorImpl* B;
        ShapeImpl* S0;
        ShapeImpl* S1;
    };
    struct FTouchEntry
    {
        std::pair<uint64_t, uint64_t> Key;
        FTouch Touch;
    };
    // Sorted by key; the step builds the next list in the scratch one and swaps.
    std::vector<FTouchEntry> Touching, TouchScratch;
    // This step's manifolds with contacts by their pair's key (in manifold
    // order within a pair), so that a pair's stream reads only its own.
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, int32_t>> PairManifolds;
    ContactPair StreamOf(ActorImpl& A, ActorImpl& B);

    std::unique_ptr<btDefaultCollisionConfiguration> Configuration;
    std::unique_ptr<btCollisionDispatcher> Dispatcher;
    std::unique_ptr<btDbvtBroadphase> Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
    std::unique_ptr<btOverlapFilterCallback> Filter;
    std::unique_ptr<SdkWorld> World;
};

class JointImpl final : public Joint
{
public:
    JointImpl(SceneImpl& InScene, const D6JointDesc& InDesc);
    ~JointImpl();
    void SaveToDesc(D6JointDesc& Out) const override { Out = Desc; }
    bool LoadFromDesc(const D6JointDesc& InDesc) override;
    bool IsBroken() const override;
    bool Joins(const Actor* A) const { return Desc.Actors[0] == A || Desc.Actors[1] == A; }

private:
    void Build();
    void Remove();
    SceneImpl& Owner;
    D6JointDesc Desc;
    std::unique_ptr<btGeneric6DofSpring2Constraint> Constraint;
};

// A cloth: a mass-spring sheet of its mesh's particles (Bullet soft body)
// stepped with the scene's fixed steps; it collides with convex shapes
// (spheres, boxes, capsules, convexes) and not with triangle meshes.
class ClothImpl final : public Cloth
{
public:
    ClothImpl(SceneImpl& InScene, const ClothDesc& InDesc, ClothMeshImpl& InMesh);
    ~ClothImpl();
    Bounds3 GetWorldBounds() const override;
    void SetExternalAcceleration(const Vec3& A) override { ExtAcceleration = A; }
    Vec3 GetExternalAcceleration() const override { return ExtAcceleration; }
    uint32_t GetFlags() const override { return Flags; }
    void SetFlags(uint32_t InFlags) override;
    bool IsSleeping() const override { return Sleeping; }
    void WakeUp(float Counter) override;
    void PutToSleep() override;
    uint32_t GetNumberOfParticles() const override { return uint32_t(Body->m_nodes.size()); }
    void GetPositions(void* Buffer, uint32_t Stride) const override;
    void SetPositions(const void* Buffer, uint32_t Stride) override;
    void GetVelocities(void* Buffer, uint32_t Stride) const override;
    void SetVelocities(const void* Buffer, uint32_t Stride) override;
    void AttachToShape(const Shape* AttachShape, uint32_t AttachFlags) override;
    void AttachToCollidingShapes(uint32_t AttachFlags) override;
    void AttachVertexToGlobalPosition(uint32_t Vertex, const Vec3& Position) override;
    void FreeVertex(uint32_t Vertex) override;
    void DetachFromShape(const Shape* AttachShape) override;
    bool Raycast(const Ray& WorldRay, Vec3& Hit, uint32_t& Vertex) const override;
    void AddForceAtVertex(const Vec3& F, uint32_t Vertex, int32_t Mode) override;
    void AddForceAtPos(const Vec3& Position, float Magnitude, float Radius, int32_t Mode) override;
    void TearVertex(uint32_t, const Vec3&) override { ++TearRequests; }
    uint16_t GetGroup() const override { return Desc.CollisionGroup; }
    GroupsMask GetGroupsMask() const override { return Desc.Groups; }
    ClothMesh* GetClothMesh() const override { return &Mesh; }
    Scene& GetScene() const override;

    // One fixed step of the scene.
    void Step(float Dt);
    // Copies the particles into the caller's receive buffers.
    void WriteMeshData();
    // Lets go of the particles tied to an actor that goes.
    void ForgetActor(const ActorImpl& A);

    uint32_t TearRequests = 0;

private:
    struct FTie
    {
        int32_t Node;
        const ActorImpl* Actor; // none: a fixed point in space
        const Shape* TieShape;
    };
    void PushNode(int32_t Node, const Vec3& V, int32_t Mode, bool bWake);
    void Untie(int32_t Node);
    void Collide();

    SceneImpl& Owner;
    ClothDesc Desc;
    ClothMeshImpl& Mesh;
    uint32_t Flags;
    Vec3 ExtAcceleration;
    bool Sleeping = false;
    float WakeCounter;
    btSoftBodyWorldInfo Info;
    std::unique_ptr<btSoftBody> Body;
    std::vector<btScalar> Masses; // each particle's own mass, for untying
    std::vector<FTie> Ties;
};

// A fluid as described: kept, not simulated.
class FluidImpl final : public Fluid
{
public:
    FluidImpl(SceneImpl& InScene, const FluidDesc& InDesc) : Owner(InScene), Desc(InDesc) { UserData = Desc.UserData; }
    void SaveToDesc(FluidDesc& Out) const override { Out = Desc; }
    uint32_t GetNbEmitters() const override { return uint32_t(Desc.Emitters.size()); }
    Scene& GetScene() const override;

private:
    SceneImpl& Owner;
    FluidDesc Desc;
};

class SdkImpl final : public Sdk
{
public:
    void Release() override;
    bool SetParameter(int32_t Param, float Value) override;
    float GetParameter(int32_t Param) const override;
    uint32_t GetHWVersion() const override { return 0; }
    Scene* CreateScene(const SceneDesc& Desc) override;
    void ReleaseScene(Scene& S) override;
    uint32_t GetNbScenes() const override { return uint32_t(Scenes.size()); }
    CcdSkeleton* CreateCcdSkeleton(const SimpleTriangleMesh& Mesh) override;
    void ReleaseCcdSkeleton(CcdSkeleton& Skeleton) override;
    ConvexMesh* CreateConvexMesh(Stream& Cooked) override;
    void ReleaseConvexMesh(ConvexMesh& Mesh) override;
    TriangleMesh* CreateTriangleMesh(Stream& Cooked) override;
    void ReleaseTriangleMesh(TriangleMesh& Mesh) override;
    ClothMesh* CreateClothMesh(Stream& Cooked) override;
    void ReleaseClothMesh(ClothMesh& Mesh) override;
    std::vector<std::unique_ptr<ClothMeshImpl>> ClothMeshes;

    std::map<int32_t, float> Parameters;
    std::vector<std::unique_ptr<SceneImpl>> Scenes;
    std::vector<std::unique_ptr<CcdSkeletonImpl>> Skeletons;
    std::vector<std::unique_ptr<ConvexMeshImpl>> ConvexMeshes;
    std::vector<std::unique_ptr<TriangleMeshImpl>> TriangleMeshes;
    Allocator* Alloc = nullptr;
    OutputStream* Output = nullptr;
};

// Cooked stream formats: a four-byte tag, a version word, then the data.
inline constexpr uint32_t ConvexTag = 0x58564E43u;   // "CNVX"
inline constexpr uint32_t MeshTag = 0x4853454Du;     // "MESH"
inline constexpr uint32_t ClothTag = 0x48544C43u;    // "CLTH"
inline constexpr uint32_t CookedVersion = 1;

bool CookClothMeshInto(const ClothMeshDesc& Desc, Stream& Out);

// Ray tests in world space; true with Distance and Normal on a hit within MaxDist.
bool RaySphere(const Ray& R, const Vec3& Center, float Radius, float MaxDist, float& Distance, Vec3& Normal);
bool RayCapsule(const Ray& R, const Vec3& P0, const Vec3& P1, float Radius, float MaxDist, float& Distance,
                Vec3& Normal);
bool RayBox(const Ray& R, const Box& B, float MaxDist, float& Distance, Vec3& Normal);
bool RayTriangle(const Ray& R, const Vec3& A, const Vec3& B, const Vec3& C, float MaxDist, float& Distance,
                 float& U, float& V);

} // namespace physdk
