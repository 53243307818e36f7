/*
 * Turns team, health and mute lists into voice decisions and sends them out as script events. The
 * exec wrappers unpack script parameters and call the public functions, which walk the level's
 * controllers or the game's VoiceChatters; several of them raise a muting event on the game info
 * instead of calling the matching native directly. Marks, targets and hacking progress sit in
 * members found by name at each use. The player info's tick later completes what SetMarqued and
 * SetTargetPlayer began.
 */
#include "engine/actor/VoiceChatNatives.h"

#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/input/InteractionCanvas.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <cmath>

using namespace ScriptMembers;

namespace
{
// Bounds every walk of the controller chain (a damaged chain may loop).
constexpr int32_t MaxControllers = 65536;

// FNAME_Add creates the name when it is not in the name table yet.
FName EventName(const char16_t* Text)
{
    return FName(Text, FNAME_Add);
}

// Visits the player controllers of the actor's level, skipping other controllers and those being
// deleted; without an actor or level it visits none. The next link is read after Visit returns, so
// a visitor must not unlink the controller it is given. The step limit counts every controller
// passed, not just players.
template <class F>
void ForEachPlayerController(AActor* Any, F&& Visit)
{
    ALevelInfo* Info = Any ? Any->Level : nullptr;
    int32_t Steps = 0;
    for (AController* C = Info ? Info->ControllerList : nullptr; C && Steps < MaxControllers;
         C = C->NextController, ++Steps)
        if (auto* Player = Cast<APlayerController>(C); Player && !Player->IsBeingDeleted())
            Visit(Player);
}

float LevelTime(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->TimeSeconds : 0.0f;
}

AGameInfo* GameOf(const AActor* Actor)
{
    return Actor && Actor->Level ? Actor->Level->Game : nullptr;
}

// Null means either that the class has no Team member or that the member is unset; callers treat
// both as having no team.
UObject* TeamOf(UObject* PlayerInfo)
{
    UObject** Team = ObjectMember(PlayerInfo, u"Team");
    return Team ? *Team : nullptr;
}

// Health must be above 0, so a pawn at exactly 0 counts as dead.
bool HasLivingPawn(const AController* C)
{
    return C && C->Pawn && C->Pawn->Health > 0;
}

bool HasTeam(const AController* C)
{
    return C && C->PlayerReplicationInfo && TeamOf(C->PlayerReplicationInfo);
}

// Both teams are checked before the numbers are compared: two players without a team would both
// yield 255 and pass as team mates.
bool LivingTeamMates(const AController* A, const AController* B)
{
    return HasLivingPawn(A) && HasLivingPawn(B) && HasTeam(A) && HasTeam(B) &&
           TeamNumberOf(A->PlayerReplicationInfo) == TeamNumberOf(B->PlayerReplicationInfo);
}

// A pair in which one player muted the other is always muted.
bool HasMuted(AController* Muter, const AController* Other)
{
    return ObjectArrayMemberHolds(Muter, u"MutedPlayers", Other);
}

// Returns a pointer into the game's array, which holds only until the list changes. The first
// match wins, and the caller must have checked Game.
const FVoiceChatter* FindChatter(const AGameInfo* Game, const AController* C)
{
    for (const FVoiceChatter& Chatter : Game->VoiceChatters)
        if (Chatter.Controller == C)
            return &Chatter;
    return nullptr;
}

const FVoiceChatter* FindChatterById(const AGameInfo* Game, uint8_t Id)
{
    for (const FVoiceChatter& Chatter : Game->VoiceChatters)
        if (Chatter.ChatterId == Id)
            return &Chatter;
    return nullptr;
}

// The values are added in the order the event receives them: both controllers, then the flag. For
// the one-way event C1 is the speaker and C2 the listener.
void SendPairEvent(AActor* Receiver, const char16_t* Event, AController* C1, AController* C2, bool bMute)
{
    FScriptEventCall Call(Receiver, EventName(Event));
    Call.Add(FScriptEventValue(static_cast<UObject*>(C1))).Add(FScriptEventValue(static_cast<UObject*>(C2)));
    Call.AddBool(bMute).Call();
}

void SendMuteMe(AController* Receiver, AController* Other, bool bMute)
{
    FScriptEventCall Call(Receiver, EventName(u"MuteMeForVoiceChatter"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).AddBool(bMute).Call();
}

// The ids are stored as bytes but are passed to the event as ints.
void SendClientMute(AController* Receiver, uint8_t Id1, uint8_t Id2, bool bMute)
{
    FScriptEventCall Call(Receiver, EventName(u"ClientMuteVoiceChatter"));
    Call.Add(FScriptEventValue(int32_t(Id1))).Add(FScriptEventValue(int32_t(Id2))).AddBool(bMute).Call();
}

// The owner of a player replication info when it is a player controller.
APlayerController* PlayerOwner(APlayerReplicationInfo* Info)
{
    return Info ? Cast<APlayerController>(Info->Owner) : nullptr;
}

// Natives: the parameters in their declared order.
void execUpdateVoiceChatterList(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // Each parameter is read into a local in its own statement because every read moves on to the
    // next one. C++ does not fix the order in which call arguments are evaluated, so several reads
    // inside one call could get mixed up.
    FNativeParams P(Params, Bits);
    auto* C = Cast<AController>(P.Get<UObject*>());
    const int32_t Value = P.Get<int32_t>();
    const uint8_t Id = P.Get<uint8_t>();
    const bool bAdd = P.GetBool();
    UpdateVoiceChatterList(static_cast<AGameInfo*>(Object), C, Value, Id, bAdd);
}

void execInitHeadsetPlayers(UObject* Object, void*, void*, uint32_t*)
{
    InitHeadsetPlayers(static_cast<AGameInfo*>(Object));
}

// Serves the natives that take two controllers and a flag. The body is a template argument, so
// each instance is a distinct plain function that the table can point to. An object that is not a
// controller becomes null in the cast, and the bodies return on null.
template <void (*Body)(AGameInfo*, AController*, AController*, bool)>
void execPairNative(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* C1 = Cast<AController>(P.Get<UObject*>());
    auto* C2 = Cast<AController>(P.Get<UObject*>());
    Body(static_cast<AGameInfo*>(Object), C1, C2, P.GetBool());
}

void execMuteVoiceChatters(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Id1 = P.Get<uint8_t>();
    const uint8_t Id2 = P.Get<uint8_t>();
    MuteVoiceChatters(static_cast<AGameInfo*>(Object), Id1, Id2, P.GetBool());
}

void execMutePlayerForEverybody(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* C = Cast<AController>(P.Get<UObject*>());
    MutePlayerForEverybody(static_cast<AGameInfo*>(Object), C, P.GetBool());
}

void execSetTargetPlayer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Target = Cast<AController>(P.Get<UObject*>());
    SetTargetPlayer(static_cast<APlayerReplicationInfo*>(Object), Target, P.Get<float>());
}

void execDisplayDebug(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    DisplayPlayerDebug(static_cast<APlayerReplicationInfo*>(Object), P.Get<UObject*>());
}

const FNativeFunctionRow Rows[] = {
    {1884, &execUpdateVoiceChatterList, u"AGameInfo", u"execUpdateVoiceChatterList"},
    {1082, &execInitHeadsetPlayers, u"AGameInfo", u"execInitHeadsetPlayers"},
    {1084, &execPairNative<&MutePlayer1AndPlayer2>, u"AGameInfo", u"execMutePlayer1AndPlayer2"},
    {1081, &execMuteVoiceChatters, u"AGameInfo", u"execMuteVoiceChatters"},
    {1883, &execPairNative<&MutePlayer1ForPlayer2>, u"AGameInfo", u"execMutePlayer1ForPlayer2"},
    {1885, &execMutePlayerForEverybody, u"AGameInfo", u"execMutePlayerForEverybody"},
    {1890, &execSetTargetPlayer, u"APlayerReplicationInfo", u"execSetTargetPlayer"},
    {3177, &execDisplayDebug, u"APlayerReplicationInfo", u"execDisplayDebug"},
};
} // namespace

