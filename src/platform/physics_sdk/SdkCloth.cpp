// Cloths: cooked cloth meshes and the cloth simulated as a Bullet soft body
// (one mass-spring sheet per cloth), stepped with the scene's fixed steps.
//
// Approximations of this layer, against what callers may expect of a
// cloth simulation:
// - collision with convex shapes only (spheres, boxes, capsules, convexes,
//   through a signed-distance field); triangle meshes and planes are not
//   collided with, and there is no self collision;
// - tearing is not simulated: tear requests are counted and ignored, and
//   the parent-index buffer stays empty;
// - an attachment to a moving body always acts both ways.

#include "platform/physics_sdk/SdkInternal.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace physdk
{

// Three floats take 12 bytes, so a smaller point stride would make points overlap. A triangle
// takes 6 bytes as three 16-bit indices or 12 as three 32-bit ones, and the 16-bit form also caps
// the vertex count at 65535.
bool ClothMeshDesc::IsValid() const
{
    if (NumVertices == 0 || !Points || PointStrideBytes < 12 || NumTriangles == 0 || !Triangles)
        return false;
    if ((Flags & MF_16BitIndices) ? (NumVertices > 0xFFFF || TriangleStrideBytes < 6) : TriangleStrideBytes < 12)
        return false;
    return Target == 0;
}

// ---------------------------------------------------------------------------
// Cooked cloth meshes: the tag, the version, the counts, the points and the
// triangles as 32-bit indices.

bool CookClothMeshInto(const ClothMeshDesc& Desc, Stream& Out)
{
    // Recorded before any check, so refused calls show up in the record too.
    Record("Cooking.CookClothMesh " + std::to_string(Desc.NumVertices) + " " + std::to_string(Desc.NumTriangles));
    if (ShouldFail("Cooking.CookClothMesh") || !Desc.IsValid())
        return false;
    const auto* P = static_cast<const uint8_t*>(Desc.Points);
    // The indices are gathered before the first dword is stored, so a mesh whose indices cannot be
    // read leaves Out untouched.
    std::vector<uint32_t> Indices;
    if (!ReadMeshIndices(Desc, Indices))
        return false;
    Out.StoreDword(ClothTag);
    Out.StoreDword(CookedVersion);
    Out.StoreDword(Desc.NumVertices);
    Out.StoreDword(Desc.NumTriangles);
    for (uint32_t I = 0; I < Desc.NumVertices; ++I)
    {
        float F[3];
        // Copied byte by byte because the caller's stride may leave a point unaligned for float
        // access.
        std::memcpy(F, P + size_t(I) * Desc.PointStrideBytes, sizeof(F));
        // A NaN or infinite coordinate fails the cook, since it would spread from one particle to
        // its neighbours through the links.
        if (!std::isfinite(F[0]) || !std::isfinite(F[1]) || !std::isfinite(F[2]))
            return false;
        Out.StoreFloat(F[0]);
        Out.StoreFloat(F[1]);
        Out.StoreFloat(F[2]);
    }
    for (uint32_t Index : Indices)
        Out.StoreDword(Index);
    return true;
}

// Reads the fields in the exact order CookClothMeshInto stores them. The mesh stays in a local
// owner until every check has passed, so each early return frees it and the SDK's list holds
// complete meshes only.
ClothMesh* SdkImpl::CreateClothMesh(Stream& In)
{
    Record("Sdk.CreateClothMesh");
    if (In.ReadDword() != ClothTag || In.ReadDword() != CookedVersion)
        return nullptr;
    const uint32_t Vertices = In.ReadDword();
    const uint32_t Triangles = In.ReadDword();
    // The counts are bounded before they size any allocation: at most 65535 vertices and 1048576
    // triangles. A corrupt header therefore cannot ask for a huge buffer.
    if (In.Failed() || Vertices == 0 || Vertices > 0xFFFF || Triangles == 0 || Triangles > (1u << 20))
        return nullptr;
    auto Mesh = std::make_unique<ClothMeshImpl>();
    Mesh->PointList.resize(Vertices);
    for (Vec3& P : Mesh->PointList)
    {
        P.x = In.ReadFloat();
        P.y = In.ReadFloat();
        P.z = In.ReadFloat();
    }
    Mesh->IndexList.resize(size_t(Triangles) * 3);
    // ClothImpl's constructor uses these values directly as positions in the point array, so an
    // index equal to or above the vertex count rejects the mesh here.
    for (uint32_t& I : Mesh->IndexList)
        if ((I = In.ReadDword()) >= Vertices)
            return nullptr;
    // One check after the loops covers the points and indices together, so a stream that ends
    // early yields null instead of a half-filled mesh.
    if (In.Failed())
        return nullptr;
    ClothMeshes.push_back(std::move(Mesh));
    return ClothMeshes.back().get();
}

void SdkImpl::ReleaseClothMesh(ClothMesh& Mesh)
{
    Record("Sdk.ReleaseClothMesh");
    // A mesh a cloth still uses stays until the cloth goes.
    if (Mesh.GetCount() != 0)
        return;
    std::erase_if(ClothMeshes, [&](const std::unique_ptr<ClothMeshImpl>& Item) { return Item.get() == &Mesh; });
}

// ---------------------------------------------------------------------------
// Scene side

Cloth* SceneImpl::CreateCloth(const ClothDesc& Desc)
{
    // ClothList owns the cloth and ClothPtrs holds a plain pointer to the same object. Both must
    // gain and lose entries together.
    Record("Scene.CreateCloth");
    if (!Desc.IsValid() || !Desc.Mesh || ShouldFail("Scene.CreateCloth"))
        return nullptr;
    auto& Mesh = static_cast<ClothMeshImpl&>(*Desc.Mesh);
    ClothList.push_back(std::make_unique<ClothImpl>(*this, Desc, Mesh));
    ClothPtrs.push_back(ClothList.back().get());
    return ClothList.back().get();
}

void SceneImpl::ReleaseCloth(Cloth& C)
{
    Record("Scene.ReleaseCloth");
    // The plain pointer goes first; the second erase destroys the cloth, after which C must not be
    // used.
    std::erase(ClothPtrs, &C);
    std::erase_if(ClothList, [&](const std::unique_ptr<ClothImpl>& Item) { return Item.get() == &C; });
}

// ---------------------------------------------------------------------------
// The cloth

namespace
{
btVector3 Bt(const Vec3& V) { return btVector3(V.x, V.y, V.z); }

// Whether a world point lies inside a shape (within Margin of its surface).
bool PointInShape(const ShapeImpl& S, const Vec3& P, float Margin)
{
    switch (S.Type)
    {
    case ShapeSphere:
    {
        const Sphere W = S.GetWorldSphere();
        return (P - W.Center).Length() <= W.Radius + Margin;
    }
    case ShapeCapsule:
    {
        const Capsule C = S.GetWorldCapsule();
        const Vec3 Axis = C.P1 - C.P0;
        const float L2 = Axis.LengthSquared();
        // T is the nearest point's place along the segment, clamped to its ends. With P0 at 0, P1
        // at z = 2 and P at z = 3, it is 6 / 4 = 1.5, clamped to 1, which gives a distance of 1
        // from P1. A zero-length axis uses T = 0 and behaves as a sphere.
        const float T = L2 > 0.0f ? std::clamp((P - C.P0).Dot(Axis) / L2, 0.0f, 1.0f) : 0.0f;
        return (P - (C.P0 + Axis * T)).Length() <= C.Radius + Margin;
    }
    case ShapeBox:
    {
        const Box B = S.GetWorldBox();
        const Vec3 D = P - B.Center;
        const float E[3] = {B.Extents.x, B.Extents.y, B.Extents.z};
        // The offset is projected on each box axis and compared with that axis's extent, measured
        // from the centre. With an extent of 1 and a margin of 0.01, a projection of 1.005 is
        // still inside.
        for (int32_t I = 0; I < 3; ++I)
            if (std::fabs(B.Rot.Column(I).Dot(D)) > E[I] + Margin)
                return false;
        return true;
    }
    case ShapeConvex:
    {
        if (!S.Convex)
            return false;
        const Mat34 Pose = S.GetGlobalPose();
        // The transposed rotation is its inverse, which brings the point into the space of the
        // face planes. One plane with the point more than Margin in front is enough to rule it
        // out.
        const Vec3 Local = Pose.M.Transposed() * (P - Pose.t);
        for (const Plane& F : S.Convex->Faces)
            if (F.Normal.Dot(Local) + F.D > Margin)
                return false;
        return true;
    }
    default:
        return false;
    }
}
} // namespace

// Builds the soft body in an order that matters: particles, links and faces first, then materials
// and settings, then the mass, and last the saved per-particle masses. Particle numbers equal mesh
// vertex numbers, which the attachment, force and export methods rely on.
ClothImpl::ClothImpl(SceneImpl& InScene, const ClothDesc& InDesc, ClothMeshImpl& InMesh)
    : Owner(InScene), Desc(InDesc), Mesh(InMesh), Flags(InDesc.Flags), ExtAcceleration(InDesc.ExternalAcceleration),
      WakeCounter(InDesc.WakeUpCounter)
{
    // Paired with the decrement in the destructor, so the mesh counts this cloth for as long as it
    // lives.
    ++Mesh.Users;
    Info.m_sparsesdf.Initialize();
    Info.m_gravity = Bt(Owner.Gravity);
    std::vector<btVector3> Points;
    Points.reserve(Mesh.PointList.size());
    // The pose is applied once, here. From then on particle positions are in world space, and so
    // are the buffers of GetPositions and SetPositions.
    for (const Vec3& P : Mesh.PointList)
        Points.push_back(Bt(Desc.GlobalPose.Transform(P)));
    Body = std::make_unique<btSoftBody>(&Info, int32_t(Points.size()), Points.data(), nullptr);
    // Every edge once, then the faces, in the mesh's order.
    std::set<std::pair<uint32_t, uint32_t>> Edges;
    btScalar Area = 0;
    for (size_t I = 0; I + 2 < Mesh.IndexList.size(); I += 3)
    {
        const uint32_t V[3] = {Mesh.IndexList[I], Mesh.IndexList[I + 1], Mesh.IndexList[I + 2]};
        for (int32_t K = 0; K < 3; ++K)
        {
            const uint32_t A = V[K], B = V[(K + 1) % 3];
            // The smaller index goes first so that a shared edge matches whichever way a triangle
            // runs. Triangles 0 1 2 and 2 1 3 share edge 1-2 and yield five links, not six; a
            // doubled link would make that edge stiffer. An edge from a vertex to itself is
            // skipped.
            if (A != B && Edges.insert({std::min(A, B), std::max(A, B)}).second)
                Body->appendLink(int32_t(A), int32_t(B));
        }
        Body->appendFace(int32_t(V[0]), int32_t(V[1]), int32_t(V[2]));
        // Half the length of the cross product of two edges is the triangle's area: legs of 1 and
        // 1 at a right angle add 0.5.
        Area += (Points[V[1]] - Points[V[0]]).cross(Points[V[2]] - Points[V[0]]).length() * btScalar(0.5);
    }
    // The links appended above use this default material by pointer, so setting its stiffness now
    // still reaches them.
    btSoftBody::Material* Stretch = Body->m_materials[0];
    Stretch->m_kLST = Desc.StretchingStiffness;
    if (Flags & CLF_Bending)
    {
        btSoftBody::Material* Bend = Body->appendMaterial();
        Bend->m_kLST = std::max(Desc.BendingStiffness, 0.001f);
        // Distance 2 joins particles that are two links apart. In triangles 0 1 2 and 2 1 3 this
        // ties 0 to 3 across the shared edge, so the fold resists bending.
        Body->generateBendingConstraints(2, Bend);
    }
    Body->m_cfg.piterations = int32_t(std::max(1u, Desc.SolverIterations));
    Body->m_cfg.kDP = (Flags & CLF_Damping) ? Desc.DampingCoefficient : 0.0f;
    Body->m_cfg.kDF = Desc.Friction;
    Body->m_cfg.kCHR = std::clamp(Desc.CollisionResponseCoefficient, 0.0f, 1.0f);
    Body->m_cfg.kAHR = std::clamp(Desc.AttachmentResponseCoefficient, 0.0f, 1.0f);
    Body->m_cfg.kPR = (Flags & CLF_Pressure) ? Desc.Pressure : 0.0f;
    Body->getCollisionShape()->setMargin(std::max(Desc.Thickness, 0.001f));
    // The sheet's mass from its area, thickness and density.
    const btScalar Mass = std::max(Area * std::max(Desc.Thickness, 0.001f) * Desc.Density, btScalar(1e-4));
    // Passing true shares the total out by face area, so particles touching larger triangles weigh
    // more.
    Body->setTotalMass(Mass, true);
    // Saved while no particle is tied yet. Attaching can set a mass to zero, and Untie needs the
    // original value to restore it.
    Masses.resize(Body->m_nodes.size());
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
        Masses[size_t(I)] = Body->getMass(I);
    UserData = Desc.UserData;
    WriteMeshData();
}

ClothImpl::~ClothImpl()
{
    // The body keeps a pointer to Info, so it has to go before the distance-field cells in Info
    // are cleared.
    Body.reset();
    Info.m_sparsesdf.Reset();
    --Mesh.Users;
}

Scene& ClothImpl::GetScene() const
{
    return Owner;
}

// Encloses the particle positions alone; the cloth's thickness is not added.
Bounds3 ClothImpl::GetWorldBounds() const
{
    Bounds3 B;
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
        B.Include(FromBt(Body->m_nodes[I].m_x));
    return B;
}

void ClothImpl::SetFlags(uint32_t InFlags)
{
    Record("Cloth.SetFlags " + std::to_string(InFlags));
    // Clearing the static bit wakes the cloth with a full counter; otherwise a cloth that had also
    // fallen asleep would stay still. Step reads the static, gravity and collision bits afresh, so
    // changes to them count from the next step.
    if ((Flags & CLF_Static) && !(InFlags & CLF_Static))
        WakeUp(Desc.WakeUpCounter);
    Flags = InFlags;
}

void ClothImpl::WakeUp(float Counter)
{
    Sleeping = false;
    WakeCounter = Counter;
}

void ClothImpl::PutToSleep()
{
    Sleeping = true;
    WakeCounter = 0.0f;
    // Clearing the velocities makes a later wake-up start from rest instead of resuming leftover
    // motion.
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
        Body->m_nodes[I].m_v.setZero();
}

// Buffer needs room for one 12-byte position per particle at the given stride, as no capacity is
// passed in.
void ClothImpl::GetPositions(void* Buffer, uint32_t Stride) const
{
    auto* Out = static_cast<uint8_t*>(Buffer);
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        const Vec3 P = FromBt(Body->m_nodes[I].m_x);
        std::memcpy(Out + size_t(I) * Stride, &P.x, 12);
    }
}

