/*
 * Runs one simulated cloth from its creation to its release. The constructor gives the SDK
 * pointers into the render mesh arrays and to this object's counters, so simulation results land
 * there directly; Update then decides whether the cloth simulates or rests, and Synchronise
 * publishes new counts, bounds and revisions. Flags mirrors the SDK cloth's flags and is changed
 * just before it is passed to SetFlags, because the other methods test the mirror. Without a scene
 * the object stays without a cloth, which the methods test for.
 */
#include "physics/cloth/PhysicsCloth.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/joints/ConstraintJoints.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>

namespace
{
// A cloth not drawn for this many frames rests.
constexpr uint64_t RestAfterFrames = 20;

// The static body of the actor's own collision shapes the cloth hangs from,
// or none when it has none (or they make no valid body).
physdk::Actor* CreateAttachmentBody(FPhysicsSceneWrapper* Wrapper, AActor& Actor)
{
    const FPhysicsShapeSet* Own = Actor.PhysicsGroups.OwnPrimitives;
    physdk::Scene* Scene = Wrapper ? Wrapper->GetScene() : nullptr;
    if (!Own || !Scene)
        return nullptr;
    physdk::ActorDesc Desc;
    Desc.GlobalPose = EnginePoseToSdk(Actor.msPosition.Location, Actor.msPosition.Rotation);
    Desc.UserData = &Actor;
    if (Actor.PhysicsGroups.Flags & CGF_ActorFlag2)
        Desc.Flags |= physdk::AF_DisableResponse;
    // Desc refers to the shape descriptors held here, so this list has to live until CreateActor
    // has read them.
    FShapeDescList Storage;
    // Physics type 0 makes the shapes static, so boxes go through the wrapper's convex cache.
    FPrimitiveShapeOptions Options = ShapeOptionsOfActor(&Actor, 0, Actor.BodySettings);
    Options.CookingOption = 1;
    if (!AddPrimitiveShapes(Wrapper, Desc, Storage, *Own, Options) || !Desc.IsValid())
        return nullptr;
    return Scene->CreateActor(Desc);
}
} // namespace

