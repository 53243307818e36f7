#pragma once
// UActorChannel (channel type 1): one actor on one connection. The server's
// side writes the actor's changed replicated properties (by net index, with
// an element index for arrays) and its remote calls; the client's side
// spawns the actor from the opening bunch, applies the values and runs the
// calls. Only the opening bunch of an actor is reliable: later values travel
// unreliably and are sent again when their packet is reported lost (their
// retirement records say which packet carried them).
//
// Change detection compares each replicated element of the actor with the
// channel's shadow copy (Recent) of what was last sent; the shadow starts as
// the class defaults, so the first update sends every element that differs
// from them.

#include "net/NetChannel.h"

#include <cstdint>
#include <vector>

class AActor;
class ULevel;
class UFunction;
class UClass;
class UProperty;
struct FClassNetMembers;

struct FPendingActorNode;

class UActorChannel : public UChannel
{
    MG_DECLARE_CLASS(UActorChannel, UChannel, u"ActorChannel")

public:
    UActorChannel() = default;
    ~UActorChannel() override;

    void Init(UNetConnection* InConnection, int32_t InChIndex, bool InOpenedLocally) override;
    void Close() override;
    void SetClosingFlag() override;
    void ReceivedNak(int32_t NakPacketId) override;
    void ReceivedBunch(FInBunch& Bunch) override;
    uint8_t GetRelevantBit() const override { return bRelevant; }
    uint32_t GetActorId() const override;

    // Binds the actor (server: the replication pass; client: the opening bunch).
    void SetChannelActor(AActor* InActor);
    // Writes the actor's changed properties; the partial flag goes into the bunch.
    void ReplicateActor(bool Partial);
    // Writes one remote call (the engine's remote-call path).
    bool SendRemoteCall(UFunction* Function, void* Params);
    // Marks the channel broken and closes its connection (a peer's fault).
    void Break(const char16_t* Reason);
    // Clears the actor's slot and detaches the actor before destruction.
    void DetachActor();

    // The elements whose value differs from the shadow (replication slots).
    void BuildChangedList(std::vector<int32_t>& Changed);

    ULevel* Level = nullptr;
    AActor* Actor = nullptr;
    FClassNetMembers* ClassInfo = nullptr;
    double RelevantTime = 0.0;
    // The actor's next update time on this connection when it has no slot for it.
    float NextUpdateTime = 0.0f;
    double LastRelevantTime = 0.0;
    uint8_t bSpawnAcked = 0;
    uint8_t bActorMustStayDirty = 0;
    uint8_t bActorDirty = 0;
    uint8_t bPendingDirty = 0;
    uint8_t bRelevant = 1;
    uint8_t bClosedForIrrelevance = 0;
    uint8_t bDirty = 0; // the replication pass saw the actor change
    std::vector<uint8_t> Recent;
    UClass* ShadowClass = nullptr; // the class Recent was laid out for
    struct FRetirement
    {
        int32_t InPacketId = -1;
        int32_t OutPacketId = -1;
        uint8_t Reliable = 0;
    };
    std::vector<FRetirement> Retirement;
    std::vector<int32_t> Dirty;
    // Remote calls received and run (tests read it).
    int32_t CallsReceived = 0;

private:
    bool ReadOpening(FInBunch& Bunch);
    // The node of the channel's actor among the level's pending actors, or null.
    FPendingActorNode* PendingNode() const;
    // After a bunch's fields on a client: a torn-off actor becomes this
    // machine's own; the connection's own player controller opens it.
    void FinishReceivedBunch();
    bool ReceiveProperty(FInBunch& Bunch, UProperty* Property);
    bool ReceiveCall(FInBunch& Bunch, UFunction* Function);
    // Client: keeps a received call for later when its actor is pending or
    // it names an actor not here yet (or earlier calls on the actor wait);
    // false when it runs now.
    bool DeferCall(FInBunch& Bunch, UFunction* Function, int32_t StartBit);
    bool WriteSlot(FOutBunch& Bunch, int32_t Slot);
    void ResetShadow();
};
