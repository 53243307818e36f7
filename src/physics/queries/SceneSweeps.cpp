/*
 * Sweeps a sphere or capsule through the physics scene and keeps the earliest contact. Each entry
 * point converts engine units to metres, wraps the path in an oriented box (FSweptVolume) and
 * passes Sweep a lambda that picks the primitive tests for a shape's type. Sweep culls the scene
 * by that box, and FShapeTestReport filters the shapes it gets and runs the lambda on them. One
 * FSweepHit goes through all the tests of a sweep: its Time is both the best result so far and the
 * limit for the next test, so it must not be reset between shapes.
 */
#include "physics/queries/SceneSweeps.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{
FVector ToMetres(const FVector& V)
{
    return V * 0.01f;
}

FVector FromVec(const physdk::Vec3& V)
{
    return FVector(V.x, V.y, V.z);
}

// Shapes a swept test never meets: triggers, no collision, not hit by rays.
constexpr uint32_t SkippedShapeFlags = 0x57;

// The cached world triangles of a mesh shape near the bounds, or of a
// convex, with those facing away from the sweep culled.
template <class FVisit>
void ForTriangles(FPhysicsSceneWrapper& Wrapper, const physdk::Shape& Shape, const physdk::Bounds3& Bounds,
                  const FVector& Move, FVisit&& Visit)
{
    const auto Emit = [&](const FCachedTriangle& T)
    {
        // Triangles edge-on to the move, with a dot product of 0, are kept, since the side of the
        // swept volume can still touch their edges and corners.
        if ((T.Normal | T.Normal) == 0.0f || (Move | T.Normal) > 0.0f)
            return; // degenerate or back-facing
        Visit(T.A, T.B, T.C, T.Normal);
    };
    if (Shape.GetType() == physdk::ShapeMesh)
    {
        // Kept between sweeps, so a sweep allocates nothing once it has grown
        // (a sweep never starts another from inside this loop).
        static thread_local std::vector<uint32_t> Indices;
        Shape.OverlapAABBTriangles(Bounds, Indices);
        if (Indices.empty())
            return;
        // The engine actor may be null, in which case the mesh is looked up as a non-level one.
        const AActor* Owner = static_cast<const AActor*>(Shape.GetActor().UserData);
        const bool bLevel = Owner && const_cast<AActor*>(Owner)->IsA(ALevelInfo::StaticClass());
        // Kept in a named local so that it outlives the loop reading Triangles through it.
        const FTriangleCache::FLocked Cached = Wrapper.MeshCache.GetMeshTriangles(Shape, bLevel);
        // The indices come from the SDK's shape and the triangles from the cache; an index beyond
        // the cached list is passed over rather than read.
        for (uint32_t Index : Indices)
            if (Index < Cached.Triangles->size())
                Emit((*Cached.Triangles)[Index]);
    }
    else if (Shape.GetType() == physdk::ShapeConvex)
    {
        // Bounds is not applied to a convex: all its triangles that face the move are visited.
        const FTriangleCache::FLocked Cached = Wrapper.ConvexCache.GetConvexTriangles(Shape);
        for (const FCachedTriangle& T : *Cached.Triangles)
            Emit(T);
    }
}

// The columns of the box's rotation are its axes in world space. Direction decides which faces,
// edges and corners BuildSweepBox marks for testing, so it must be the same move that the sweep
// then uses.
FSweepBox SweepBoxOf(const physdk::Shape& Shape, const FVector& Direction)
{
    const physdk::Box Box = Shape.GetWorldBox();
    const FVector Axes[3] = {FromVec(Box.Rot.Column(0)), FromVec(Box.Rot.Column(1)), FromVec(Box.Rot.Column(2))};
    return BuildSweepBox(FromVec(Box.Center), FromVec(Box.Extents), Axes, Direction);
}

// The swept volume as a box oriented along the move: a long diagonal sweep's
// axis-aligned bounds hold many shapes its path never comes near, which this
// box rejects before the exact tests (a shape whose bounds it does not meet
// cannot be hit).
struct FSweptVolume
{
    FVector Axes[3];
    float Min[3], Max[3];

