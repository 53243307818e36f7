// The actor features of input 1's items.

#include "ai/decision_network/ActorFeatures.h"

#include "ai/decision_network/AIBrain.h"
#include "ai/decision_network/Q15.h"
#include "ai/decision_network/StimulusIO.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/nav/NavPathSmoothing.h"
#include "ai/nav/NavTriangleSearch.h"
#include "core/math/Coords.h"

#include <cmath>

namespace
{
// The actor record behind an entry about a hostile actor; null for other
// entries and for records that no longer exist.
const FAIKBActorRecord* ActorRecordOf(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    if (!Pawn || Entry.Type != AIKB_EnemyPawn || Pawn->RecordIndex < 0 ||
        size_t(Pawn->RecordIndex) >= Kb.ActorRecords.size())
        return nullptr;
    const FAIKBActorRecord& Record = Kb.ActorRecords[size_t(Pawn->RecordIndex)];
    return Record.Actor ? &Record : nullptr;
}

// Q15 of a fraction that is 0 or more (a negative threat keeps its sign as
// the unsigned word it becomes).
uint32_t SignedQ15(float X)
{
    return uint32_t(TruncateToInt(double(X * 32768.0f)));
}
} // namespace

void ComputeActorFeatures(const FAIBrain& Brain, const FAIKBEntry& Entry, FActorFeatures& Out)
{
    const UAIKnowledgeBase& Kb = Brain.KnowledgeBase;
    const FSelfKnowledge& Self = Brain.Self;
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    // The order of the previous step names the followed and the watched entry.
    Out.IsTargetEntry = Q15Flag(Kb.Order.Target == &Entry);
    Out.IsFocusEntry = Q15Flag(Kb.Order.LookAt == &Entry);

    Out.MarkD = Q15Flag(Entry.IsConfirmed());
    Out.Intensity = FloatToQ15(Entry.Intensity);
    Out.Certainty = FloatToQ15(Entry.Freshness);
    Out.AimReach = Pawn && Pawn->LaunchSpeed > 0.0f ? Pawn->LaunchSpeed : 0.0f;
    Out.AimFlag = Q15Flag(Pawn && Pawn->LaunchAimed != 0);
    if (Out.AimReach > 0.0f)
    {
        // The yaw from the eye in the raw atan2 form the throw is aimed with,
        // against the view's yaw as the rotator gives it.
        const FVector ToAim = Entry.GetLocation() - Self.EyeLocation;
        const FRotator View = Self.ViewDirection.ToRotator();
        const int32_t Yaw = TruncateToInt(double(std::atan2(ToAim.Y, ToAim.X) * 10430.06f));
        Out.AimYaw = AngleUnitsToRadians(Yaw - View.Yaw);
        Out.AimPitchOffset = AngleUnitsToRadians(Pawn->LaunchPitch - View.Pitch);
    }

    const FAIKBActorRecord* Record = ActorRecordOf(Kb, Entry);
    const int32_t Status = Record ? Record->AlertState : 0;
    const float Threat = Record ? Record->ThreatValue : -1.0f;
    Out.MarkC = Q15Flag(Pawn && Pawn->IsDerived != 0);
    Out.Status1 = Q15Flag(Status == 1);
    Out.Status2 = Q15Flag(Status == 2);
    Out.StatusNot3 = Q15Flag(Status != 3);
    Out.ThreatFull = Q15Flag(Threat >= 100.0f);
    Out.ThreatLevel = Out.ThreatFull ? Q15One : SignedQ15(Threat * 0.01f);
    // A second claim on one entry is not kept by this knowledge.
    Out.ClaimScore2 = 0;
    Out.ClaimIsMine2 = 0;
    Out.Age = Self.TimeNow - Entry.LastPerceivedTime;

    const FVector Aim = Entry.GetLocation();
    const FVector Body = Kb.Snapshot.SelfLocation;
    const FVector Velocity = Pawn ? Pawn->Velocity : FVector();
    Out.SameLevel = std::fabs(Entry.GetLocation().Z - Body.Z) < 100.0f ? 1.0f : 0.0f;
    Out.DroppingOnMe = Aim.Z > Body.Z + 50.0f && Velocity.SizeSquared() > 90000.0f && Velocity.Z < 10.0f ? 1 : 0;
    const FRotator Facing(Kb.Snapshot.SelfRotation[0], Kb.Snapshot.SelfRotation[1], Kb.Snapshot.SelfRotation[2]);
    const FVector Forward = FCoords(FVector(), FVector(1.0f, 0.0f, 0.0f), FVector(0.0f, 1.0f, 0.0f), FVector(0.0f, 0.0f, 1.0f))
                                .RotatedBy(Facing)
                                .XAxis;
    FVector Toward = Aim - Body;
    if (Toward.SizeSquared() >= 1e-8f)
        Toward = Toward * (1.0f / Toward.Length());
    Out.Behind = Q15Flag((Forward + Toward).SizeSquared() <= 1.0f);
    Out.MarkA = 0;
    Out.MarkB = Q15Flag(Pawn && Pawn->Armed != 0);
    Out.SubjectCode = Q15Flag(Pawn && Entry.Type == AIKB_EnemyPawn && Pawn->CanTakeDown != 0);
    Out.ModeIs1 = Q15Flag(Pawn && Pawn->ModeAlerted == 1);
    Out.GroupOnly = 0;
}

