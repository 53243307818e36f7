/*
 * Keeps team sizes, sky links, the match count-down and the local player's ping in step with
 * members that script declares. The exec functions in the table unpack the script call, and most
 * pass the work to a plain function that other engine code can call too. Member lookups give a
 * pointer into the object, and a null one ends or shortens the work. The two ApplyReplicatedState
 * overrides run the common actor steps first and then work on the values that arrived: one stamps
 * the time that RemainingSeconds counts from, the other corrects the ping and reports a new name.
 */
#include "engine/actor/ReplicationInfoNatives.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ReplicatedState.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/ActorKinds.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace ScriptMembers;

// The id goes to the script's TeamID when the class declares one, and to the native TeamIndex
// otherwise, but not to both.
void SetPlayerTeam(APlayerReplicationInfo* Info, AActor* Team, int32_t TeamID)
{
    if (UObject** TeamRef = ObjectMember(Info, u"Team"))
        *TeamRef = Team;
    if (int32_t* Id = IntMember(Info, u"TeamID"))
        *Id = TeamID;
    else
        Info->TeamIndex = TeamID;
}

// The answer is written as a whole 32-bit word, and only when the caller supplies a place for it.
void execAddToTeam(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    auto* Controller = Cast<AController>(P.Get<UObject*>());
    const bool Added = AddToTeam(static_cast<AActor*>(Object), Controller);
    if (Result)
        *static_cast<uint32_t*>(Result) = Added ? 1u : 0u;
}

void execRemoveFromTeam(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    RemoveFromTeam(static_cast<AActor*>(Object), Cast<AController>(P.Get<UObject*>()));
}

void execLinkToSkybox(UObject* Object, void*, void*, uint32_t*)
{
    LinkToSkybox(static_cast<AActor*>(Object));
}

void execPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Info = static_cast<AActor*>(Object);
    ULevel* Level = Info->OwningLevel;
    if (!Level)
        return;
    // The stat logger, when the class asks for one.
    auto* SpawnLogger = Cast<UBoolProperty>(FindNamedProperty(Info->GetClass(), u"bSpawnStatLogger"));
    UObject** LoggerClass = ObjectMember(Info, u"StatLoggerClass");
    UObject** Logger = ObjectMember(Info, u"m_StatLogger");
    // Once a logger is asked for, the member is overwritten: it becomes null when no class is set,
    // the spawn fails or the actor is not of that class.
    if (SpawnLogger && SpawnLogger->GetValue(SpawnLogger->ElementIn(reinterpret_cast<uint8_t*>(Info))) && Logger)
    {
        UClass* Class = LoggerClass ? Cast<UClass>(*LoggerClass) : nullptr;
        AActor* Spawned =
            Class ? Level->SpawnActorOfClass(Class, FName(), Info->msPosition.Location, Info->msPosition.Rotation,
                                             nullptr, 0, nullptr, Info->Instigator)
                  : nullptr;
        *Logger = Spawned && Spawned->IsA(Class) ? Spawned : nullptr;
    }
    // The list of every player replication info of the level.
    auto* List = Cast<UArrayProperty>(FindNamedProperty(Info->GetClass(), u"PlayerInfoList"));
    if (!List)
        return;
    // The script array is refilled in place. It is emptied first, so a second call does not list
    // players twice, and the walk holds the list's iteration lock.
    auto* Players = reinterpret_cast<TArray<UObject*>*>(List->ElementIn(reinterpret_cast<uint8_t*>(Info)));
    Players->Empty();
    FListIterationLock Lock(Level->Actors, ActorList_All);
    for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        if (Actor && !Actor->IsBeingDeleted() && Actor->IsA(APlayerReplicationInfo::StaticClass()))
            Players->AddItem(Actor);
}

// A change of the actor's visual data: the render copy picks it up, and the
// script side of the clients is told.
void execServerClearVisualData(UObject* Object, void*, void*, uint32_t*)
{
    auto* Actor = static_cast<AActor*>(Object);
    Actor->NoteChange();
    SendActorEvent(Actor, FName(u"ClientClearVisualData", FNAME_Add));
}

// The receiving end of the event above: it sends nothing further, so the notice stops here.
void execClientClearVisualData(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AActor*>(Object)->NoteChange();
}

// The parameter block is passed on raw rather than read through FNativeParams, because a left-out
// value has to be filled in where it lies.
void execTakeDamage(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    CompleteTakeDamageParameters(Object, static_cast<uint8_t*>(Params), Bits);
}

// Each row ties a native index to its function and to the class and name it is declared under. The
// rows of AActor serve every actor, so their functions may not assume a replication info.
const FNativeFunctionRow Rows[] = {
    {1902, &execServerClearVisualData, u"AActor", u"execServerClearVisualData"},
    {1904, &execClientClearVisualData, u"AActor", u"execClientClearVisualData"},
    {1287, &execTakeDamage, u"AActor", u"execTakeDamage"},
    {3039, &execAddToTeam, u"ATeamInfo", u"execAddToTeam"},
    {3040, &execRemoveFromTeam, u"ATeamInfo", u"execRemoveFromTeam"},
    {2544, &execLinkToSkybox, u"AZoneInfo", u"execLinkToSkybox"},
    {2009, &execPostNetBeginPlay, u"AGameReplicationInfo", u"execPostNetBeginPlay"},
};
} // namespace