    // Move must not be zero, as it is divided by its length; both entry points return early for a
    // tiny Delta. Points are the start positions of the volume's centres: one for a sphere, two
    // for a capsule.
    FSweptVolume(const FVector& Move, std::initializer_list<FVector> Points, float Radius)
    {
        const float Length = std::sqrt(Move | Move);
        const FVector D = Move * (1.0f / Length);
        // Turning the move a quarter circle in the XY plane gives a perpendicular, but for a
        // nearly vertical move that vector shrinks towards zero and can't be normalised, so the Y
        // axis is taken instead.
        FVector Side = std::fabs(D.Z) > 0.9999f ? FVector(0, 1, 0) : FVector(-D.Y, D.X, 0);
        Side = Side * (1.0f / std::sqrt(Side | Side));
        Axes[0] = D;
        Axes[1] = Side;
        Axes[2] = FVector(D.Y * Side.Z - D.Z * Side.Y, D.Z * Side.X - D.X * Side.Z, D.X * Side.Y - D.Y * Side.X);
        for (int32_t I = 0; I < 3; ++I)
        {
            // The range starts inside out so that the first point sets both ends.
            Min[I] = 3.4e38f;
            Max[I] = -3.4e38f;
            for (const FVector& P : Points)
                for (const FVector& Q : {P, P + Move})
                {
                    // Start and end positions are enough, because the path between them is
                    // straight. A move of (4,0,0) from the origin with radius 0.5 spans -0.5 to
                    // 4.5 along the move and -0.5 to 0.5 on the other two axes.
                    Min[I] = std::min(Min[I], Q | Axes[I]);
                    Max[I] = std::max(Max[I], Q | Axes[I]);
                }
            Min[I] -= Radius;
            Max[I] += Radius;
        }
    }

    // The six face planes, outward, as the layer's cull takes them: a shape
    // whose bounds lie outside any of them cannot be met.
    void Planes(physdk::Plane (&Out)[6]) const
    {
        for (int32_t I = 0; I < 3; ++I)
        {
            const physdk::Vec3 N(Axes[I].X, Axes[I].Y, Axes[I].Z);
            // Both planes give a positive value outside the box. With a range of -0.5 to 4.5, a
            // point at 5 gives 5 - 4.5 = 0.5 on the first plane, and one at -1 gives 1 - 0.5 = 0.5
            // on the second.
            Out[I * 2] = physdk::Plane{N, -Max[I]};
            Out[I * 2 + 1] = physdk::Plane{-N, Min[I]};
        }
    }
};

// Runs the test on each shape the cull hands out, as it hands them out.
template <class FTest>
struct FShapeTestReport final : physdk::UserEntityReport
{
    FShapeTestReport(FSceneSweepResult& InResult, AActor* InIgnore, uint32_t InFlags, uint32_t InGroupFilter,
                     FTest& InTest)
        : Result(InResult), Ignore(InIgnore), Flags(InFlags), GroupFilter(InGroupFilter), Test(InTest)
    {
    }
    // Filters each shape before the costlier test. Returning false ends the cull, which happens on
    // the first hit with SW_AnyHit; otherwise all shapes handed out are tried.
    bool OnEvent(uint32_t Count, physdk::Shape** Shapes) override
    {
        for (uint32_t I = 0; I < Count; ++I)
        {
            physdk::Shape* Shape = Shapes[I];
            if (Shape->GetFlags() & SkippedShapeFlags)
                continue;
            if (GroupFilter && (Shape->GetGroupsMask().Bits2 & GroupFilter))
                continue;
            AActor* Actor = static_cast<AActor*>(Shape->GetActor().UserData);
            if (Ignore && Actor == Ignore)
                continue;
            // The test gets the shared Hit and succeeds only within its current Time, so a later
            // success is at least as early as the former one and Actor may simply be overwritten.
            if (Test(*Shape, Result.Hit))
            {
                Result.bHit = true;
                Result.Actor = Actor;
                if (Flags & SW_AnyHit)
                    return false;
            }
        }
        return true;
    }
    FSceneSweepResult& Result;
    AActor* Ignore;
    uint32_t Flags;
    uint32_t GroupFilter;
    FTest& Test;
};