const FActorFeatures& ItemActor(FStimulusContext& Context)
{
    FInputCache& Cache = *static_cast<FInputCache*>(Context.InputCache);
    if (Cache.Stale[0] & ActorGroupBit)
    {
        Cache.Stale[0] = uint8_t(Cache.Stale[0] & ~ActorGroupBit);
        if (Context.Item && Context.Item != &Context.Brain->KnowledgeBase)
            ComputeActorFeatures(*Context.Brain, *static_cast<FAIKBEntry*>(Context.Item), Cache.Actor);
        else
        {
            const FActorFeatures Kept = Cache.Actor;
            Cache.Actor = FActorFeatures{};
            Cache.Actor.AimYaw = Kept.AimYaw;
            Cache.Actor.AimPitchOffset = Kept.AimPitchOffset;
        }
    }
    return Cache.Actor;
}

uint32_t TestDirectNavLine(FStimulusContext& Context)
{
    FInputCache& Cache = *static_cast<FInputCache*>(Context.InputCache);
    if (!(Cache.Stale[1] & DirectLineBit))
        return Cache.DirectLine;
    Cache.Stale[1] = uint8_t(Cache.Stale[1] & ~DirectLineBit);
    Cache.DirectLine = 0;
    if (!Context.Item || Context.Item == &Context.Brain->KnowledgeBase)
        return 0;
    const auto& Entry = *static_cast<const FAIKBEntry*>(Context.Item);
    UAIKnowledgeBase& Kb = Context.Brain->KnowledgeBase;
    const FVector Aim = Entry.GetLocation();
    const FVector Body = Kb.Snapshot.SelfLocation;
    const float Flat = std::sqrt((Aim.X - Body.X) * (Aim.X - Body.X) + (Aim.Y - Body.Y) * (Aim.Y - Body.Y));
    const float Rise = std::fabs(Aim.Z - Body.Z);
    if (Entry.Freshness <= 0.95f || Flat >= 1000.0f || (Rise >= 90.0f && !(Rise / Flat < 0.3f)))
        return 0;
    UNavMesh* Mesh = Kb.NavMesh;
    const int32_t Start = Context.Brain->Self.NavCell;
    if (!Mesh || Start < 0 || !Mesh->IsValidTriangle(Start))
        return 0;
    // The triangles around the body (the item lies within 1,000 units of
    // it); the item's place is looked for among them, first raised to a
    // standing height, then as it is.
    TArray<int32_t> Around;
    CollectTrianglesInRadius(*Mesh, Body, 1000.0f, Start, Around, false);
    FNavRuntimeScope Scope(*Mesh);
    int32_t Goal = FindTriangleInList(*Mesh, Aim + FVector(0.0f, 0.0f, 80.0f), Around);
    if (Goal < 0)
        Goal = FindTriangleInList(*Mesh, Aim, Around);
    if (Goal < 0)
        return 0;
    TArray<int32_t> Corridor;
    if (FindTrianglePath(*Mesh, Kb.CostMap, 0, Start, Goal, &Corridor, nullptr, -1, 1000.0f) < 0.0f)
        return 0;
    // The line is direct when the smoothed path turns at no corner: it runs
    // from the body straight to the item.
    TArray<FNavPathPoint> Points;
    BuildSmoothedNavPath(Aim, *Mesh, Body, Corridor, Points);
    if (Points.Num() <= 2)
        Cache.DirectLine = Q15One;
    return Cache.DirectLine;
}