const FNativeFunctionRow* GetVoiceChatNativeRows(int32_t& Count)
{
    // The count is taken from the table itself, so an added row is included without another edit.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

uint8_t TeamNumberOf(UObject* PlayerInfo)
{
    // A missing team needs no check here, as IntMember returns null for a null object. The index
    // is narrowed to a byte, which leaves 255 as the mark for no team.
    const int32_t* Index = IntMember(TeamOf(PlayerInfo), u"TeamIndex");
    return Index ? uint8_t(*Index) : uint8_t(255);
}

void UpdateVoiceChatterList(AGameInfo* Game, AController* C, int32_t Value, uint8_t ChatterId, bool bAdd)
{
    if (!Game || !C)
        return;
    // Adding appends without looking for an earlier entry, while removing takes out every entry of
    // the controller. The removal walks backwards so that entries moving down after a Remove are
    // not skipped.
    if (bAdd)
        Game->VoiceChatters.AddItem(FVoiceChatter{C, Value, ChatterId});
    else
        for (int32_t I = Game->VoiceChatters.Num() - 1; I >= 0; --I)
            if (Game->VoiceChatters[I].Controller == C)
                Game->VoiceChatters.Remove(I);
    // Other kinds of controller are listed too, but the change is announced only for players.
    if (!Cast<APlayerController>(C))
        return;
    ForEachPlayerController(Game,
                            [&](APlayerController* Other)
                            {
                                if (Other == C)
                                    return;
                                FScriptEventCall Call(Other, EventName(u"ClientChangeVoiceChatter"));
                                Call.AddBool(bAdd).Add(FScriptEventValue(Value));
                                Call.Add(FScriptEventValue(int32_t(ChatterId))).Call();
                            });
}

void InitHeadsetPlayers(AGameInfo* Game)
{
    if (!Game)
        return;
    // Visits ordered pairs, so each pair comes up twice with the same answer, and each player also
    // meets itself. Three players with pawns give nine events.
    ForEachPlayerController(Game,
                            [&](APlayerController* R)
                            {
                                if (!R->Pawn)
                                    return;
                                ForEachPlayerController(Game,
                                                        [&](APlayerController* S)
                                                        {
                                                            if (!S->Pawn)
                                                                return;
                                                            // The R != S test makes a player's pair with itself
                                                            // end up muted, since a player would otherwise pass
                                                            // as its own team mate.
                                                            const bool Hear = R != S && LivingTeamMates(R, S);
                                                            SendPairEvent(Game, u"MutePlayer1AndPlayer2", R, S, !Hear);
                                                        });
                            });
}

// Applies one decision in both directions, then picks the follow-up event by which of the two
// controllers are in the chatter list.
void MutePlayer1AndPlayer2(AGameInfo* Game, AController* C1, AController* C2, bool bMute)
{
    if (!Game || !C1 || !C2)
        return;
    // An entry for C2 in C1's mute list overrides a request to unmute: bMute false still becomes
    // true.
    const bool Mute = bMute || HasMuted(C1, C2);
    SendMuteMe(C1, C2, Mute);
    SendMuteMe(C2, C1, Mute);
    const FVoiceChatter* First = FindChatter(Game, C1);
    const FVoiceChatter* Second = FindChatter(Game, C2);
    // With two ids, one event covers the pair. With one, the controller that has the id is passed
    // as player 1, because MutePlayer1ForPlayer2 looks up the id of its first controller. With
    // none, the two events above are all that is sent.
    if (First && Second)
    {
        FScriptEventCall Call(Game, EventName(u"MuteVoiceChatters"));
        Call.Add(FScriptEventValue(int32_t(First->ChatterId))).Add(FScriptEventValue(int32_t(Second->ChatterId)));
        Call.AddBool(Mute).Call();
    }
    else if (First)
        SendPairEvent(Game, u"MutePlayer1ForPlayer2", C1, C2, Mute);
    else if (Second)
        SendPairEvent(Game, u"MutePlayer1ForPlayer2", C2, C1, Mute);
}

void MuteVoiceChatters(AGameInfo* Game, uint8_t Id1, uint8_t Id2, bool bMute)
{
    const FVoiceChatter* First = Game ? FindChatterById(Game, Id1) : nullptr;
    const FVoiceChatter* Second = Game ? FindChatterById(Game, Id2) : nullptr;
    if (!First || !Second)
        return;
    AController* A = First->Controller;
    AController* B = Second->Controller;
    // Both chatters must be player controllers; if either is not, neither client is told.
    if (!Cast<APlayerController>(A) || !Cast<APlayerController>(B))
        return;
    // Both clients receive the ids in the same order, whichever of the two is their own.
    SendClientMute(A, Id1, Id2, bMute);
    SendClientMute(B, Id1, Id2, bMute);
}

// Works in one direction: C1 is the speaker and C2 the listener, so it is the listener's mute list
// that can turn an unmute into a mute.
void MutePlayer1ForPlayer2(AGameInfo* Game, AController* C1, AController* C2, bool bMute)
{
    if (!Game || !C1 || !C2)
        return;
    const bool Mute = bMute || HasMuted(C2, C1);
    SendMuteMe(C1, C2, Mute);
    if (const FVoiceChatter* Chatter = FindChatter(Game, C1))
    {
        // The listener learns which chatter to silence; its own id when it has one.
        const FVoiceChatter* Listener = FindChatter(Game, C2);
        // With speaker id 3 and listener id 5 the listener receives 3 and 5; a listener outside
        // the chatter list receives 3 and 3.
        SendClientMute(C2, Chatter->ChatterId, Listener ? Listener->ChatterId : Chatter->ChatterId, Mute);
    }
}

void MutePlayerForEverybody(AGameInfo* Game, AController* C, bool bForce)
{
    if (!Game || !C)
        return;
    const bool Alive = C->Pawn && C->Pawn->Health != 0;
    // Only here can anyone be left able to hear C. A forced call, a missing team or a missing pawn
    // goes to the loop at the end, which mutes C with every player.
    if (HasTeam(C) && Alive && !bForce)
    {
        const uint8_t Team = TeamNumberOf(C->PlayerReplicationInfo);
        ForEachPlayerController(Game,
                                [&](APlayerController* S)
                                {
                                    // C is in the walk as well when it is a player, and the S != C
                                    // test gives that pair a mute.
                                    const bool Hear = S != C && HasLivingPawn(S) && HasTeam(S) &&
                                                      TeamNumberOf(S->PlayerReplicationInfo) == Team;
                                    SendPairEvent(Game, u"MutePlayer1AndPlayer2", C, S, !Hear);
                                });
        return;
    }
    ForEachPlayerController(Game,
                            [&](APlayerController* S) { SendPairEvent(Game, u"MutePlayer1AndPlayer2", C, S, true); });
}

void SetMarqued(APlayerReplicationInfo* Info, bool bMark, bool bStamp)
{
    if (!Info)
        return;
    AGameInfo* Game = GameOf(Info);
    APlayerController* Owner = PlayerOwner(Info);
    // Compares with the stored mark, so this must come before SetBoolMember overwrites it. Events
    // go out only on a change, while the member below is written on every call.
    if (bMark != BoolMember(Info, u"bMarqued") && Game && Owner)
    {
        const uint8_t Team = TeamNumberOf(Info);
        ForEachPlayerController(Info,
                                [&](APlayerController* S)
                                {
                                    if (S == Owner)
                                        return;
                                    // A listener without player replication info counts as on no team.
                                    const uint8_t Other =
                                        S->PlayerReplicationInfo ? TeamNumberOf(S->PlayerReplicationInfo) : 255;
                                    // For an owner on team 0 who becomes marked, a living listener
                                    // on team 1 or on no team (255) is unmuted. Once the mark is
                                    // removed Hear is false for everyone, so the owner is muted
                                    // again.
                                    const bool Hear = bMark && HasLivingPawn(S) && Other != Team;
                                    SendPairEvent(Game, u"MutePlayer1ForPlayer2", Owner, S, !Hear);
                                });
    }
    SetBoolMember(Info, u"bMarqued", bMark);
    // Without bStamp the start time is left as it is; the expiry in the tick relies on this,
    // having already reset it to 0.
    if (float* Start = bStamp ? FloatMember(Info, u"MarquedStartTime") : nullptr)
        *Start = LevelTime(Info);
}

void TickPlayerReplicationInfo(APlayerReplicationInfo* Info)
{
    // Copies of the info without authority leave here, so the expiry and the pending mute are
    // handled in one place.
    if (!Info || Info->msNetwork.Role != ROLE_Authority)
        return;
    const float Now = LevelTime(Info);
    float* Start = FloatMember(Info, u"MarquedStartTime");
    const float* Duration = FloatMember(Info, u"MarquedDuration");
    // The comparison is strict: with a start of 10 and a duration of 5 the mark still stands at 15
    // and ends on the first tick after it.
    if (BoolMember(Info, u"bMarqued") && Start && Duration && Now - *Start > *Duration)
    {
        *Start = 0.0f;
        // bMarqued is still set at this point, so SetMarqued sees a change and sends the mutes.
        SetMarqued(Info, false, false);
        if (int32_t* Detections = IntMember(Info, u"NumDetections"))
            ++*Detections;
    }
    UObject** Target = ObjectMember(Info, u"TargetPlayer");
    float* MuteTime = FloatMember(Info, u"TargetMuteTime");
    auto* TargetController = Target ? Cast<AController>(*Target) : nullptr;
    AGameInfo* Game = GameOf(Info);
    APlayerController* Owner = PlayerOwner(Info);
    // A mute time above 0 is the level time at which the mute falls due; 0 or below means none is
    // pending.
    if (!TargetController || !MuteTime || *MuteTime <= 0.0f || Now < *MuteTime || !Game || !Owner)
        return;
    // The target's player replication info may be gone (a controller without one is never dereferenced).
    APlayerReplicationInfo* TargetInfo = TargetController->PlayerReplicationInfo;
    // The info needs a team for the comparison to mean anything. Returning here keeps the target
    // and its time, so the check is repeated on the next tick.
    if (!TeamOf(Info) || !TargetInfo || TeamNumberOf(TargetInfo) == TeamNumberOf(Info))
        return;
    // The former target is the speaker and this info's owner the listener. Clearing the time and
    // the target afterwards keeps the event from being sent again.
    SendPairEvent(Game, u"MutePlayer1ForPlayer2", TargetController, Owner, true);
    *MuteTime = -1.0f;
    *Target = nullptr;
}

// Lets the owner hear a new target and silences the former one, either at once or after Delay
// seconds through the tick.
void SetTargetPlayer(APlayerReplicationInfo* Info, AController* NewTarget, float Delay)
{
    UObject** Target = ObjectMember(Info, u"TargetPlayer");
    float* MuteTime = FloatMember(Info, u"TargetMuteTime");
    if (!Target || !MuteTime)
        return;
    // Choosing the current target again cancels its pending mute, so it stays audible; no event is
    // needed.
    if (NewTarget == *Target)
    {
        if (*MuteTime > 0.0f)
            *MuteTime = -1.0f;
        return;
    }
    AGameInfo* Game = GameOf(Info);
    APlayerController* Owner = PlayerOwner(Info);
    if (!Game || !Owner)
        return;
    // Clearing the target again during a countdown must not restart it. If a mute is due at 12, a
    // call at 11 with a delay of 2 leaves it at 12.
    if (!NewTarget && *MuteTime > 0.0f && Delay > 0.0f)
        return;
    *MuteTime = -1.0f;
    auto* OldTarget = Cast<AController>(*Target);
    APlayerReplicationInfo* OldInfo = OldTarget ? OldTarget->PlayerReplicationInfo : nullptr;
    // A former target on the owner's own team is not muted, only replaced.
    if (TeamOf(Info) && OldInfo && TeamNumberOf(OldInfo) != TeamNumberOf(Info))
    {
        // A new target, or a delay of practically 0, mutes the old one now. Otherwise the mute is
        // put off: at time 10 with a delay of 2 it falls due at 12.
        if (NewTarget || std::fabs(Delay) < 0.0001f)
            SendPairEvent(Game, u"MutePlayer1ForPlayer2", OldTarget, Owner, true);
        else
            *MuteTime = LevelTime(Info) + Delay;
    }
    if (NewTarget)
        SendPairEvent(Game, u"MutePlayer1ForPlayer2", NewTarget, Owner, false);
    // While a mute is pending the member must keep the old controller, because the tick reads from
    // it whom to mute. It is replaced only when the time is still negative.
    if (*MuteTime < 0.0f)
        *Target = NewTarget;
}

void AddHackingProgress(APlayerReplicationInfo* Info, int32_t Category, float Seconds)
{
    if (!Info || Info->msNetwork.Role != ROLE_Authority)
        return;
    constexpr float Complete = 25.0f;
    int32_t Count = 0;
    float* Progress = FloatArrayMember(Info, u"fHackingPercentChallenge", Count);
    // The category is checked against both 4 and the array's real dimension. A category that has
    // passed 25 no longer enters, so completion is reported once: 24 plus 2 gives 26 and reports,
    // and later calls skip the block.
    if (Progress && Category >= 0 && Category < 4 && Category < Count && Progress[Category] < Complete)
    {
        Progress[Category] += Seconds;
        if (Progress[Category] > Complete)
        {
            auto* Owner = Cast<AController>(Info->Owner);
            if (APawn* Pawn = Owner ? Owner->Pawn : nullptr)
            {
                // The event is sent even when the pawn has no such sound, with null in its place;
                // without a pawn it is not sent.
                UObject** Sound = ObjectMember(Pawn, u"CompletionSound");
                SendActorEvent(Owner, EventName(u"ClientPlaySound"), Sound ? *Sound : nullptr);
            }
            // The category just completed is already included, so Done is at least 1 and the
            // event's third value runs from 0 for the first to 3 for the fourth.
            int32_t Done = 0;
            for (int32_t I = 0; I < 4 && I < Count; ++I)
                Done += Progress[I] > Complete ? 1 : 0;
            if (AGameInfo* Game = GameOf(Info))
            {
                FScriptEventCall Call(Game, EventName(u"AwardHackingProgress"));
                Call.Add(FScriptEventValue(0)).Add(FScriptEventValue(4)).Add(FScriptEventValue(Done - 1));
                Call.Add(FScriptEventValue(1)).Call();
            }
        }
    }
    // The total grows on every call with authority, even when the category is out of range or
    // already complete.
    if (float* Total = FloatMember(Info, u"fTotalHack"))
        *Total += Seconds;
}

void DisplayPlayerDebug(APlayerReplicationInfo* Info, UObject* Canvas)
{
    // dynamic_cast yields null both for a null canvas and for an object of another kind, so one
    // test below covers both.
    auto* Drawing = dynamic_cast<FInteractionCanvas*>(Canvas);
    if (!Info || !Drawing)
        return;
    FString Text(u"     PlayerName ");
    if (const FString* Name = StringMember(Info, u"PlayerName"))
        Text += *Name;
    if (UObject* Team = TeamOf(Info))
        Text += FString::FromFormat(u" Team %s", Team->GetClass()->GetName());
    else
        Text += u" NO Team";
    Drawing->DrawText(*Text, false);
}

int32_t APlayerReplicationInfo::TickActor(float DeltaSeconds, int32_t TickType)
{
    // The base tick runs first, and the voice step follows only when it returns nonzero; its
    // result is passed on unchanged.
    const int32_t Handled = AInfo::TickActor(DeltaSeconds, TickType);
    if (Handled)
        TickPlayerReplicationInfo(this);
    return Handled;
}
