// The server's replication pass: at the end of each level tick, every client
// connection hears of the actors relevant to its player, each at most once a
// tick and no more often than the actor's update rate. Actors are visited in
// the order of the level's network-relevant list; a saturated connection
// stops for the tick and the rest wait (their update times are not moved).

#include "net/ReplicationPass.h"

#include "core/math/Sphere.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "object/script/SharedObjectRoutines.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float RelevantDistanceSquared = 2500.0f * 2500.0f;

bool HasFlag(const AActor* Actor, uint32_t Flag)
{
    return (Actor->msNetwork.NetFlags & Flag) != 0;
}

// The next update time lives in the actor's slot for the connection, or in
// the channel when all six slots are taken by other connections.
float NextUpdateTime(AActor* Actor, int32_t Slot, UActorChannel* Channel)
{
    return Slot >= 0 ? GetConnectionUpdateTime(Actor, Slot) : Channel ? Channel->NextUpdateTime : 0.0f;
}

void AdvanceUpdateTime(AActor* Actor, UNetConnection* Connection, UActorChannel* Channel, double Time)
{
    const int32_t Slot = FindConnectionSlot(Actor, Connection);
    if (Slot >= 0 || !Channel)
    {
        AdvanceConnectionUpdateTime(Actor, Slot, Connection, float(Time));
        return;
    }
    const float Rate = Actor->msNetwork.NetUpdateRate;
    const float Period = Rate > 0.0f ? 1.0f / Rate : 0.0f;
    Channel->NextUpdateTime =
        Period > 0.0f ? Channel->NextUpdateTime + Period * std::floor((float(Time) - Channel->NextUpdateTime) / Period)
                      : float(Time);
}
} // namespace

namespace
{
// The radius of the actor's render bounding sphere (0 without one).
float BoundingRadius(AActor* Actor)
{
    FSphere Sphere;
    return GEngineServices.World && GEngineServices.World->GetRenderBoundingSphere(Actor, Sphere) ? Sphere.W : 0.0f;
}

// Whether the level model lets the line from From to the view location through.
bool LineIsClear(AActor* Actor, const FVector& From, const FVector& ViewLocation)
{
    if (!GEngineServices.World || !Actor->OwningLevel)
        return false;
    FCheckHit Hit;
    InitCheckHit(Hit, nullptr, 1.0f);
    GEngineServices.World->WorldLineCheck(Actor->OwningLevel, Hit, Actor, From, ViewLocation - From, 0);
    return Hit.Time >= 1.0f;
}

bool CacheRelevance(APawn* Pawn, bool Answer, AActor* RealViewer, AActor* Viewer)
{
    Pawn->bRelevanceCached = Answer ? 1 : 0;
    Pawn->RelevanceCacheTime = Pawn->Level ? Pawn->Level->TimeSeconds : 0.0f;
    Pawn->RelevanceCacheRealViewer = RealViewer;
    Pawn->RelevanceCacheViewer = Viewer;
    return Answer;
}

// A pawn's answer is kept for the level time and the pair of viewers, so the
// passes of one tick ask the world once.
bool IsPawnNetRelevantFor(APawn* Pawn, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation)
{
    const float Now = Pawn->Level ? Pawn->Level->TimeSeconds : 0.0f;
    if (Pawn->RelevanceCacheTime == Now && Pawn->RelevanceCacheRealViewer == RealViewer &&
        Pawn->RelevanceCacheViewer == Viewer)
        return Pawn->bRelevanceCached != 0;
    const bool Own = HasFlag(Pawn, NF_AlwaysRelevant) || (Viewer && IsInOwnerChain<AActor>(Pawn, Viewer)) ||
                     (RealViewer && IsInOwnerChain<AActor>(Pawn, RealViewer)) || Pawn == Viewer ||
                     (Viewer && Pawn->Instigator == Viewer);
    if (Own)
        return CacheRelevance(Pawn, true, RealViewer, Viewer);
    const FVector ViewerLocation = Viewer ? Viewer->msPosition.Location : ViewLocation;
    if (Pawn->msSound.AmbientSound)
    {
        const float Radius = Pawn->msSound.SoundRadius * 100.0f;
        if ((Pawn->msPosition.Location - ViewerLocation).SizeSquared() < Radius * Radius)
            return CacheRelevance(Pawn, true, RealViewer, Viewer);
    }
    if ((Pawn->ActorFlags & (AF_Hidden | AF_OwnerSeeB)) && !Pawn->GetBlockPlayers() && !Pawn->msSound.AmbientSound)
        return CacheRelevance(Pawn, false, RealViewer, Viewer);
    const FVector Location = Pawn->msPosition.Location;
    if ((Location - ViewLocation).Length() - BoundingRadius(Pawn) >= 2500.0f)
    {
        const FVector Raised = Location + FVector(0.0f, 0.0f, Pawn->msCollision.CollisionHeight);
        const bool Seen = LineIsClear(Pawn, Raised, ViewLocation) || LineIsClear(Pawn, Location, ViewLocation);
        return CacheRelevance(Pawn, Seen, RealViewer, Viewer);
    }
    return CacheRelevance(Pawn, true, RealViewer, Viewer);
}
} // namespace

