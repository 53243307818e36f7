/*
 * Keeps a rope as an ordered list of points and turns it into a tube mesh. Each tick MovePoints
 * pins resting points, advances sliding ones and may drop points or destroy the rope. SortPoints
 * then restores the order along the rope, and TickActor rebuilds the tube from the positions.
 * Flag_PointsChanged carries a change in the number of points from the editing methods to the
 * tick, which then rebuilds the topology as well. GetPointPosition is virtual, so the zip-line
 * rope can take its ends from a level geometry element while sharing the rest.
 */
#include "physics/actors/VisualRope.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/NativeTables.h"
#include "object/objects/StreamForms.h"
#include "physics/rendermesh/PhysicsRenderMesh.h"

#include <cmath>
#include <vector>

MG_IMPLEMENT_CLASS(AVisualRope)
MG_IMPLEMENT_CLASS(AZipLineRope)

namespace
{
// The foot of the perpendicular from P on the line through A and B (A when they meet).
FVector FootOnLine(const FVector& P, const FVector& A, const FVector& B)
{
    const FVector AB = B - A;
    const float L2 = AB.SizeSquared();
    if (!(L2 > 0.0f))
        return A;
    // The factor is not clamped, so the foot may lie beyond A or B. With A (0,0,0), B (10,0,0) and
    // P (4,3,0) it is 40 / 100 = 0.4, giving (4,0,0).
    return A + AB * (((P - A) | AB) / L2);
}

// Goes by type, while FRopePoint::Slides goes by speed. A point of these types is passed over as a
// neighbour even when it is not moving.
bool IsSlider(const FRopePoint& P)
{
    return P.Type == RopePoint_SlideAway || P.Type == RopePoint_SlideAndCut;
}
} // namespace

AVisualRope::~AVisualRope()
{
    TearDownOnceInDestructor();
}

void AVisualRope::TearDown()
{
    // A render copy shares its source's mesh.
    if (CopyState != COPY_Copy)
        delete Geometry;
    // Cleared for copies too, so a second call deletes nothing.
    Geometry = nullptr;
    AActor::TearDown();
}

void AVisualRope::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    // Other passes over the object visit the points' actor references here; this function neither
    // loads nor saves the point list.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        for (FRopePoint& Point : Points)
            ObjStream::TypedRef(Ar, Point.Actor);
}

void AVisualRope::CreateGeometry()
{
    if (!Geometry)
        Geometry = new FPhysicsRenderMesh();
}

void AVisualRope::LinkDuplicate(AActor* Copy)
{
    AActor::LinkDuplicate(Copy);
    if (Geometry)
        Geometry->CopyCurrentToPreviousState();
}

// Point.Actor must be set. The offset is measured along the actor's own axes, so the point turns
// with the actor: unrotated at (100,0,0), an offset of (0,0,50) gives (100,0,50).
FVector AVisualRope::ActorPointPosition(const FRopePoint& Point) const
{
    // The actor's own frame (bones fall back to it: the rope's points are
    // placed on actors, the bone frames belong to the mesh code).
    const FCoords Frame = FCoords(Point.Actor->msPosition.Location, UnitX, UnitY, UnitZ)
                              .InverseRotatedBy(Point.Actor->msPosition.Rotation);
    if (Point.Offset.IsNullVector())
        return Point.Actor->msPosition.Location;
    return Point.Actor->msPosition.Location + Frame.XAxis * Point.Offset.X + Frame.YAxis * Point.Offset.Y +
           Frame.ZAxis * Point.Offset.Z;
}

FVector AVisualRope::GetPointPosition(const FRopePoint& Point)
{
    return Point.Actor ? ActorPointPosition(Point) : Point.Target;
}

// An actor takes precedence over the zip line. A point falls back to its stored target when it has
// another type, there is no level or the element yields no segment.
FVector AZipLineRope::GetPointPosition(const FRopePoint& Point)
{
    if (Point.Actor)
        return ActorPointPosition(Point);
    if ((Point.Type == RopePoint_ZipStart || Point.Type == RopePoint_ZipEnd) && OwningLevel)
    {
        FVector Start, End, Direction;
        if (GetGeometryElementSegment(*OwningLevel, ZipLineElement, Start, End, Direction))
            return Point.Type == RopePoint_ZipStart ? Start : End;
    }
    return Point.Target;
}

int32_t AVisualRope::AddPoint(const FRopePoint& Point)
{
    // A point with the same type, actor and bone is refused with -1, before any mesh is made.
    for (const FRopePoint& Existing : Points)
        if (Existing.Type == Point.Type && Existing.Actor == Point.Actor && Existing.Bone == Point.Bone)
            return -1;
    CreateGeometry();
    FRopePoint Added = Point;
    Added.Position = GetPointPosition(Added);
    int32_t Index = Points.AddItem(Added);
    Flags |= Flag_PointsChanged;
    if (Points.Num() <= 2)
        return Index;
    // Sorting may move the new point, so its index is looked up again by the same three values
    // that the duplicate check uses.
    SortPoints();
    for (int32_t I = 0; I < Points.Num(); ++I)
        if (Points[I].Type == Added.Type && Points[I].Actor == Added.Actor && Points[I].Bone == Added.Bone)
            Index = I;
    // A sliding point with a neighbour on both sides starts on the straight line between them, so
    // that adding it puts no kink in the rope.
    if (Points[Index].Slides() && Index > 0 && Index + 1 < Points.Num())
        Points[Index].Position =
            FootOnLine(Points[Index].Position, Points[Index - 1].Position, Points[Index + 1].Position);
    return Index;
}

