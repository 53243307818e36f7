// Stimulus intake into knowledge entries.

#include "ai/knowledge/StimulusIntake.h"

#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/ActorKinds.h"
#include "render_base/curves/Curve.h"

#include <algorithm>

namespace
{
// A team index of 0 or more from the replication info wins. Without one the spy flag decides: 0
// for a spy, 1 for others.
int32_t TeamOf(const APawn& Pawn)
{
    if (Pawn.PlayerReplicationInfo && Pawn.PlayerReplicationInfo->TeamIndex >= 0)
        return Pawn.PlayerReplicationInfo->TeamIndex;
    return Pawn.bIsSpy ? 0 : 1;
}

// Does nothing for rows other than enemies, for a missing source, or while no log function is set.
void NoteSpotted(const UAIKnowledgeBase& Kb, int32_t Row, const AActor* Source, int32_t Flags)
{
    if (Row == AIKB_EnemyPawn && Source && GAIEnemySpottedLog)
        GAIEnemySpottedLog(Kb, Source, Flags);
}
} // namespace

FAIEnemySpottedLog GAIEnemySpottedLog = nullptr;

// Picks the row by the first test that fits, so the order matters: the named classes come before
// the general interest point and pawn tests. The flags and the location play no part in the
// choice.
int32_t StimulusRowFor(const UAIKnowledgeBase& KnowledgeBase, const AActor* Source, int32_t, const FVector&)
{
    const auto Is = [Source](const char16_t* ClassName) { return ScriptMembers::IsOfClassNamed(Source, FName(ClassName)); };
    if (!Source)
        return AIKB_Other;
    if (Is(u"RemoteCam"))
        return AIKB_RemoteCam;
    if (Is(u"Jammer"))
        return AIKB_Jammer;
    if (Is(u"Gadget"))
        return AIKB_Gadget;
    if (Is(u"Emitter") || Is(u"Grenade"))
        return AIKB_Disturbance;
    if (Cast<AInterestPoint>(const_cast<AActor*>(Source)))
    {
        if (Is(u"Door"))
            return AIKB_Door;
        if (Is(u"Objective"))
            return AIKB_Objective;
        if (Is(u"ECC"))
            return AIKB_ECC;
        // Interest points of other classes have no row, which makes TakeStimulus drop their
        // stimuli.
        return StimulusRow_None;
    }
    if (const APawn* Pawn = Cast<APawn>(const_cast<AActor*>(Source)))
    {
        const APawn* Own = KnowledgeBase.OwnPawn();
        // A knowledge base without a pawn judges as team 1, the same value TeamOf gives a pawn
        // that has no team index and is no spy.
        const int32_t OwnTeam = Own ? TeamOf(*Own) : 1;
        if (TeamOf(*Pawn) != OwnTeam)
            return AIKB_EnemyPawn;
        return IsNPCPawn(Pawn) ? AIKB_FriendNPC : AIKB_FriendPlayer;
    }
    return Is(u"Door") ? AIKB_Door : AIKB_Other;
}

namespace
{
// A confirmed entry ignores stimuli weaker than this.
constexpr float ConfirmedFloor = 0.14f;

// A stronger past intensity fades toward the new one by at least a tenth a second.
float Blend(float Current, float Incoming, float DeltaTime)
{
    // A rise is taken at once, a fall is gradual. From 0.9 toward 0.4 with a DeltaTime of 0.1 the
    // result is 0.9 - 0.1 x 0.5 = 0.85. Near the goal the rate stays at 0.1, and the outer maximum
    // stops the fall at the new value.
    if (Current <= Incoming)
        return Incoming;
    return std::max(Incoming, Current - DeltaTime * std::max(0.1f, Current - Incoming));
}

// The input at which the curve first reaches 1 (the end of its range when
// it never does).
float CurveFullInput(const UCurve& Curve)
{
    float GridX = 0.0f, GridY = 0.0f, Start = 0.0f, End = 0.0f;
    Curve.GetPrecision(GridX, GridY);
    Curve.GetTimeRange(Start, End);
    TArray<float> Inputs;
    if (Curve.FindInputsForValue(1, Inputs, 1.0f, GridX, GridY) > 0)
        return Inputs[0];
    return End;
}

float CurveValue(const UCurve& Curve, float Input)
{
    float GridX = 0.0f, GridY = 0.0f;
    Curve.GetPrecision(GridX, GridY);
    return Curve.Evaluate(Input, GridX, GridY);
}

// Holds what one TakeStimulus call shares between its branches. Location is a reference, so the
// object must not outlive that call. Changed is handed to each Perceive call, and TakeStimulus
// reads it at the end to decide whether the cost map needs renewing.
struct FIntake
{
    UAIKnowledgeBase& Kb;
    AActor* Source;
    AActor* Perceived; // what the entry perceives (the instigator when one is named)
    const FVector& Location;
    int32_t Flags;
    int32_t Extra;
    int32_t Changed = 0;

