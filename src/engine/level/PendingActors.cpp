// Pending actors and the calls deferred for them.

#include "engine/level/PendingActors.h"

#include "core/Memory.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/LevelActorLists.h"
#include "object/objects/Field.h"
#include "platform/win32/Clock.h"

#include <cstring>
#include <new>

// Counter ticks divided by ticks per second: 25,000,000 ticks at 10,000,000 per second give 2.5.
// The pending list uses only differences between two readings, so the clock's zero point does not
// matter. PerformanceFrequency must be set before the first call.
double PendingActorClockSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

namespace
{
template <class T>
T* MakeRecord()
{
    // Storage comes from the engine's allocator and the record is constructed in place, so it must
    // go back through FreeRecord and not through delete. A failed allocation is passed on as null,
    // which the callers test.
    void* Memory = AllocateMemory(sizeof(T), u"new");
    return Memory ? ::new (Memory) T() : nullptr;
}
template <class T>
void FreeRecord(T* Record)
{
    if (!Record)
        return;
    // The destructor runs by hand because FreeMemory only takes back the storage.
    Record->~T();
    FreeMemory(Record);
}
} // namespace

namespace
{
// Frees every record of a chain linked through Link.
template <class T>
void FreeChain(T*& Chain, T* T::*Link)
{
    while (Chain)
    {
        // The link is read before its record is freed. Passing the link as a member pointer lets
        // one routine walk both the live chains and the free lists, which use different fields for
        // some records.
        T* Next = Chain->*Link;
        FreeRecord(Chain);
        Chain = Next;
    }
}
} // namespace

FPendingActors::~FPendingActors()
{
    FreeChain(FreeNodes, &FPendingActorNode::Next);
    // ReleaseCalls moves the calls of live nodes onto FreeCalls, so this loop has to run before
    // that list is freed. The waits are freed directly, because each node still owns its own
    // chain.
    for (FPendingActorNode* Node = Head; Node; Node = Node->Next)
    {
        ReleaseCalls(Node);
        FreeChain(Node->Waits, &FPendingWait::Next);
    }
    FreeChain(Head, &FPendingActorNode::Next);
    FreeChain(FreeCalls, &FDeferredCall::NextFree);
    FreeChain(FreeWaits, &FPendingWait::NextFree);
}

int32_t FPendingActors::Count() const
{
    int32_t Count = 0;
    for (FPendingActorNode* Node = Head; Node; Node = Node->Next)
        ++Count;
    return Count;
}

// A linear search of the live list. Released nodes sit on FreeNodes and are not found, so null
// means the actor is not pending.
FPendingActorNode* FPendingActors::FindNode(const AActor* Actor) const
{
    for (FPendingActorNode* Node = Head; Node; Node = Node->Next)
        if (Node->Actor == Actor)
            return Node;
    return nullptr;
}

void FPendingActors::AddPendingActor(AActor* Actor)
{
    // The flag doubles as the duplicate test: an actor already pending keeps its node, with its
    // waits, calls and creation time.
    if (!Actor || (Actor->msNetwork.NetFlags & NF_PendingActor))
        return;
    FPendingActorNode* Node = FreeNodes;
    if (Node)
    {
        // The free link is taken before the node is reset, since the reset clears Next as well as
        // the old state.
        FreeNodes = Node->Next;
        *Node = FPendingActorNode();
    }
    else if (!(Node = MakeRecord<FPendingActorNode>()))
        return;
    // Set only once a node is secured, so a failed allocation leaves the actor unmarked.
    Actor->msNetwork.NetFlags |= NF_PendingActor;
    Node->Actor = Actor;
    Node->CreatedAt = PendingActorClockSeconds();
    // New nodes go to the front. ResolvePendingWaits depends on this: it takes the head as the
    // actor that has just arrived.
    Node->Next = Head;
    if (Head)
        Head->Prev = Node;
    Head = Node;
}

FDeferredCall* FPendingActors::TakeCall()
{
    FDeferredCall* Call = FreeCalls;
    if (Call)
    {
        // The next free record must be read before the reset wipes NextFree.
        FreeCalls = Call->NextFree;
        *Call = FDeferredCall();
        return Call;
    }
    return MakeRecord<FDeferredCall>();
}

// Calls are added at the tail, so ReplayCalls runs them in the order they were deferred.
void FPendingActors::AppendCall(FPendingActorNode* Node, FDeferredCall* Call)
{
    if (Node->NewestCall)
        Node->NewestCall->NextCall = Call;
    else
        Node->OldestCall = Call;
    Node->NewestCall = Call;
}

