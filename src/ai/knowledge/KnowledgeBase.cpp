// The knowledge base: construction, stimuli, destroyed actors,
// synchronisation with the game thread, purge, reset and the snapshot.

#include "ai/knowledge/KnowledgeBase.h"

#include "ai/controller/AICombat.h"
#include "ai/controller/NPCPawn.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/knowledge/StimulusIntake.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/Class.h"

#include <algorithm>
#include <cassert>

// Holds what one mercenary knows as rows of owned entries and carries it from one update to the
// next. Stimuli and word of destroyed actors are queued under StimulusLock, then swapped out and
// worked through without holding it. A destroyed actor is handled in two steps: the notice clears
// the lists and marks the order, and the next synchronisation empties the entries and purges the
// rows. The order points into the rows with raw pointers, so the purge spares the entries it uses.
// The snapshot copies controller and order values under ThinkLock.
MG_IMPLEMENT_CLASS(UAIKnowledgeBase)

namespace
{
// Yaw and pitch in rotation units, 65536 to a full turn: 16384 is 90 degrees, 8192 is 45 and 5400
// just under 30. Five yaws at three pitches would make 15; straight ahead, 0 and 0, is left out.
constexpr int32_t LookDirectionAngles[14][2] = {
    {-16384, 0},     {-8192, 0},     {8192, 0},     {16384, 0},     {-16384, 5400},
    {-8192, 5400},   {0, 5400},      {8192, 5400},  {16384, 5400},  {-16384, -5400},
    {-8192, -5400},  {0, -5400},     {8192, -5400}, {16384, -5400},
};

// The items that stay keep their order, but they move, so pointers and iterators into the vector
// do not survive the call.
template <class T, class Pred>
void EraseIf(std::vector<T>& Items, Pred Test)
{
    Items.erase(std::remove_if(Items.begin(), Items.end(), Test), Items.end());
}
} // namespace

UAIKnowledgeBase::UAIKnowledgeBase()
    : ThinkLock(std::make_unique<plat::CriticalSection>()),
      MessageInboxLock(std::make_unique<plat::CriticalSection>()),
      StimulusLock(std::make_unique<plat::CriticalSection>()),
      OrderLock(std::make_unique<plat::CriticalSection>())
{
    CostMap.Dirty = 1;
    for (int32_t I = 0; I < 14; ++I)
    {
        LookDirections[I].Yaw = LookDirectionAngles[I][0];
        LookDirections[I].Pitch = LookDirectionAngles[I][1];
        // Each direction draws its own starting timer, so that they do not all begin at the same
        // value.
        LookDirections[I].Timer = RandomUnitFloat() * -30.0f;
    }
    // The order only borrows the lock and the cost map; both belong to this object and must
    // outlive its use of them.
    Order.Lock = OrderLock.get();
    Order.PublishedCostMap = &PublishedCostMap;
}

UAIKnowledgeBase::~UAIKnowledgeBase()
{
    // The decision record is the knowledge's own and goes with it.
    delete Brain;
    Brain = nullptr;
    // Done while the rows are still filled, because entries hold pointers to messages.
    ReleaseAllMessages(*this);
    for (FRow& Row : Rows)
        Row.clear();
}

// Any index out of range gives null, so callers can pass one unchecked. The pointer is borrowed:
// it is dead once a purge or reset removes the entry.
FAIKBEntry* UAIKnowledgeBase::Entry(int32_t Type, int32_t Index) const
{
    if (Type < 0 || Type >= AIKB_NumTypes || Index < 0 || size_t(Index) >= Rows[size_t(Type)].size())
        return nullptr;
    return Rows[size_t(Type)][size_t(Index)].get();
}

// A null Object matches entries that have lost theirs, so the first such entry may be returned.
FAIKBEntry* UAIKnowledgeBase::FindEntryFor(int32_t Type, const AActor* Object) const
{
    if (Type < 0 || Type >= AIKB_NumTypes)
        return nullptr;
    for (const auto& Entry : Rows[size_t(Type)])
    {
        if (Entry && Entry->Object == Object)
        {
            // The real pawn's entry rather than a search hypothesis.
            auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Entry.get());
            if (!Pawn || !Pawn->IsDerived)
                return Entry.get();
        }
    }
    return nullptr;
}