    void Perceive(FAIKBEntry& Entry, int32_t EntryFlags)
    {
        Entry.Perceive(Kb.Controller, Perceived, Location, EntryFlags, Changed, Extra);
        Entry.Touch(Kb.Now);
    }
    // Flags add up while the entry is perceived now, so sight and noise can both stand; otherwise
    // the new flags replace the old. TakeStimulus calls this before Perceive, so it judges by the
    // entry's state before this stimulus.
    void SetFlags(FAIKBEntry& Entry) const
    {
        Entry.StimulusFlags = Entry.PerceivedNow ? (Entry.StimulusFlags | Flags) : Flags;
    }

    // A noise too far from the eye to place its source: the source's
    // distant-noise entry only.
    FAIKBEntry* DistantNoise(float Intensity)
    {
        // The search goes by Source, not by Perceived, as the creation below does too.
        FAIKBEntry* Entry = nullptr;
        for (const auto& Candidate : Kb.Rows[AIKB_DistantNoise])
            if (Candidate->Object == Source)
            {
                Entry = Candidate.get();
                break;
            }
        // For a new entry Old equals the incoming intensity, so the Blend below returns it
        // unchanged. A known entry starts from its stored intensity and fades if the new noise is
        // weaker.
        float Old = Intensity;
        if (!Entry)
            Entry = Kb.Entry(AIKB_DistantNoise, CreateKnowledgeEntry(Kb, Source, AIKB_DistantNoise, 0));
        else
            Old = Entry->Intensity;
        if (!Entry)
            return nullptr;
        Entry->StimulusFlags = StimulusFlag_Noise;
        Perceive(*Entry, StimulusFlag_Noise);
        Entry->Intensity = Blend(Old, Intensity, Kb.DeltaTime);
        // A distant noise counts as confirmed at once, without the threshold that other entries
        // must reach.
        Entry->SetAwareness(true);
        return Entry;
    }
};

// True for pawn entries marked as derived. TakeStimulus passes over these in the enemy row, so
// perceiving such an enemy directly gives it an entry of its own.
bool IsDerivedEntry(const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    return Pawn && Pawn->IsDerived;
}
} // namespace