void FPendingActors::ReleaseCalls(FPendingActorNode* Node)
{
    for (FDeferredCall* Call = Node->OldestCall; Call;)
    {
        FDeferredCall* Next = Call->NextCall;
        // The parameter block belongs to the call and is freed now. Only the record itself is kept
        // for reuse.
        if (Call->Params)
            FreeMemory(Call->Params);
        Call->Params = nullptr;
        Call->NextFree = FreeCalls;
        FreeCalls = Call;
        Call = Next;
    }
    Node->OldestCall = Node->NewestCall = nullptr;
}

// Caller is returned on every path, so the return value does not tell whether the call was queued.
UObject* FPendingActors::DeferFunctionCall(AActor* Actor, UFunction* Function, UObject* Caller, const void* Params,
                                           void* Result)
{
    FPendingActorNode* Node = FindNode(Actor);
    if (!Node || !Function)
        return Caller;
    FDeferredCall* Call = TakeCall();
    if (!Call)
        return Caller;
    const int32_t Bytes = Function->ParamBlockSize;
    Call->Function = Function;
    Call->Caller = Caller;
    Call->Result = Result;
    if (Bytes > 0)
    {
        // The parameters are copied because the caller's block need not outlive this function. The
        // copy is bytewise, and a null Params gives a zeroed block.
        Call->Params =
            static_cast<uint8_t*>(AllocateMemory(size_t(Bytes), u"manually Deferred processFunction parameters"));
        if (Call->Params)
        {
            if (Params)
                std::memcpy(Call->Params, Params, size_t(Bytes));
            else
                std::memset(Call->Params, 0, size_t(Bytes));
        }
    }
    AppendCall(Node, Call);
    return Caller;
}

// Takes ownership of Bunch: it is freed here if the call cannot be queued, otherwise together with
// the call. Caller is not set, and ReplayCalls sends calls without a Caller to the net driver.
void FPendingActors::DeferBunchCall(AActor* Actor, UFunction* Function, uint8_t* Bunch, int32_t Bytes, int32_t SkipBits,
                                    void* Result, UObject* PackageMap)
{
    FPendingActorNode* Node = FindNode(Actor);
    FDeferredCall* Call = Node ? TakeCall() : nullptr;
    if (!Call)
    {
        if (Bunch)
            FreeMemory(Bunch);
        return;
    }
    Call->Function = Function;
    Call->Params = Bunch;
    Call->BunchBytes = Bytes;
    Call->SkipBits = SkipBits;
    Call->Result = Result;
    Call->PackageMap = PackageMap;
    AppendCall(Node, Call);
}

void FPendingActors::AddPendingWait(AActor* Actor, UObject* SlotOwner, AActor** Slot, int32_t AwaitedIndex,
                                    UClass* SlotClass)
{
    FPendingActorNode* Node = FindNode(Actor);
    if (!Node)
        return;
    FPendingWait* Wait = FreeWaits;
    if (Wait)
    {
        FreeWaits = Wait->NextFree;
        *Wait = FPendingWait();
    }
    else if (!(Wait = MakeRecord<FPendingWait>()))
        return;
    // Slot is a raw address that is written when the awaited actor arrives. It must stay valid
    // until then, or be withdrawn through CancelPendingWaits.
    Wait->Slot = Slot;
    Wait->SlotOwner = SlotOwner;
    Wait->SlotClass = SlotClass;
    Wait->AwaitedIndex = AwaitedIndex;
    if (Node->LastWait)
        Node->LastWait->Next = Wait;
    else
        Node->Waits = Wait;
    Node->LastWait = Wait;
    // While this flag is set, resolved waits alone do not make the node ready: MarkPendingComplete
    // must have been called too, or the patience must have run out.
    Actor->msNetwork.NetFlags |= NF_WaitingForDependencies;
}

// Ends the waits for Index with the actor at the head of the list, so it must run after that actor
// is added and before another one is. Index 0 is refused because it marks a wait that awaits
// nothing any more.
void FPendingActors::ResolvePendingWaits(int32_t Index)
{
    FPendingActorNode* Arrived = Head;
    if (!Arrived || Index == 0)
        return;
    // FlushPendingActors sends no ActorIsRelevant event to a node marked this way.
    Arrived->Arrived = 1;
    for (FPendingActorNode* Node = Arrived->Next; Node; Node = Node->Next)
    {
        // Ready nodes are already being flushed, so their waits no longer decide anything.
        if (Node->Ready)
            continue;
        for (FPendingWait* Wait = Node->Waits; Wait; Wait = Wait->Next)
            if (Wait->AwaitedIndex == Index)
            {
                // If the actor with index 7 arrives, a wait for 7 drops to 0 and from then on
                // depends on whether the resolver is itself ready. This happens even when the
                // class test below leaves the slot alone.
                Wait->AwaitedIndex = 0;
                Wait->Resolver = Arrived;
                // An actor of another class than the slot holds (a peer's
                // mistake) leaves it as it is.
                if (Wait->Slot && (!Wait->SlotClass || Arrived->Actor->IsA(Wait->SlotClass)))
                    *Wait->Slot = Arrived->Actor;
            }
    }
}

