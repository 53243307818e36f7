// Remote function calls of actors: when script calls a replicated function
// in network play, the call goes to the side that must run it (the owning
// client, every client, or the server) instead of, or besides, running here.

#include "net/RemoteCalls.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "net/ActorChannel.h"
#include "net/NetConnection.h"
#include "net/NetDriver.h"
#include "net/PackageMapLevel.h"
#include "net/Replication.h"
#include "net/ReplicationPass.h"
#include "object/objects/Class.h"

namespace
{
uint8_t LevelNetMode(AActor* Actor)
{
    // An actor without a level counts as standalone, so its calls run here and are not sent.
    return Actor->Level ? Actor->Level->NetMode : NetMode_Standalone;
}
} // namespace

void SendRemoteCall(AActor* Actor, UNetConnection* Connection, UFunction* Function, void* Params, bool IsServer)
{
    FNetConnection* Net = FNetConnection::Of(Connection);
    if (!Net || !Net->PackageMap || !Net->PackageMap->GetClassInfo(Actor->GetClass()))
        return;
    UActorChannel* Channel = FindActorChannel(Connection, Actor);
    if (!Channel)
    {
        // A client never opens a channel: without one the call is dropped. A server opens it
        // first, so the call can be the first thing sent for the actor.
        if (!IsServer)
            return;
        Channel = OpenActorChannel(Connection, Actor);
        if (!Channel)
            return;
    }
    Channel->SendRemoteCall(Function, Params);
}

int32_t InterceptActorCall(AActor* Actor, UFunction* Function, void* Params)
{
    // The call RunReceivedCall is running has to get 0 here, or it would be routed again instead
    // of running.
    if (!Actor || !Function || Actor->IsBeingDeleted() || (Function->FuncFlags & FUNC_NoIntercept) ||
        IsRunningReceivedCall(Actor, Function))
        return 0;
    const uint8_t NetMode = LevelNetMode(Actor);
    if (NetMode == NetMode_Standalone || !GNetDriver)
        return 0;
    const uint8_t Role = Actor->msNetwork.Role;
    // The answer when nothing is sent: on a simulated proxy a plain script function gives 1 and
    // does not run, while a simulated or native one gives 0 and does.
    const int32_t Default =
        (Role <= ROLE_SimulatedProxy && !(Function->FuncFlags & (FUNC_Simulated | FUNC_Native))) ? 1 : 0;
    // The condition comes from the root, so an override keeps its rule; the multicast and reliable
    // flags are read from Function itself.
    UFunction* Root = Function->ReplicatedRoot ? Function->ReplicatedRoot : Function;
    if (!(Root->FuncFlags & FUNC_Replicated) || Root->ReplicationOffset < NETCOND_Never ||
        Root->ReplicationOffset > NETCOND_AuthorityInitial)
        return Default;

    APlayerController* Owner = AActor::GetOwningPlayerController(Actor);
    UNetConnection* Owning = Owner ? Cast<UNetConnection>(Owner->Player) : nullptr;
    const bool Multicast = (Function->FuncFlags & FUNC_NetMulticast) != 0;
    const bool Initial = (Actor->msNetwork.NetFlags & NF_InitialReplication) != 0;
    // Without this return a server call with no owning connection would find no target below and
    // still return 1, so it would run nowhere.
    if (Role == ROLE_Authority && !Multicast && !Owning)
        return Default;
    if (!CheckNetCondition(Root->ReplicationOffset, Role, Actor->msNetwork.RemoteRole, Initial))
        return Default;

    const bool IsServer = GNetDriver->ServerConnection == nullptr;
    const auto Send = [&](UNetConnection* Target)
    {
        FNetConnection* Net = FNetConnection::Of(Target);
        if (!Net || Target->State == USOCK_Closed || Target->State == USOCK_Dead)
            return;
        if (!(Function->FuncFlags & FUNC_NetReliable) && !Net->IsNetReady())
        {
            ++Net->Saturations; // an unreliable call is dropped while the budget is used up
            return;
        }
        // A multicast goes just to clients that already have the actor's channel, so it never
        // makes SendRemoteCall open one.
        if (Multicast && !FindActorChannel(Target, Actor))
            return;
        SendRemoteCall(Actor, Target, Function, Params, IsServer);
    };
    if (Multicast)
    {
        for (int32_t Index = 0; Index < GNetDriver->ClientConnections.Num(); ++Index)
            Send(GNetDriver->ClientConnections[Index]);
        // A listen server also runs the multicast itself; in other modes it does not run here,
        // even when no connection took it.
        return NetMode == NetMode_ListenServer ? 0 : 1;
    }
    if (UNetConnection* Target = Owning ? Owning : GNetDriver->ServerConnection)
        Send(Target);
    // This is 1 even when Send dropped the call: a lost call is not run here instead.
    return 1;
}
