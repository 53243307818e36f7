/*
 * Files visible actor records into the draw lists of a view and keeps the translucent list in
 * back-to-front order. SortRecordIntoLists picks the lists by render mode and record, inserting
 * translucent records by distance. MergeUnlitTranslucent then works into that same list, so it has
 * to run after the distance inserts. List nodes come from the frame stack and die with it.
 */
#include "render/scene/WorldGather.h"

#include "core/MemoryStack.h"
#include "engine/actor/Actor.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"

uint32_t GWorldFrameCounter = 0;

namespace
{
FVector SphereCentre(const FActorRenderRecord& Record)
{
    return FVector(Record.BoundingSphere.X, Record.BoundingSphere.Y, Record.BoundingSphere.Z);
}

float Axis(const FVector& V, int32_t K)
{
    return K == 0 ? V.X : (K == 1 ? V.Y : V.Z);
}

bool IsPawn(const FActorRenderRecord& Record)
{
    return Record.Actor->IsPlayerPawn() != nullptr;
}

// The walk of the translucency list; Passes decides whether the new record
// goes after an entry.
template <class FPasses>
void InsertWith(FWorldRenderState& State, FTranslucentEntry* Entry, FPasses&& Passes)
{
    // Walking the address of the link rather than the entry makes the head, the middle and the end
    // of the list one case. The walk stops at the first entry Passes refuses.
    FTranslucentEntry** Link = &State.TranslucentActors;
    while (*Link && Passes(**Link))
        Link = &(*Link)->Next;
    Entry->Next = *Link;
    *Link = Entry;
}
} // namespace

uint32_t AdvanceWorldFrameCounter(const TArray<AActor*>& LevelActors)
{
    if (GWorldFrameCounter == 0xFFFFFFFFu)
    {
        // Stamps are reset to 0, a value the counter does not take again after its start, so a
        // record stamped in an earlier round cannot pass for one already filed.
        GWorldFrameCounter = 1;
        for (int32_t I = 0; I < LevelActors.Num(); ++I)
            if (AActor* Actor = LevelActors[I]; Actor && Actor->RenderData)
                static_cast<FActorRenderRecord*>(Actor->RenderData)->FrameStamp = 0;
        return GWorldFrameCounter;
    }
    return ++GWorldFrameCounter;
}

void InsertTranslucent(FWorldRenderState& State, FActorRenderRecord& Record, const FVector& Eye, FMemoryStack& Stack)
{
    FTranslucentEntry* Entry = NewOnStack<FTranslucentEntry>(Stack);
    Entry->Record = &Record;
    const float D = (SphereCentre(Record) - Eye).SizeSquared();
    InsertWith(State, Entry,
               [&](const FTranslucentEntry& Other) { return (SphereCentre(*Other.Record) - Eye).SizeSquared() > D; });
}

void MergeUnlitTranslucent(FWorldRenderState& State, const FVector& Eye, FMemoryStack& Stack)
{
    // Each merged record becomes an entry that the following ones are compared with, so the result
    // depends on the order of the unlit list.
    for (FRecordListNode* Node = State.UnlitTranslucentActors; Node; Node = Node->Next)
    {
        FActorRenderRecord& Record = *Node->Record;
        FTranslucentEntry* Entry = NewOnStack<FTranslucentEntry>(Stack);
        Entry->Record = &Record;
        const FVector Centre = SphereCentre(Record);
        const float D = (Centre - Eye).SizeSquared();
        InsertWith(State, Entry,
                   [&](const FTranslucentEntry& Other)
                   {
                       const FActorRenderRecord& B = *Other.Record;
                       const float Reach = Record.BoundingSphere.W + B.BoundingSphere.W;
                       // Spheres of radius 50 and 30 give a reach of 80, so centres 60 apart
                       // overlap (3600 < 6400) and the boxes decide. Two pawns go by distance even
                       // when they overlap.
                       if ((SphereCentre(B) - Centre).SizeSquared() < Reach * Reach && !(IsPawn(Record) && IsPawn(B)))
                           return TranslucentBoxOrder(Record, B, Eye);
                       return (SphereCentre(B) - Eye).SizeSquared() > D;
                   });
    }
}