void FPendingActors::CancelPendingWaits(AActor* Actor, AActor** Slot)
{
    FPendingActorNode* Node = FindNode(Actor);
    if (!Node || !Slot)
        return;
    for (FPendingWait* Wait = Node->Waits; Wait; Wait = Wait->Next)
        if (Wait->Slot == Slot)
        {
            // With no index and no resolver the wait counts as met, and with no slot nothing is
            // written through the old address later.
            Wait->AwaitedIndex = 0;
            Wait->Resolver = nullptr;
            Wait->Slot = nullptr;
        }
}

// Lifts only the condition tied to NF_WaitingForDependencies. The node's own waits must still be
// met.
void FPendingActors::MarkPendingComplete(AActor* Actor)
{
    if (FPendingActorNode* Node = FindNode(Actor))
        Node->Complete = 1;
}

void FPendingActors::DropCallsOfPackageMap(UObject* PackageMap)
{
    for (FPendingActorNode* Node = Head; Node; Node = Node->Next)
        if (Node->OldestCall && Node->OldestCall->PackageMap == PackageMap)
            ReleaseCalls(Node);
}

// Follows the waits depth first: a node is ready when its waits are resolved by nodes that are
// ready themselves. If A and B wait for each other, asking A visits B, B asks A again and gets
// true, and so both are ready.
bool FPendingActors::IsNodeReady(FPendingActorNode* Node, double Now)
{
    if (Node->Visiting)
        return true; // a cycle of waits does not block
    bool Ready = true;
    Node->Visiting = 1;
    for (FPendingWait* Wait = Node->Waits; Wait && Ready; Wait = Wait->Next)
        if (Wait->AwaitedIndex != 0 || (Wait->Resolver && !IsNodeReady(Wait->Resolver, Now)))
            Ready = false;
    // Cleared before the remaining tests, since a mark left behind would make the next query
    // answer true at once.
    Node->Visiting = 0;
    AActor* Actor = Node->Actor;
    if (Ready &&
        (!Actor->IsActorValid() || ((Actor->msNetwork.NetFlags & NF_WaitingForDependencies) && !Node->Complete)))
        Ready = false;
    // A node older than the patience is ready regardless of its waits, validity or flag, so one
    // missing actor cannot hold others back for good. Resolvers are judged by the same rule during
    // the recursion.
    if (!Ready && Now - Node->CreatedAt > PendingActorPatience)
        Ready = true;
    return Ready;
}

// Unlinks the node and recycles it with its waits and calls. The actor's own flags are left to the
// caller.
void FPendingActors::ReleaseNode(FPendingActorNode* Node)
{
    if (Node->Prev)
        Node->Prev->Next = Node->Next;
    else
        Head = Node->Next;
    if (Node->Next)
        Node->Next->Prev = Node->Prev;
    // Waits resolved by this node no longer point at it.
    for (FPendingActorNode* Other = Head; Other; Other = Other->Next)
        if (!Other->Ready)
            for (FPendingWait* Wait = Other->Waits; Wait; Wait = Wait->Next)
                if (Wait->Resolver == Node)
                    Wait->Resolver = nullptr;
    // Waits hang on Next while in use and on NextFree once free, so the whole chain is moved over
    // record by record.
    for (FPendingWait* Wait = Node->Waits; Wait;)
    {
        FPendingWait* Next = Wait->Next;
        Wait->NextFree = FreeWaits;
        FreeWaits = Wait;
        Wait = Next;
    }
    ReleaseCalls(Node);
    Node->Waits = Node->LastWait = nullptr;
    // Ready keeps its value here, so this marker is what tells a flush in progress that a node on
    // its list is gone.
    Node->Actor = ReleasedPendingActor;
    Node->Prev = nullptr;
    Node->Next = FreeNodes;
    FreeNodes = Node;
}

void FPendingActors::RemovePendingActor(AActor* Actor)
{
    FPendingActorNode* Node = FindNode(Actor);
    if (!Node)
        return;
    // Slots already filled with this actor are emptied before the node goes, because ReleaseNode
    // clears the resolver links that identify them. Unlike ReleaseNode, this loop covers ready
    // nodes too.
    for (FPendingActorNode* Other = Head; Other; Other = Other->Next)
    {
        if (Other == Node)
            continue;
        for (FPendingWait* Wait = Other->Waits; Wait; Wait = Wait->Next)
            if (Wait->AwaitedIndex == 0 && Wait->Resolver == Node)
            {
                if (Wait->Slot)
                    *Wait->Slot = nullptr;
                Wait->Resolver = nullptr;
            }
    }
    // With the flag cleared, AddPendingActor would accept the actor again.
    Actor->msNetwork.NetFlags &= ~NF_PendingActor;
    ReleaseNode(Node);
}