// Changes the first point that matches. The point loses its actor in either case; a speed of
// exactly -1 removes it, and another speed leaves it in the list under NewType. Returns false when
// nothing matches.
bool AVisualRope::SetPointSpeed(uint32_t Type, AActor* Actor, float Speed, uint32_t NewType)
{
    for (int32_t I = 0; I < Points.Num(); ++I)
    {
        FRopePoint& Point = Points[I];
        if (Point.Type != Type || Point.Actor != Actor)
            continue;
        Point.Actor = nullptr;
        if (Speed == -1.0f)
        {
            Points.Remove(I);
            Flags |= Flag_PointsChanged;
        }
        else
        {
            Point.Speed = Speed;
            Point.Type = NewType;
        }
        return true;
    }
    return false;
}

// Overwrites the whole record, position included, and does nothing without a match. The number of
// points stays the same, so the tube topology needs no rebuild.
void AVisualRope::ReplacePoint(const FRopePoint& Point)
{
    for (FRopePoint& Existing : Points)
        if (Existing.Type == Point.Type && Existing.Actor == Point.Actor)
        {
            Existing = Point;
            return;
        }
}

// Returns the first match, or -1 with Out left untouched.
int32_t AVisualRope::FindPoint(uint32_t Type, AActor* Actor, FRopePoint* Out)
{
    for (int32_t I = 0; I < Points.Num(); ++I)
        if (Points[I].Type == Type && Points[I].Actor == Actor)
        {
            if (Out)
                *Out = Points[I];
            return I;
        }
    return -1;
}

void AVisualRope::DestroySelf()
{
    if (bDestroying)
        return;
    // Set before the level is called, so a nested or later call returns at once.
    bDestroying = true;
    if (OwningLevel)
        OwningLevel->DestroyLevelActor(this);
}

void AVisualRope::MovePoints(float Seconds)
{
    // The index advances inside the body because a removal can shift the following points down.
    for (int32_t I = 0; I < Points.Num();)
    {
        FRopePoint& Point = Points[I];
        if (!Point.Slides())
        {
            // A resting point follows its actor or zip-line end directly. Without either,
            // GetPointPosition returns Target and the point stays put.
            Point.Target = Point.Position = GetPointPosition(Point);
            ++I;
            continue;
        }
        // Both searches rely on the list being in rope order. They skip other sliders, so a slider
        // is guided by the nearest point of another type on each side.
        int32_t Previous = -1, Next = -1;
        if (IsSlider(Point))
        {
            for (int32_t K = I - 1; K >= 0 && Previous < 0; --K)
                if (!IsSlider(Points[K]))
                    Previous = K;
            for (int32_t K = I + 1; K < Points.Num() && Next < 0; ++K)
                if (!IsSlider(Points[K]))
                    Next = K;
            // With sliders alone there is nothing left to hold the rope.
            if (Previous < 0 && Next < 0)
            {
                DestroySelf();
                return;
            }
            if (Previous < 0)
                Point.Target = Points[Next].Position;
            else if (Next < 0)
                Point.Target = Points[Previous].Position;
            else
                Point.Target = FootOnLine(Point.Position, Points[Previous].Position, Points[Next].Position);
        }
        else
            Point.Target = GetPointPosition(Point);

        const FVector D = (Point.Target - Point.Position).NormalOrZero();
        float V = Point.Speed;
        // Adds the part of the actor's velocity along the direction of travel, so the point keeps
        // its speed relative to an actor moving away.
        if (Point.Actor)
            V += D | Point.Actor->GetVelocity();
        const FVector New = Point.Position + D * (Seconds * V);
        // Reaching the target counts as passing it: a slider landing exactly
        // on its target arrives.
        const bool bArrived = ((New - Point.Position) | (New - Point.Target)) >= 0.0f;
        if (!bArrived)
        {
            Point.Position = New;
            ++I;
            continue;
        }
        int32_t Remove = -1;
        if (Point.Type == RopePoint_SlideAway)
            Remove = I;
        else if (Point.Type == RopePoint_SlideAndCut)
            Remove = Next < 0 ? (Previous >= 0 ? Previous : I) : Previous < 0 ? Next : I;
        else
        {
            // The point no longer slides, so the next tick's pass puts it exactly on its target.
            Point.Speed = -1.0f;
            ++I;
            continue;
        }
        Points.Remove(Remove);
        Flags |= Flag_PointsChanged;
        // Go on with the next point not yet visited.
        // A removal at or before this point shifts its successor into place.
        if (Remove > I)
            ++I;
    }
    if (Points.Num() < 2)
    {
        DestroySelf();
        return;
    }
    SortPoints();
}