// Result, Buffer and Report live on this stack frame, and Report holds references to Result and
// Test, so the cull has to be finished with them before this returns. Without a scene the result
// is an empty one with bHit false.
template <class FTest>
FSceneSweepResult Sweep(FPhysicsSceneWrapper& Wrapper, AActor* Ignore, const FSweptVolume& Volume, uint32_t Flags,
                        uint32_t GroupFilter, FTest&& Test)
{
    FSceneSweepResult Result;
    physdk::Scene* Scene = Wrapper.GetScene();
    if (!Scene)
        return Result;
    // The layer's cull by the swept volume's oriented box (planes are always met).
    physdk::Plane Planes[6];
    Volume.Planes(Planes);
    FShapeTestReport<FTest> Report(Result, Ignore, Flags, GroupFilter, Test);
    physdk::Shape* Buffer[64];
    Scene->CullShapes(6, Planes, physdk::AllShapes, 64, Buffer, &Report, Wrapper.EnabledIdsMask, nullptr);
    return Result;
}
} // namespace

FSceneSweepResult SweepSphereThroughScene(FPhysicsSceneWrapper& Wrapper, AActor* Ignore, const FVector& Start,
                                          float Radius, const FVector& Delta, uint32_t Flags, uint32_t GroupFilter)
{
    // The squared length is compared, so moves shorter than 0.0001 engine units count as no move
    // and give no hit, even when the sphere already overlaps something.
    if ((Delta | Delta) < 1e-8f)
        return {};
    const FSweptSphere S{ToMetres(Start), ToMetres(Delta), Radius * 0.01f, Flags};
    // World-aligned bounds of the whole path, in metres. They serve the mesh triangle lookup,
    // while the cull uses the oriented volume.
    physdk::Bounds3 Bounds;
    for (const FVector& P : {S.P, S.P + S.V})
    {
        Bounds.Include(physdk::Vec3(P.X - S.R, P.Y - S.R, P.Z - S.R));
        Bounds.Include(physdk::Vec3(P.X + S.R, P.Y + S.R, P.Z + S.R));
    }
    return Sweep(Wrapper, Ignore, FSweptVolume(S.V, {S.P}, S.R), Flags, GroupFilter,
                 [&](const physdk::Shape& Shape, FSweepHit& Hit) -> bool
                 {
                     switch (Shape.GetType())
                     {
                     case physdk::ShapeSphere:
                     {
                         const physdk::Sphere W = Shape.GetWorldSphere();
                         return SweepSphereSphere(S, FromVec(W.Center), W.Radius, nullptr, Hit) != 0;
                     }
                     case physdk::ShapeCapsule:
                     {
                         const physdk::Capsule W = Shape.GetWorldCapsule();
                         // A sphere against a capsule is the same as a larger sphere against the
                         // capsule's bare axis: radii of 0.3 and 0.2 become one of 0.5 against a
                         // segment.
                         FSweptSphere Wider = S;
                         Wider.R += W.Radius;
                         const bool Found = SweepSphereCapsule(Wider, FromVec(W.P0), FromVec(W.P1), nullptr, Hit) != 0;
                         // The edge and vertex tests inside leave their own kind in the hit, so it
                         // is replaced with the one for a capsule.
                         if (Found)
                             Hit.FeatureKind = 5;
                         return Found;
                     }
                     case physdk::ShapeBox:
                         return SweepSphereBox(S, SweepBoxOf(Shape, S.V), nullptr, Hit) != 0;
                     case physdk::ShapeMesh:
                     case physdk::ShapeConvex:
                     {
                         bool Found = false;
                         ForTriangles(Wrapper, Shape, Bounds, S.V,
                                      [&](const FVector& A, const FVector& B, const FVector& C, const FVector& N)
                                      {
                                          // The visitor has no way to stop the triangle loop, so
                                          // once any hit will do the remaining triangles are
                                          // passed over here.
                                          if ((Flags & SW_AnyHit) && Found)
                                              return;
                                          // The call stands on the right of |= and so runs for
                                          // each triangle, even after a hit; a later triangle may
                                          // be struck earlier.
                                          Found |= SweepSphereTriangle(S, A, B, C, N, nullptr, Hit) != 0;
                                      });
                         return Found;
                     }
                     // Planes pass the cull but have no test here, so they never produce a hit.
                     default:
                         return false;
                     }
                 });
}

