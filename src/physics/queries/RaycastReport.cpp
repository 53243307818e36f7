/*
 * Collects ray hits into the caller's array, nearest first, from both shapes and cloths.
 * RaycastScene drives a query: the SDK hands shape hits to OnHit, which filters them and takes a
 * slot from InsertHitSorted, and RaycastCloths then stores its own hits through AddClothHit. Both
 * share the report's Count, and the shapes go first because the farthest kept shape bounds the
 * cloth search. SDK distances are in metres and stored records in engine units, 100 to the metre.
 * With a capacity of 0 no record is written and the result just says whether something was hit.
 */
#include "physics/queries/RaycastReport.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/cloth/PhysicsCloth.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>
#include <cmath>

FPhysicsHit* FPhysicsRaycastReport::InsertHitSorted(const physdk::RaycastHit& Hit)
{
    const float Distance = Hit.Distance * 100.0f;
    int32_t At = 0;
    // Equal distances are stepped over, so a tie keeps its order of arrival. With 100, 200, 300 in
    // a full array of three, a hit at 150 gets index 1, 200 moves to index 2 and 300 drops out.
    while (At < Count && !(Hits[At].Distance > Distance))
        ++At;
    // At reaches Capacity when the array is full of hits at least as near, and at once when
    // Capacity is 0.
    if (At >= Capacity)
        return nullptr;
    if (Count < Capacity)
        ++Count;
    // Runs from the back so that no record is overwritten before it is copied. Count was raised
    // first, which gives the last record a slot to move into unless the array is full.
    for (int32_t I = Count - 1; I > At; --I)
        Hits[I] = Hits[I - 1];
    FPhysicsHit& Record = Hits[At];
    Record.Reset();
    Record.Impact = FromSdk(Hit.WorldImpact);
    Record.Normal = FVector(Hit.WorldNormal.x, Hit.WorldNormal.y, Hit.WorldNormal.z);
    Record.Distance = Distance;
    return &Record;
}

// Returning true lets the query go on and false ends it. Filtered hits return true without
// touching Count, so a caller that sees a count of 0 knows nothing acceptable was met.
bool FPhysicsRaycastReport::OnHit(const physdk::RaycastHit& Hit)
{
    physdk::Shape* Shape = Hit.HitShape;
    if (!Shape)
        return true;
    if (GroupFilter && (Shape->GetGroupsMask().Bits2 & GroupFilter))
        return true;
    AActor* Actor = static_cast<AActor*>(Shape->GetActor().UserData);
    if (Ignore && Actor == Ignore)
        return true;
    // Counted without writing a record: with this flag the array holds no shape data, and
    // RaycastScene returns on the count before it would read Hits.
    if (QueryFlags & PQ_FirstHit)
    {
        ++Count;
        return false;
    }
    if (Capacity == 0)
    {
        ++Count;
        return false;
    }
    // A null record means the hit is farther than a full array's last one. The query still goes
    // on, as a nearer hit may follow.
    FPhysicsHit* Record = InsertHitSorted(Hit);
    if (!Record)
        return true;
    Record->GroupsWord = Shape->GetGroupsMask().Bits0;
    // Kinds not listed here keep the value that Reset gave the record.
    switch (Shape->GetType())
    {
    case physdk::ShapeSphere:
        Record->Kind = 4;
        if (QueryFlags & PQ_Geometry)
        {
            const physdk::Sphere S = Shape->GetWorldSphere();
            Record->GeometryA = FromSdk(S.Center);
            Record->GeometryRadius = S.Radius * 100.0f;
        }
        break;
    case physdk::ShapeCapsule:
        Record->Kind = 5;
        if (QueryFlags & PQ_Geometry)
        {
            const physdk::Capsule C = Shape->GetWorldCapsule();
            Record->GeometryA = FromSdk(C.P0);
            Record->GeometryB = FromSdk(C.P1);
            Record->GeometryRadius = C.Radius * 100.0f;
        }
        break;
    case physdk::ShapePlane:
    case physdk::ShapeBox:
    case physdk::ShapeConvex:
    case physdk::ShapeMesh:
        Record->Kind = 3;
        break;
    default:
        break;
    }
    Record->Actor = Actor;
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
    // An actor without a physics object reports part 0, so 0 alone does not prove that a bone was
    // found.
    Record->Part = Object ? Object->GetBoneIndexOfShape(Shape) : 0;
    if (QueryFlags & PQ_Material)
    {
        physdk::Material* M = Shape->GetActor().GetScene().GetMaterialFromIndex(Hit.MaterialIndex);
        Record->Material = M ? static_cast<UObject*>(M->UserData) : nullptr;
    }
    if (QueryFlags & PQ_BoneName && Object)
        Record->BoneName = Object->GetBoneNameOfActor(&Shape->GetActor());
    if (QueryFlags & PQ_LevelFace)
    {
        // -1 stands for a hit on something other than the level. A level hit maps its triangle
        // through TriangleSurfaces, so FaceId 7 gives entry 7, and an index past the table gives
        // 0. Wrapper is dereferenced here and must be set when PQ_LevelFace is used.
        Record->Face = -1;
        if (Actor && Actor->IsA(ALevelInfo::StaticClass()))
        {
            const std::vector<int32_t>& Faces = Wrapper->LevelMesh.TriangleSurfaces;
            Record->Face = Hit.FaceId < Faces.size() ? Faces[Hit.FaceId] : 0;
        }
    }
    return true;
}

