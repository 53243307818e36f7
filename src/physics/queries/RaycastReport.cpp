#include "physics/queries/RaycastReport.h"

#include "engine/actor/Actor.h"
#include "engine/actor/InfoActors.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <algorithm>

FPhysicsHit* FPhysicsRaycastReport::InsertHitSorted(const physdk::RaycastHit& Hit)
{
    const float Distance = Hit.Distance * 100.0f;
    int32_t At = 0;
    while (At < Count && !(Hits[At].Distance > Distance))
        ++At;
    if (At >= Capacity)
        return nullptr;
    if (Count < Capacity)
        ++Count;
    for (int32_t I = Count - 1; I > At; --I)
        Hits[I] = Hits[I - 1];
    FPhysicsHit& Record = Hits[At];
    Record.Reset();
    Record.Impact = FromSdk(Hit.WorldImpact);
    Record.Normal = FVector(Hit.WorldNormal.x, Hit.WorldNormal.y, Hit.WorldNormal.z);
    Record.Distance = Distance;
    return &Record;
}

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
    FPhysicsHit* Record = InsertHitSorted(Hit);
    if (!Record)
        return true;
    Record->GroupsWord = Shape->GetGroupsMask().Bits0;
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
        Record->Face = -1;
        if (Actor && Actor->IsA(ALevelInfo::StaticClass()))
        {
            const std::vector<int32_t>& Faces = Wrapper->LevelMesh.TriangleSurfaces;
            Record->Face = Hit.FaceId < Faces.size() ? Faces[Hit.FaceId] : 0;
        }
    }
    return true;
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
    if (Report.GetCapacity() == 0)
    {
        // Only whether anything is hit: the first hit that is not the ignored actor stops the query.
        Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
        return Report.GetCount() > 0 ? 1 : 0;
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
            if (Report.GetCount() == 0)
                Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
        }
        return Report.GetCount();
    }
    Scene->RaycastAllShapes(Ray, Report, Types, Groups, MaxDistance, HintFlags, &Mask);
    return (QueryFlags & PQ_FirstHit) ? std::min(Report.GetCount(), 1) : Report.GetCount();
}