APawn* UAIKnowledgeBase::OwnPawn() const
{
    return Controller ? Controller->Pawn : nullptr;
}

float UAIKnowledgeBase::MemoryDuration() const
{
    return MemoryDurationOf(OwnPawn());
}

// Keeps one pending stimulus per source. The strongest one supplies place and intensity, while the
// flags of all are joined: 0.3 with flag 0x80 followed by 0.2 with 0x100 leaves the first place,
// 0.3 and 0x180.
void UAIKnowledgeBase::PostStimulus(AActor* Source, const FVector& InLocation, float InIntensity, int32_t Flags)
{
    plat::ScopeLock Lock(*StimulusLock);
    for (FAIKBPendingStimulus& Pending : PendingStimuli)
    {
        if (Pending.Source != Source)
            continue;
        // On equal intensity the earlier place stays.
        if (InIntensity > Pending.Intensity)
        {
            Pending.Location = InLocation;
            Pending.Intensity = InIntensity;
        }
        Pending.Flags |= Flags;
        return;
    }
    PendingStimuli.push_back({Source, InLocation, InIntensity, Flags});
}

void UAIKnowledgeBase::DrainStimuli()
{
    std::vector<FAIKBPendingStimulus> Taken;
    {
        plat::ScopeLock Lock(*StimulusLock);
        // The swap keeps the lock short. TakeStimulus then runs without it, and a stimulus posted
        // meanwhile waits for the next drain.
        Taken.swap(PendingStimuli);
    }
    for (const FAIKBPendingStimulus& Stimulus : Taken)
        TakeStimulus(*this, Stimulus.Source, Stimulus.Location, Stimulus.Intensity, Stimulus.Flags, nullptr);
}

// Takes no lock itself: the caller must hold StimulusLock, since the pending stimuli are changed
// here.
void UAIKnowledgeBase::ForgetActorInLists(AActor* Actor)
{
    EraseIf(PendingStimuli, [Actor](const FAIKBPendingStimulus& S) { return S.Source == Actor; });
    EraseIf(ActiveAlerts, [Actor](const FAIKBAlertRecord& A) { return A.Subject == Actor; });
    EraseIf(ExpiredAlerts, [Actor](const FAIKBAlertRecord& A) { return A.Subject == Actor; });
    EraseIf(WatchedActors, [Actor](const AActor* A) { return A == Actor; });
    // Smoke clouds are the game thread's alone, as is this call.
    EraseIf(SmokeOccluders, [Actor](const FAISmokeOccluder& S) { return S.Emitter == Actor; });
    ActorTrails.erase(Actor);
    ActorTriangles.erase(Actor);
}

// The entries keep their pointer to the actor until SynchroniseKnowledge runs; here the actor is
// only queued for that step.
void UAIKnowledgeBase::NotifyActorDestroyed(AActor* Actor)
{
    if (!Actor)
        return;
    {
        plat::ScopeLock Lock(*StimulusLock);
        for (FAIKBActorRecord& Record : ActorRecords)
            if (Record.Actor == Actor)
                Record.ThreatValue = 0.0f;
        // Pending stimuli go at once, or the next drain would hand on a destroyed source.
        ForgetActorInLists(Actor);
        // A second notice about the same actor is not queued again.
        if (std::find(DestroyedActors.begin(), DestroyedActors.end(), Actor) == DestroyedActors.end())
            DestroyedActors.push_back(Actor);
    }
    {
        // Taken only after StimulusLock has been let go, so this function never holds both.
        plat::ScopeLock Lock(*OrderLock);
        // Marks the order right away, because its target entry still names the actor until the
        // next synchronisation.
        if (Order.Target && Order.Target->Object == Actor)
            Order.DestroyedTargetObject = Actor;
    }
    ForgetStimulusSource(*this, Actor);
}