FActorRelevancyRule GActorRelevancyRule = nullptr;

bool IsActorNetRelevantFor(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation)
{
    if (!Actor)
        return false;
    if (GActorRelevancyRule)
        if (const int32_t Own = GActorRelevancyRule(Actor, RealViewer, Viewer, ViewLocation); Own >= 0)
            return Own != 0;
    if (auto* Pawn = Cast<APawn>(Actor))
        return IsPawnNetRelevantFor(Pawn, RealViewer, Viewer, ViewLocation);
    if (HasFlag(Actor, NF_AlwaysRelevant) || Actor == Viewer || (Viewer && Actor->Instigator == Viewer))
        return true;
    if (Actor->Owner &&
        ((Viewer && IsInOwnerChain(Actor, Viewer)) || (RealViewer && IsInOwnerChain(Actor, RealViewer))))
        return true;
    const FVector ViewerLocation = Viewer ? Viewer->msPosition.Location : ViewLocation;
    if (Actor->msSound.AmbientSound)
    {
        const float Radius = Actor->msSound.SoundRadius * 100.0f;
        if ((Actor->msPosition.Location - ViewerLocation).SizeSquared() < Radius * Radius)
            return true;
    }
    constexpr uint32_t OwnerSeeFlag = AF_OwnerSeeB; // actor flags bit 12
    if (Actor->Owner && Actor->GetBase() == Actor->Owner && !(Actor->ActorFlags & OwnerSeeFlag))
        return HasFlag(Actor->Owner, NF_AlwaysRelevant) ||
               IsActorNetRelevantFor(Actor->Owner, RealViewer, Viewer, ViewLocation);
    if ((Actor->ActorFlags & (AF_Hidden | OwnerSeeFlag)) && !Actor->GetBlockPlayers() && !Actor->msSound.AmbientSound)
        return false;
    const float Radius = BoundingRadius(Actor);
    if ((Actor->msPosition.Location - ViewLocation).SizeSquared() - Radius * Radius < RelevantDistanceSquared)
        return true;
    return LineIsClear(Actor, Actor->msPosition.Location, ViewLocation);
}

namespace
{
// The server decided for the pawn's controller last frame (the copy of its
// ControlledByServer bit the end of each pass keeps): the pawn refreshes its
// state even for a connection whose player has no pawn or drives that very
// pawn, so the server's moves and actions reach the player's own client.
bool UpdatesWithoutViewer(const APawn* Pawn)
{
    return Pawn->Controller && (Pawn->Controller->StateFlags & ControllerState_ControlledByServerCopy);
}
} // namespace

namespace
{
// The share of a tenth of a second's sending the connection still has free.
float SpareCapacity(FNetConnection* Net)
{
    FNetDriver* Driver = Net ? FNetDriver::Of(Net->Driver) : nullptr;
    if (!Driver)
        return 1.0f;
    const int32_t Room = -(Net->QueuedBytes + Driver->SendBudget);
    const float Limit = std::max(1.0f, float(Driver->NetSpeed) * 0.1f);
    return std::clamp(float(Room) / Limit, 0.0f, 1.0f);
}

FPawnViewerChannel ViewerChannelFor(UActorChannel* Channel, AController* Player, APawn* ViewerPawn)
{
    FNetConnection* Net = Channel->Net();
    FNetDriver* Driver = Net ? FNetDriver::Of(Net->Driver) : nullptr;
    FPawnViewerChannel Out;
    Out.Channel = Channel;
    Out.Viewer = Player;
    Out.ViewerPawn = ViewerPawn;
    Out.SpareCapacity = SpareCapacity(Net);
    Out.bFastNetwork = !Driver || Driver->NetSpeed > 10000;
    // Room for one more reliable bunch besides the one a send may need.
    Out.bReliableReady = Channel->NumOutRec < NetReliableBuffer - 1 && !Channel->HasFlag(CHF_Closing);
    return Out;
}
} // namespace