void ClothImpl::SetPositions(const void* Buffer, uint32_t Stride)
{
    const auto* In = static_cast<const uint8_t*>(Buffer);
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        float F[3];
        std::memcpy(F, In + size_t(I) * Stride, 12);
        btSoftBody::Node& N = Body->m_nodes[I];
        // m_q is the previous position, from which Bullet's solver works out velocity. Setting
        // both keeps a jump from being read as fast motion.
        N.m_x = N.m_q = btVector3(F[0], F[1], F[2]);
    }
    Body->updateBounds();
}

void ClothImpl::GetVelocities(void* Buffer, uint32_t Stride) const
{
    auto* Out = static_cast<uint8_t*>(Buffer);
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        const Vec3 V = FromBt(Body->m_nodes[I].m_v);
        std::memcpy(Out + size_t(I) * Stride, &V.x, 12);
    }
}

// Replaces the velocities without touching the sleep state, so a sleeping cloth holds them unused
// until something wakes it.
void ClothImpl::SetVelocities(const void* Buffer, uint32_t Stride)
{
    const auto* In = static_cast<const uint8_t*>(Buffer);
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        float F[3];
        std::memcpy(F, In + size_t(I) * Stride, 12);
        Body->m_nodes[I].m_v = btVector3(F[0], F[1], F[2]);
    }
}