// The count follows from the array, so a new row needs no other change here. The table is static
// and stays owned by this code.
const FNativeFunctionRow* GetReplicationInfoNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

bool AddToTeam(AActor* Team, AController* Controller)
{
    // A controller without player replication info cannot join.
    APlayerReplicationInfo* Info = Controller ? Controller->PlayerReplicationInfo : nullptr;
    int32_t* Size = IntMember(Team, u"Size");
    if (!Team || !Info || !Size)
        return false;
    UObject** Current = ObjectMember(Info, u"Team");
    if (Current && *Current == Team)
        return true; // already a member: counted once
    // Leaving the old team first keeps both counts right: a move from a team of 3 to a team of 2
    // ends with 2 and 3.
    if (Current && *Current)
        RemoveFromTeam(static_cast<AActor*>(*Current), Controller);
    ++*Size;
    // A team that declares no TeamIndex gives its members the id 0.
    const int32_t* Index = IntMember(Team, u"TeamIndex");
    SetPlayerTeam(Info, Team, Index ? *Index : 0);
    return true;
}

bool RemoveFromTeam(AActor* Team, AController* Controller)
{
    APlayerReplicationInfo* Info = Controller ? Controller->PlayerReplicationInfo : nullptr;
    int32_t* Size = IntMember(Team, u"Size");
    if (!Team || !Info || !Size)
        return false;
    UObject** Current = ObjectMember(Info, u"Team");
    // Only a member leaves: the count never goes below the members.
    if (!Current || *Current != Team)
        return false;
    *Size = std::max(*Size - 1, 0);
    // The id becomes -1 because 0 is an id that a real team can give.
    SetPlayerTeam(Info, nullptr, -1);
    return true;
}

void LinkToSkybox(AActor* Zone)
{
    UObject** Sky = ObjectMember(Zone, u"SkyZone");
    if (!Sky)
        return;
    // A preset sky zone wins and spares the search.
    UObject** Preset = ObjectMember(Zone, u"PresetSkyZone");
    if (Preset && *Preset)
        *Sky = *Preset;
    else if (ULevel* Level = Zone->OwningLevel)
    {
        const FName SkyZoneInfo(u"SkyZoneInfo", FNAME_Add);
        // The loop does not stop at the first match, so the last one in the list stays. When none
        // is found, the link keeps the value it had.
        FListIterationLock Lock(Level->Actors, ActorList_All);
        for (AActor* Actor : Level->Actors[ActorList_All].Actors)
            if (Actor && !Actor->IsBeingDeleted() && IsOfClassNamed(Actor, SkyZoneInfo))
                *Sky = Actor;
    }
    // A zone must not be its own sky; a sky zone info running this search can find itself.
    if (*Sky == Zone)
        *Sky = nullptr;
}

int32_t RemainingSeconds(AActor* Info)
{
    const int32_t* GameTime = IntMember(Info, u"GameTime");
    const float* Elapsed = FloatMember(Info, u"ElapsedTime");
    if (!Info || !GameTime || !Elapsed)
        return 0;
    // The fraction is cut off: 600 seconds of game time with 12.7 elapsed leave 587. The
    // authority's elapsed time is current, so this is its whole answer.
    const int32_t Full = int32_t(float(*GameTime) - *Elapsed);
    if (Info->msNetwork.Role == ROLE_Authority)
        return Full;
    const float* Arrived = FloatMember(Info, u"ValuesArrivedTime");
    int32_t* Last = IntMember(Info, u"LastRemainingSeconds");
    const float Now = Info->Level ? Info->Level->TimeSeconds : 0.0f;
    // A client's ElapsedTime is as old as its arrival, so the time since then is added. With 600
    // in all, 100 elapsed, arrival at 50 and the clock at 53.5, Full is 500 but Local is 496.
    const int32_t Local = Arrived ? int32_t(float(*GameTime) - (Now - *Arrived + *Elapsed)) : Full;
    int32_t Answer = std::min(Full, Local);
    if (Last)
    {
        // The lowest answer so far is remembered: after 496, an update that works out at 498 still
        // gives 496. The member only goes down here, so a new count-down needs it raised
        // beforehand.
        Answer = std::min(Answer, *Last);
        *Last = Answer;
    }
    return Answer;
}

// The stamp uses the level's clock, the same one RemainingSeconds subtracts it from.
void NoteReplicatedValuesArrived(AActor* Info)
{
    if (float* Arrived = FloatMember(Info, u"ValuesArrivedTime"))
        *Arrived = Info->Level ? Info->Level->TimeSeconds : 0.0f;
}

