// Shapes and actors: geometry, poses, body flags, forces, mass and the
// layer's own wake counters (Bullet's deactivation stays off for awake bodies).

#include "platform/physics_sdk/SdkInternal.h"

#include <algorithm>
#include <cmath>

namespace physdk
{

namespace
{
constexpr float Pi = 3.14159265358979f;

// The actor keeps the result in the shape's Collision. Mesh and convex data must be set on S
// before the call, because those branches dereference them.
std::unique_ptr<btCollisionShape> MakeBulletShape(const ShapeImpl& S)
{
    switch (S.Type)
    {
    case ShapeSphere:
        return std::make_unique<btSphereShape>(S.Radius);
    case ShapeBox:
    {
        // Dimensions are half extents, as Bullet's box expects, so a 2 by 2 by 2 cube has
        // Dimensions (1, 1, 1).
        auto Box = std::make_unique<btBoxShape>(ToBt(S.Dimensions));
        // A small margin keeps thin boxes solid without rounding them much.
        Box->setMargin(std::min({0.004f, S.Dimensions.x, S.Dimensions.y, S.Dimensions.z}));
        return Box;
    }
    case ShapeCapsule:
        // Height is only the straight part between the two end spheres: radius 0.5 and height 1
        // give a capsule 2 units tall along Y. Volume and GetWorldCapsule rely on the same
        // meaning.
        return std::make_unique<btCapsuleShape>(S.Radius, S.Height);
    case ShapeConvex:
    {
        // Bullet copies the points into the hull, stepping sizeof(Vec3) from one to the next. The
        // list needs at least one point, since the address of its first element is taken.
        auto Hull = std::make_unique<btConvexHullShape>(&S.Convex->PointList[0].x,
                                                        int32_t(S.Convex->PointList.size()), sizeof(Vec3));
        Hull->setMargin(0.002f);
        return Hull;
    }
    case ShapeMesh:
    {
        // The wrapper only refers to the mesh's triangle tree and does not copy it, so the mesh
        // must outlive this shape.
        auto Scaled = std::make_unique<btScaledBvhTriangleMeshShape>(S.Mesh->Bvh.get(), btVector3(1, 1, 1));
        return Scaled;
    }
    case ShapePlane:
        // Bullet wants the plane as normal dot point = constant, while PlaneValue stores the
        // constant on the other side with the opposite sign, hence the minus.
        return std::make_unique<btStaticPlaneShape>(ToBt(S.PlaneValue.Normal), -S.PlaneValue.D);
    default:
        // An unhandled type still gets a tiny sphere, so callers never receive a null shape.
        return std::make_unique<btSphereShape>(0.01f);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Shape

ShapeImpl::ShapeImpl(ActorImpl& InActor, const ShapeDesc& Desc)
    : Owner(InActor), Type(Desc.Type), LocalPose(Desc.LocalPose), Flags(Desc.ShapeFlags), Group(Desc.Group),
      MaterialIndex(Desc.MaterialIndex), SkinWidth(Desc.SkinWidth), Density(Desc.Density), Groups(Desc.Groups),
      Radius(Desc.Radius), Height(Desc.Height), Dimensions(Desc.Dimensions), Skeleton(Desc.Skeleton)
{
    UserData = Desc.UserData;
    // A negative skin width stands for "use the default"; zero is kept as given.
    if (SkinWidth < 0.0f)
        SkinWidth = 0.025f;
    if (Type == ShapePlane)
    {
        const float L = Desc.PlaneNormal.Length();
        // Normal and distance are divided by the same length, so the plane stays where it was.
        // Normal (0, 2, 0) with distance 4 becomes normal (0, 1, 0) and D = -2, which Bullet gets
        // as constant 2: the surface y = 2.
        PlaneValue = Plane{Desc.PlaneNormal * (1.0f / L), -Desc.PlaneD / L};
        // The plane equation is already relative to the actor, so any local pose from the
        // descriptor is dropped.
        LocalPose = Mat34();
    }
    Convex = static_cast<ConvexMeshImpl*>(Desc.Convex);
    Mesh = static_cast<TriangleMeshImpl*>(Desc.Mesh);
    // This must come after the plane, convex and mesh members are set, because MakeBulletShape
    // reads them from this object.
    Collision = MakeBulletShape(*this);
    Collision->setUserPointer(this);
}

Actor& ShapeImpl::GetActor() const
{
    return Owner;
}

void ShapeImpl::SetFlag(uint32_t Flag, bool Value)
{
    Record("Shape.SetFlag " + std::to_string(Flag) + " " + std::to_string(int(Value)));
    Flags = Value ? (Flags | Flag) : (Flags & ~Flag);
    // The changed flag may turn the shape into a trigger or back, and that can change whether the
    // whole actor responds to contacts.
    Owner.ApplyCollisionFlags();
}

void ShapeImpl::SetGroup(uint16_t G)
{
    // Groups run from 0 to 31 and higher bits are cut off, so 33 becomes 1.
    Group = uint16_t(G & 31);
    // Throws away what Bullet has cached for this object's overlapping pairs, so contacts made
    // under the old group do not linger. The pairs themselves stay in the cache.
    Owner.Owner.Broadphase->getOverlappingPairCache()->cleanProxyFromPairs(Owner.Object->getBroadphaseHandle(),
                                                                          Owner.Owner.Dispatcher.get());
}

void ShapeImpl::SetGroupsMask(const GroupsMask& Mask)
{
    Record("Shape.SetGroupsMask " + std::to_string(Mask.Bits0) + " " + std::to_string(Mask.Bits1) + " " +
           std::to_string(Mask.Bits2) + " " + std::to_string(Mask.Bits3));
    Groups = Mask;
}

Mat34 ShapeImpl::GetGlobalPose() const
{
    return Owner.GetGlobalPose() * LocalPose;
}

Bounds3 ShapeImpl::GetWorldBounds() const
{
    Bounds3 B;
    if (Type == ShapePlane)
    {
        // A plane has no finite extent, so it reports the whole float range instead of asking
        // Bullet.
        B.Min = Vec3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
        B.Max = Vec3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
        return B;
    }
    btVector3 Min, Max;
    Collision->getAabb(ToBt(GetGlobalPose()), Min, Max);
    B.Min = FromBt(Min);
    B.Max = FromBt(Max);
    return B;
}

Sphere ShapeImpl::GetWorldSphere() const
{
    return Sphere{GetGlobalPose().t, Radius};
}

Capsule ShapeImpl::GetWorldCapsule() const
{
    const Mat34 Pose = GetGlobalPose();
    // The capsule runs along the pose's Y axis. Half the height each way from the centre gives the
    // two sphere centres, not the outer tips.
    const Vec3 Axis = Pose.M.Column(1) * (Height * 0.5f);
    return Capsule{Pose.t - Axis, Pose.t + Axis, Radius};
}

Box ShapeImpl::GetWorldBox() const
{
    const Mat34 Pose = GetGlobalPose();
    return Box{Pose.t, Dimensions, Pose.M};
}

bool ShapeImpl::GetTriangle(WorldTriangle& Out, uint32_t Index) const
{
    // Shapes without a mesh and indices past the end return false and leave Out untouched.
    if (!Mesh || Index >= Mesh->TriangleCount())
        return false;
    const Mat34 Pose = GetGlobalPose();
    for (int K = 0; K < 3; ++K)
        Out.Verts[K] = Pose.Transform(Mesh->PointList[Mesh->IndexList[size_t(Index) * 3 + size_t(K)]]);
    return true;
}

namespace
{
struct FIndexCollector final : btTriangleCallback
{
    std::vector<uint32_t>& Indices;
    explicit FIndexCollector(std::vector<uint32_t>& Out) : Indices(Out) {}
    // Keeps only the triangle index; the corner positions and the part number are ignored.
    void processTriangle(btVector3*, int, int TriangleIndex) override { Indices.push_back(uint32_t(TriangleIndex)); }
};

// The local box of a world box seen from a pose.
void LocalBounds(const Bounds3& World, const Mat34& Pose, btVector3& Min, btVector3& Max)
{
    const btTransform Inverse = ToBt(Pose).inverse();
    // Starting with an inverted box makes the first corner set both limits.
    Min = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    Max = -Min;
    for (int C = 0; C < 8; ++C)
    {
        // The three low bits of C pick the maximum or minimum on each axis, which visits all eight
        // corners. C = 5 takes Max.x, Min.y and Max.z. After rotation the resulting box encloses
        // the world box and may be larger than it.
        const btVector3 Corner((C & 1) ? World.Max.x : World.Min.x, (C & 2) ? World.Max.y : World.Min.y,
                               (C & 4) ? World.Max.z : World.Min.z);
        const btVector3 L = Inverse * Corner;
        Min.setMin(L);
        Max.setMax(L);
    }
}
} // namespace

uint32_t ShapeImpl::OverlapAABBTriangles(const Bounds3& Bounds, std::vector<uint32_t>& Indices) const
{
    // Cleared first, so earlier contents never survive, even when the shape has no mesh.
    Indices.clear();
    if (!Mesh)
        return 0;
    btVector3 Min, Max;
    // The tree is stored in mesh space, so the query box is moved there rather than moving the
    // triangles.
    LocalBounds(Bounds, GetGlobalPose(), Min, Max);
    FIndexCollector Collector(Indices);
    Mesh->Bvh->processAllTriangles(&Collector, Min, Max);
    // The tree reports hits in its own traversal order; sorting gives callers ascending indices
    // that do not depend on the tree's layout.
    std::sort(Indices.begin(), Indices.end());
    return uint32_t(Indices.size());
}

// UpdateMassFromShapes multiplies this by the densities. Triangle meshes and planes count as zero,
// so they add no mass.
float ShapeImpl::Volume() const
{
    switch (Type)
    {
    case ShapeSphere:
        return 4.0f / 3.0f * Pi * Radius * Radius * Radius;
    case ShapeBox:
        // The factor 8 comes from half extents: (0.5, 0.5, 0.5) gives a volume of 1.
        return 8.0f * Dimensions.x * Dimensions.y * Dimensions.z;
    case ShapeCapsule:
        // A cylinder of length Height plus two half spheres, with the common factor taken out.
        return Pi * Radius * Radius * (Height + 4.0f / 3.0f * Radius);
    case ShapeConvex:
    {
        // Sum of the tetrahedra from the first point.
        float V = 0.0f;
        const auto& P = Convex->PointList;
        const auto& I = Convex->IndexList;
        // Writing the test as K + 2 < size ignores an incomplete last triple and avoids unsigned
        // wrap-around on an empty list.
        for (size_t K = 0; K + 2 < I.size(); K += 3)
            V += (P[I[K]] - P[0]).Dot((P[I[K + 1]] - P[0]).Cross(P[I[K + 2]] - P[0])) / 6.0f;
        // The sum is negative when the triangles wind the other way; the absolute value makes the
        // winding irrelevant.
        return std::fabs(V);
    }
    default:
        return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Actor

ActorImpl::ActorImpl(SceneImpl& InScene, const ActorDesc& Desc)
    : Owner(InScene), Dynamic(Desc.Body != nullptr), Group(Desc.Group), ActorFlags(Desc.Flags),
      Serial(InScene.NextSerial++)
{
    UserData = Desc.UserData;
    for (const ShapeDesc* S : Desc.Shapes)
    {
        // ShapeList owns the shapes, and ShapePtrs holds plain pointers to them in the same order.
        ShapeList.push_back(std::make_unique<ShapeImpl>(*this, *S));
        ShapePtrs.push_back(ShapeList.back().get());
    }
    // The collision shape: one shape at the actor's origin stands alone,
    // others go into a compound.
    btCollisionShape* Collision = nullptr;
    // Only an identity local pose allows the shortcut, because a bare Bullet shape has no offset
    // of its own.
    const bool Alone = ShapeList.size() == 1 && ShapeList[0]->LocalPose == Mat34();
    if (Alone)
        Collision = ShapeList[0]->BulletShape();
    else
    {
        Compound = std::make_unique<btCompoundShape>(true, int32_t(ShapeList.size()));
        for (auto& S : ShapeList)
        {
            if (S->Type == ShapePlane)
                continue;
            // The child number is recorded separately because skipped planes make it differ from
            // the position in ShapeList.
            S->ChildIndex = Compound->getNumChildShapes();
            Compound->addChildShape(ToBt(S->LocalPose), S->BulletShape());
        }
        Collision = Compound.get();
    }
    if (Dynamic)
    {
        const BodyDesc& B = *Desc.Body;
        btVector3 Inertia = ToBt(B.MassSpaceInertia);
        // A mass of zero or less becomes 1, since Bullet would treat a zero-mass body as static.
        btRigidBody::btRigidBodyConstructionInfo Info(B.Mass > 0.0f ? B.Mass : 1.0f, nullptr, Collision, Inertia);
        // A zero inertia in the descriptor asks for one computed from the collision shape.
        if (Inertia.isZero())
            Collision->calculateLocalInertia(Info.m_mass, Info.m_localInertia);
        auto Rigid = std::make_unique<btRigidBody>(Info);
        // Object owns the body; the member Rigid is a second, non-owning pointer that stays valid
        // as long as Object does. It is set before the calls below, which need it.
        this->Rigid = Rigid.get();
        Object = std::move(Rigid);
        Body.BodyFlags = B.Flags;
        Body.WakeUpCounter = B.WakeUpCounter;
        Body.WakeCounter = B.WakeUpCounter;
        Body.SleepLinVel = B.SleepLinearVelocity;
        Body.SleepAngVel = B.SleepAngularVelocity;
        Body.SleepEnergy = B.SleepEnergyThreshold;
        Body.SolverIterations = B.SolverIterationCount;
        Body.MaxAngularVelocity = B.MaxAngularVelocity;
        this->Rigid->setLinearVelocity(ToBt(B.LinearVelocity));
        this->Rigid->setAngularVelocity(ToBt(B.AngularVelocity));
        SetLinearDamping(B.LinearDamping);
        SetAngularDamping(B.AngularDamping);
        SetCcdMotionThreshold(B.CcdMotionThreshold);
        // A positive density replaces the mass and inertia set above. Body.BodyFlags is already
        // filled in, so a kinematic actor keeps the result in its stored kinematic mass.
        if (Desc.Density > 0.0f)
            UpdateMassFromShapes(Desc.Density, 0.0f);
    }
    else
    {
        Object = std::make_unique<btCollisionObject>();
        Object->setCollisionShape(Collision);
        Object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    }
    Object->setUserPointer(this);
    Object->setWorldTransform(ToBt(Desc.GlobalPose));
    Object->setInterpolationWorldTransform(Object->getWorldTransform());
    // Friction and restitution are combined per contact by the scene.
    Object->setFriction(0.5f);
    Object->setRestitution(0.0f);
    ApplyBodyFlags();
    // ApplyBodyFlags returns early for static actors, so the collision flags need their own call
    // here.
    ApplyCollisionFlags();
    // Flags and mass must be final before the object enters the world, because Bullet sorts bodies
    // into static and moving ones when they are added.
    ApplyKinematicMass(false);
    if (Dynamic)
        Owner.World->addRigidBody(Rigid);
    else
        Owner.World->addCollisionObject(Object.get());
    if (Dynamic)
        SetAwake(Body.WakeCounter > 0.0f);
}

ActorImpl::~ActorImpl()
{
    // The world must let go of the object here, while it still exists: the members that own the
    // object and its shapes are destroyed after this body ends.
    Owner.World->ForgetPredictiveContacts(*Object);
    if (Rigid)
        Owner.World->removeRigidBody(Rigid);
    else
        Owner.World->removeCollisionObject(Object.get());
}

Scene& ActorImpl::GetScene() const
{
    return Owner;
}

bool ActorImpl::TriggerOnly() const
{
    // The test for an empty list is needed because all_of is true for no elements, which would
    // make a shapeless actor a trigger.
    return !ShapeList.empty() &&
           std::all_of(ShapeList.begin(), ShapeList.end(), [](const auto& S) { return S->IsTrigger(); });
}

void ActorImpl::ApplyCollisionFlags()
{
    // Only these two bits are rebuilt from the current state. Others survive, such as the static
    // flag set in the constructor, so the method can be called repeatedly.
    int32_t Flags = Object->getCollisionFlags() &
                    ~(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Each new contact point takes its friction and restitution from the two materials.
    Flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if ((ActorFlags & AF_DisableResponse) || TriggerOnly())
        Flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (IsKinematic())
        Flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    Object->setCollisionFlags(Flags);
}

void ActorImpl::ApplyBodyFlags()
{
    if (!Rigid)
        return;
    const uint32_t F = Body.BodyFlags;
    // A factor of 0 removes all motion that forces and impulses would cause on that world axis; 1
    // leaves it free.
    Rigid->setLinearFactor(btVector3((F & BF_FrozenPosX) ? 0 : 1, (F & BF_FrozenPosY) ? 0 : 1,
                                     (F & BF_FrozenPosZ) ? 0 : 1));
    Rigid->setAngularFactor(btVector3((F & BF_FrozenRotX) ? 0 : 1, (F & BF_FrozenRotY) ? 0 : 1,
                                      (F & BF_FrozenRotZ) ? 0 : 1));
    // Without this flag Bullet would overwrite the body's own gravity with the world's each time
    // the body is added to the world.
    Rigid->setFlags(Rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    Rigid->setGravity((F & BF_DisableGravity) ? btVector3(0, 0, 0) : ToBt(Owner.Gravity));
    ApplyCollisionFlags();
}

// Bullet gets zero mass while a body is kinematic, so the real values are parked in KinematicMass
// and KinematicInertia and put back afterwards. A mass of 4 is read as inverse 0.25, stored as 4
// and later restored as 4. A KinematicMass of zero means nothing is parked.
void ActorImpl::ApplyKinematicMass(bool WasKinematic)
{
    if (!Rigid)
        return;
    if (IsKinematic())
    {
        // Values already parked are kept, so a mass set while kinematic is not overwritten by
        // Bullet's zero.
        if (Body.KinematicMass <= 0.0f && Rigid->getInvMass() > 0.0f)
        {
            const btVector3 Inv = Rigid->getInvInertiaDiagLocal();
            Body.KinematicMass = 1.0f / float(Rigid->getInvMass());
            Body.KinematicInertia = Vec3(Inv.x() > 0 ? 1.0f / float(Inv.x()) : 0.0f,
                                         Inv.y() > 0 ? 1.0f / float(Inv.y()) : 0.0f,
                                         Inv.z() > 0 ? 1.0f / float(Inv.z()) : 0.0f);
        }
        Rigid->setMassProps(0.0f, btVector3(0, 0, 0));
        Rigid->updateInertiaTensor();
    }
    else if (WasKinematic && !IsKinematic() && Body.KinematicMass > 0.0f)
    {
        Rigid->setMassProps(Body.KinematicMass, ToBt(Body.KinematicInertia));
        Rigid->updateInertiaTensor();
        // Marks the store as empty, so the next switch to kinematic reads the body's mass afresh.
        Body.KinematicMass = 0.0f;
    }
}

void ActorImpl::RaiseActorFlag(uint32_t Flag)
{
    Record("Actor.RaiseActorFlag " + std::to_string(Flag));
    ActorFlags |= Flag;
    ApplyCollisionFlags();
}

void ActorImpl::ClearActorFlag(uint32_t Flag)
{
    Record("Actor.ClearActorFlag " + std::to_string(Flag));
    ActorFlags &= ~Flag;
    ApplyCollisionFlags();
}

void ActorImpl::RaiseBodyFlag(uint32_t Flag)
{
    Record("Actor.RaiseBodyFlag " + std::to_string(Flag));
    if (!Dynamic)
        return;
    const bool WasKinematic = IsKinematic();
    Body.BodyFlags |= Flag;
    ApplyBodyFlags();
    // Only a real change to kinematic gets here; raising the flag again skips it. The body leaves
    // the world before its mass changes and is added again after, so that Bullet files it in the
    // right lists.
    if (!WasKinematic && IsKinematic())
    {
        Rigid->setLinearVelocity(btVector3(0, 0, 0));
        Rigid->setAngularVelocity(btVector3(0, 0, 0));
        Owner.World->removeRigidBody(Rigid);
        ApplyKinematicMass(false);
        Owner.World->addRigidBody(Rigid);
    }
}

void ActorImpl::ClearBodyFlag(uint32_t Flag)
{
    Record("Actor.ClearBodyFlag " + std::to_string(Flag));
    if (!Dynamic)
        return;
    const bool WasKinematic = IsKinematic();
    Body.BodyFlags &= ~Flag;
    ApplyBodyFlags();
    if (WasKinematic && !IsKinematic())
    {
        // A move requested while kinematic must not be left waiting for the next time the body
        // turns kinematic.
        Body.HasKinematicTarget = false;
        Owner.World->removeRigidBody(Rigid);
        ApplyKinematicMass(true);
        Owner.World->addRigidBody(Rigid);
    }
}

Mat34 ActorImpl::GetGlobalPose() const
{
    return FromBt(Object->getWorldTransform());
}

void ActorImpl::SetGlobalPose(const Mat34& Pose)
{
    Object->setWorldTransform(ToBt(Pose));
    // With both transforms equal, the jump is not read as movement between two poses and gives the
    // body no velocity.
    Object->setInterpolationWorldTransform(Object->getWorldTransform());
    Body.HasKinematicTarget = false;
    // Refreshes the broadphase box at once, so queries made before the next step find the object
    // at its new place.
    Owner.World->updateSingleAabb(Object.get());
}

void ActorImpl::SetGlobalPosition(const Vec3& Position)
{
    Mat34 Pose = GetGlobalPose();
    Pose.t = Position;
    SetGlobalPose(Pose);
}

void ActorImpl::SetGlobalOrientation(const Mat33& Rotation)
{
    Mat34 Pose = GetGlobalPose();
    Pose.M = Rotation;
    SetGlobalPose(Pose);
}

void ActorImpl::MoveGlobalPose(const Mat34& Pose)
{
    if (!IsKinematic())
        return;
    // The move is only noted here and carried out by PreSubstep; a second call before then
    // replaces the first target.
    Body.HasKinematicTarget = true;
    Body.KinematicTarget = Pose;
}

Vec3 ActorImpl::GetLinearVelocity() const
{
    return Rigid ? FromBt(Rigid->getLinearVelocity()) : Vec3();
}

Vec3 ActorImpl::GetAngularVelocity() const
{
    return Rigid ? FromBt(Rigid->getAngularVelocity()) : Vec3();
}

void ActorImpl::SetLinearVelocity(const Vec3& V)
{
    if (!Rigid)
        return;
    Rigid->setLinearVelocity(ToBt(V));
    // Setting a zero velocity does not wake a sleeping body.
    if (V.LengthSquared() > 0.0f)
        WakeUp(Body.WakeUpCounter);
}

void ActorImpl::SetAngularVelocity(const Vec3& V)
{
    if (!Rigid)
        return;
    Rigid->setAngularVelocity(ToBt(V));
    if (V.LengthSquared() > 0.0f)
        WakeUp(Body.WakeUpCounter);
}

// All force calls end here. Continuous modes add to sums that PreSubstep applies, impulse modes
// change the velocity at once, and smooth modes are collected and turned into a force over the
// substep. Static and kinematic actors ignore all of them.
void ActorImpl::AddForceMode(const Vec3& F, int32_t Mode, const Vec3* WorldPos)
{
    if (!Rigid || IsKinematic())
        return;
    // The lever arm is measured from the centre of mass. Without a position it is zero, so no
    // torque results.
    const Vec3 Arm = WorldPos ? *WorldPos - FromBt(Rigid->getCenterOfMassPosition()) : Vec3();
    if (Mode < Force || Mode > Acceleration)
        return;
    // Accelerations and velocity changes are the force modes times the mass.
    const bool PerMass = Mode == Acceleration || Mode == VelocityChange || Mode == SmoothVelocityChange;
    // An acceleration of 10 on a body of mass 2 becomes a force of 20.
    const Vec3 Push = PerMass ? F * GetMass() : F;
    if (Mode == Force || Mode == Acceleration)
    {
        Body.Force = Body.Force + Push;
        Body.Torque = Body.Torque + Arm.Cross(Push);
    }
    else if (Mode == Impulse || Mode == VelocityChange)
        Rigid->applyImpulse(ToBt(Push), ToBt(Arm));
    else
    {
        Body.SmoothImpulse = Body.SmoothImpulse + Push;
        Body.SmoothTorqueImpulse = Body.SmoothTorqueImpulse + Arm.Cross(Push);
    }
    // Taking the larger value means a push never shortens the time the body would have stayed
    // awake anyway.
    WakeUp(std::max(Body.WakeCounter, Body.WakeUpCounter));
}

void ActorImpl::AddTorqueMode(const Vec3& T, int32_t Mode)
{
    if (!Rigid || IsKinematic())
        return;
    if (Mode < Force || Mode > Acceleration)
        return;
    // Accelerations and velocity changes of rotation are scaled by the inertia.
    const bool PerInertia = Mode == Acceleration || Mode == VelocityChange || Mode == SmoothVelocityChange;
    // Inverting the world-space inverse inertia gives the inertia itself; multiplying by it
    // cancels the division Bullet does later, so the result does not depend on the body's inertia.
    const Vec3 Turn = PerInertia ? FromBt(Rigid->getInvInertiaTensorWorld().inverse() * ToBt(T)) : T;
    if (Mode == Force || Mode == Acceleration)
        Body.Torque = Body.Torque + Turn;
    else if (Mode == Impulse || Mode == VelocityChange)
        Rigid->applyTorqueImpulse(ToBt(Turn));
    else
        Body.SmoothTorqueImpulse = Body.SmoothTorqueImpulse + Turn;
    WakeUp(std::max(Body.WakeCounter, Body.WakeUpCounter));
}

void ActorImpl::AddForce(const Vec3& F, int32_t Mode)
{
    AddForceMode(F, Mode, nullptr);
}

void ActorImpl::AddLocalForce(const Vec3& F, int32_t Mode)
{
    AddForceMode(GetGlobalPose().M * F, Mode, nullptr);
}

void ActorImpl::AddForceAtPos(const Vec3& F, const Vec3& WorldPos, int32_t Mode)
{
    AddForceMode(F, Mode, &WorldPos);
}

void ActorImpl::AddForceAtLocalPos(const Vec3& F, const Vec3& LocalPos, int32_t Mode)
{
    // Only the point is in actor space; the force itself stays in world space, unlike in
    // AddLocalForce.
    const Vec3 World = GetGlobalPose().Transform(LocalPos);
    AddForceMode(F, Mode, &World);
}

void ActorImpl::AddTorque(const Vec3& T, int32_t Mode)
{
    AddTorqueMode(T, Mode);
}

void ActorImpl::AddLocalTorque(const Vec3& T, int32_t Mode)
{
    AddTorqueMode(GetGlobalPose().M * T, Mode);
}

// Hands the collected forces to Bullet and applies damping and the spin limit for one substep. The
// sums are read here but not reset. Sleeping bodies are skipped.
void ActorImpl::PreSubstep(float Dt)
{
    if (!Rigid || Body.Sleeping)
        return;
    if (IsKinematic())
    {
        if (Body.HasKinematicTarget)
        {
            // The old pose is kept in the interpolation transform, so Bullet can derive the
            // kinematic body's velocity from the two poses.
            Rigid->setInterpolationWorldTransform(Rigid->getWorldTransform());
            Rigid->setWorldTransform(ToBt(Body.KinematicTarget));
            Body.HasKinematicTarget = false;
        }
        return;
    }
    btVector3 F = ToBt(Body.Force);
    btVector3 T = ToBt(Body.Torque);
    if (Dt > 0.0f)
    {
        // Dividing by the step turns an impulse into the force that delivers it within that step:
        // 1 over 0.02 s is a force of 50. The test above avoids dividing by zero.
        F += ToBt(Body.SmoothImpulse) / Dt;
        T += ToBt(Body.SmoothTorqueImpulse) / Dt;
    }
    Rigid->applyCentralForce(F);
    Rigid->applyTorque(T);
    // The clamp stops strong damping from reversing the motion: with a step of 0.02, damping 0.5
    // scales by 0.99, while damping 100 would give -1 and is held at 0.
    const float LinearScale = std::max(0.0f, 1.0f - Dt * Body.LinearDamping);
    const float AngularScale = std::max(0.0f, 1.0f - Dt * Body.AngularDamping);
    Rigid->setLinearVelocity(Rigid->getLinearVelocity() * LinearScale);
    Rigid->setAngularVelocity(Rigid->getAngularVelocity() * AngularScale);
    if (Body.MaxAngularVelocity > 0.0f)
    {
        const btVector3 W = Rigid->getAngularVelocity();
        // Scales the whole vector, so the axis of rotation is kept: a spin of 14 with a limit of 7
        // is halved.
        if (W.length() > Body.MaxAngularVelocity)
            Rigid->setAngularVelocity(W * (Body.MaxAngularVelocity / W.length()));
    }
}

float ActorImpl::GetMass() const
{
    // Bullet holds zero for a kinematic body, so the parked mass is reported instead.
    if (IsKinematic())
        return Body.KinematicMass;
    return Rigid ? (Rigid->getInvMass() > 0.0f ? 1.0f / float(Rigid->getInvMass()) : 0.0f) : 0.0f;
}

void ActorImpl::SetMass(float Mass)
{
    // Written as a negated test so that NaN is refused along with zero and negative masses.
    if (!Rigid || !(Mass > 0.0f))
        return;
    if (IsKinematic())
    {
        // Inertia grows in step with mass: going from 2 to 6 triples it. With no earlier mass to
        // scale from, a unit inertia is used.
        Body.KinematicInertia = Body.KinematicMass > 0.0f ? Body.KinematicInertia * (Mass / Body.KinematicMass)
                                                          : Vec3(1, 1, 1);
        Body.KinematicMass = Mass;
        return;
    }
    const float Old = GetMass();
    const btVector3 Inertia = GetMassSpaceInertia().LengthSquared() > 0.0f
                                  ? ToBt(GetMassSpaceInertia()) * (Old > 0.0f ? Mass / Old : 1.0f)
                                  : btVector3(1, 1, 1);
    Rigid->setMassProps(Mass, Inertia);
    Rigid->updateInertiaTensor();
}

Vec3 ActorImpl::GetMassSpaceInertia() const
{
    if (!Rigid)
        return Vec3();
    if (IsKinematic() && Body.KinematicMass > 0.0f)
        return Body.KinematicInertia;
    const btVector3 Inv = Rigid->getInvInertiaDiagLocal();
    // An axis with zero inverse inertia cannot be turned; it is reported as 0 rather than dividing
    // by zero.
    return Vec3(Inv.x() > 0 ? 1.0f / float(Inv.x()) : 0.0f, Inv.y() > 0 ? 1.0f / float(Inv.y()) : 0.0f,
                Inv.z() > 0 ? 1.0f / float(Inv.z()) : 0.0f);
}

bool ActorImpl::UpdateMassFromShapes(float Density, float TotalMass)
{
    Record("Actor.UpdateMassFromShapes " + Fmt(Density) + " " + Fmt(TotalMass));
    if (!Rigid)
        return false;
    float Mass = 0.0f;
    for (const auto& S : ShapeList)
        if (!S->IsTrigger())
            Mass += S->Volume() * Density * S->Density;
    // A positive total overrides the sum, which also gives a mass to actors whose shapes have no
    // volume.
    if (TotalMass > 0.0f)
        Mass = TotalMass;
    if (!(Mass > 0.0f))
        return false;
    btVector3 Inertia;
    // The inertia is taken from the actor's whole Bullet shape, using the final mass.
    Object->getCollisionShape()->calculateLocalInertia(Mass, Inertia);
    if (IsKinematic())
    {
        Body.KinematicMass = Mass;
        Body.KinematicInertia = FromBt(Inertia);
        return true;
    }
    Rigid->setMassProps(Mass, Inertia);
    Rigid->updateInertiaTensor();
    return true;
}

float ActorImpl::ComputeKineticEnergy() const
{
    // Zero inverse mass also covers kinematic bodies, whose inverse inertia could not be inverted
    // below.
    if (!Rigid || Rigid->getInvMass() == 0.0f)
        return 0.0f;
    const btVector3 V = Rigid->getLinearVelocity();
    const btVector3 W = Rigid->getAngularVelocity();
    const btMatrix3x3 Inertia = Rigid->getInvInertiaTensorWorld().inverse();
    return float(0.5f * GetMass() * V.length2() + 0.5f * W.dot(Inertia * W));
}

void ActorImpl::SetAwake(bool Awake)
{
    if (!Rigid)
        return;
    Body.Sleeping = !Awake;
    // The forced call is needed because Bullet's ordinary setter refuses to leave the state that
    // disables deactivation, and SetAwake must be able to switch both ways.
    if (Awake)
        Rigid->forceActivationState(DISABLE_DEACTIVATION);
    else
    {
        // Clears the motion, so a body woken later does not carry on with its old velocity.
        Rigid->setLinearVelocity(btVector3(0, 0, 0));
        Rigid->setAngularVelocity(btVector3(0, 0, 0));
        Rigid->forceActivationState(ISLAND_SLEEPING);
    }
}

void ActorImpl::WakeUp(float WakeCounter)
{
    if (!Rigid)
        return;
    Body.WakeCounter = WakeCounter;
    // A counter of zero or less puts the body to sleep instead of waking it.
    if (WakeCounter > 0.0f)
        SetAwake(true);
    else
        PutToSleep();
}

void ActorImpl::PutToSleep()
{
    if (!Rigid)
        return;
    Body.WakeCounter = 0.0f;
    // Pending pushes are dropped, so they do not take effect when the body next wakes.
    Body.Force = Body.Torque = Body.SmoothImpulse = Body.SmoothTorqueImpulse = Vec3();
    SetAwake(false);
}

// Damping is the layer's own (a rate per second, any size): Bullet's stays 0.
void ActorImpl::SetLinearDamping(float D)
{
    Body.LinearDamping = D;
}

void ActorImpl::SetAngularDamping(float D)
{
    Body.AngularDamping = D;
}

// Needs ShapeList to be filled, since the swept radius comes from the shapes' skeletons.
void ActorImpl::SetCcdMotionThreshold(float Threshold)
{
    Body.CcdThreshold = Threshold;
    if (!Rigid)
        return;
    Rigid->setCcdMotionThreshold(Threshold);
    float Radius = 0.0f;
    for (const auto& S : ShapeList)
        if (S->Skeleton)
            Radius = std::max(Radius, static_cast<CcdSkeletonImpl*>(S->Skeleton)->Radius);
    if (Radius <= 0.0f)
        Radius = Threshold * 0.5f;
    Rigid->setCcdSweptSphereRadius(Radius);
}

} // namespace physdk