// Takes its slot like a shape hit does, so cloths and shapes end up in one sorted list. Part
// carries the vertex index here rather than a bone index.
void FPhysicsRaycastReport::AddClothHit(const physdk::RaycastHit& Hit, physdk::Cloth& Cloth, uint32_t Vertex)
{
    FPhysicsHit* Record = InsertHitSorted(Hit);
    if (!Record)
        return;
    Record->Kind = 1;
    AActor* Actor = static_cast<AActor*>(Cloth.UserData);
    if (QueryFlags & PQ_Geometry)
    {
        FPhysicsObject* Owner = FPhysicsScene::GetPhysicsObject(Actor);
        FPhysicsCloth* Object = Owner ? Owner->AsOtherKind() : nullptr;
        if (Object && Vertex < Object->GetRenderMesh().NumVertices)
            Record->GeometryA = Object->GetRenderMesh().Positions[Vertex] * 100.0f;
    }
    Record->Part = int32_t(Vertex);
    Record->Material = nullptr;
    Record->Actor = Actor;
    Record->Face = -1;
}

namespace
{
// Whether the segment from Origin along Dir for Length meets the box.
bool SegmentMeetsBox(const physdk::Vec3& Origin, const physdk::Vec3& Dir, float Length, const physdk::Bounds3& Box)
{
    if (Box.IsEmpty())
        return false;
    // Near and Far bound the stretch of ray inside all slabs handled so far. For an origin at 0,
    // direction 1 and a slab from 2 to 3, Near becomes 2; a Length of 1.5 leaves Far at 1.5, so
    // the box is missed.
    float Near = 0.0f, Far = Length;
    const float O[3] = {Origin.x, Origin.y, Origin.z}, D[3] = {Dir.x, Dir.y, Dir.z};
    const float Lo[3] = {Box.Min.x, Box.Min.y, Box.Min.z}, Hi[3] = {Box.Max.x, Box.Max.y, Box.Max.z};
    for (int32_t I = 0; I < 3; ++I)
    {
        // A ray parallel to a slab would divide by almost zero; it either starts between the two
        // faces or can't meet the box.
        if (std::fabs(D[I]) < 1e-12f)
        {
            if (O[I] < Lo[I] || O[I] > Hi[I])
                return false;
            continue;
        }
        float T0 = (Lo[I] - O[I]) / D[I], T1 = (Hi[I] - O[I]) / D[I];
        if (T0 > T1)
            std::swap(T0, T1);
        Near = std::max(Near, T0);
        Far = std::min(Far, T1);
        if (Near > Far)
            return false;
    }
    return true;
}
} // namespace

