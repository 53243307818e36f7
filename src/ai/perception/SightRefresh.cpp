/*
 * Answers questions of sight by sweeping a small box through the world from an eye position.
 * RefreshSightRoundRobin writes its answers on knowledge entries and SampleOpenSpace on look
 * directions; both start at the snapshot's eye, so the snapshot must be current, and both spread
 * their work over updates with cursors kept in the knowledge base. TestVantagePoint carries the
 * same eye offset to another place and only returns its verdict.
 */
#include "ai/perception/SightRefresh.h"

#include "ai/controller/AIController.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/perception/AIPerception.h"
#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/LevelWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
// A sight line is stopped by the level and by what blocks of its actors.
constexpr uint32_t SightTraceFlags = Trace_FirstBlocking | Trace_Level | Trace_Actors | Trace_WorldGeometry | Trace_Movers;
// The vantage test's trace: pawns, movers, the level and the other actors.
constexpr uint32_t VantageTraceFlags = 0x40F;
constexpr uint32_t PreciseVantageTraceFlags = VantageTraceFlags | Trace_Actors;
constexpr int32_t PreciseVantageMaxContacts = 5;
constexpr float OpenSpaceReach = 1000.0f;
constexpr float OpenSpaceNearDistance = 150.0f;
constexpr float VantageMaxHeight = 600.0f;
// A target 300 units above or below needs at least 81 units across; the height is capped at 600,
// so the slope never asks for more than about 162.
constexpr float VantageHeightSlope = 0.27027026f;

// The refreshed kinds in slot order; the enemy row comes twice, each slot
// with its own cursor.
constexpr int32_t SightKinds[7] = {AIKB_EnemyPawn,  AIKB_Objective, AIKB_FriendNPC,  AIKB_RoutePoint,
                                   AIKB_Other,      AIKB_FriendPlayer, AIKB_EnemyPawn};
static_assert(sizeof(SightKinds) / sizeof(SightKinds[0]) == sizeof(UAIKnowledgeBase::SightCursors) / sizeof(int32_t));

ULevel* LevelOf(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->OwningLevel : (Actor ? Actor->OwningLevel : nullptr);
}

float HorizontalDistanceSquared(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y;
    return X * X + Y * Y;
}
} // namespace

// Traced lets the caller tell two zeros apart: with Traced 0 the point was too far, with Traced 1
// something was hit. At a Range of 2,000, a point exactly 2,000 away is already too far.
int32_t TestLineOfSight(const FVector& Eye, AActor* Subject, const FVector& Point, float Range, int32_t& Traced,
                        APawn* Pawn)
{
    Traced = 0;
    if (Range * Range <= (Point - Eye).SizeSquared())
        return 0;
    // The subject's own collision is left out of the trace rather than
    // switched off and on, so a trace never changes the world it looks into.
    FAITraceContact Contact;
    const bool Hit = GetAIPerceptionWorld().TraceFirstContact(
        LevelOf(Pawn ? static_cast<AActor*>(Pawn) : Subject), Eye, Point,
        FVector(AISightTraceExtent, AISightTraceExtent, AISightTraceExtent), SightTraceFlags,
        Pawn, Subject, Contact);
    Traced = 1;
    return Hit ? 0 : 1;
}

int32_t TestLineOfSightFromEye(UAIKnowledgeBase& Kb, const FVector& Point, AActor* Subject, float Range,
                               int32_t& Traced)
{
    return TestLineOfSight(Kb.Snapshot.EyeLocation, Subject, Point, Range, Traced, Kb.OwnPawn());
}

// Each slot walks its row to the end at most and does not wrap within one call. Eight entries that
// all need a trace are handled as 0 to 2, 3 to 5 and 6 to 7; the cursor then stands at 8, and the
// next call restarts at 0.
void RefreshSightRoundRobin(UAIKnowledgeBase& Kb, void* Key)
{
    APawn* Pawn = Kb.OwnPawn();
    for (int32_t Slot = 0; Slot < int32_t(sizeof(SightKinds) / sizeof(SightKinds[0])); ++Slot)
    {
        const UAIKnowledgeBase::FRow& Row = Kb.Rows[size_t(SightKinds[Slot])];
        const int32_t Count = int32_t(Row.size());
        int32_t Index = Kb.SightCursors[Slot];
        if (Index < 0 || Index >= Count)
            Index = 0;
        int32_t Traces = 0;
        while (Index < Count)
        {
            FAIKBEntry& Entry = *Row[size_t(Index)];
            ++Index;
            if (Entry.IsClaimed(Key, -1.0f, nullptr) || !Entry.IsKnown())
                continue;
            int32_t Traced = 0;
            const int32_t Visible = TestLineOfSight(Kb.Snapshot.EyeLocation, Entry.Object, Entry.GetLocation(),
                                                    AISightRefreshRange, Traced, Pawn);
            // Entries out of range come here too, marked not visible at no cost to the slot's
            // traces.
            Entry.SetDone(Key, Visible != 0, nullptr);
            Entry.SetClaimed(Key, true, -1.0f, nullptr);
            Traces += Traced;
            if (Traces >= AISightTracesPerSlot)
                break;
        }
        Kb.SightCursors[Slot] = Index;
    }
}