bool TranslucentBoxOrder(const FActorRenderRecord& A, const FActorRenderRecord& B, const FVector& Eye)
{
    const FVector SizeA = A.BoundingBox.Max - A.BoundingBox.Min;
    const FVector SizeB = B.BoundingBox.Max - B.BoundingBox.Min;
    // KA is A's thinnest axis; a tie for thinnest falls to Z. A size of 10, 200, 100 gives axis 0
    // and TA 10.
    int32_t KA = 2;
    if (SizeA.X < SizeA.Y && SizeA.X < SizeA.Z)
        KA = 0;
    else if (SizeA.Y < SizeA.X && SizeA.Y < SizeA.Z)
        KA = 1;
    const float TA = Axis(SizeA, KA);

    // K stays -1 unless B is thinner than A's thinnest side. The thinner box acts as the dividing
    // sheet, and the other is judged by its centre.
    int32_t K = -1;
    if (SizeB.X < TA && SizeB.X < SizeB.Y && SizeB.X < SizeB.Z)
        K = 0;
    else if (SizeB.Y < TA && SizeB.Y < SizeB.X && SizeB.Y < SizeB.Z)
        K = 1;
    else if (SizeB.Z < TA)
        K = 2;
    const FVector CentreA = SphereCentre(A);
    const FVector CentreB = SphereCentre(B);
    if (K >= 0)
    {
        const float Middle = (Axis(B.BoundingBox.Min, K) + Axis(B.BoundingBox.Max, K)) * 0.5f;
        // With B from 100 to 104 on the axis and the eye at 0, an A centred at 90 gives 100 >= 90:
        // A is on the eye's side and is drawn after B.
        if (Axis(Eye, K) < Middle)
            return Axis(B.BoundingBox.Min, K) >= Axis(CentreA, K);
        return Axis(CentreA, K) >= Axis(B.BoundingBox.Max, K);
    }
    const float Middle = (Axis(A.BoundingBox.Min, KA) + Axis(A.BoundingBox.Max, KA)) * 0.5f;
    // Here A is the sheet: when B's centre lies past A's face nearest the eye, A is drawn later.
    if (Axis(Eye, KA) < Middle)
        return Axis(CentreB, KA) >= Axis(A.BoundingBox.Min, KA);
    return Axis(A.BoundingBox.Max, KA) >= Axis(CentreB, KA);
}

void SortRecordIntoLists(FWorldRenderState& State, FActorRenderRecord& Record, bool MayBatch, FMemoryStack& Stack)
{
    const FVector Eye = State.SceneNode ? State.SceneNode->ViewOrigin : FVector(0, 0, 0);
    AActor* Actor = Record.Actor;
    const bool IsLight = Actor->msLight.LightType != 0;
    if (IsLight)
        PushRecord(State.VisibleLightActors, Record, Stack);
    if (State.RenderMode == 36 || State.RenderMode == 38)
    {
        // The opacity queries of the alternative modes belong to the vision
        // work; until then every actor counts as opaque.
        PushRecord(State.OpaqueActors, Record, Stack);
        if (State.RenderMode == 36 && Record.Translucent && Actor->GetDrawType() == DT_Emitters)
            InsertTranslucent(State, Record, Eye, Stack);
        return;
    }
    if (Record.Translucent)
    {
        // A translucent light actor stays out of the translucent list; it was already filed with
        // the light actors above.
        if (!IsLight)
            InsertTranslucent(State, Record, Eye, Stack);
        if (Record.AlsoDrawOpaque)
            PushRecord(State.OpaqueActors, Record, Stack);
        return;
    }
    // A record goes to one of the two lists, never both, or it would be drawn by the batch and
    // again on its own.
    if (MayBatch && Record.BatchRefs.Num() > 0)
        PushRecord(State.BatchedStaticMeshes, Record, Stack);
    else
        PushRecord(State.OpaqueActors, Record, Stack);
}