int32_t RaycastCloths(FPhysicsRaycastReport& Report, const physdk::Ray& Ray, FPhysicsSceneWrapper& Wrapper,
                      float MaxDistance, const physdk::GroupsMask& Q)
{
    physdk::Scene* Scene = Wrapper.GetScene();
    if (!Scene)
        return Report.GetCount();
    float Reach = MaxDistance;
    for (uint32_t I = 0; I < Scene->GetNbCloths(); ++I)
    {
        physdk::Cloth& Cloth = *Scene->GetCloths()[I];
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(static_cast<AActor*>(Cloth.UserData));
        FPhysicsCloth* View = Object ? Object->AsOtherKind() : nullptr;
        // The group is masked to 0..31 to keep the shift within the width of the word.
        if (!View || !View->IsQueryable() || !(Wrapper.EnabledIdsMask & (1u << (Cloth.GetGroup() & 31))))
            continue;
        const physdk::GroupsMask M = Cloth.GetGroupsMask();
        if (Report.GetGroupFilter() & M.Bits2)
            continue;
        // The words are compared crosswise, 0 with 2 and 1 with 3, in both directions; one common
        // bit in any pair is enough.
        if (((M.Bits0 & Q.Bits2) | (M.Bits2 & Q.Bits0) | (M.Bits1 & Q.Bits3) | (M.Bits3 & Q.Bits1)) == 0)
            continue;
        if (!SegmentMeetsBox(Ray.Origin, Ray.Dir, Reach, View->GetWorldBounds()))
            continue;
        physdk::Vec3 Point;
        uint32_t Vertex = 0;
        if (!Cloth.Raycast(Ray, Point, Vertex))
            continue;
        const float Distance = (Point - Ray.Origin).Length();
        // The cloth's own raycast is not given Reach, and the box test only shows that the bounds
        // are near enough, so the exact distance is checked here.
        if (Distance > Reach)
            continue;
        if (Report.GetCapacity() == 0)
            return 1;
        // Later cloths must be nearer than this one.
        Reach = Distance;
        physdk::RaycastHit Hit;
        Hit.WorldImpact = Point;
        Hit.Distance = Distance;
        const FPhysicsRenderMesh& Mesh = View->GetRenderMesh();
        if (Vertex < Mesh.NumVertices)
        {
            const FVector& N = Mesh.Normals[Vertex];
            const physdk::Vec3 Normal(N.X, N.Y, N.Z);
            // The vertex normal is turned to face against the ray, whichever side of the cloth was
            // struck.
            Hit.WorldNormal = Normal.Dot(Ray.Dir) <= 0.0f ? Normal : -Normal;
        }
        else
            Hit.WorldNormal = -Ray.Dir;
        Report.AddClothHit(Hit, Cloth, Vertex);
    }
    return Report.GetCapacity() == 0 ? 0 : Report.GetCount();
}

int32_t RaycastScene(FPhysicsRaycastReport& Report, const physdk::Ray& Ray, float MaxDistance,
                     const physdk::GroupsMask& Mask, uint32_t HintFlags, uint32_t QueryFlags,
                     FPhysicsSceneWrapper& Wrapper)
{
    physdk::Scene* Scene = Wrapper.GetScene();
    if (!Scene)
        return 0;
    const uint32_t Types = (QueryFlags & PQ_StaticOnly) ? physdk::StaticShapes : physdk::AllShapes;
    const uint32_t Groups = Wrapper.EnabledIdsMask;
    const bool bCloths = !(QueryFlags & PQ_StaticOnly);
    if (Report.GetCapacity() == 0)
    {
        // Only whether anything is hit: the first hit that is not the ignored actor stops the query.
        Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
        if (Report.GetCount() > 0)
            return 1;
        return bCloths ? RaycastCloths(Report, Ray, Wrapper, MaxDistance, Mask) : 0;
    }
    if (!Report.GetGroupFilter() && Report.GetCapacity() == 1)
    {
        // The closest shape, under the scene lock; an ignored actor's hit falls back to all shapes.
        Scene->Lock();
        physdk::RaycastHit Hit;
        physdk::Shape* Shape =
            Scene->RaycastClosestShape(Ray, Types, Hit, Groups, MaxDistance, HintFlags | physdk::RC_Shape, &Mask);
        Scene->Unlock();
        if (Shape)
        {
            Report.OnHit(Hit);
            // A count still at 0 means OnHit refused the closest shape. The full query then offers
            // the others, and the single slot ends up with the nearest accepted one.
            if (Report.GetCount() == 0)
                Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
        }
    }
    else
        Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
    if ((QueryFlags & PQ_FirstHit) && Report.GetCount() > 0)
        return 1;
    if (!bCloths)
        return Report.GetCount();
    // The cloths are looked at only up to the farthest hit kept.
    const int32_t Kept = Report.GetCount();
    // Records hold engine units while the cloth query takes metres, so a farthest hit at 250 gives
    // a reach of 2.5.
    const float Reach = Kept > 0 ? Report.GetHits()[Kept - 1].Distance * 0.01f : MaxDistance;
    const int32_t Count = RaycastCloths(Report, Ray, Wrapper, Reach, Mask);
    // Cloth hits are stored even with PQ_FirstHit, so several may be kept; the answer is limited
    // to 1.
    return (QueryFlags & PQ_FirstHit) ? std::min(Count, 1) : Count;
}