FSceneSweepResult SweepCapsuleThroughScene(FPhysicsSceneWrapper& Wrapper, AActor* Ignore, const FVector& A,
                                           const FVector& B, float Radius, const FVector& Delta, uint32_t Flags,
                                           uint32_t GroupFilter)
{
    if ((Delta | Delta) < 1e-8f)
        return {};
    const FSweptCapsule C{ToMetres(A), ToMetres(B), ToMetres(Delta), Radius * 0.01f, Flags};
    // The end spheres share the capsule's move, radius and flags, so their hit times can be
    // compared directly with those of the side.
    const FSweptSphere Ends[2] = {{C.P0, C.V, C.R, Flags}, {C.P1, C.V, C.R, Flags}};
    physdk::Bounds3 Bounds;
    for (const FVector& P : {C.P0, C.P1, C.P0 + C.V, C.P1 + C.V})
    {
        Bounds.Include(physdk::Vec3(P.X - C.R, P.Y - C.R, P.Z - C.R));
        Bounds.Include(physdk::Vec3(P.X + C.R, P.Y + C.R, P.Z + C.R));
    }
    // A capsule is its two end spheres and the side between them.
    return Sweep(Wrapper, Ignore, FSweptVolume(C.V, {C.P0, C.P1}, C.R), Flags, GroupFilter,
                 [&](const physdk::Shape& Shape, FSweepHit& Hit) -> bool
                 {
                     bool Found = false;
                     switch (Shape.GetType())
                     {
                     case physdk::ShapeSphere:
                     {
                         const physdk::Sphere W = Shape.GetWorldSphere();
                         FSweptCapsule Wider = C;
                         // The target's radius moves over to the capsule's side, which leaves its
                         // centre to be tested as a single point. The end spheres keep their own
                         // radius because SweepSphereSphere adds the target's itself.
                         Wider.R += W.Radius;
                         Found |= SweepSegmentVertex(Wider, FromVec(W.Center), Hit) != 0;
                         for (const FSweptSphere& End : Ends)
                             Found |= SweepSphereSphere(End, FromVec(W.Center), W.Radius, nullptr, Hit) != 0;
                         break;
                     }
                     case physdk::ShapeCapsule:
                     {
                         const physdk::Capsule W = Shape.GetWorldCapsule();
                         FSweptCapsule Wider = C;
                         Wider.R += W.Radius;
                         // Two capsules can meet side to side, with an end of the target on the
                         // moving side, or with a moving end on the target. All these are tried
                         // with the summed radius, and the shared Hit.Time leaves the earliest.
                         Found |= SweepSegmentEdge(Wider, FromVec(W.P0), FromVec(W.P1), Hit) != 0;
                         Found |= SweepSegmentVertex(Wider, FromVec(W.P0), Hit) != 0;
                         Found |= SweepSegmentVertex(Wider, FromVec(W.P1), Hit) != 0;
                         for (const FSweptSphere& End : Ends)
                         {
                             FSweptSphere WiderEnd = End;
                             WiderEnd.R += W.Radius;
                             Found |= SweepSphereCapsule(WiderEnd, FromVec(W.P0), FromVec(W.P1), nullptr, Hit) != 0;
                         }
                         break;
                     }
                     case physdk::ShapeBox:
                     {
                         const FSweepBox Box = SweepBoxOf(Shape, C.V);
                         // This covers the side of the capsule alone, so the end spheres must
                         // follow; they also supply the contacts with the box's faces.
                         Found |= SweepCapsuleBox(C, Box, Hit) != 0;
                         for (const FSweptSphere& End : Ends)
                             Found |= SweepSphereBox(End, Box, nullptr, Hit) != 0;
                         break;
                     }
                     case physdk::ShapeMesh:
                     case physdk::ShapeConvex:
                         // The ends run first and bring the faces in through SweepSphereTriangle;
                         // the side can then touch a triangle at its edges or corners. SW_NoFaces
                         // needs no check here because the end spheres carry the flags.
                         ForTriangles(Wrapper, Shape, Bounds, C.V,
                                      [&](const FVector& TA, const FVector& TB, const FVector& TC, const FVector& N)
                                      {
                                          for (const FSweptSphere& End : Ends)
                                              Found |= SweepSphereTriangle(End, TA, TB, TC, N, nullptr, Hit) != 0;
                                          if (!(Flags & SW_NoEdges))
                                          {
                                              Found |= SweepSegmentEdge(C, TA, TB, Hit) != 0;
                                              Found |= SweepSegmentEdge(C, TB, TC, Hit) != 0;
                                              Found |= SweepSegmentEdge(C, TC, TA, Hit) != 0;
                                          }
                                          if (!(Flags & SW_NoVertices))
                                              for (const FVector* Corner : {&TA, &TB, &TC})
                                                  Found |= SweepSegmentVertex(C, *Corner, Hit) != 0;
                                      });
                         break;
                     default:
                         break;
                     }
                     return Found;
                 });
}
