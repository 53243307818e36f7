// Scene queries: rays against each shape's exact geometry (the broadphase
// picks the candidates), shape culling by planes and boxes, and overlaps
// with spheres and capsules (exact through Bullet's GJK when asked).

#include "platform/physics_sdk/SdkInternal.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace physdk
{

// ---------------------------------------------------------------------------
// Ray primitives

bool RaySphere(const Ray& R, const Vec3& Center, float Radius, float MaxDist, float& Distance, Vec3& Normal)
{
    // Solves t*t + 2*B*t + C = 0 for the distance, which needs R.Dir to be of unit length. From
    // (-5, 0, 0) along +X at a unit sphere on the origin, B = -5, C = 24 and Disc = 1, so T = 5 -
    // 1 = 4.
    const Vec3 M = R.Origin - Center;
    const float B = M.Dot(R.Dir);
    const float C = M.LengthSquared() - Radius * Radius;
    // The origin is outside and the ray leads away from the centre, so neither root lies ahead.
    if (C > 0.0f && B > 0.0f)
        return false;
    const float Disc = B * B - C;
    if (Disc < 0.0f)
        return false;
    // An origin inside the sphere makes the near root negative; the clamp turns that into a hit at
    // distance 0.
    const float T = std::max(0.0f, -B - std::sqrt(Disc));
    if (T > MaxDist)
        return false;
    Distance = T;
    const Vec3 N = R.Origin + R.Dir * T - Center;
    const float L = N.Length();
    // At the exact centre there is no outward direction, so the normal faces back along the ray.
    Normal = L > 0.0f ? N * (1.0f / L) : -R.Dir;
    return true;
}

// Keeps the nearest of up to three hits in Best. Distance and Normal are written only on a hit,
// and R.Dir must be of unit length.
bool RayCapsule(const Ray& R, const Vec3& P0, const Vec3& P1, float Radius, float MaxDist, float& Distance,
                Vec3& Normal)
{
    // The infinite cylinder, kept where the hit lies between the caps, then both cap spheres.
    bool Hit = false;
    float Best = MaxDist;
    const Vec3 Axis = P1 - P0;
    const float AxisLen2 = Axis.LengthSquared();
    // A capsule whose end points coincide has no cylinder, so only the end spheres are tested.
    if (AxisLen2 > 0.0f)
    {
        // The quadratic is scaled by AxisLen2 so that Axis need not be normalised. For a segment
        // from (0, 0, 0) to (0, 2, 0), radius 0.5, and a ray from (-3, 1, 0) along +X: A = 4, K =
        // 35, B = -12, Disc = 4, so T = 2.5 and S = 0.5.
        const Vec3 M = R.Origin - P0;
        const float MdA = M.Dot(Axis), DdA = R.Dir.Dot(Axis);
        const float A = AxisLen2 - DdA * DdA;
        // Has the sign of the squared distance from the axis line minus the squared radius:
        // positive outside the infinite cylinder, negative inside.
        const float K = M.LengthSquared() * AxisLen2 - MdA * MdA - Radius * Radius * AxisLen2;
        const float B = M.Dot(R.Dir) * AxisLen2 - MdA * DdA;
        // A falls to zero when the ray runs parallel to the axis; dividing by it is avoided and
        // the end spheres decide.
        if (A > 1e-12f)
        {
            const float Disc = B * B - A * K;
            if (Disc >= 0.0f)
            {
                float T = (-B - std::sqrt(Disc)) / A;
                if (K <= 0.0f)
                    T = 0.0f; // the origin is inside the cylinder
                // Position along the segment, 0 at P0 and 1 at P1. Hits beyond either end belong
                // to the spheres.
                const float S = (MdA + T * DdA) / AxisLen2;
                if (T >= 0.0f && T <= Best && S >= 0.0f && S <= 1.0f)
                {
                    const Vec3 P = R.Origin + R.Dir * T;
                    const Vec3 N = P - (P0 + Axis * S);
                    const float L = N.Length();
                    Best = T;
                    Distance = T;
                    Normal = L > 0.0f ? N * (1.0f / L) : -R.Dir;
                    Hit = true;
                }
            }
        }
    }
    for (const Vec3& End : {P0, P1})
    {
        float T;
        Vec3 N;
        // Best is passed as the limit, so a farther cap cannot win, and on a tie the earlier hit
        // stays. The !Hit part lets a first hit at exactly MaxDist count.
        if (RaySphere(R, End, Radius, Best, T, N) && (!Hit || T < Best))
        {
            Best = T;
            Distance = T;
            Normal = N;
            Hit = true;
        }
    }
    return Hit;
}

// Slab test in the box's own space: the ray is inside the box between the last entry and the first
// exit over the three axes. The transpose serves as the inverse, so B.Rot must be a pure rotation.
bool RayBox(const Ray& R, const Box& B, float MaxDist, float& Distance, Vec3& Normal)
{
    const Mat33 ToLocal = B.Rot.Transposed();
    const Vec3 O = ToLocal * (R.Origin - B.Center);
    const Vec3 D = ToLocal * R.Dir;
    const float Os[3] = {O.x, O.y, O.z}, Ds[3] = {D.x, D.y, D.z}, Es[3] = {B.Extents.x, B.Extents.y, B.Extents.z};
    float Enter = -3.4e38f, Exit = 3.4e38f;
    int32_t Axis = -1;
    float Sign = 1.0f;
    for (int32_t I = 0; I < 3; ++I)
    {
        // Parallel to this pair of faces: the ray misses unless it already runs between them, and
        // dividing by the tiny component is avoided.
        if (std::fabs(Ds[I]) < 1e-12f)
        {
            if (Os[I] < -Es[I] || Os[I] > Es[I])
                return false;
            continue;
        }
        // T0 belongs to the negative face and T1 to the positive one, until a ray running the
        // other way swaps them. From x = -5 along +X with extent 1, T0 = 4 and T1 = 6, so the ray
        // enters through the negative face and Sign stays -1.
        float T0 = (-Es[I] - Os[I]) / Ds[I], T1 = (Es[I] - Os[I]) / Ds[I];
        float S = -1.0f;
        if (T0 > T1)
        {
            std::swap(T0, T1);
            S = 1.0f;
        }
        if (T0 > Enter)
        {
            Enter = T0;
            Axis = I;
            Sign = S;
        }
        Exit = std::min(Exit, T1);
        // The ray leaves one slab before it enters another, so it passes beside the box.
        if (Enter > Exit)
            return false;
    }
    // The last exit lies behind the origin, and so does the whole box.
    if (Exit < 0.0f)
        return false;
    // Enter below zero with Exit at or above it puts the origin in the box. The normal then faces
    // back along the ray, as no face was crossed.
    if (Enter < 0.0f || Axis < 0)
    {
        Distance = 0.0f; // starts inside
        Normal = -R.Dir;
        return true;
    }
    if (Enter > MaxDist)
        return false;
    Distance = Enter;
    Normal = B.Rot.Column(Axis) * Sign;
    return true;
}

bool RayTriangle(const Ray& R, const Vec3& A, const Vec3& B, const Vec3& C, float MaxDist, float& Distance, float& U,
                 float& V)
{
    // Moller-Trumbore test. U and V are the weights of B and C, so the hit is A + E1 * U + E2 * V.
    // For A = (0, 0, 0), B = (1, 0, 0), C = (0, 1, 0) and a ray from (0.25, 0.25, 1) along -Z, Det
    // = 1, U = V = 0.25 and Dist = 1.
    const Vec3 E1 = B - A, E2 = C - A;
    const Vec3 P = R.Dir.Cross(E2);
    // Positive when the ray runs against (B - A) x (C - A), so the winding decides which side can
    // be hit.
    const float Det = E1.Dot(P);
    if (Det <= 1e-12f) // back faces and edge-on triangles are not hit
        return false;
    const float Inv = 1.0f / Det;
    const Vec3 T = R.Origin - A;
    // U and V are written before the later rejections, so they mean something only when the
    // function returns true.
    U = T.Dot(P) * Inv;
    if (U < 0.0f || U > 1.0f)
        return false;
    const Vec3 Q = T.Cross(E1);
    V = R.Dir.Dot(Q) * Inv;
    if (V < 0.0f || U + V > 1.0f)
        return false;
    const float Dist = E2.Dot(Q) * Inv;
    if (Dist < 0.0f || Dist > MaxDist)
        return false;
    Distance = Dist;
    return true;
}

namespace
{
// The nearest triangle a ray meets, tested as the mesh's tree hands the
// triangles out (nothing is collected, so a ray allocates nothing).
struct FTriangleRayTest final : btTriangleCallback
{
    // Holds references to the mesh and the local ray, so both must outlive the test. The limit
    // seeds Best, which then shrinks with each nearer hit.
    FTriangleRayTest(const TriangleMeshImpl& InMesh, const Ray& InLocal, float InLimit)
        : Mesh(InMesh), Local(InLocal), Best(InLimit)
    {
    }
    void processTriangle(btVector3*, int, int TriangleIndex) override
    {
        // The vertices are read from the mesh's own lists through TriangleIndex and not from the
        // array passed in, so the index must match the mesh's face numbering.
        const Vec3& A = Mesh.PointList[Mesh.IndexList[size_t(TriangleIndex) * 3]];
        const Vec3& B = Mesh.PointList[Mesh.IndexList[size_t(TriangleIndex) * 3 + 1]];
        const Vec3& C = Mesh.PointList[Mesh.IndexList[size_t(TriangleIndex) * 3 + 2]];
        float T, TU, TV;
        // Goes through temporaries because RayTriangle can write U and V on a miss, which would
        // spoil the values of the best hit so far.
        if (RayTriangle(Local, A, B, C, Best, T, TU, TV) && (!Found || T < Best))
        {
            Found = true;
            Best = T;
            U = TU;
            V = TV;
            Face = uint32_t(TriangleIndex);
            // Left unnormalised so that only the winner pays for the square root, in
            // ShapeImpl::Raycast. It cannot be zero, as Det was positive.
            LocalNormal = (B - A).Cross(C - A);
        }
    }
    const TriangleMeshImpl& Mesh;
    const Ray& Local;
    float Best;
    bool Found = false;
    float U = 0.0f, V = 0.0f;
    uint32_t Face = 0;
    Vec3 LocalNormal;
};
} // namespace

// Each case leaves a distance and a world-space normal, and the tail fills in the result. Hit is
// untouched on a miss. U, V and Face stay zero except for meshes.
bool ShapeImpl::Raycast(const Ray& WorldRay, float MaxDist, uint32_t HintFlags, RaycastHit& Hit) const
{
    float Distance = 0.0f, U = 0.0f, V = 0.0f;
    Vec3 Normal;
    uint32_t Face = 0;
    uint16_t Material = MaterialIndex;
    bool Found = false;
    const Mat34 Pose = GetGlobalPose();
    switch (Type)
    {
    case ShapeSphere:
        Found = RaySphere(WorldRay, Pose.t, Radius, MaxDist, Distance, Normal);
        break;
    case ShapeCapsule:
    {
        const Capsule C = GetWorldCapsule();
        Found = RayCapsule(WorldRay, C.P0, C.P1, Radius, MaxDist, Distance, Normal);
        break;
    }
    case ShapeBox:
        Found = RayBox(WorldRay, GetWorldBox(), MaxDist, Distance, Normal);
        break;
    case ShapePlane:
    {
        // One-sided: only a ray starting on or in front of the plane and heading into it hits.
        // With normal (0, 1, 0), D = 0 and a ray from height 10 straight down, Side = 10 and Denom
        // = -1, so the distance is 10. PlaneValue is used directly in world space, without Pose.
        const float Denom = PlaneValue.Normal.Dot(WorldRay.Dir);
        const float Side = PlaneValue.Normal.Dot(WorldRay.Origin) + PlaneValue.D;
        if (Side >= 0.0f && Denom < 0.0f)
        {
            Distance = -Side / Denom;
            Normal = PlaneValue.Normal;
            Found = Distance <= MaxDist;
        }
        break;
    }
    case ShapeConvex:
    {
        // Clips the ray against each face plane in the hull's space: planes it runs into raise
        // Enter, planes it runs out of lower Exit. It hits if an interval remains.
        const Mat33 ToLocal = Pose.M.Transposed();
        const Vec3 O = ToLocal * (WorldRay.Origin - Pose.t);
        const Vec3 D = ToLocal * WorldRay.Dir;
        // Enter starts at 0, so an origin inside the hull gives distance 0 and the reversed ray
        // direction as the normal.
        float Enter = 0.0f, Exit = MaxDist;
        Vec3 EnterNormal = -D;
        // A hull without faces would otherwise count as hit everywhere, since nothing clips the
        // interval.
        Found = !Convex->Faces.empty();
        for (const Plane& P : Convex->Faces)
        {
            const float Denom = P.Normal.Dot(D);
            const float Dist = P.Normal.Dot(O) + P.D;
            // Parallel to this face: outside it the ray can never get in, inside it the face sets
            // no bound.
            if (std::fabs(Denom) < 1e-12f)
            {
                if (Dist > 0.0f)
                    Found = false;
                continue;
            }
            const float T = -Dist / Denom;
            if (Denom < 0.0f)
            {
                if (T > Enter)
                {
                    Enter = T;
                    EnterNormal = P.Normal;
                }
            }
            else
                Exit = std::min(Exit, T);
            if (Enter > Exit)
                Found = false;
        }
        if (Found)
        {
            Distance = Enter;
            Normal = Pose.M * EnterNormal;
        }
        break;
    }
    case ShapeMesh:
    {
        const Mat33 ToLocal = Pose.M.Transposed();
        // A rotation and a shift keep lengths, so the distance found in mesh space also holds in
        // the world.
        const Ray Local{ToLocal * (WorldRay.Origin - Pose.t), ToLocal * WorldRay.Dir};
        FTriangleRayTest Test(*Mesh, Local, MaxDist);
        // The tree only proposes triangles near the segment; the callback makes the exact test and
        // keeps the nearest.
        Mesh->Bvh->performRaycast(&Test, ToBt(Local.Origin), ToBt(Local.Origin + Local.Dir * MaxDist));
        if (Test.Found)
        {
            Found = true;
            Distance = Test.Best;
            U = Test.U;
            V = Test.V;
            Face = Test.Face;
            Normal = Pose.M * (Test.LocalNormal * (1.0f / Test.LocalNormal.Length()));
        }
        // A mesh with a material list overrides the shape's own material, face by face.
        if (Found && !Mesh->Materials.empty())
            Material = Mesh->Materials[Face];
        break;
    }
    default:
        break;
    }
    if (!Found)
        return false;
    Hit = RaycastHit();
    Hit.HitShape = const_cast<ShapeImpl*>(this);
    // The hints only select which flags are reported. The fields below are filled in either way,
    // and RC_Shape is set on every hit.
    Hit.Flags = RC_Shape | (HintFlags & (RC_Impact | RC_Normal | RC_FaceIndex | RC_Distance | RC_UV |
                                         RC_FaceNormal | RC_Material));
    Hit.WorldImpact = WorldRay.Origin + WorldRay.Dir * Distance;
    Hit.WorldNormal = Normal;
    Hit.Distance = Distance;
    Hit.FaceId = Face;
    Hit.InternalFaceId = Face;
    Hit.U = U;
    Hit.V = V;
    Hit.MaterialIndex = Material;
    return true;
}

// Tests this shape's real geometry against a convex query placed in world space. Touching counts
// as overlap.
bool ShapeImpl::OverlapsConvex(const btConvexShape& Query, const btTransform& QueryPose) const
{
    const btTransform Pose = ToBt(GetGlobalPose());
    const auto Gjk = [&](const btConvexShape& Other, const btTransform& OtherPose)
    {
        btVoronoiSimplexSolver Simplex;
        btGjkEpaPenetrationDepthSolver Epa;
        btGjkPairDetector Detector(&Query, &Other, &Simplex, &Epa);
        btGjkPairDetector::ClosestPointInput In;
        In.m_transformA = QueryPose;
        In.m_transformB = OtherPose;
        btPointCollector Out;
        Detector.getClosestPoints(In, Out, nullptr);
        // A run that yields no closest point is taken as an overlap, as is a distance of zero or
        // less.
        return !Out.m_hasResult || Out.m_distance <= 0.0f;
    };
    switch (Type)
    {
    case ShapePlane:
    {
        const btVector3 N = ToBt(PlaneValue.Normal);
        // The query's point farthest against the plane normal decides. The direction is turned
        // into the query's space for the lookup and the point is brought back. A sphere of radius
        // 1 centred 0.5 above a ground plane has it at -0.5, so it overlaps.
        const btVector3 Deepest =
            QueryPose * Query.localGetSupportingVertex(QueryPose.getBasis().transpose() * -N);
        return N.dot(Deepest) + PlaneValue.D <= 0.0f;
    }
    case ShapeMesh:
    {
        btVector3 Min, Max;
        // The query's bounds are taken in mesh space, where the tree lives, to pick the triangles
        // worth an exact test.
        Query.getAabb(Pose.inverse() * QueryPose, Min, Max);
        struct FTriangles final : btTriangleCallback
        {
            std::vector<std::array<btVector3, 3>> List;
            // The corners are copied because the array passed in belongs to the caller and is good
            // only during the call.
            void processTriangle(btVector3* T, int, int) override { List.push_back({T[0], T[1], T[2]}); }
        } Triangles;
        Mesh->Bvh->processAllTriangles(&Triangles, Min, Max);
        for (const auto& T : Triangles.List)
        {
            btTriangleShape Triangle(T[0], T[1], T[2]);
            // Bullet's default margin would thicken the triangle and report overlaps just short of
            // contact.
            Triangle.setMargin(0.0f);
            // The triangle corners are in mesh space, so the mesh's pose goes with them.
            if (Gjk(Triangle, Pose))
                return true;
        }
        return false;
    }
    default:
        // Whatever is neither a plane nor a mesh must have a convex Collision shape, or this cast
        // is wrong.
        return Gjk(*static_cast<const btConvexShape*>(Collision.get()), Pose);
    }
}

// ---------------------------------------------------------------------------
// Scene queries

bool SceneImpl::QueryAccepts(const ShapeImpl& S, uint32_t Types, uint32_t Groups, const GroupsMask* Mask,
                             bool IsRay) const
{
    // The filters shared by the queries, cheapest first; a shape must pass each of them.
    if (!(Types & (S.Owner.Dynamic ? DynamicShapes : StaticShapes)))
        return false;
    // Groups holds one bit per group: a shape in group 3 passes when bit 3 (value 8) is set. The
    // group must stay below 32 for the shift to be defined.
    if (!((Groups >> S.Group) & 1u))
        return false;
    // Triggers and shapes with raycasting disabled are hidden from rays only; overlap and cull
    // queries still return them.
    if (IsRay && (S.IsTrigger() || (S.Flags & SF_DisableRaycasting)))
        return false;
    return !Mask || MaskPasses(S.Groups, *Mask);
}

namespace
{
// Gathers the actors whose broadphase boxes the ray meets. The base class fields must be filled in
// before rayTest, which reads them for its box tests.
struct FRayCandidates final : btBroadphaseRayCallback
{
    FRayCandidates(const btVector3& From, const btVector3& To, std::vector<ActorImpl*>& Out) : Actors(Out)
    {
        const btVector3 Dir = (To - From).normalized();
        for (int32_t I = 0; I < 3; ++I)
        {
            // A zero component gets a huge inverse in place of a division by zero.
            m_rayDirectionInverse[I] = Dir[I] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / Dir[I];
            m_signs[I] = m_rayDirectionInverse[I] < 0.0 ? 1u : 0u;
        }
        // Dir has unit length, so this is the length of the segment, beyond which boxes are
        // ignored.
        m_lambda_max = Dir.dot(To - From);
    }
    bool process(const btBroadphaseProxy* Proxy) override
    {
        // Collision objects without a user pointer are passed over.
        if (auto* A = static_cast<ActorImpl*>(static_cast<btCollisionObject*>(Proxy->m_clientObject)->getUserPointer()))
            Actors.push_back(A);
        return true;
    }
    std::vector<ActorImpl*>& Actors;
};

// The same collection for a box query; duplicates are removed by the caller.
struct FBoxCandidates final : btBroadphaseAabbCallback
{
    explicit FBoxCandidates(std::vector<ActorImpl*>& Out) : Actors(Out) {}
    bool process(const btBroadphaseProxy* Proxy) override
    {
        if (auto* A = static_cast<ActorImpl*>(static_cast<btCollisionObject*>(Proxy->m_clientObject)->getUserPointer()))
            Actors.push_back(A);
        return true;
    }
    std::vector<ActorImpl*>& Actors;
};

// The corners of the box six planes bound, when they are three pairs of
// opposite faces (normals N0 = -N1, N2 = -N3, N4 = -N5 on three independent
// axes, as a swept volume's oriented box gives them); false otherwise.
bool BoxOfPlanes(uint32_t NbPlanes, const Plane* Planes, Bounds3& Out)
{
    if (NbPlanes != 6)
        return false;
    // Steps through the pairs and rejects normals that do not cancel, or that are zero and would
    // cancel trivially.
    for (uint32_t I = 0; I < 6; I += 2)
        if ((Planes[I].Normal + Planes[I + 1].Normal).LengthSquared() > 1e-6f ||
            Planes[I].Normal.LengthSquared() < 1e-6f)
            return false;
    const Vec3& A = Planes[0].Normal;
    const Vec3& B = Planes[2].Normal;
    const Vec3& C = Planes[4].Normal;
    const float Det = A.Dot(B.Cross(C));
    // A determinant near zero means the three axes are not independent, so the planes do not
    // enclose a box.
    if (std::fabs(Det) < 1e-6f)
        return false;
    // Each corner solves N . p = -D for one plane of each pair (Cramer's rule).
    Out = Bounds3();
    // The box may be tilted, so all eight corners go into the axis-aligned bounds. Bits 0, 1 and 2
    // of Corner choose the plane of each pair.
    for (uint32_t Corner = 0; Corner < 8; ++Corner)
    {
        const Plane& P = Planes[(Corner & 1) ? 1 : 0];
        const Plane& Q = Planes[(Corner & 2) ? 3 : 2];
        const Plane& R = Planes[(Corner & 4) ? 5 : 4];
        // The second plane's normal is the first one negated, which flips the sign of its offset.
        // For x <= 2 (normal +X, D = -2) and x >= -1 (normal -X, D = -1), DA is 2 and then -1.
        const float DA = (Corner & 1) ? P.D : -P.D;
        const float DB = (Corner & 2) ? Q.D : -Q.D;
        const float DC = (Corner & 4) ? R.D : -R.D;
        const Vec3 Point = (B.Cross(C) * DA + C.Cross(A) * DB + A.Cross(B) * DC) * (1.0f / Det);
        // Infinite or NaN offsets give no usable bounds, and CullShapes then walks every shape.
        if (!std::isfinite(Point.x + Point.y + Point.z))
            return false;
        Out.Include(Point);
    }
    return true;
}

// The candidate actors of a ray, in creation order so that answers do not
// depend on the broadphase's tree. The list is the scene's scratch list
// (queries allocate nothing once it has grown), or a list of the caller's
// when a report starts another query from inside one.
struct FRayActors
{
    FRayActors(SceneImpl& Scene, const Ray& R, float MaxDist) : Scratch(Scene.RayScratch, Scene.RayScratchInUse)
    {
        const btVector3 From = ToBt(R.Origin);
        // The cap keeps the end point finite when the caller passes the largest float or infinity
        // as MaxDist.
        const btVector3 To = ToBt(R.Origin + R.Dir * std::min(MaxDist, 1e8f));
        FRayCandidates Candidates(From, To, Scratch.List);
        Scene.Broadphase->rayTest(From, To, Candidates);
        // The sort also puts duplicates side by side, which std::unique needs in order to remove
        // them.
        std::sort(Scratch.List.begin(), Scratch.List.end(),
                  [](const ActorImpl* A, const ActorImpl* B) { return A->Serial < B->Serial; });
        Scratch.List.erase(std::unique(Scratch.List.begin(), Scratch.List.end()), Scratch.List.end());
    }
    auto begin() const { return Scratch.List.begin(); }
    auto end() const { return Scratch.List.end(); }

    ScratchList<ActorImpl*> Scratch;
};
} // namespace

bool SceneImpl::RaycastAnyShape(const Ray& R, uint32_t Types, uint32_t Groups, float MaxDist, const GroupsMask* Mask)
{
    // The temporary actor list lives until the loop ends, as the range of a range-based for does.
    // The first accepted hit ends the search, so it need not be the nearest.
    for (ActorImpl* A : FRayActors(*this, R, MaxDist))
        for (const auto& S : A->ShapeList)
        {
            RaycastHit Hit;
            if (QueryAccepts(*S, Types, Groups, Mask, true) && S->Raycast(R, MaxDist, 0, Hit))
                return true;
        }
    return false;
}

Shape* SceneImpl::RaycastClosestShape(const Ray& R, uint32_t Types, RaycastHit& Hit, uint32_t Groups, float MaxDist,
                                      uint32_t HintFlags, const GroupsMask* Mask)
{
    // Each hit tightens Limit, so later shapes are tested against a shorter ray. Equal distances
    // keep the earlier shape in creation order. Hit is left alone when null is returned.
    Shape* Best = nullptr;
    float Limit = MaxDist;
    for (ActorImpl* A : FRayActors(*this, R, MaxDist))
        for (const auto& S : A->ShapeList)
        {
            RaycastHit Candidate;
            if (QueryAccepts(*S, Types, Groups, Mask, true) && S->Raycast(R, Limit, HintFlags, Candidate) &&
                (!Best || Candidate.Distance < Limit))
            {
                Hit = Candidate;
                Limit = Candidate.Distance;
                Best = S.get();
            }
        }
    return Best;
}

uint32_t SceneImpl::RaycastAllShapes(const Ray& R, UserRaycastReport& Report, uint32_t Types, uint32_t Groups,
                                     float MaxDist, uint32_t HintFlags, const GroupsMask* Mask)
{
    // Hits arrive by actor creation order, not by distance. The hit on which OnHit asks to stop is
    // included in the count.
    uint32_t Count = 0;
    for (ActorImpl* A : FRayActors(*this, R, MaxDist))
        for (const auto& S : A->ShapeList)
        {
            RaycastHit Hit;
            if (!QueryAccepts(*S, Types, Groups, Mask, true) || !S->Raycast(R, MaxDist, HintFlags, Hit))
                continue;
            ++Count;
            if (!Report.OnHit(Hit))
                return Count;
        }
    return Count;
}

template <class FVisit>
void SceneImpl::ForShapesInBounds(const Bounds3& Bounds, FVisit&& Visit)
{
    // The broadphase works per actor, whose box can be larger than a single shape's, so each
    // shape's own bounds are checked again before Visit sees it.
    ScratchList<ActorImpl*> Actors(BoxScratch, BoxScratchInUse);
    FBoxCandidates Candidates(Actors.List);
    Broadphase->aabbTest(ToBt(Bounds.Min), ToBt(Bounds.Max), Candidates);
    std::sort(Actors.List.begin(), Actors.List.end(),
              [](const ActorImpl* A, const ActorImpl* B) { return A->Serial < B->Serial; });
    Actors.List.erase(std::unique(Actors.List.begin(), Actors.List.end()), Actors.List.end());
    for (ActorImpl* A : Actors.List)
        for (const auto& S : A->ShapeList)
            if (S->GetWorldBounds().Intersects(Bounds))
                Visit(*S);
}

// Without a report it fills the buffer and returns the full number found, even when that exceeds
// the buffer: 10 found with room for 4 copies 4 and returns 10. With a report it hands out
// batches, here 4, 4 and 2.
uint32_t SceneImpl::Deliver(std::vector<Shape*>& Found, uint32_t NbShapes, Shape** Buffer, UserEntityReport* Report)
{
    if (!Report)
    {
        const uint32_t Copied = std::min<uint32_t>(NbShapes, uint32_t(Found.size()));
        if (Buffer)
            std::copy_n(Found.begin(), Copied, Buffer);
        return uint32_t(Found.size());
    }
    // A batch size of zero would never advance the loop, so it becomes one.
    const uint32_t Batch = std::max<uint32_t>(1, NbShapes);
    uint32_t Count = 0;
    for (size_t I = 0; I < Found.size(); I += Batch)
    {
        const uint32_t N = uint32_t(std::min<size_t>(Batch, Found.size() - I));
        // Counted before the call, so a batch that ends the delivery is still included.
        Count += N;
        if (!Report->OnEvent(N, Found.data() + I))
            break;
    }
    return Count;
}

// Keeps shapes whose bounds are not wholly outside any one plane, with normals pointing outwards.
// It is conservative: a box beyond a corner of the volume, yet not past a single plane, is kept.
uint32_t SceneImpl::CullShapes(uint32_t NbPlanes, const Plane* Planes, uint32_t Types, uint32_t NbShapes,
                               Shape** Buffer, UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask)
{
    ScratchList<Shape*> Found(ShapeScratch, ShapeScratchInUse);
    const auto Keep = [&](ShapeImpl& S)
    {
        if (!QueryAccepts(S, Types, Groups, Mask, false))
            return;
        // Plane shapes skip the test and are kept once the filters accept them.
        if (S.Type != ShapePlane)
        {
            const Bounds3 B = S.GetWorldBounds();
            for (uint32_t P = 0; P < NbPlanes; ++P)
            {
                // The box corner deepest along the plane's normal.
                const Vec3& N = Planes[P].Normal;
                const Vec3 Near(N.x > 0 ? B.Min.x : B.Max.x, N.y > 0 ? B.Min.y : B.Max.y,
                                N.z > 0 ? B.Min.z : B.Max.z);
                // If even this corner is in front of the plane, the whole box is. With normal (1,
                // 0, 0), D = -2 and a box from x = 3 to 5, the corner gives 3 - 2 = 1 and the
                // shape is dropped.
                if (N.Dot(Near) + Planes[P].D > 0.0f)
                    return;
            }
        }
        Found.List.push_back(&S);
    };
    // An oriented box asks the broadphase for the shapes in its bounds (a
    // plane's bounds are unbounded, so the broadphase hands planes out too);
    // other plane sets walk every shape.
    Bounds3 Box;
    // The box only narrows the candidates; Keep applies the same plane tests on both paths.
    if (BoxOfPlanes(NbPlanes, Planes, Box))
        ForShapesInBounds(Box, Keep);
    else
        for (auto& A : ActorList)
            for (const auto& S : A->ShapeList)
                Keep(*S);
    return Deliver(Found.List, NbShapes, Buffer, Report);
}

uint32_t SceneImpl::OverlapAABBShapes(const Bounds3& Bounds, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                      UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask, bool Accurate)
{
    // The quick answer compares bounding boxes only, so a rotated or round shape may be reported
    // without touching the box.
    if (!Accurate)
    {
        ScratchList<Shape*> Found(ShapeScratch, ShapeScratchInUse);
        ForShapesInBounds(Bounds, [&](ShapeImpl& S)
                          {
                              if (QueryAccepts(S, Types, Groups, Mask, false))
                                  Found.List.push_back(&S);
                          });
        return Deliver(Found.List, NbShapes, Buffer, Report);
    }
    // The exact answer turns the bounds into a box shape around their midpoint, with half the size
    // on each side and no margin to widen it.
    const Vec3 Half = (Bounds.Max - Bounds.Min) * 0.5f;
    btBoxShape Query(ToBt(Half));
    Query.setMargin(0.0f);
    btTransform Pose;
    Pose.setIdentity();
    Pose.setOrigin(ToBt((Bounds.Min + Bounds.Max) * 0.5f));
    return OverlapConvex(Query, Pose, Bounds, Types, NbShapes, Buffer, Report, Groups, Mask, true);
}

uint32_t SceneImpl::OverlapConvex(const btConvexShape& Query, const btTransform& Pose, const Bounds3& Bounds,
                                  uint32_t Types, uint32_t NbShapes, Shape** Buffer, UserEntityReport* Report,
                                  uint32_t Groups, const GroupsMask* Mask, bool Accurate)
{
    // Bounds must enclose the query at its pose, because shapes outside it are never looked at.
    // The exact test comes last, as it costs the most.
    ScratchList<Shape*> Found(ShapeScratch, ShapeScratchInUse);
    ForShapesInBounds(Bounds, [&](ShapeImpl& S)
                      {
                          if (QueryAccepts(S, Types, Groups, Mask, false) && (!Accurate || S.OverlapsConvex(Query, Pose)))
                              Found.List.push_back(&S);
                      });
    return Deliver(Found.List, NbShapes, Buffer, Report);
}

uint32_t SceneImpl::OverlapSphereShapes(const Sphere& Sp, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                        UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask, bool Accurate)
{
    btSphereShape Query(Sp.Radius);
    btTransform Pose;
    Pose.setIdentity();
    Pose.setOrigin(ToBt(Sp.Center));
    // Without the exact test this cube decides: for radius 1 at the origin, a tiny shape at (0.9,
    // 0.9, 0.9) is reported although it is about 1.56 away.
    Bounds3 B;
    B.Include(Sp.Center - Vec3(Sp.Radius, Sp.Radius, Sp.Radius));
    B.Include(Sp.Center + Vec3(Sp.Radius, Sp.Radius, Sp.Radius));
    return OverlapConvex(Query, Pose, B, Types, NbShapes, Buffer, Report, Groups, Mask, Accurate);
}

namespace
{
// A Bullet capsule (along its Y axis) placed on the segment.
btTransform CapsulePose(const Capsule& C, float& Height)
{
    const btVector3 A = ToBt(C.P0), B = ToBt(C.P1);
    const btVector3 Axis = B - A;
    Height = float(Axis.length());
    btTransform Pose;
    Pose.setIdentity();
    Pose.setOrigin((A + B) * 0.5f);
    // A segment of almost no length has no direction, so the pose stays unrotated and the capsule
    // acts as a sphere.
    if (Height > 1e-6f)
    {
        const btVector3 Y(0, 1, 0);
        const btVector3 Dir = Axis / Height;
        // Turns Y onto the segment about their common perpendicular. From (0, 0, 0) to (4, 0, 0)
        // the centre is (2, 0, 0), Cross is (0, 0, -1) and Dot is 0: a quarter turn about -Z,
        // which takes Y to X.
        const btVector3 Cross = Y.cross(Dir);
        const btScalar Dot = Y.dot(Dir);
        // The perpendicular vanishes when the segment runs along Y. Pointing up needs no turn, and
        // pointing down takes a half turn about X.
        if (Cross.length2() > 1e-12f)
            Pose.setRotation(btQuaternion(Cross.normalized(), btAcos(btClamped(Dot, btScalar(-1), btScalar(1)))));
        else if (Dot < 0.0f)
            Pose.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
    }
    return Pose;
}
} // namespace

uint32_t SceneImpl::OverlapCapsuleShapes(const Capsule& C, uint32_t Types, uint32_t NbShapes, Shape** Buffer,
                                         UserEntityReport* Report, uint32_t Groups, const GroupsMask* Mask,
                                         bool Accurate)
{
    float Height;
    const btTransform Pose = CapsulePose(C, Height);
    // Bullet's capsule height leaves out the round ends, so the segment length fits as it is.
    btCapsuleShape Query(C.Radius, Height);
    Bounds3 B;
    // The boxes of the two end spheres together enclose the whole capsule.
    for (const Vec3& P : {C.P0, C.P1})
    {
        B.Include(P - Vec3(C.Radius, C.Radius, C.Radius));
        B.Include(P + Vec3(C.Radius, C.Radius, C.Radius));
    }
    return OverlapConvex(Query, Pose, B, Types, NbShapes, Buffer, Report, Groups, Mask, Accurate);
}

bool SceneImpl::CheckOverlapCapsule(const Capsule& C, uint32_t Types, uint32_t Groups, const GroupsMask* Mask)
{
    // No buffer is needed: without a report, Deliver returns the number found even when there is
    // room for none.
    return OverlapCapsuleShapes(C, Types, 0, nullptr, nullptr, Groups, Mask, true) > 0;
}

} // namespace physdk
