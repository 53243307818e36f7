// Stimulus intake into knowledge entries.

#include "ai/knowledge/StimulusIntake.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/ActorKinds.h"

namespace
{
int32_t TeamOf(const APawn& Pawn)
{
    if (Pawn.PlayerReplicationInfo && Pawn.PlayerReplicationInfo->TeamIndex >= 0)
        return Pawn.PlayerReplicationInfo->TeamIndex;
    return Pawn.bIsSpy ? 0 : 1;
}
} // namespace

int32_t StimulusRowFor(const UAIKnowledgeBase& KnowledgeBase, const AActor* Source, int32_t Flags,
                       const FVector& Location)
{
    static const FName DoorClass(u"Door");
    static const FName ConsoleClass(u"ECC");
    if (ScriptMembers::IsOfClassNamed(Source, DoorClass))
        return AIKB_Door;
    if (ScriptMembers::IsOfClassNamed(Source, ConsoleClass))
        return AIKB_ECC;
    if (const APawn* Pawn = Source ? Cast<APawn>(const_cast<AActor*>(Source)) : nullptr)
    {
        const APawn* Own = KnowledgeBase.OwnPawn();
        const int32_t OwnTeam = Own ? TeamOf(*Own) : 1;
        if (TeamOf(*Pawn) != OwnTeam)
            return AIKB_EnemyPawn;
        return IsNPCPawn(Pawn) ? AIKB_FriendNPC : AIKB_FriendPlayer;
    }
    if ((Flags & StimulusFlag_Noise) && (Location - KnowledgeBase.Snapshot.SelfLocation).SizeSquared() >
                                            DistantNoiseRange * DistantNoiseRange)
        return AIKB_DistantNoise;
    return AIKB_Other;
}

FAIKBEntry* TakeStimulus(UAIKnowledgeBase& KnowledgeBase, AActor* Source, const FVector& Location, float Intensity,
                         int32_t Flags, AActor* Instigator)
{
    if (Source && Source == KnowledgeBase.OwnPawn())
        return nullptr;
    const int32_t Row = StimulusRowFor(KnowledgeBase, Source, Flags, Location);
    FAIKBEntry* Entry = Source ? KnowledgeBase.FindEntryFor(Row, Source) : nullptr;
    // Doors that are interest points are known from the start: a stimulus
    // refreshes their entry but never makes one.
    if (!Entry && Row == AIKB_Door && Cast<AInterestPoint>(Source))
        return nullptr;
    if (!Entry)
        Entry = KnowledgeBase.Entry(Row, CreateKnowledgeEntry(KnowledgeBase, Source, Row, 0));
    if (!Entry)
        return nullptr;
    // Flags of stimuli within one period add up; a new period replaces them.
    Entry->StimulusFlags = Entry->PerceivedNow ? (Entry->StimulusFlags | Flags) : Flags;
    int32_t Changed = 0;
    Entry->Perceive(KnowledgeBase.Controller, Instigator ? Instigator : Source, Location, Flags, Changed, 0);
    Entry->Touch(KnowledgeBase.Now);
    Entry->Intensity = Intensity;
    if (Intensity >= KnowledgeBase.ConfirmThreshold)
        Entry->SetAwareness(true);
    else if (!Entry->IsKnown())
        Entry->SetAwareness(false);
    if (Changed)
        KnowledgeBase.CostMap.Dirty = 1;
    return Entry;
}

void ForgetStimulusSource(UAIKnowledgeBase& KnowledgeBase, AActor* Source)
{
    plat::ScopeLock Lock(*KnowledgeBase.StimulusLock);
    for (auto& Record : KnowledgeBase.WatchedActors)
        if (Record == Source)
            Record = nullptr;
}

void MarkNoiseZone(UAIKnowledgeBase& KnowledgeBase, const FVector& Location, float Radius)
{
    plat::ScopeLock Lock(*KnowledgeBase.ThinkLock);
    FAIKBEntry* Entry =
        KnowledgeBase.Entry(AIKB_Disturbance, CreateKnowledgeEntry(KnowledgeBase, nullptr, AIKB_Disturbance, 0));
    if (!Entry)
        return;
    Entry->Location = Location;
    Entry->Intensity = Radius;
    Entry->StimulusFlags = StimulusFlag_Noise;
    Entry->Touch(KnowledgeBase.Now);
}