// A descriptor that is already static starts the object frozen: Update then returns early until
// SetFrozen gets a positive value.
FPhysicsCloth::FPhysicsCloth(AActor* InActor, const physdk::ClothDesc& InDesc, FPhysicsSceneWrapper* InWrapper,
                             const std::vector<std::array<float, 2>>& SourceUVs, const FClothSettings& Settings)
    : FPhysicsObject(InActor, InWrapper, 0), BaseAcceleration(InDesc.ExternalAcceleration), Flags(InDesc.Flags),
      Frozen((InDesc.Flags & physdk::CLF_Static) ? 1 : 0), AttachmentTearFactor(Settings.AttachmentTearFactor),
      AttachmentResponse(Settings.AttachmentResponseCoefficient)
{
    physdk::ClothDesc Desc = InDesc;
    const uint32_t V = Desc.Mesh ? uint32_t(Desc.Mesh->Points().size()) : 0;
    const uint32_t T = Desc.Mesh ? uint32_t(Desc.Mesh->Indices().size() / 3) : 0;
    // Room for the vertices tearing may add.
    const float Tear = Settings.TearFactor > 0.0f ? Settings.TearFactor : 0.0f;
    // With 100 vertices and a tear factor of 0.5 this gives 150; a zero or negative factor leaves
    // exactly the mesh's own count.
    const uint32_t Capacity = uint32_t(float(V) * (Tear + 1.0f));
    // These arrays get their final size here. The SDK keeps raw pointers into them, so resizing
    // one while the cloth exists would leave it writing to freed memory.
    RenderMesh.Positions.assign(Capacity, FVector());
    RenderMesh.Normals.assign(Capacity, FVector());
    RenderMesh.RenderScale = 100.0f;
    RenderMesh.Tangents.assign(Capacity, FPlane());
    RenderMesh.UVs.assign(Capacity, {0.0f, 0.0f});
    RenderMesh.Indices.assign(size_t(T) * 3, 0);
    // The shorter length wins; vertices without a source UV, such as those reserved for tearing,
    // keep (0, 0).
    std::copy_n(SourceUVs.begin(), std::min(SourceUVs.size(), RenderMesh.UVs.size()), RenderMesh.UVs.begin());

    physdk::ClothMeshData& Data = Desc.MeshData;
    Data.VerticesPos = RenderMesh.Positions.data();
    Data.VerticesNormal = RenderMesh.Normals.data();
    Data.VerticesPosStride = Data.VerticesNormalStride = sizeof(FVector);
    Data.MaxVertices = Capacity;
    Data.NumVerticesPtr = &NumVertices;
    Data.Indices = RenderMesh.Indices.data();
    Data.IndicesStride = 2;
    Data.MaxIndices = T * 3;
    Data.NumIndicesPtr = &NumIndices;
    Data.Flags = physdk::CMD_16BitIndices;
    // Without tearing ParentIndices stays empty, which Synchronise takes as having no parents to
    // copy from.
    if (Tear > 0.0f)
    {
        ParentIndices.assign(size_t(Capacity) + 1, 0);
        Data.ParentIndices = ParentIndices.data();
        Data.ParentIndicesStride = 2;
        Data.MaxParentIndices = Capacity;
        Data.NumParentIndicesPtr = &NumParentIndices;
    }

    FSceneLock Lock(SceneWrapper);
    if (!Lock.Scene)
        return;
    Cloth = Lock.Scene->CreateCloth(Desc);
    if (Cloth)
    {
        WorldBounds = Cloth->GetWorldBounds();
        // The baseline from which Synchronise recognises vertices added by tearing.
        RenderMesh.NumVertices = NumVertices;
    }
    RenderMesh.IndexRevision += 3;
    RenderMesh.Revision += 3;
    if (Actor)
        AttachmentBody = CreateAttachmentBody(SceneWrapper, *Actor);
    // The starting state that Update restores when the cloth goes out of view. A tearable cloth is
    // left out because tearing can add particles, and these arrays hold only the initial number.
    if (Cloth && !(Flags & physdk::CLF_Tearable))
    {
        const uint32_t Particles = Cloth->GetNumberOfParticles();
        SavedPositions.resize(Particles);
        SavedVelocities.resize(Particles);
        Cloth->GetPositions(SavedPositions.data(), sizeof(physdk::Vec3));
        Cloth->GetVelocities(SavedVelocities.data(), sizeof(physdk::Vec3));
    }
}

FPhysicsCloth::~FPhysicsCloth()
{
    FSceneLock Lock(SceneWrapper);
    if (!Lock.Scene)
        return;
    // The cloth goes first and the joints before the attachment body they hold on to.
    if (Cloth)
        Lock.Scene->ReleaseCloth(*Cloth);
    for (physdk::Joint* Joint : Joints)
        if (Joint)
            Lock.Scene->ReleaseJoint(*Joint);
    if (AttachmentBody)
        Lock.Scene->ReleaseActor(*AttachmentBody);
}

// Drops the pointers without releasing anything, so the destructor finds nothing left to release.
void FPhysicsCloth::ForgetSDKObjects()
{
    SceneWrapper = nullptr;
    Cloth = nullptr;
    AttachmentBody = nullptr;
    Joints.clear();
}

void FPhysicsCloth::WakeUp(float Counter)
{
    FSceneLock Lock(SceneWrapper);
    if (Cloth)
        Cloth->WakeUp(Counter);
}

