// The start of the missions' event lists, the Secret checkpoints' tick on
// the players' machines and the server's answer to a checkpoint claim, and
// the script natives of the objective managers, missions and checkpoints.

#include "game/versus/ObjectiveManager.h"

#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/versus/VersusGameInfo.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "controller/player/RemoteCameras.h"

#include <cstring>

namespace
{
// Decides which machine may change game state: the mission starts and the claim handler below do
// nothing without this role.
bool IsAuthority(const AActor* Actor)
{
    return Actor->msNetwork.Role == ROLE_Authority;
}

// Uses the controller the level already remembers and asks it to look one up only when there is
// none. The result is null without an actor or level, when the controller is not an
// APlayerController, or when it is already being deleted, so callers need a single null test.
APlayerController* LocalPlayer(AActor* Actor)
{
    ALevelInfo* Info = Actor ? Actor->Level : nullptr;
    AActor* Local = Info ? (Info->LocalPlayerController ? Info->LocalPlayerController : Info->CacheLocalController())
                         : nullptr;
    auto* Player = Cast<APlayerController>(Local);
    return Player && !Player->IsBeingDeleted() ? Player : nullptr;
}

// The remote camera the controller drives (none when it drives nothing).
AActor* RemoteCameraOf(AController* Controller)
{
    auto* Actor = Cast<AActor>(RemoteCameras::RemoteCameraOf(Cast<APlayerController>(Controller)));
    return Actor && !Actor->IsBeingDeleted() ? Actor : nullptr;
}

// Left squared to save the root, so callers must square their radius as well: points 3 and 4 apart
// on two axes give 25, which is compared with radius times radius.
float DistanceSquared(const FVector& A, const FVector& B)
{
    const FVector D = A - B;
    return D.X * D.X + D.Y * D.Y + D.Z * D.Z;
}

AMGXGameInfo* VersusGameOf(AActor* Actor)
{
    return Actor && Actor->Level ? Cast<AMGXGameInfo>(Actor->Level->Game) : nullptr;
}
} // namespace

// The replicated member wins whenever the script declares it, so ServerObjectiveTaken has to keep
// it equal to the game's own record. Without a controller, or when neither source knows the
// player, the answer is 0.
int32_t CurrentObjectiveOf(AController* Controller)
{
    if (!Controller)
        return 0;
    // A client reads what the server replicated; the server's own record
    // holds when the script side does not declare the member.
    if (const int32_t* Replicated = ScriptMembers::IntMember(Controller->PlayerReplicationInfo, u"iCurrentObjective"))
        return *Replicated;
    AMGXGameInfo* Game = VersusGameOf(Controller);
    const FVersusPlayer* Player = Game ? Game->FindKnownPlayer(Controller) : nullptr;
    return Player ? Player->CurrentObjective : 0;
}

// FindMission has to run first because it is what the Mission test relies on. Machines without
// authority still look the mission up but schedule no events.
void AOM_Secret::StartMission()
{
    FindMission();
    if (Mission && IsAuthority(this))
        AActor::ScheduleDelayedEvents(Mission, Mission->MissionNames, nullptr, 0);
}

void AOM_Challenge::StartMission()
{
    FindMission();
    auto* Challenge = Cast<AMission_Challenge>(Mission);
    auto* Game = Cast<AMGXGI_Challenge>(VersusGameOf(this));
    // The type indexes TypeEvents below, so a type above 5 starts nothing.
    if (!Challenge || !Game || !IsAuthority(this) || Game->ChallengeType > 5)
        return;
    const int32_t Type = Game->ChallengeType;
    // The type is passed on plus one, so type 0 sends 1 and type 5 sends 6, which keeps every
    // challenge type apart from the 0 that the Secret mission passes.
    AActor::ScheduleDelayedEvents(Challenge, Challenge->TypeEvents[Type], nullptr, Type + 1);
}

// The base tick runs first and may refuse the tick or delete the actor. The checkpoint work is
// skipped in both cases, and the caller still gets the base result.
int32_t AObjective_Secret::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AObjective::TickActor(DeltaSeconds, TickType);
    if (Ticked && !IsBeingDeleted())
        CheckpointTick(DeltaSeconds);
    return Ticked;
}