void ServerTickPawnsForConnection(ULevel* Level, UNetConnection* Connection)
{
    if (!Level || !Connection || !Connection->Actor || !GEngineServices.Pawns)
        return;
    auto* Player = Cast<AController>(Connection->Actor);
    APawn* ViewerPawn = Player ? Player->Pawn : nullptr;
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& List = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t Index = 0; Index < List.Num(); ++Index)
    {
        auto* Pawn = Cast<APawn>(List[Index]);
        if (!Pawn || Pawn->IsBeingDeleted() || Pawn->msNetwork.RemoteRole == ROLE_Authority ||
            HasFlag(Pawn, NF_SlotsUnused))
            continue;
        auto* Channel = Cast<UActorChannel>(FindConnectionEntry(Pawn, Connection));
        if (!Channel || !Channel->bRelevant)
            continue;
        if ((!ViewerPawn || ViewerPawn == Pawn) && !UpdatesWithoutViewer(Pawn))
            continue;
        GEngineServices.Pawns->UpdateForViewer(Pawn, ViewerChannelFor(Channel, Player, ViewerPawn));
    }
}

// Binds a new channel for the actor on the connection; null when the class is
// unknown to the other side or the channel table is full.
UActorChannel* OpenActorChannel(UNetConnection* Connection, AActor* Actor)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    if (!Net || !Net->PackageMap || !Net->PackageMap->GetClassInfo(Actor->GetClass()))
        return nullptr;
    auto* Channel = Cast<UActorChannel>(Net->CreateChannel(-1, CHTYPE_Actor, true));
    if (Channel)
        Channel->SetChannelActor(Actor);
    return Channel;
}

namespace
{
bool ChannelIsNetReady(UActorChannel* Channel, FNetConnection* Net)
{
    if (Channel->NumOutRec >= NetReliableBuffer)
    {
        ++Net->Saturations;
        return false;
    }
    return Net->IsNetReady();
}

// 1 to go on with the next actor, 0 when the connection is saturated.
int32_t ReplicateActorToConnection(FNetDriver& Driver, UNetConnection* Connection, AActor* Viewer,
                                   const FVector& ViewLocation, UActorChannel* Channel, AActor* Actor, int32_t& Updated,
                                   int32_t Slot)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    const double Time = Driver.Owner->Time;
    if (Channel && Channel->HasFlag(CHF_Closing))
        return 1;
    const bool Relevant =
        HasFlag(Actor, NF_AlwaysRelevant) || IsActorNetRelevantFor(Actor, Connection->Actor, Viewer, ViewLocation);
    (void)Slot;
    if (!Relevant)
        AdvanceUpdateTime(Actor, Connection, Channel, Time);
    const double Elapsed = Channel ? Time - Channel->LastRelevantTime : 0.0;
    if (!Relevant)
    {
        if (!Channel)
            return 1;
        if (Elapsed >= Driver.RelevantTimeout)
        {
            if (Channel->bClosedForIrrelevance)
                return 1;
            // The client keeps its copy as it last heard of it, and the
            // channel's shadow keeps what the client has: the next update
            // after the actor is relevant again sends what changed since.
            // The server's actor keeps its own values and its authority (it
            // is not restored from a connection's shadow).
            if (Connection->Actor)
            {
                Channel->bRelevant = 0;
                Channel->SendRelevanceBunch();
            }
            Channel->bRelevant = 0;
            Channel->bClosedForIrrelevance = 1;
            return 1;
        }
    }
    if (!Channel)
    {
        Channel = OpenActorChannel(Connection, Actor);
        if (!Channel)
            return 1;
        Channel->LastRelevantTime = Time;
    }
    if (!Net->IsNetReady())
    {
        ++Net->Saturations;
        return 0;
    }
    if (ChannelIsNetReady(Channel, Net))
    {
        Channel->ReplicateActor(false);
        ++Updated;
        AdvanceUpdateTime(Actor, Connection, Channel, Time);
        if (Relevant)
            Channel->LastRelevantTime = Time;
        if (Channel->bClosedForIrrelevance && Relevant)
        {
            if (Connection->Actor)
            {
                Channel->bRelevant = 1;
                Channel->SendRelevanceBunch();
            }
            Channel->bClosedForIrrelevance = 0;
        }
    }
    return Net->IsNetReady() ? 1 : 0;
}
} // namespace