// Ties every particle currently inside the shape. A particle on a dynamic body gets a Bullet
// anchor, which pulls on both; on any other actor it is given zero mass and becomes immovable.
void ClothImpl::AttachToShape(const Shape* AttachShape, uint32_t AttachFlags)
{
    Record("Cloth.AttachToShape " + std::to_string(AttachFlags));
    if (!AttachShape)
        return;
    const auto& S = static_cast<const ShapeImpl&>(*AttachShape);
    const float Margin = std::max(Desc.Thickness, 0.001f);
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        if (!PointInShape(S, FromBt(Body->m_nodes[I].m_x), Margin))
            continue;
        // Dropping the earlier tie first keeps at most one tie per particle, which Untie depends
        // on because it removes a single entry.
        Untie(I);
        if (S.Owner.Rigid && S.Owner.IsDynamic())
            Body->appendAnchor(I, S.Owner.Rigid, false, 1.0f);
        else
            Body->setMass(I, 0);
        Ties.push_back({I, &S.Owner, AttachShape});
    }
}

void ClothImpl::AttachToCollidingShapes(uint32_t AttachFlags)
{
    Record("Cloth.AttachToCollidingShapes " + std::to_string(AttachFlags));
    const Bounds3 Mine = GetWorldBounds();
    // Overlapping bounds just pick candidates; AttachToShape then tests each particle. A particle
    // inside two shapes ends up tied to the one visited last.
    for (auto& A : Owner.ActorList)
        for (auto& S : A->ShapeList)
            if (!S->IsTrigger() && !(S->Flags & SF_DisableCollision) && S->GetWorldBounds().Intersects(Mine))
                AttachToShape(S.get(), AttachFlags);
}