// Runs against the local player's progress only. It hides a passed checkpoint, turns and lights
// the current one, and polls whether the drone has arrived. An arrival only raises the claim
// event; the objective number is not advanced here, so the checkpoint stays current until the
// number read by CurrentObjectiveOf goes up.
void AObjective_Secret::CheckpointTick(float DeltaSeconds)
{
    APlayerController* Local = LocalPlayer(this);
    if (!Local || !Level)
        return;
    const int32_t Current = CurrentObjectiveOf(Local);
    // With the player at objective 3, checkpoint 2 is hidden here, checkpoint 3 goes on to spin
    // and checkpoint 4 stays visible but still. Once hidden, later ticks stop at the next test.
    if (!GetHidden() && (bForceInactive || Current > ObjectiveNumber))
    {
        // Passed or switched off: gone from this player's view for good.
        ActorFlags |= AF_Hidden;
        msDisplay.DisplayPrimitive = nullptr;
        Highlight = 0;
        msNetwork.NetFlags |= NF_NetDirty;
        return;
    }
    if (GetHidden())
        return;
    if (ObjectiveNumber == Current)
    {
        // A full turn is 65536 rotation units, so 18000 a second takes about 3.6 seconds per turn.
        // A tick of 1/60 second adds about 300 units.
        msPosition.Rotation.Roll += int32_t(18000.0f * DeltaSeconds);
        Highlight = 255;
    }
    const float Now = Level->TimeSeconds;
    // A negative LastArrivalCheck lets the first check through at once. After that the distance is
    // tested at most every 0.3 seconds, which also limits how often a claim is repeated while the
    // drone waits in reach.
    if (LastArrivalCheck >= 0.0f && Now - LastArrivalCheck < 0.3f)
        return;
    LastArrivalCheck = Now;
    // Only the drone the player drives takes a checkpoint, never the pawn.
    AActor* Camera = RemoteCameraOf(Local);
    if (!Camera || !ScriptMembers::IsOfClassNamed(Camera, FName(u"Drone")) || ObjectiveNumber != Current)
        return;
    // Compared as floats: truncating the squared distance to an int overflows far away.
    if (DistanceSquared(Camera->msPosition.Location, msPosition.Location) <
        CheckpointArrivalRadius * CheckpointArrivalRadius)
        EventServerObjectiveTaken(Local);
}

// The claim names no checkpoint. The target comes from the server's own record of the player's
// progress, and the distance from the server's own positions. A second claim sent before the
// client sees the new number is therefore measured against the next checkpoint and is refused
// unless that one is in reach too.
bool AMGXGameInfo::ServerObjectiveTaken(AController* Controller)
{
    FVersusPlayer* Player = FindPlayer(Controller);
    AObjectiveManager* Manager = GetObjectiveManager();
    AMission* Mission = Manager ? Manager->GetMission() : nullptr;
    if (!Player || !Mission)
        return false;
    AObjective* Target = nullptr;
    for (AObjective* Objective : Mission->Objectives)
    {
        auto* Checkpoint = Cast<AObjective_Secret>(Objective);
        // Switched-off checkpoints are passed over, so a player whose number belongs to one finds
        // no target. If several active checkpoints share the number, the last in the list is used.
        if (Checkpoint && !Checkpoint->bForceInactive && Checkpoint->ObjectiveNumber == Player->CurrentObjective)
            Target = Checkpoint;
    }
    AActor* Camera = RemoteCameraOf(Controller);
    // Written as a negated less-than so that a distance that is not a number is refused as well.
    if (!Target || !Camera ||
        !(DistanceSquared(Camera->msPosition.Location, Target->msPosition.Location) <
          CheckpointClaimRadius * CheckpointClaimRadius))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: a checkpoint claim of %s was refused (not within reach)",
                                   *Player->Name);
        return false;
    }
    // The record moves first and the replicated member is then copied from it, so the two cannot
    // drift apart. ObjectivesTaken is a separate count that goes up by one per accepted claim.
    // Either member may be absent from the script class, hence the null tests.
    ++Player->CurrentObjective;
    if (int32_t* Mirror = ScriptMembers::IntMember(Controller->PlayerReplicationInfo, u"iCurrentObjective"))
        *Mirror = Player->CurrentObjective;
    if (int32_t* Taken = ScriptMembers::IntMember(Controller->PlayerReplicationInfo, u"ObjectivesTaken"))
        ++*Taken;
    AnnounceObjectiveTaken(Controller);
    return true;
}

namespace
{
// Reads the float at the start of a native's parameter block. The block arrives as untyped memory,
// so the bytes are copied out instead of read through a cast pointer; a null block counts as no
// time passed.
float DeltaOf(void* Params)
{
    float Delta = 0.0f;
    if (Params)
        std::memcpy(&Delta, Params, sizeof(Delta));
    return Delta;
}

// Gives a native row a function to call where the event needs no work.
void execNothing(UObject*, void*, void*, uint32_t*)
{
}

void execManagerPreBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Manager = static_cast<AObjectiveManager*>(Object);
    Manager->Spawner = Manager->Owner;
}