int32_t ServerTickClient(ULevel* Level, UNetConnection* Connection)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    FNetDriver* Driver = Net ? Net->GetDriver() : nullptr;
    if (!Driver || !Connection->Actor || Connection->State != USOCK_Open)
        return 0;
    if (!Net->IsNetReady())
    {
        ++Net->Saturations;
        return 0;
    }
    const double Time = Driver->Owner->Time;
    if (Time - Net->LastReceiveTime >= 1.5)
        return 0;
    ++Level->NetTag;
    for (AActor* Left : Net->LeaveOut)
        if (Left)
            Left->msNetwork.NetValueA = Level->NetTag;

    AActor* Viewer = Connection->Actor;
    if (GEngineServices.RenderWorld)
        if (AActor* Target = GEngineServices.RenderWorld->GetViewTarget(Connection->Actor))
            Viewer = Target;
    const FVector ViewLocation = Viewer->msPosition.Location;

    int32_t Updated = 0;
    FListIterationLock Lock(Level->Actors, ActorList_NetRelevant);
    const TArray<AActor*>& List = Level->Actors[ActorList_NetRelevant].Actors;
    for (int32_t Index = 0; Index < List.Num(); ++Index)
    {
        AActor* Actor = List[Index];
        if (!Actor || Actor->IsBeingDeleted() || Actor->msNetwork.NetValueA == Level->NetTag)
            continue;
        if (!HasFlag(Actor, NF_AlwaysRelevant) && HasFlag(Actor, NF_OwnerRelevantOnly) && Actor->Owner != Viewer &&
            Actor->Owner != Connection->Actor)
            continue;
        if (std::find(Net->SentTemporaries.begin(), Net->SentTemporaries.end(), Actor) != Net->SentTemporaries.end())
            continue;
        const int32_t Slot = FindConnectionSlot(Actor, Connection);
        UActorChannel* Channel = FindActorChannel(Connection, Actor);
        const float NextUpdate = NextUpdateTime(Actor, Slot, Channel);
        const float Rate = Actor->msNetwork.NetUpdateRate;
        if (Rate > 0.0f && Time - NextUpdate < 1.0 / Rate)
            continue;
        if (HasFlag(Actor, NF_SkipIdleChannel) && Channel && Channel->OpenPacketId != -1 && Channel->NumOutRec == 0 &&
            !Channel->bDirty && Channel->Dirty.empty() && !Channel->bActorMustStayDirty)
        {
            AdvanceUpdateTime(Actor, Connection, Channel, Time);
            continue;
        }
        Actor->msNetwork.NetValueA = Level->NetTag;
        if (!ReplicateActorToConnection(*Driver, Connection, Viewer, ViewLocation, Channel, Actor, Updated, Slot))
            break;
    }
    Net->LastRepTime = Time;
    return Updated;
}

void TickNetServer(ULevel* Level, UNetDriver* Driver)
{
    if (!Level || !Driver || Driver->ServerConnection)
        return;
    FListIterationLock Relevant(Level->Actors, ActorList_NetRelevant);
    const TArray<AActor*>& List = Level->Actors[ActorList_NetRelevant].Actors;
    for (int32_t Index = 0; Index < List.Num(); ++Index)
    {
        AActor* Actor = List[Index];
        if (!Actor || !HasFlag(Actor, NF_NetDirty))
            continue;
        for (UNetConnection* Connection : Driver->ClientConnections)
            if (Connection && Connection->Actor && Connection->State == USOCK_Open)
                if (UActorChannel* Channel = FindActorChannel(Connection, Actor))
                    Channel->bDirty = 1;
        Actor->msNetwork.NetFlags &= ~NF_NetDirty;
    }
    for (int32_t Index = 0; Index < Driver->ClientConnections.Num(); ++Index)
        ServerTickPawnsForConnection(Level, Driver->ClientConnections[Index]);
    for (int32_t Index = 0; Index < Driver->ClientConnections.Num(); ++Index)
        if (UNetConnection* Connection = Driver->ClientConnections[Index])
            ServerTickClient(Level, Connection);
    EndPawnFrames(Level);
}

void EndPawnFrames(ULevel* Level)
{
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    const TArray<AActor*>& Pawns = Level->Actors[ActorList_Pawns].Actors;
    for (int32_t Index = 0; Index < Pawns.Num(); ++Index)
    {
        auto* Pawn = Cast<APawn>(Pawns[Index]);
        if (!Pawn)
            continue;
        Pawn->PawnFlags &= ~PawnFlag_FrameAction;
        Pawn->ActionCount = 0;
        Pawn->AuthorityActionCount = 0;
        if (AController* Controller = Pawn->Controller)
            Controller->CopyServerControl();
    }
}