void ClothImpl::AttachVertexToGlobalPosition(uint32_t Vertex, const Vec3& Position)
{
    if (Vertex >= uint32_t(Body->m_nodes.size()))
        return;
    const int32_t I = int32_t(Vertex);
    Untie(I);
    btSoftBody::Node& N = Body->m_nodes[I];
    N.m_x = N.m_q = Bt(Position);
    N.m_v.setZero();
    // Zero mass holds the particle where it was just placed. The tie below carries null for actor
    // and shape, which marks it as bound to a world position.
    Body->setMass(I, 0);
    Ties.push_back({I, nullptr, nullptr});
}

void ClothImpl::FreeVertex(uint32_t Vertex)
{
    if (Vertex < uint32_t(Body->m_nodes.size()))
        Untie(int32_t(Vertex));
}

void ClothImpl::DetachFromShape(const Shape* AttachShape)
{
    // The particles are collected first because Untie erases from Ties, which would invalidate the
    // loop's iterators. Ties to a world position store a null shape, so a null argument releases
    // those.
    std::vector<int32_t> Nodes;
    for (const FTie& T : Ties)
        if (T.TieShape == AttachShape)
            Nodes.push_back(T.Node);
    for (int32_t Node : Nodes)
        Untie(Node);
}

void ClothImpl::Untie(int32_t Node)
{
    const auto Tie = std::find_if(Ties.begin(), Ties.end(), [&](const FTie& T) { return T.Node == Node; });
    if (Tie == Ties.end())
        return;
    Ties.erase(Tie);
    // Runs from the end because removal swaps the last anchor into the gap. That anchor has
    // already been looked at, so none is missed.
    for (int32_t I = Body->m_anchors.size() - 1; I >= 0; --I)
        if (Body->m_anchors[I].m_node == &Body->m_nodes[Node])
        {
            Body->m_anchors.swap(I, Body->m_anchors.size() - 1);
            Body->m_anchors.pop_back();
        }
    // Undoes the zero mass of a pinned particle; for an anchored one it sets the mass it already
    // had.
    Body->setMass(Node, Masses[size_t(Node)]);
}