void FPendingActors::ReplayCalls(FPendingActorNode* Node)
{
    AActor* Actor = Node->Actor;
    // The chain is taken first: a replayed call may queue new calls.
    FDeferredCall* Call = Node->OldestCall;
    // Emptying the queue also protects the walk: if a replayed call removes this actor,
    // ReleaseCalls finds nothing to recycle under the loop.
    Node->OldestCall = Node->NewestCall = nullptr;
    while (Call)
    {
        FDeferredCall* Next = Call->NextCall;
        // Tested for each call, since an earlier one may have put the actor outside the lists.
        // Skipped calls still give back their block and record.
        if (!(Actor->ActorFlags & AF_OutsideLists) && Call->Function)
        {
            if (Call->Caller)
                Call->Caller->CallScriptFunction(Call->Function, Call->Params, 0);
            else if (GEngineServices.NetDriver)
                GEngineServices.NetDriver->ReplayBunchCall(Actor, Call->Function, Call->Params, Call->BunchBytes,
                                                           Call->SkipBits, Call->Result, Call->PackageMap);
        }
        if (Call->Params)
            FreeMemory(Call->Params);
        Call->Params = nullptr;
        Call->NextFree = FreeCalls;
        FreeCalls = Call;
        Call = Next;
    }
}

// Works in separate passes: choose the ready nodes, join the lists, send PostNetBeginPlay, replay
// the deferred calls, release the nodes. By the time PostNetBeginPlay runs, the other actors of
// the same flush have joined as well. Nodes are taken from the head, so newer actors go before
// older ones.
void FPendingActors::FlushPendingActors(FLevelActorLists& Lists)
{
    if (!Head)
        return;
    // One reading serves the whole flush, so every node's age is measured against the same moment.
    const double Now = PendingActorClockSeconds();
    if (!Ordered)
    {
        // Nothing joins before the first ready player controller, which goes first.
        FPendingActorNode* Found = nullptr;
        for (FPendingActorNode* Node = Head; Node && !Found; Node = Node->Next)
            if (IsNodeReady(Node, Now) && Node->Actor->IsA(APlayerController::StaticClass()))
                Found = Node;
        // Until a player controller is ready, the whole list stays pending, including actors that
        // are ready themselves.
        if (!Found)
            return;
        if (Found != Head)
        {
            // Found is not the head, so its Prev exists. With A, B, C in the list and C found, the
            // order becomes C, A, B.
            Found->Prev->Next = Found->Next;
            if (Found->Next)
                Found->Next->Prev = Found->Prev;
            Found->Prev = nullptr;
            Found->Next = Head;
            Head->Prev = Found;
            Head = Found;
        }
        // Later flushes skip the search and take the list as it stands.
        Ordered = 1;
    }
    TArray<FPendingActorNode*> ReadyNodes;
    for (FPendingActorNode* Node = Head; Node; Node = Node->Next)
    {
        // The ready nodes are gathered before any event is sent, because events can change the
        // list. An actor added by one of them is not in the array and waits for a later flush.
        Node->Ready = IsNodeReady(Node, Now) ? 1 : 0;
        if (Node->Ready)
            ReadyNodes.AddItem(Node);
    }
    // An event below may destroy another ready actor (its node is released,
    // perhaps reused): such nodes are passed over.
    auto StillReady = [](const FPendingActorNode* Node) { return Node->Ready && Node->Actor != ReleasedPendingActor; };
    for (FPendingActorNode* Node : ReadyNodes)
    {
        if (!StillReady(Node))
            continue;
        AActor* Actor = Node->Actor;
        // An actor already outside the lists is not added, but it still loses its pending flag and
        // its node.
        if (!(Actor->ActorFlags & AF_OutsideLists))
            Lists.AddActor(Actor);
        Actor->msNetwork.NetFlags &= ~NF_PendingActor;
        if (!Node->Arrived)
            SendActorEvent(Actor, ActorEvents::ActorIsRelevant);
    }
    for (FPendingActorNode* Node : ReadyNodes)
        if (StillReady(Node) && !(Node->Actor->ActorFlags & AF_OutsideLists))
            SendActorEvent(Node->Actor, ActorEvents::PostNetBeginPlay);
    for (FPendingActorNode* Node : ReadyNodes)
        if (StillReady(Node))
            ReplayCalls(Node);
    // Nodes are released only after all replays, so DeferFunctionCall and the other lookups by
    // actor still find them while calls run.
    for (FPendingActorNode* Node : ReadyNodes)
        if (StillReady(Node))
            ReleaseNode(Node);
}