void SampleOpenSpace(UAIKnowledgeBase& Kb)
{
    constexpr int32_t Directions = int32_t(sizeof(UAIKnowledgeBase::LookDirections) / sizeof(FAIKBLookDirection));
    APawn* Pawn = Kb.OwnPawn();
    const FAIKBSnapshot& Snap = Kb.Snapshot;
    const FRotator Base = Kb.Order.Speed > 0.0f
                              ? Snap.MoveDirection.ToRotator()
                              : FRotator(Snap.SelfRotation[0], Snap.SelfRotation[1], Snap.SelfRotation[2]);
    const float StandHeight = (Pawn ? Pawn->GetCollisionHeight() : 0.0f) + 10.0f;
    const int32_t First = std::clamp(Kb.SpaceCursor, 0, Directions - 1);
    int32_t Last = First;
    // A group stops at the table's end instead of wrapping: fourteen directions go as 0 to 3, 4 to
    // 7, 8 to 11 and 12 to 13, then from 0 again.
    for (int32_t S = First; S < First + AIOpenSpaceSamplesPerUpdate && S < Directions; ++S)
    {
        Last = S;
        FAIKBLookDirection& Look = Kb.LookDirections[S];
        const FRotator Sample(Base.Pitch + Look.Pitch, Base.Yaw + Look.Yaw, Base.Roll);
        // Pitch has 65,536 units to a turn. Tilted rays are made longer so that, from a level
        // base, they span 1,000 units horizontally like a flat one: a pitch of 8,192 is 45 degrees
        // and reaches about 1,414.
        const float Reach = OpenSpaceReach / std::cos(float(Look.Pitch) * 3.14159265f / 32768.0f);
        const FVector End = Snap.EyeLocation + RotatorToDirection(Sample) * Reach;
        FAITraceContact Contact;
        if (!GetAIPerceptionWorld().TraceFirstContact(
                LevelOf(Pawn), Snap.EyeLocation, End, FVector(AISightTraceExtent, AISightTraceExtent, AISightTraceExtent),
                SightTraceFlags, Pawn, nullptr, Contact))
        {
            Look.Weight = 1.0f;
            continue;
        }
        const float Drop = Snap.SelfLocation.Z - Contact.Location.Z;
        if (Drop > 0.0f && Drop < StandHeight)
        {
            Look.Weight = 0.0f; // the floor the pawn stands on
            continue;
        }
        const float Distance = (Contact.Location - Snap.EyeLocation).Length();
        // Rises from 0 at 150 units to 1 at full reach: with a reach of 1,000, a contact at 575
        // gives 425 / 850 = 0.5.
        Look.Weight = Distance < OpenSpaceNearDistance
                          ? 0.0f
                          : (Distance - OpenSpaceNearDistance) / (Reach - OpenSpaceNearDistance);
    }
    Kb.SpaceCursor = (Last + 1) % Directions;
}

int32_t TestVantagePoint(const FVector& P, UAIKnowledgeBase& Kb, const FVector& Target, float MinDistance,
                         float MaxDistance, AActor* Ignore, bool Precise, int32_t* Traced)
{
    const FVector EyeOffset = Kb.Snapshot.EyeLocation - Kb.Snapshot.SelfLocation;
    const float Height = std::min(std::fabs(Target.Z - P.Z), VantageMaxHeight);
    const float Least = std::max(MinDistance, Height * VantageHeightSlope);
    const float Across = HorizontalDistanceSquared(P, Target);
    // MaxDistance bounds the slanted line, not the ground distance: with 1,000 and a height of
    // 600, the target must be under 800 across.
    if (!(MaxDistance * MaxDistance - Height * Height > Across && Across > Least * Least))
        return 0;
    // Measured across only, so an enemy on the floor above also rules the point out.
    for (const auto& Held : Kb.Rows[AIKB_EnemyPawn])
    {
        const auto* Entry = dynamic_cast<const FAIKBPawnEntry*>(Held.get());
        if (Entry && !Entry->IsDerived && Entry->Object != Ignore &&
            HorizontalDistanceSquared(Entry->GetLocation(), P) < MinDistance * MinDistance)
            return 0;
    }
    APawn* Pawn = Kb.OwnPawn();
    FAIPerceptionWorld& World = GetAIPerceptionWorld();
    const FVector From = P + EyeOffset;
    const FVector Extent(AISightTraceExtent, AISightTraceExtent, AISightTraceExtent);
    // Set only here: the rejections above leave the caller's value as it was, so the caller must
    // clear it first.
    if (Traced)
        *Traced = 1;
    if (!Precise)
    {
        FAITraceContact Contact;
        return World.TraceFirstContact(LevelOf(Pawn), From, Target, Extent, VantageTraceFlags, Pawn, nullptr, Contact)
                   ? 0
                   : 1;
    }
    FAITraceContact Contacts[PreciseVantageMaxContacts];
    const int32_t Count = World.TraceContacts(LevelOf(Pawn), From, Target, Extent, PreciseVantageTraceFlags, Pawn,
                                              Contacts, PreciseVantageMaxContacts);
    // A full array may have been cut short, so five contacts count as blocked even if none of them
    // blocks; up to four that don't block are let through.
    if (Count >= PreciseVantageMaxContacts)
        return 0;
    for (int32_t I = 0; I < Count; ++I)
        if (Contacts[I].Blocks)
            return 0;
    return 1;
}