// Drops all ties to the actor, so that neither Ties nor the anchors keep pointing at it.
void ClothImpl::ForgetActor(const ActorImpl& A)
{
    std::vector<int32_t> Nodes;
    for (const FTie& T : Ties)
        if (T.Actor == &A)
            Nodes.push_back(T.Node);
    for (int32_t Node : Nodes)
        Untie(Node);
}

// Tests each face in its current position and keeps the nearest hit, then reports the corner of
// that face closest to the hit point. On a miss, Hit and Vertex are left as they were.
bool ClothImpl::Raycast(const Ray& R, Vec3& Hit, uint32_t& Vertex) const
{
    float Best = 3.4028235e38f;
    int32_t BestFace = -1;
    for (int32_t F = 0; F < Body->m_faces.size(); ++F)
    {
        const btSoftBody::Face& Face = Body->m_faces[F];
        const Vec3 A = FromBt(Face.m_n[0]->m_x), B = FromBt(Face.m_n[1]->m_x), C = FromBt(Face.m_n[2]->m_x);
        float T, U, V;
        // A sheet is hit from either side.
        if ((RayTriangle(R, A, B, C, Best, T, U, V) || RayTriangle(R, A, C, B, Best, T, U, V)) && T < Best)
        {
            Best = T;
            BestFace = F;
        }
    }
    if (BestFace < 0)
        return false;
    Hit = R.Origin + R.Dir * Best;
    const btSoftBody::Face& Face = Body->m_faces[BestFace];
    float Nearest = 3.4028235e38f;
    for (btSoftBody::Node* N : Face.m_n)
    {
        const float D = (FromBt(N->m_x) - Hit).LengthSquared();
        if (D < Nearest)
        {
            Nearest = D;
            // Particles lie in one contiguous array, so the pointer difference is the vertex
            // number.
            Vertex = uint32_t(N - &Body->m_nodes[0]);
        }
    }
    return true;
}

