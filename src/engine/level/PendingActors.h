#pragma once
// Pending actors: actors a client received that refer to actors not arrived
// yet. Such an actor waits in the level's PendingActors set, not in the actor
// lists, until every actor it waits for has arrived (or 60 seconds passed);
// script calls addressed to it meanwhile are queued on its node and replayed,
// oldest first, when it joins the level. The level tick releases the ready
// ones once per frame (FlushPendingActors).
//
// Nodes, call records and wait entries are recycled through free chains.
// Game thread only.

#include <cstdint>

class AActor;
class UClass;
class UFunction;
class UObject;
struct FLevelActorLists;

struct FPendingActorNode;

// A call queued for a pending actor.
struct FDeferredCall
{
    UFunction* Function = nullptr;
    // The parameter block copy (Caller set), or the stored bunch (Caller null).
    uint8_t* Params = nullptr;
    int32_t BunchBytes = 0; // size of the stored bunch
    void* Result = nullptr;
    int32_t SkipBits = 0; // bits to skip at the start of the bunch
    UObject* PackageMap = nullptr;
    UObject* Caller = nullptr; // replays the call through its script call operation
    FDeferredCall* NextFree = nullptr;
    FDeferredCall* NextCall = nullptr; // the next newer call
};

// A reference slot that waits for an actor to arrive.
struct FPendingWait
{
    AActor** Slot = nullptr;
    UObject* SlotOwner = nullptr;
    UClass* SlotClass = nullptr;           // what the slot may hold (any actor when null)
    int32_t AwaitedIndex = 0;              // the awaited actor's network index; 0 once resolved
    FPendingActorNode* Resolver = nullptr; // the node of the actor that resolved it
    FPendingWait* Next = nullptr;
    FPendingWait* NextFree = nullptr;
};

// The marker a released node carries in place of its actor.
inline AActor* const ReleasedPendingActor = reinterpret_cast<AActor*>(uintptr_t(0xbadf00d));

struct FPendingActorNode
{
    AActor* Actor = nullptr;
    uint8_t Ready = 0;
    FPendingActorNode* Next = nullptr;
    FPendingActorNode* Prev = nullptr;
    FDeferredCall* NewestCall = nullptr;
    FDeferredCall* OldestCall = nullptr;
    FPendingWait* Waits = nullptr;
    FPendingWait* LastWait = nullptr;
    uint8_t Visiting = 0;
    uint8_t Arrived = 0;  // resolved as a dependency of others: no "ActorIsRelevant"
    uint8_t Complete = 0; // the network layer reported all references received
    double CreatedAt = 0.0;
};

// Seconds a pending actor waits at most for its dependencies.
inline constexpr double PendingActorPatience = 60.0;

class FPendingActors
{
public:
    FPendingActors() = default;
    ~FPendingActors();
    FPendingActors(const FPendingActors&) = delete;
    FPendingActors& operator=(const FPendingActors&) = delete;

    // Makes the actor pending (nothing when it already is).
    void AddPendingActor(AActor* Actor);
    // Drops the actor's node with its queued calls; the references that
    // waited for it become null.
    void RemovePendingActor(AActor* Actor);
    // Queues a script call; the parameter block is copied. Answers Caller.
    UObject* DeferFunctionCall(AActor* Actor, UFunction* Function, UObject* Caller, const void* Params, void* Result);
    // Queues a replicated call's bunch; the record takes the bytes over
    // (allocated with AllocateMemory) and frees them after the replay.
    void DeferBunchCall(AActor* Actor, UFunction* Function, uint8_t* Bunch, int32_t Bytes, int32_t SkipBits,
                        void* Result, UObject* PackageMap);
    // A reference slot of the actor waits for the actor of AwaitedIndex; an
    // arriving actor that is not a SlotClass (when given) does not fill it.
    void AddPendingWait(AActor* Actor, UObject* SlotOwner, AActor** Slot, int32_t AwaitedIndex,
                        UClass* SlotClass = nullptr);
    // The slot of the actor took a value of its own: its waits end without
    // filling it, and no longer hold the actor back.
    void CancelPendingWaits(AActor* Actor, AActor** Slot);
    // The actor just made pending (the head node) is the one of Index:
    // every waiting slot of the nodes not ready receives it.
    void ResolvePendingWaits(int32_t Index);
    void MarkPendingComplete(AActor* Actor);
    // Drops the calls of every node whose oldest call reads that package map.
    void DropCallsOfPackageMap(UObject* PackageMap);
    // Releases the ready actors into the lists, sends their events and
    // replays their calls.
    void FlushPendingActors(FLevelActorLists& Lists);

    FPendingActorNode* FindNode(const AActor* Actor) const;
    bool IsEmpty() const { return Head == nullptr; }
    int32_t Count() const;

    FPendingActorNode* Head = nullptr;
    FPendingActorNode* FreeNodes = nullptr;
    FDeferredCall* FreeCalls = nullptr;
    FPendingWait* FreeWaits = nullptr;
    uint8_t Ordered = 0; // 1 once the first ready player controller was found

private:
    bool IsNodeReady(FPendingActorNode* Node, double Now);
    FDeferredCall* TakeCall();
    void AppendCall(FPendingActorNode* Node, FDeferredCall* Call);
    void ReleaseCalls(FPendingActorNode* Node);
    void ReleaseNode(FPendingActorNode* Node);
    void ReplayCalls(FPendingActorNode* Node);
};

// Seconds on the performance counter.
double PendingActorClockSeconds();