void FPhysicsCloth::Update(int32_t)
{
    FSceneLock Lock(SceneWrapper);
    // Cleared before the early return, so a frozen cloth doesn't report the tears of an earlier
    // update again.
    TornCount = 0;
    TornBounds = physdk::Bounds3();
    if (Frozen || !Cloth)
        return;
    // At frame 100, a cloth last drawn at frame 85 simulates (15), while one last drawn at frame
    // 80 rests (20).
    if (GEngineFrameCounter - RenderMesh.LastDrawnFrame < RestAfterFrames)
    {
        Cloth->SetExternalAcceleration(BaseAcceleration + ToSdk(AddedAcceleration));
        if (Flags & physdk::CLF_Static)
        {
            // Ends a rest begun below or by SetFrozen, which leaves this flag set when it
            // unfreezes.
            Flags &= ~physdk::CLF_Static;
            Cloth->SetFlags(Flags);
        }
        Synchronise();
    }
    else if (!(Flags & physdk::CLF_Static))
    {
        // Nobody looks: back to the particles it was made with, then rest.
        if (!Cloth->IsSleeping() && !SavedPositions.empty() && !(Flags & physdk::CLF_Tearable))
        {
            Cloth->SetPositions(SavedPositions.data(), sizeof(physdk::Vec3));
            Cloth->SetVelocities(SavedVelocities.data(), sizeof(physdk::Vec3));
        }
        // With the flag set, later updates skip this branch, so the reset and the synchronisation
        // happen once per rest.
        Flags |= physdk::CLF_Static;
        Cloth->SetFlags(Flags);
        Synchronise();
    }
    // New vertices sit at the end of the array: with 120 vertices and 4 torn, this covers 116 to
    // 119.
    for (int32_t I = int32_t(NumVertices) - TornCount; I < int32_t(NumVertices); ++I)
    {
        const FVector& P = RenderMesh.Positions[size_t(I)];
        TornBounds.Include(physdk::Vec3(P.X, P.Y, P.Z));
    }
    // Added acceleration lasts for one update, so callers add it again each frame to sustain it.
    AddedAcceleration = FVector();
}

void FPhysicsCloth::Synchronise()
{
    // IndexBumps goes 2, 1, 0: the first two calls advance the index revision by 2 and 1, and
    // after that only tearing changes it.
    RenderMesh.IndexRevision += IndexBumps;
    IndexBumps /= 2;
    ++RenderMesh.Revision;
    const size_t Had = RenderMesh.NumVertices;
    // A count beyond the allocated arrays is ignored.
    if (NumVertices > Had && NumVertices <= RenderMesh.Positions.size())
    {
        const size_t Added = NumVertices - Had;
        RenderMesh.NumVertices = NumVertices;
        // A torn-off vertex looks like the one it came from.
        for (size_t I = Had; I < NumVertices && !ParentIndices.empty(); ++I)
        {
            const uint16_t Parent = ParentIndices[I];
            // Only vertices known before this call serve as a source; a parent that is itself new
            // may not have its attributes yet.
            if (Parent != I && Parent < Had)
            {
                RenderMesh.Normals[I] = RenderMesh.Normals[Parent];
                RenderMesh.Tangents[I] = RenderMesh.Tangents[Parent];
                RenderMesh.UVs[I] = RenderMesh.UVs[Parent];
            }
        }
        ++RenderMesh.IndexRevision;
        TornCount = int32_t(Added);
    }
    WorldBounds = Cloth->GetWorldBounds();
    RenderMesh.Bounds = FBox(FromSdk(WorldBounds.Min), FromSdk(WorldBounds.Max));
    if (Actor)
        Actor->NoteChange();
}

void FPhysicsCloth::SetFrozen(float Value)
{
    FSceneLock Lock(SceneWrapper);
    if (!Cloth)
        return;
    if (Value > 0.0f)
    {
        // The static flag stays until Update sees the cloth drawn recently; until then added
        // accelerations and point forces are still ignored.
        Frozen = 0;
        return;
    }
    Flags |= physdk::CLF_Static;
    Cloth->SetFlags(Flags);
    Frozen = 1;
}