void AGameReplicationInfo::ApplyReplicatedState(FReplicatedState& Saved)
{
    AInfo::ApplyReplicatedState(Saved);
    NoteReplicatedValuesArrived(this);
}

namespace
{
constexpr FName ClientNameChangeEvent{4554};

// The player replication info of the player controller of the client's first viewport.
bool IsLocalPlayerInfo(const APlayerReplicationInfo* Info)
{
    // Any missing link, from the engine to the viewport's player controller, makes the answer
    // false.
    UViewport* Viewport = GEngine && GEngine->Client ? GEngine->Client->GetFirstViewport() : nullptr;
    auto* Player = Viewport ? Cast<APlayerController>(Viewport->Actor) : nullptr;
    return Player && Player->PlayerReplicationInfo == Info;
}

// The latency of the client's connection to its server (0 without one).
float ServerConnectionLatency()
{
    UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr;
    return Server && GEngineServices.NetDriver ? GEngineServices.NetDriver->GetConnectionLatency(Server) : 0.0f;
}
} // namespace

void APlayerReplicationInfo::ApplyReplicatedState(FReplicatedState& Saved)
{
    AInfo::ApplyReplicatedState(Saved);
    // Only a network client corrects the ping and watches for names; elsewhere the common steps
    // are all.
    if (!Level || Level->NetMode != NetMode_Client)
        return;
    // The server measured the ping at its end: the local player sees it
    // less its own connection's half round trip (in milliseconds). Only a
    // value that arrived is corrected: the server sends the ping only when
    // it changes, and a run of other values must not lower it again.
    int32_t* Ping = IntMember(this, u"Ping");
    if (Ping && *Ping != CorrectedPing && IsLocalPlayerInfo(this))
    {
        // The latency is in seconds, so 500 times it is half the round trip in milliseconds: a
        // ping of 120 with a latency of 0.08 becomes 80.
        const float Corrected = float(*Ping) + ServerConnectionLatency() * -500.0f;
        // Never below 0; a latency beyond any integer ping (or not a number) leaves 0.
        *Ping = Corrected > 0.0f ? int32_t(std::min(Corrected, float(std::numeric_limits<int32_t>::max() / 2))) : 0;
        // The corrected value is what the next run compares with. After 120 became 80, a run
        // without a ping finds 80 in both places and leaves it alone, while a newly sent 130
        // differs and is corrected.
        CorrectedPing = *Ping;
    }
    const FString* Name = StringMember(this, u"PlayerName");
    // Case is ignored, so a name that differs only in case sends no event. The new name is stored
    // before the event, so that handling it cannot set off the same event again.
    if (Name && !Name->MatchesNoCase(KnownPlayerName))
    {
        KnownPlayerName = *Name;
        SendActorEvent(this, ClientNameChangeEvent);
    }
}

void CompleteTakeDamageParameters(UObject* Object, uint8_t* Params, uint32_t* Bits)
{
    // Without the flag word there is no telling what was left out, so nothing is touched.
    if (!Object || !Bits)
        return;
    // The word holds one left-out bit per parameter (low half) and one
    // optional flag per parameter (high half).
    constexpr int32_t OptionalByteParameter = 5;
    // For parameter 5, counted from 0, the left-out bit is 0x20 and the optional flag is 0x200000.
    const uint32_t LeftOut = 1u << OptionalByteParameter;
    const uint32_t OptionalFlag = 0x10000u << OptionalByteParameter;
    if ((*Bits & LeftOut) && Params)
    {
        // The parameter's place comes from the function's own parameter
        // records: the layout of the parameters before it is the script's.
        const FName Name(u"TakeDamage");
        UFunction* Function = nullptr;
        // The search begins at the object's own class and stops at the first function of that
        // name.
        for (TFieldIterator<UFunction> It(Object->GetClass()); It && !Function; ++It)
            if (It->GetFName() == Name)
                Function = *It;
        UProperty* Parameter = nullptr;
        int32_t Index = 0;
        for (FPropertyIterator It(Function); Function && It && It.GetStruct() == Function; ++It, ++Index)
        {
            // The first entry that is not a parameter, or is the return value, ends the list, so a
            // function with fewer than six parameters leaves Parameter null.
            if (!(It->PropFlags & PropParameter) || (It->PropFlags & PropReturnValue))
                break;
            if (Index == OptionalByteParameter)
            {
                Parameter = *It;
                break;
            }
        }
        // The write stays inside the parameter block: a 4-byte value at offset 40 of a 41-byte
        // block has just one byte cleared. If no parameter was found, nothing is written, but the
        // left-out bit is still cleared.
        if (Parameter && Parameter->ValueOffset >= 0 && Parameter->ValueOffset < Function->ParamBlockSize)
            std::memset(Params + Parameter->ValueOffset, 0,
                        size_t(std::min(Parameter->ElementBytes, Function->ParamBlockSize - Parameter->ValueOffset)));
        *Bits &= ~LeftOut;
    }
    *Bits &= ~OptionalFlag;
}