void UAIKnowledgeBase::NotifyPawnDied(APawn* Pawn)
{
    if (!Pawn)
        return;
    for (FAIKBActorRecord& Record : ActorRecords)
        if (Record.Actor == Pawn)
            Record.ThreatValue = 0.0f;
    // The body still exists, so a refresh at full intensity is posted at its position. The own
    // pawn's death posts nothing.
    if (Pawn != OwnPawn())
        PostStimulus(Pawn, Pawn->msPosition.Location, 1.0f, StimulusFlag_Refresh);
}

bool UAIKnowledgeBase::IsPurgeable(const FAIKBEntry& Entry) const
{
    if (Entry.IsKnown() || Entry.IsPersistent())
        return false;
    // An entry whose checked message has not been sent yet must stay until the message is out.
    if (Entry.Message && Entry.Message->Kind == AIMSG_Checked && !Entry.Message->Sent)
        return false;
    // The order holds these three as raw pointers; erasing one of them would leave it dangling.
    return &Entry != Order.Target && &Entry != Order.LookAt && &Entry != Order.ActionEntry;
}

void UAIKnowledgeBase::SynchroniseKnowledge(float InNow)
{
    // The step is taken before Now is overwritten, or it would come out as 0.
    DeltaTime = InNow - Now;
    Now = InNow;

    std::vector<AActor*> Destroyed;
    {
        plat::ScopeLock Lock(*StimulusLock);
        // The names are moved to a local list, so an actor destroyed during the rest of this pass
        // is kept for the next one.
        Destroyed.swap(DestroyedActors);
    }
    for (AActor* Actor : Destroyed)
    {
        // The list is empty from here on: queued word about the actor would
        // reach teammates that no longer know it is gone.
        ForgetAIMessagesAbout(*this, Actor);
        for (FAIKBActorRecord& Record : ActorRecords)
            if (Record.Actor == Actor)
            {
                // The record stays in the list and is only emptied, so it can no longer match an
                // actor.
                Record.Actor = nullptr;
                Record.AlertState = 3;
                Record.Trusted = 0;
                Record.LastTime = -999.0f;
            }
        for (auto& Entry : Rows[AIKB_FriendPlayer])
            if (auto* Friend = dynamic_cast<FAIKBPawnEntry*>(Entry.get()))
                EraseIf(Friend->GroupList, [Actor](const AActor* Member) { return Member == Actor; });
        SearchedTriangles.erase(Actor);
    }

    for (FRow& Row : Rows)
    {
        for (auto& Entry : Row)
        {
            if (Entry->Object &&
                std::find(Destroyed.begin(), Destroyed.end(), Entry->Object) != Destroyed.end())
            {
                // The pointer is cleared and the entry forgotten before the purge below, which can
                // then remove it in the same pass.
                Entry->Object = nullptr;
                Entry->Forget();
            }
        }
        EraseIf(Row, [this](const std::unique_ptr<FAIKBEntry>& Entry) { return IsPurgeable(*Entry); });
    }
    if (!Destroyed.empty())
    {
        // Entries no longer name destroyed actors.
        plat::ScopeLock Lock(*OrderLock);
        // Must come after the loop above: until then the order's target may still name a destroyed
        // actor, and this mark is what tells of it.
        Order.DestroyedTargetObject = nullptr;
    }

    for (FRow& Row : Rows)
    {
        for (auto& Entry : Row)
        {
            if (!Entry->IsKnown())
                continue;
            // Null when there is no cause or it is not an AI controller; both tests below then
            // fail and the cause is left alone.
            AAIController* CauseAI = CauseController(*Entry);
            const bool CauseDead = CauseAI && (!CauseAI->Pawn || CauseAI->Pawn->Health <= 0);
            // An actor's entry stays claimed while the order pursues that
            // actor; a place (a spot, a zone) only while it is the order's
            // target itself.
            const bool StaleOwnCause =
                CauseAI && CauseAI == Controller &&
                (Entry->Object ? Order.Target && Order.Target->Object != Entry->Object : Order.Target != Entry.get());
            // Dropping the cause and its score together frees the entry for another mercenary.
            if (CauseDead || StaleOwnCause)
            {
                Entry->Cause = nullptr;
                Entry->CauseScore = 0;
            }
            // A grenade spot's slot held by a mercenary that has died is nobody's.
            if (auto* Spot = Entry->Type == AIKB_Zone ? dynamic_cast<FAIKBTypedEntry*>(Entry.get()) : nullptr)
                for (AAIController* Claimer : {Spot->Frag.ClaimerA, Spot->Frag.ClaimerB})
                    if (Claimer && (!Claimer->Pawn || Claimer->Pawn->Health <= 0))
                        Spot->Frag.Release(Claimer);
            Entry->SetClaimed(nullptr, false, Now, nullptr);
            // An entry perceived since the last pass only has that cleared. One not perceived
            // loses its first perceived time and is marked unseen.
            if (Entry->PerceivedNow)
                Entry->ClearPerceived();
            else
            {
                Entry->FirstPerceivedTime = 0.0f;
                Entry->Unseen = 1;
            }
            if (Entry->PathInfo)
                Entry->PathInfo->Progress = 0.0f;
        }
    }

    BroadcastAIMessages(*this);

    // Alerts whose time ran out move to the expired list, one per subject.
    for (size_t I = 0; I < ActiveAlerts.size();)
    {
        // An alert of time 100 that lasts 10 is still active at 110 and moves just after.
        if (ActiveAlerts[I].Time + AlertDurationOf(OwnPawn(), ActiveAlerts[I].Kind) < Now)
        {
            // Copied before the erase, which would destroy the original; a subject's newer expired
            // alert replaces its older one.
            FAIKBAlertRecord Expired = ActiveAlerts[I];
            EraseIf(ExpiredAlerts, [&](const FAIKBAlertRecord& A) { return A.Subject == Expired.Subject; });
            ExpiredAlerts.push_back(Expired);
            ActiveAlerts.erase(ActiveAlerts.begin() + std::ptrdiff_t(I));
        }
        else
            ++I;
    }
}