void ClothImpl::PushNode(int32_t Node, const Vec3& V, int32_t Mode, bool bWake)
{
    btSoftBody::Node& N = Body->m_nodes[Node];
    // m_im is the inverse mass. Zero means pinned, and returning here also avoids dividing by it
    // below and leaves the cloth's sleep state alone.
    if (N.m_im <= 0)
        return;
    switch (Mode)
    {
    case Impulse:
    case SmoothImpulse:
        // Impulses and velocity changes act on the velocity at once. With a mass of 0.5, m_im is
        // 2, so an impulse of 3 adds 6.
        N.m_v += Bt(V) * N.m_im;
        break;
    case VelocityChange:
    case SmoothVelocityChange:
        N.m_v += Bt(V);
        break;
    case Acceleration:
        // Forces gather in m_f until the next step's prediction uses them. Dividing by the inverse
        // mass turns an acceleration into a force: 10 on a mass of 0.5 gives 5.
        N.m_f += Bt(V) / N.m_im;
        break;
    default:
        N.m_f += Bt(V);
        break;
    }
    if (bWake && Sleeping)
        WakeUp(Desc.WakeUpCounter);
}

void ClothImpl::AddForceAtVertex(const Vec3& F, uint32_t Vertex, int32_t Mode)
{
    Record("Cloth.AddForceAtVertex " + Fmt(F.x) + " " + Fmt(F.y) + " " + Fmt(F.z) + " " + std::to_string(Vertex) +
           " " + std::to_string(Mode));
    if (Vertex < uint32_t(Body->m_nodes.size()))
        PushNode(int32_t(Vertex), F, Mode, true);
}

void ClothImpl::AddForceAtPos(const Vec3& Position, float Magnitude, float Radius, int32_t Mode)
{
    Record("Cloth.AddForceAtPos " + Fmt(Magnitude) + " " + Fmt(Radius) + " " + std::to_string(Mode));
    // Written as a negated comparison so that NaN is refused along with zero and negative radii,
    // ahead of the division by Radius.
    if (!(Radius > 0.0f))
        return;
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
    {
        const Vec3 D = FromBt(Body->m_nodes[I].m_x) - Position;
        const float L = D.Length();
        if (L >= Radius)
            continue;
        // A particle practically at the centre has no usable direction, so it is pushed along +Z.
        const Vec3 Dir = L > 1e-6f ? D * (1.0f / L) : Vec3(0, 0, 1);
        // The push fades linearly to zero at the radius: magnitude 10, radius 2 and distance 0.5
        // give 10 * 0.75 = 7.5.
        PushNode(I, Dir * (Magnitude * (1.0f - L / Radius)), Mode, true);
    }
}

// Adds contacts between the cloth and nearby convex shapes for the solver to resolve. It must run
// after predictMotion, which refreshes the bounds read here and clears the previous step's
// contacts, and before solveConstraints.
void ClothImpl::Collide()
{
    const btVector3 Lo = Body->m_bounds[0], Hi = Body->m_bounds[1];
    for (auto& A : Owner.ActorList)
    {
        if (A->ActorFlags & AF_DisableCollision)
            continue;
        for (auto& S : A->ShapeList)
        {
            btCollisionShape* Shape = S->BulletShape();
            if (!Shape || !Shape->isConvex() || S->IsTrigger() || (S->Flags & SF_DisableCollision) ||
                !Owner.GetGroupCollisionFlag(Desc.CollisionGroup, S->Group))
                continue;
            const btTransform Pose = ToBt(S->GetGlobalPose());
            btVector3 Min, Max;
            Shape->getAabb(Pose, Min, Max);
            // A gap on a single axis proves the boxes apart and spares the costlier distance-field
            // test on each particle.
            if (Min.x() > Hi.x() || Min.y() > Hi.y() || Min.z() > Hi.z() || Max.x() < Lo.x() || Max.y() < Lo.y() ||
                Max.z() < Lo.z())
                continue;
            // Wraps the single shape with its own world pose, while contacts still refer to the
            // actor's collision object.
            btCollisionObjectWrapper Wrap(nullptr, Shape, A->Object.get(), Pose, -1, -1);
            Body->defaultCollisionHandler(&Wrap);
        }
    }
}