// Files one stimulus and returns the entry that took it, or null when it was dropped. Interest
// points refresh their existing entries; other sources update a known entry, become a distant
// noise, or get a new entry. Intensity is settled first, then awareness, then Perceive, and the
// report message comes last so that it is posted about a finished entry.
FAIKBEntry* TakeStimulus(UAIKnowledgeBase& KnowledgeBase, AActor* Source, const FVector& Location, float Intensity,
                         int32_t Flags, AActor* Instigator, const UCurve* Curve, float CurveScale, int32_t Extra)
{
    UAIKnowledgeBase& Kb = KnowledgeBase;
    // A mercenary does not perceive itself, and a zero intensity carries nothing to record.
    if (Intensity == 0.0f || (Source && Source == Kb.OwnPawn()))
        return nullptr;
    const int32_t Row = StimulusRowFor(Kb, Source, Flags, Location);
    if (Row == StimulusRow_None)
        return nullptr;
    // The instigator is passed on as the perceived actor, but the row and the entry are still
    // found by Source.
    FIntake Intake{Kb, Source, Instigator ? Instigator : Source, Location, Flags, Extra};
    FAIKBEntry* Result = nullptr;

    if (Source && Cast<AInterestPoint>(Source))
    {
        // Interest points are known from the start: every entry of the
        // point is refreshed, none is made.
        for (const auto& Entry : Kb.Rows[size_t(Row)])
        {
            if (Entry->Object != Source || !Entry->IsKnown())
                continue;
            // Kept before SetFlags overwrites it: an objective is reported when sight is new to
            // its flags, not again while the sight bit stands. Neither curve nor blending applies
            // to interest points; the intensity is stored as given.
            const int32_t Old = Entry->StimulusFlags;
            Intake.SetFlags(*Entry);
            Intake.Perceive(*Entry, Flags);
            Entry->Intensity = Intensity;
            if (Row == AIKB_Objective && !(Old & StimulusFlag_Sight) && (Flags & StimulusFlag_Sight))
                PostAIMessage(Entry.get(), AIMSG_Report, Kb);
            if (!Result)
                Result = Entry.get();
        }
        // Perceive reported a change, so the navigation costs drawn from the knowledge are marked
        // for renewal.
        if (Intake.Changed)
            Kb.CostMap.Dirty = 1;
        return Result;
    }

    // A stimulus without a source matches nothing here and goes on to the branches for unknown
    // sources.
    FAIKBEntry* Entry = nullptr;
    if (Source)
        for (const auto& Candidate : Kb.Rows[size_t(Row)])
            if (Candidate->Object == Source && Candidate->IsKnown() &&
                (Row != AIKB_EnemyPawn || !IsDerivedEntry(*Candidate)))
            {
                Entry = Candidate.get();
                break;
            }
    // The flags must be noise and nothing else; one further bit lets the source be placed at
    // whatever distance. Comparing squares spares the root.
    const bool FarNoise = Flags == StimulusFlag_Noise && (Location - Kb.Snapshot.EyeLocation).SizeSquared() >
                                                             DistantNoiseRange * DistantNoiseRange;
    if (Entry)
    {
        // An entry still at freshness 0.9 or more takes even a far noise as a normal stimulus; an
        // older one is left untouched and the noise gets its own entry.
        if (FarNoise && Entry->Freshness < 0.9f)
            Result = Intake.DistantNoise(Intensity);
        else
        {
            if (Curve)
            {
                // The curve's input is the time since the first perception divided by the squared
                // scale: 2 seconds at scale 2 give 0.5. A first time of 0 counts as no time
                // elapsed. A scale of 0 takes the input of full strength instead, which also
                // avoids dividing by zero.
                const float Elapsed = Entry->FirstPerceivedTime == 0.0f ? 0.0f : Kb.Now - Entry->FirstPerceivedTime;
                Intensity *= CurveValue(*Curve, CurveScale == 0.0f ? CurveFullInput(*Curve)
                                                                   : Elapsed / (CurveScale * CurveScale));
            }
            // Both values must be read before SetFlags changes the flags, since the sight rule
            // below depends on what was known before.
            const int32_t Old = Entry->StimulusFlags;
            const bool WasPerceived = Entry->PerceivedNow != 0;
            Intake.SetFlags(*Entry);
            // The stored intensity counts by its freshness: 0.8 at freshness 0.5 enters the
            // comparison as 0.4.
            float Current = Entry->Freshness * Entry->Intensity;
            if (WasPerceived && (Flags & StimulusFlag_Sight))
            {
                // An entry only alarmed so far has not been seen yet.
                if ((Old & ~StimulusFlag_Alarms) == 0)
                    Current = 0.0f;
                // Seeing what is already perceived does not weaken it, so Blend below has no fall
                // to smooth.
                Intensity = std::max(Intensity, Current);
            }
            Intensity = Blend(Current, Intensity, Kb.DeltaTime);
            // By now the flags have been renewed, but Perceive is not called and the stored
            // intensity stays, so a faint stimulus does not refresh a confirmed entry.
            if (Entry->IsConfirmed() && Intensity < ConfirmedFloor)
                return Entry;
            // Awareness and the spotted log belong to the moment of crossing the threshold; an
            // entry already confirmed does not log again.
            if (!Entry->IsConfirmed() && Intensity >= Kb.ConfirmThreshold)
            {
                Entry->SetAwareness(true);
                NoteSpotted(Kb, Row, Source, Flags);
            }
            Intake.Perceive(*Entry, Flags);
            Entry->Intensity = Intensity;
            // Reports a confirmed enemy during the first second after its first perception, and
            // later only when the intensity rises. A stimulus that is itself purely a report is
            // left out, so that reports do not call forth more reports.
            if (Row == AIKB_EnemyPawn && Entry->IsConfirmed() && Flags != StimulusFlag_Report &&
                (Kb.Now - Entry->FirstPerceivedTime < 1.0f || Current < Intensity))
                PostAIMessage(Entry, AIMSG_Report, Kb);
            Result = Entry;
        }
    }
    else if (FarNoise)
        Result = Intake.DistantNoise(Intensity);
    else
    {
        // Perceived the normal way: the distant noise of it is over.
        if (Source)
            for (const auto& Noise : Kb.Rows[AIKB_DistantNoise])
                if (Noise->Object == Source)
                {
                    Noise->Forget();
                    break;
                }
        // An enemy pawn with health below 1 gets no new entry. Its distant noise has already been
        // forgotten at this point.
        const APawn* Pawn = Cast<APawn>(Source);
        if (Row == AIKB_EnemyPawn && Pawn && Pawn->Health < 1)
            return nullptr;
        Entry = Kb.Entry(Row, CreateKnowledgeEntry(Kb, Source, Row, 0));
        if (!Entry)
            return nullptr;
        Entry->StimulusFlags = Flags;
        // Nothing has elapsed for a new entry, so the curve is read at 0, unless a scale of 0 asks
        // for full strength.
        if (Curve)
            Intensity *= CurveValue(*Curve, CurveScale == 0.0f ? CurveFullInput(*Curve) : 0.0f);
        if (Intensity >= Kb.ConfirmThreshold)
        {
            Entry->SetAwareness(true);
            NoteSpotted(Kb, Row, Source, Flags);
        }
        Intake.Perceive(*Entry, Flags);
        Entry->Intensity = Intensity;
        // A new enemy entry is reported even while its intensity is below the confirm threshold.
        if (Row == AIKB_EnemyPawn)
            PostAIMessage(Entry, AIMSG_Report, Kb);
        Result = Entry;
    }
    if (Intake.Changed)
        Kb.CostMap.Dirty = 1;
    return Result;
}