// Orders the points by their distance along the line from the first marked end point to the last.
// Without two marked ends the order is left as it is.
void AVisualRope::SortPoints()
{
    if (Points.Num() <= 2)
        return;
    int32_t First = -1, Last = -1;
    for (int32_t I = 0; I < Points.Num(); ++I)
        if (Points[I].bEndPoint & 1u)
        {
            if (First < 0)
                First = I;
            Last = I;
        }
    if (First < 0 || Last == First)
        return;
    const FVector Origin = Points[First].Position;
    const FVector Axis = Points[Last].Position - Origin;
    const float Length = Axis.Length();
    const FVector Unit = Axis.NormalOrZero();
    // Keys are clamped to the span between the ends. With ends at 0 and 100 on one axis, points at
    // 40 and 130 get keys 40 and 100.
    for (FRopePoint& Point : Points)
        Point.SortKey = std::fmin(std::fmax((Point.Position - Origin) | Unit, 0.0f), Length);
    for (bool bSwapped = true; bSwapped;)
    {
        bSwapped = false;
        // Only a strictly greater key swaps, so points with equal keys keep their order and the
        // loop comes to an end.
        for (int32_t I = 0; I + 1 < Points.Num(); ++I)
            if (Points[I].SortKey > Points[I + 1].SortKey)
            {
                std::swap(Points[I], Points[I + 1]);
                bSwapped = true;
            }
    }
}

int32_t AVisualRope::TickActor(float DeltaSeconds, int32_t TickType)
{
    if (Geometry && Points.Num() >= 2)
    {
        MovePoints(DeltaSeconds);
        // Checked again because MovePoints can remove points or destroy the rope.
        if (!IsBeingDeleted() && Points.Num() >= 2)
        {
            const int32_t Count = Points.Num();
            // The topology depends on the point and side counts, so moving or reordering points
            // needs just the new positions below.
            if (Flags & Flag_PointsChanged)
            {
                Flags &= ~Flag_PointsChanged;
                BuildTubeTopology(*Geometry, Count, Sides);
            }
            std::vector<FVector> Positions(static_cast<size_t>(Count));
            for (int32_t I = 0; I < Count; ++I)
                Positions[size_t(I)] = Points[I].Position;
            BuildTubeAlongPoints(Positions.data(), *Geometry, Count, Sides, Radius, TextureLength);
            NoteChange();
        }
    }
    return AActor::TickActor(DeltaSeconds, TickType);
}

void AVisualRope::Destroyed()
{
    for (FRopePoint& Point : Points)
        Point.Actor = nullptr;
    if (!OwningLevel)
        return;
    // Held until the function returns, covering the whole walk over the level's actor list.
    FListIterationLock Lock(OwningLevel->Actors, ActorList_All);
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Pawn = Cast<APawn>(Actor); Pawn && Pawn->ZipLineRope == this)
            Pawn->ZipLineRope = nullptr;
}

void AZipLineRope::PostBeginPlay()
{
    // Makes the first tick build the topology, even for points that were not added through
    // AddPoint.
    Flags |= Flag_PointsChanged;
    if (!OwningLevel)
        return;
    // Runs until the level has no element at the index; if several zip lines link to this rope,
    // the last one counts.
    for (int32_t Index = 0;; ++Index)
    {
        FGeometryElement* Element = GetGeometryElementChecked(*OwningLevel, Index);
        if (!Element)
            break;
        if (Element->GetKind() == GEK_ZipLine && Element->LinkedActor == this)
            ZipLineElement = Index;
    }
    if (Points.Num() || ZipLineElement < 0)
        return;
    // ZipLineElement must be known by now, since AddPoint asks GetPointPosition for each end. The
    // negative speed pins both points to the element, and bEndPoint gives SortPoints its axis.
    for (uint32_t Type : {RopePoint_ZipStart, RopePoint_ZipEnd})
    {
        FRopePoint End;
        End.Type = Type;
        End.Flag = 1;
        End.bEndPoint = 1;
        End.Speed = -1.0f;
        AddPoint(End);
    }
}

namespace
{
void execDestroyed(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AVisualRope*>(Object)->Destroyed();
}

void execZipLinePostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AZipLineRope*>(Object)->PostBeginPlay();
}

const FNativeFunctionRow VisualRopeNativeRows[] = {
    {2797, &execDestroyed, u"AVisualRope", u"execDestroyed"},
    {3512, &execZipLinePostBeginPlay, u"AZipLineRope", u"execPostBeginPlay"},
};
} // namespace

const FNativeFunctionRow* GetVisualRopeNativeBodies(int32_t& Count)
{
    Count = int32_t(sizeof(VisualRopeNativeRows) / sizeof(VisualRopeNativeRows[0]));
    return VisualRopeNativeRows;
}