void ClothImpl::Step(float Dt)
{
    if ((Flags & CLF_Static) || Sleeping)
        return;
    // Rebuilt each step, so changes to the gravity flag, scene gravity or external acceleration
    // apply straight away. Without the flag, the external acceleration still acts.
    Info.m_gravity = Bt(((Flags & CLF_Gravity) ? Owner.Gravity : Vec3()) + ExtAcceleration);
    Body->predictMotion(Dt);
    if (!(Flags & CLF_DisableCollision))
        Collide();
    Body->solveConstraints();
    Body->integrateMotion();
    // Discards cached distance-field cells that have gone unused for a while, which keeps the
    // cache from growing as shapes move.
    Info.m_sparsesdf.GarbageCollect();
    // Quiet particles use up the wake counter; then the cloth sleeps.
    const float Sleep = Desc.SleepLinearVelocity >= 0.0f ? Desc.SleepLinearVelocity : 0.15f;
    btScalar Fastest = 0;
    for (int32_t I = 0; I < Body->m_nodes.size(); ++I)
        Fastest = std::max(Fastest, Body->m_nodes[I].m_v.length2());
    // One fast particle refills the counter for the whole cloth. With a counter of 0.4 and steps
    // of 0.02, it takes about 20 quiet steps in a row to fall asleep.
    if (Fastest > Sleep * Sleep)
        WakeCounter = Desc.WakeUpCounter;
    else if ((WakeCounter -= Dt) <= 0.0f)
        PutToSleep();
}

// Copies the current state into the buffers the caller described; each output is optional and
// skipped when its pointer is null. The constructor calls it too, so the buffers are filled before
// the first step.
void ClothImpl::WriteMeshData()
{
    const ClothMeshData& D = Desc.MeshData;
    if (D.IsEmpty())
        return;
    Body->updateNormals();
    const uint32_t Count = std::min(uint32_t(Body->m_nodes.size()), D.MaxVertices);
    for (uint32_t I = 0; I < Count; ++I)
    {
        const btSoftBody::Node& N = Body->m_nodes[int32_t(I)];
        const Vec3 P = FromBt(N.m_x);
        Vec3 Normal = FromBt(N.m_n);
        const float L = Normal.Length();
        // A particle whose faces have no area has a zero normal; +Z stands in to avoid dividing by
        // zero.
        Normal = L > 0.0f ? Normal * (1.0f / L) : Vec3(0, 0, 1);
        if (D.VerticesPos)
            std::memcpy(static_cast<uint8_t*>(D.VerticesPos) + size_t(I) * D.VerticesPosStride, &P.x, 12);
        if (D.VerticesNormal)
            std::memcpy(static_cast<uint8_t*>(D.VerticesNormal) + size_t(I) * D.VerticesNormalStride, &Normal.x, 12);
    }
    if (D.NumVerticesPtr)
        *D.NumVerticesPtr = Count;
    uint32_t Indices = 0;
    // Whole triangles are written or none: with MaxIndices at 8, two triangles fit and the count
    // is 6. Without an index buffer the reported count stays 0.
    if (D.Indices)
        for (int32_t F = 0; F < Body->m_faces.size() && Indices + 3 <= D.MaxIndices; ++F)
            for (btSoftBody::Node* N : Body->m_faces[F].m_n)
            {
                const uint32_t Index = uint32_t(N - &Body->m_nodes[0]);
                // The stride is applied per index, not per triangle, and the counter advances as
                // each one is placed.
                auto* Out = static_cast<uint8_t*>(D.Indices) + size_t(Indices++) * D.IndicesStride;
                if (D.Flags & CMD_16BitIndices)
                {
                    const uint16_t Small = uint16_t(Index);
                    std::memcpy(Out, &Small, 2);
                }
                else
                    std::memcpy(Out, &Index, 4);
            }
    if (D.NumIndicesPtr)
        *D.NumIndicesPtr = Indices;
    if (D.NumParentIndicesPtr)
        *D.NumParentIndicesPtr = 0;
}

} // namespace physdk