namespace
{
// Where a pawn's head is: the top part of its standing cylinder.
FVector HeadLocation(const AActor& Actor)
{
    // With a collision height of 80 the point lies 64 units above the actor's location.
    return Actor.msPosition.Location + FVector(0.0f, 0.0f, 0.8f * Actor.GetCollisionHeight());
}
} // namespace

// The sample count rises on each call, also for a null or already queued actor, whereas the queue
// holds an actor once. One flush therefore gives one stimulus per actor however many samples saw
// it.
void QueuePendingStimulus(AActor* Actor, UAIKnowledgeBase& KnowledgeBase)
{
    ++KnowledgeBase.VisibleSamples;
    auto& Queue = KnowledgeBase.WatchedActors;
    if (Actor && std::find(Queue.begin(), Queue.end(), Actor) == Queue.end())
        Queue.push_back(Actor);
}

void FlushPendingStimuli(UAIKnowledgeBase& KnowledgeBase, bool Blinded)
{
    // Taken out first: the intake may queue again.
    std::vector<AActor*> Queue;
    Queue.swap(KnowledgeBase.WatchedActors);
    // The queue has already been emptied, so what was gathered while blinded is lost rather than
    // delivered later.
    if (Blinded)
        return;
    // Null records are those ForgetStimulusSource has cleared.
    for (AActor* Actor : Queue)
        if (Actor && !Actor->IsBeingDeleted())
            TakeStimulus(KnowledgeBase, Actor, HeadLocation(*Actor), 1.0f, StimulusFlag_Refresh, nullptr);
}