void UAIKnowledgeBase::ResetKnowledge(bool All)
{
    // Persistent entries survive unless All is set.
    for (FRow& Row : Rows)
        EraseIf(Row, [All](const std::unique_ptr<FAIKBEntry>& Entry) { return All || !Entry->IsPersistent(); });
    plat::ScopeLock Lock(*OrderLock);
    // The order is reset after the rows, as its pointers may name entries that have just been
    // erased.
    ResetAIOrder(Order);
    // The goal comes from the last snapshot and not from the pawn, so it is only as fresh as that
    // snapshot.
    Order.Goal = Snapshot.SelfLocation;
    Order.Direction = RotatorToDirection(FRotator(Snapshot.SelfRotation[0], Snapshot.SelfRotation[1], Snapshot.SelfRotation[2]));
}

// For callers that do not hold ThinkLock; those that do must call the Locked form directly.
void UAIKnowledgeBase::SnapshotControllerState()
{
    plat::ScopeLock Lock(*ThinkLock);
    SnapshotControllerStateLocked();
}

void UAIKnowledgeBase::SnapshotControllerStateLocked()
{
    // The thinking thread writes the order, the entries' paths and reads the
    // snapshot and the alert copy only while it holds ThinkLock, and every
    // other writer of the order is the game thread itself: holding ThinkLock
    // here is what makes the copy consistent, OrderLock would add nothing.
    assert(ThinkLock->IsHeldByCurrentThread());
    // Without a controller the snapshot keeps all its earlier values.
    if (!Controller)
        return;
    FAIKBSnapshot& S = Snapshot;
    APawn* Pawn = Controller->Pawn;
    // Without a pawn only the health is set, to 0; place, rotation, speed and team keep their last
    // values.
    if (Pawn)
    {
        S.SelfLocation = Pawn->msPosition.Location;
        const FRotator& R = Pawn->msPosition.Rotation;
        S.SelfRotation[0] = R.Pitch;
        S.SelfRotation[1] = R.Yaw;
        S.SelfRotation[2] = R.Roll;
        S.Health = Pawn->Health;
        S.GroundSpeed = Pawn->GroundSpeed;
        // The same fallback as in KnowledgeTypeOfActor; the two must agree, or friend and enemy
        // would differ between them.
        S.Team = Pawn->PlayerReplicationInfo && Pawn->PlayerReplicationInfo->TeamIndex >= 0
                     ? Pawn->PlayerReplicationInfo->TeamIndex
                     : (Pawn->bIsSpy ? 0 : 1);
    }
    else
        S.Health = 0;
    S.EyeLocation = Controller->EyeLocation;
    S.ViewDirection = Controller->EyeDirection;
    S.MoveDirection = Controller->MoveDirection;
    S.AimOrigin = Controller->AimOrigin;
    S.AimRotation = Controller->AimRotation;
    S.Halted = (Controller->AIFlags & 1) ? 1 : 0;
    S.RespawnCount = Controller->RespawnCount;
    S.NavTriangle = Controller->NavTriangle;
    S.NavCellState = Controller->NavCellState;
    // An empty path has no goal triangle, whatever number the order still holds.
    S.PathGoalTriangle = Order.Path.empty() ? -1 : Order.PathGoalTriangle;
    S.TargetDistance = Order.Target && Order.Target->PathInfo ? Order.Target->PathInfo->PathLength : -1.0f;
    S.Mode = Order.Mode;
    S.HasLauncher = GAIInventorySide && GAIInventorySide->LaunchSettings(*Controller, S.Launch) ? 1 : 0;
    // Without an inventory side the default weapon state is used.
    const FAIWeaponState Arms = GAIInventorySide ? GAIInventorySide->WeaponState(*Controller) : FAIWeaponState();
    S.WeaponClipFill = Arms.ClipFill;
    S.WeaponAmmoFill = Arms.AmmoFill;
    S.GrenadeCount = Arms.GrenadeCount;
    S.ItemBusy = Arms.Busy;
    S.TorchOn = (Controller->AIOptions & AIOption_TorchOn) ? 1 : 0;
    // The knowledge's sense mode 2 is shown as "MTV" and 4 as "EMF".
    S.VisionMode = uint8_t((Mode == 2 ? 2 : 0) | (Mode == 4 ? 4 : 0));
    S.PawnMode23 = Pawn && Pawn->PawnState == 23 ? 1 : 0;
    S.StanceReady = Pawn && !(Pawn->MoveFlags & MoveFlag_IsCrouched) && !S.ItemBusy ? 1 : 0;
    S.CooldownStamp = Controller->ActionTime > 0.0f ? Controller->ActionTime : -1.0f;
    S.ModeChangeTime = Controller->ModeChangeTime;
    ALevelInfo* Info = Controller->Level;
    S.TeamZeroWithLives = Info && Info->Game ? Info->Game->CountPlayersWithLives(0) : 0;
    UObject** Replication = Info && Info->Game ? ScriptMembers::ObjectMember(Info->Game, u"GameReplicationInfo") : nullptr;
    // A missing replication object gives 0 for both modes, which leaves both flags below at 0.
    const int32_t GameMode = Replication ? ScriptMembers::IntOrByteMember(*Replication, u"GameMode") : 0;
    const int32_t Challenge = Replication ? ScriptMembers::IntOrByteMember(*Replication, u"ChallengeMode") : 0;
    S.ChallengeTwoFlag = GameMode == 2 && Challenge == 2 ? 1 : 0;
    S.ThreatsUncounted = GameMode == 2 && (Challenge == 1 || Challenge == 3) ? 1 : 0;
    // Skipped only when both lists are empty. Once the active alerts run out, one more copy is
    // made, which empties AlertCopy.
    if (!AlertCopy.empty() || !ActiveAlerts.empty())
        AlertCopy = ActiveAlerts;
}

void UAIKnowledgeBase::SetMode(int32_t Value)
{
    // With an own pawn and a snapshot stance of 2 the requested value is ignored and mode 1 is
    // stored.
    Mode = uint8_t((OwnPawn() && Snapshot.Stance == 2) ? 1 : Value);
}

AAIController* CauseController(const FAIKBEntry& Entry)
{
    return Entry.Cause ? Cast<AAIController>(Entry.Cause) : nullptr;
}