// The result is written as a whole 32-bit word, 1 or 0. CheckVictory runs even when the caller
// passes no place for the result.
void execManagerCheckVictory(UObject* Object, void*, void* Result, uint32_t*)
{
    const bool bDone = static_cast<AObjectiveManager*>(Object)->CheckVictory();
    if (Result)
        *static_cast<uint32_t*>(Result) = bDone ? 1u : 0u;
}

void execManagerPostBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AObjectiveManager*>(Object)->FindMission();
}

void execSecretMissionTick(UObject* Object, void* Params, void*, uint32_t*)
{
    static_cast<AMission_Secret*>(Object)->MissionTime += DeltaOf(Params);
}

void execChallengeMissionTick(UObject* Object, void* Params, void*, uint32_t*)
{
    static_cast<AMission_Challenge*>(Object)->MissionTime += DeltaOf(Params);
}

// PulseTime climbs to 0.2 seconds and starts over at 0. The overshoot is dropped, not carried
// over: 0.19 plus a tick of 0.03 gives 0.22 and then 0.
void execRecoveryMissionTick(UObject* Object, void* Params, void*, uint32_t*)
{
    auto* Mission = static_cast<AMission_Recovery*>(Object);
    Mission->PulseTime += DeltaOf(Params);
    if (Mission->PulseTime > 0.2f)
        Mission->PulseTime = 0.0f;
}

// Starts the checkpoint unlit; CheckpointTick raises the highlight to 255 once this is the local
// player's current objective.
void execCheckpointPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Checkpoint = static_cast<AObjective_Secret*>(Object);
    Checkpoint->ComputeInteractionLocation();
    Checkpoint->Highlight = 0;
}

// Sent by a client's controller when its drone reached a checkpoint.
void execServerObjectiveTaken(UObject* Object, void*, void*, uint32_t*)
{
    auto* Controller = static_cast<AController*>(Object);
    // A controller without authority, or a level running another kind of game, ignores the call.
    if (AMGXGameInfo* Game = VersusGameOf(Controller); Game && IsAuthority(Controller))
        Game->ServerObjectiveTaken(Controller);
}

// Each row ties a native number and function to a script class and exec name. The handlers cast
// their object without a check, so the class in a row must fit the cast in its function.
const FNativeFunctionRow Rows[] = {
    {2125, &execManagerPreBeginPlay, u"AObjectiveManager", u"execPreBeginPlay"},
    {2126, &execManagerCheckVictory, u"AObjectiveManager", u"execCheckVictory"},
    {2806, &execManagerPostBeginPlay, u"AOM_Recovery", u"execPostBeginPlay"},
    {2918, &execManagerPostBeginPlay, u"AOM_Challenge", u"execPostBeginPlay"},
    {3588, &execManagerPostBeginPlay, u"AOM_Secret", u"execPostBeginPlay"},
    {3583, &execNothing, u"AMission_Secret", u"execPostNetBeginPlay"},
    {3584, &execNothing, u"AMission_Secret", u"execsMISS_GAME_BeginState"},
    {3585, &execSecretMissionTick, u"AMission_Secret", u"execsMISS_GAME_Tick"},
    {3586, &execNothing, u"AMission_Secret", u"execsMISS_VICTORY_BeginState"},
    {2633, &execNothing, u"AMission_Recovery", u"execPostNetBeginPlay"},
    {2636, &execNothing, u"AMission_Recovery", u"execsMISR_VICTORY_BeginState"},
    {3349, &execNothing, u"AMission_Recovery", u"execsMISR_GAME_BeginState"},
    {3350, &execRecoveryMissionTick, u"AMission_Recovery", u"execsMISR_GAME_Tick"},
    {2900, &execNothing, u"AMission_Challenge", u"execPostNetBeginPlay"},
    {2905, &execNothing, u"AMission_Challenge", u"execsMISC_VICTORY_BeginState"},
    {3519, &execNothing, u"AMission_Challenge", u"execsMISC_GAME_BeginState"},
    {3520, &execChallengeMissionTick, u"AMission_Challenge", u"execsMISC_GAME_Tick"},
    {3587, &execCheckpointPostNetBeginPlay, u"AObjective_Secret", u"execPostNetBeginPlay"},
    {3614, &execServerObjectiveTaken, u"APlayerController", u"execserverObjectiveTaken"},
};
} // namespace

// The count is taken from the table itself, so a new row needs no change here. The rows are static
// and stay valid for the whole run.
const FNativeFunctionRow* GetObjectiveNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