// Renews what is known in a fixed order: teammates, the queued actors, the actor records, the
// enemies, and last the team alert, which thus sees the results of the steps before it.
void RefreshKnownStimuli(UAIKnowledgeBase& KnowledgeBase)
{
    KnowledgeBase.BusyFriends = 0;
    for (const int32_t Row : {int32_t(AIKB_FriendNPC), int32_t(AIKB_FriendPlayer)})
    {
        // Gathered before any stimulus is taken, because TakeStimulus can add entries while the
        // row is being walked. Several entries of one friend give a single stimulus.
        std::vector<AActor*> Friends;
        for (const auto& Entry : KnowledgeBase.Rows[size_t(Row)])
        {
            // A teammate whose claims say it pursues a dangerous enemy or
            // holds a spot is busy.
            if (Row == AIKB_FriendNPC)
                if (const auto* Friend = dynamic_cast<const FAIKBPawnEntry*>(Entry.get());
                    Friend && (Friend->TeamActivity == 2 || Friend->TeamActivity == 3))
                    ++KnowledgeBase.BusyFriends;
            if (Entry->IsKnown() && Entry->Object && !Entry->Object->IsBeingDeleted() &&
                std::find(Friends.begin(), Friends.end(), Entry->Object) == Friends.end())
                Friends.push_back(Entry->Object);
        }
        for (AActor* Friend : Friends)
            TakeStimulus(KnowledgeBase, Friend, HeadLocation(*Friend), 1.0f, StimulusFlag_Refresh, nullptr);
    }
    FlushPendingStimuli(KnowledgeBase);
    RefreshActorRecords(KnowledgeBase);
    // Known enemies: one marked for everybody stays known through a refresh
    // stimulus; any other's engagement follows its AI profile.
    std::vector<FAIKBPawnEntry*> Enemies;
    for (const auto& Entry : KnowledgeBase.Rows[AIKB_EnemyPawn])
        if (auto* Enemy = dynamic_cast<FAIKBPawnEntry*>(Entry.get()); Enemy && Enemy->IsKnown() && Enemy->Object &&
                                                                    Cast<APawn>(Enemy->Object))
            Enemies.push_back(Enemy);
    // A separate list again: an enemy known only through a derived entry can get a new entry in
    // the same row. Without objective rules set, the engagement update is used for all.
    for (FAIKBPawnEntry* Enemy : Enemies)
    {
        auto* Pawn = Cast<APawn>(Enemy->Object);
        if (GAIObjectiveRules && GAIObjectiveRules->IsRevealedToAll(Pawn))
            TakeStimulus(KnowledgeBase, Pawn, HeadLocation(*Pawn), 1.0f, StimulusFlag_Refresh, nullptr);
        else
            Enemy->UpdateEngagement();
    }
    RefreshTeamAlert(KnowledgeBase);
}

void ForgetStimulusSource(UAIKnowledgeBase& KnowledgeBase, AActor* Source)
{
    plat::ScopeLock Lock(*KnowledgeBase.StimulusLock);
    // The record is cleared in place instead of erased, so the queue keeps its length and
    // FlushPendingStimuli skips the gap.
    for (auto& Record : KnowledgeBase.WatchedActors)
        if (Record == Source)
            Record = nullptr;
}

// Adds an avoid zone around a noise to the cost map, holding the think lock throughout. Without a
// mesh or triangles nothing happens.
void MarkNoiseZone(UAIKnowledgeBase& KnowledgeBase, const FVector& Location, float Radius)
{
    // Ground that cannot be walked on or used (the same bits the placing of
    // used points leaves out).
    constexpr int32_t UnwalkableFlags = 0x760;
    UAIKnowledgeBase& Kb = KnowledgeBase;
    plat::ScopeLock Lock(*Kb.ThinkLock);
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh || Mesh->NumTriangles() == 0)
        return;
    FNavRuntimeScope Scope(*Mesh);
    int32_t Triangle = FindTriangle(*Mesh, Location, -1);
    // A noise off the mesh or on excluded ground is moved to the nearest usable point, which then
    // serves as the start for collecting the triangles.
    if (Triangle < 0 || (Mesh->Triangles[Triangle].Flags & UnwalkableFlags))
    {
        FVector OnMesh;
        Triangle = FindNearestPointOnMesh(*Mesh, Location, -1, 90.0f, UnwalkableFlags, true, OnMesh);
    }
    TArray<int32_t> Triangles;
    if (Triangle >= 0)
        CollectTrianglesInRadius(*Mesh, Location, Radius, Triangle, Triangles, false);
    if (Triangles.Num() == 0)
    {
        // With no ground found around the noise, the mercenary's own triangle stands in for it. If
        // that is invalid or already at level 2 or more, the map stays unchanged and is not marked
        // dirty.
        const int32_t Own = Kb.Snapshot.NavTriangle;
        if (!Mesh->IsValidTriangle(Own) || NavCostLevel(Kb.CostMap.Levels, Own) >= 2)
            return;
        Triangles.AddItem(Own);
    }
    AddAvoidZone(Kb.CostMap, Triangles, 2);
    Kb.CostMap.Dirty = 1;
}