void FPhysicsCloth::AddAcceleration(const FVector& Acceleration)
{
    if (Cloth && !(Flags & physdk::CLF_Static))
        AddedAcceleration = AddedAcceleration + Acceleration;
}

void FPhysicsCloth::ApplyAtPoint(float Magnitude, const FVector& Point, float Radius)
{
    if (!Cloth || (Flags & physdk::CLF_Static))
        return;
    FSceneLock Lock(SceneWrapper);
    const physdk::Vec3 At = ToSdk(Point);
    // The radius is converted to simulation units: 50 engine units become 0.5.
    Cloth->AddForceAtPos(At, Magnitude, Radius * 0.01f, physdk::Force);
    if (!(Flags & physdk::CLF_Tearable))
        return;
    // The tear goes to the particle nearest the point.
    uint32_t Nearest = 0;
    float Best = 3.4028235e38f;
    for (uint32_t I = 0; I < RenderMesh.NumVertices; ++I)
    {
        const FVector& P = RenderMesh.Positions[I];
        // The render mesh positions are already in simulation units, so they compare directly with
        // the converted point.
        const float D = (physdk::Vec3(P.X, P.Y, P.Z) - At).LengthSquared();
        if (D < Best)
        {
            Best = D;
            Nearest = I;
        }
    }
    Cloth->TearVertex(Nearest, physdk::Vec3(0, 0, 1));
}

// The outputs are left untouched when the last update tore nothing.
bool FPhysicsCloth::GetTornBounds(int32_t& OutCount, FVector& OutMin, FVector& OutMax) const
{
    if (TornCount < 1)
        return false;
    OutCount = TornCount;
    OutMin = FVector(TornBounds.Min.x, TornBounds.Min.y, TornBounds.Min.z);
    OutMax = FVector(TornBounds.Max.x, TornBounds.Max.y, TornBounds.Max.z);
    return true;
}

bool FPhysicsCloth::Attach(bool bToCollidingShapes)
{
    if (!Cloth)
        return false;
    FSceneLock Lock(SceneWrapper);
    uint32_t AttachFlags = 0;
    // A factor of exactly 1 doesn't make the attachment tearable; it has to be greater.
    if (AttachmentTearFactor > 1.0f)
        AttachFlags |= physdk::CAF_Tearable;
    if (AttachmentResponse > 0.0f)
        AttachFlags |= physdk::CAF_Twoway;
    if (bToCollidingShapes || !AttachmentBody)
        Cloth->AttachToCollidingShapes(AttachFlags);
    else
        for (uint32_t I = 0; I < AttachmentBody->GetNbShapes(); ++I)
            Cloth->AttachToShape(AttachmentBody->GetShapes()[I], AttachFlags);
    return true;
}

// Returns -1 without an attachment body, since the joint needs it as its first side.
int32_t FPhysicsCloth::AttachJoint(AActor* Other, const FConstraintSetup& Setup, int32_t Part)
{
    return AttachmentBody ? AddJointToList(Joints, SceneWrapper, *AttachmentBody, Other, Setup, Part) : -1;
}

void FPhysicsCloth::ReleaseJoint(int32_t Index)
{
    ReleaseJointInList(Joints, SceneWrapper, Index);
}

void AddClothVertexForce(int32_t Mode, const FVector& Force, physdk::Cloth& Cloth, uint32_t Vertex)
{
    bool bRate = false;
    const int32_t SdkMode = MapForceMode(Mode, bRate);
    // A force of 300 stays 300 in a rate mode and becomes 3 in the others.
    const physdk::Vec3 F = bRate ? ToSdk(Force, 1.0f) : ToSdk(Force);
    Cloth.AddForceAtVertex(F, Vertex, SdkMode);
    // Reads the flags from the SDK cloth because this free function has no FPhysicsCloth to ask;
    // the scaled force also gives the tear direction.
    if (Cloth.GetFlags() & physdk::CLF_Tearable)
        Cloth.TearVertex(Vertex, F);
}
