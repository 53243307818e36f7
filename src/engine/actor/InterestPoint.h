#pragma once
// The interest point: the base record of every interactive object of a map
// (doors, switches, panels, objectives, missions, patrol points...). Each
// concrete class owns a transition table (the events each state accepts and
// where they lead) and a registry table (what entering and leaving a state
// does); each object binds numbered keys to lists of named events so that
// objects message each other through the named-event service. The server's
// state is replicated in iServerState and client copies follow it.
//
// The engine keeps the record, the replication, the following of the
// server's state and the table types. The machine itself (dispatch, the
// table builders, the link tables, the planning queries) belongs to the game
// folder, which installs FInterestPointRules at start-up; without it every
// notification is ignored, as a point without tables does.

#include "core/Array.h"
#include "core/Names.h"
#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class FRepReferenceContext;

// Kinds of incoming events.
enum EInterestEvent : int32_t
{
    IE_SMS = 1,
    IE_Timer = 2,
    IE_Custom = 3,
    IE_Done = 4,
    IE_Damage = 5,
    IE_Proximity = 6,
    IE_Obstruction = 7,
    IE_Extra = 8,
};

// Kinds of state actions (any other kind is ignored).
enum EInterestAction : int32_t
{
    IA_SendEvents = 1,
    IA_SetTimer = 2,
};

// The value carried by timer and done events, and the answer of
// MapDamageToEvent when the damage raises no event.
inline constexpr int32_t InterestAnyValue = -2;
inline constexpr int32_t InterestNoEvent = -2;
// The value the table filler gives timer and done transitions until a class
// wires them (so they match nothing until then).
inline constexpr int32_t InterestUnwiredValue = -3;

// InterestFlags: bit 1 is the replicated m_isUsedBySomeone.
inline constexpr uint32_t IPF_UsedBySomeone = 0x2;

struct FInterestTransition
{
    int32_t Kind = 0;
    int32_t Value = 0;
    FName Target; // None: no transition
};

struct FInterestStateEntry
{
    FName State;
    TArray<FInterestTransition> Transitions;
};
using FTransitionTable = TArray<FInterestStateEntry>;

struct FInterestAction
{
    int32_t Kind = 0;
    int32_t Value = 0;
    bool operator==(const FInterestAction& Other) const { return Kind == Other.Kind && Value == Other.Value; }
};

struct FRegistryEntry
{
    FName State;
    TArray<FInterestAction> EnterActions;
    TArray<FInterestAction> LeaveActions;
};
using FRegistryTable = TArray<FRegistryEntry>;

struct FPredecessorEntry
{
    FName State;            // a target state
    TArray<FName> Sources;  // every state with a transition into it
};
using FPredecessorIndex = TArray<FPredecessorEntry>;

// One event of a send list: the named event and its delay in seconds.
using FTimedEvent = AActor::FEventDelay;

// A key bound to a list owned by the object or its class (null until bound;
// a null list reads as empty).
struct FInterestReceiveLink
{
    int32_t Key = 0;
    const TArray<FName>* List = nullptr;
};
struct FInterestSendLink
{
    int32_t Key = 0;
    const TArray<FTimedEvent>* List = nullptr;
};

class AInterestPoint;

// The game's interest point machine, reached from the record.
class FInterestPointRules
{
public:
    // Dispatches one event with the point's class tables.
    virtual void DispatchClassEvent(AInterestPoint* Point, int32_t Kind, int32_t Value) = 0;
    // The action id the user performs at its next step.
    virtual int32_t NextInteractionStep(AInterestPoint* Point, AActor* User, int32_t Type) = 0;

protected:
    ~FInterestPointRules() = default;
};
// The installed rules (null until the game installs them).
extern FInterestPointRules* GInterestPointRules;

class AInterestPoint : public AActor
{
    MG_DECLARE_CLASS(AInterestPoint, AActor, u"InterestPoint")

public:
    AInterestPoint() = default;
    // Names the mirrored members and forgets the replicated properties looked up by name.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;

    // -----------------------------------------------------------------------
    // The point's own operations (the concrete classes override them).
    virtual void InterestHook(int32_t) {}
    virtual FVector& GetInteractionLocation(FVector& Out);
    virtual int32_t GetInteractionYaw(bool, int32_t, int32_t& Out);
    virtual const FVector* GetInteractionLocationRef() { return &msPosition.Location; }
    // The action id the user performs at its next step (see the game's rules).
    virtual int32_t NextInteractionStep(AActor* User, int32_t Type);
    // What a controller's interaction sequence asks of the point: whether
    // the code is one of its actions, the set-up before a step (nothing
    // here), where a hand reaches (1 left, 0 right; here the point itself)
    // and the end of a use that did not finish (nothing here).
    virtual bool SupportsInteraction(uint8_t Code) const { return AvailableActions.ContainsItem(Code); }
    virtual void PrepareInteraction(uint8_t) {}
    virtual FVector GetHandIkLocation(int32_t) { return msPosition.Location; }
    virtual void EndInteraction(AActor*) {}
    // One event through the class tables (a table-less point ignores all).
    virtual void NotifyCustomEvent(int32_t EventId) { DispatchOwnEvent(IE_Custom, EventId); }
    virtual void NotifyProximity(int32_t) {}
    virtual void NotifyExtra(int32_t) {}
    virtual void NotifyObstruction(int32_t) {}
    virtual void NotifyDone() {}
    virtual void NotifyDoneWith(int32_t) { NotifyDone(); }
    virtual void NotifySMS(int32_t) {}
    virtual void NotifyTimer() {}
    // The damage's event value; InterestNoEvent: the damage raises none.
    virtual int32_t MapDamageToEvent(int32_t, AActor*, const FVector&, const FVector&, uint8_t, int32_t)
    {
        return InterestNoEvent;
    }
    // Sends the object to State at Label, then iServerState = State.
    virtual FName ChangeServerState(FName State, FName Label);
    // The per-class tables (none here).
    virtual const TArray<int32_t>* GetSendKeys() const { return nullptr; }
    virtual const TArray<int32_t>* GetSMSIds() const { return nullptr; }
    virtual const FTransitionTable* GetTransitionTable() const { return nullptr; }
    virtual const FRegistryTable* GetRegistryTable() const { return nullptr; }
    virtual const FPredecessorIndex* GetPredecessorIndex() const { return nullptr; }
    virtual void InterestHook2(int32_t, int32_t) {}
    // The counter the delayed-event service increments for this object.
    virtual int32_t* GetScheduledEventCounter() { return &ScheduledEvents; }

    // The current state's name: the script state, else the native state
    // (None outside any state).
    FName GetCurrentStateName() const;

    // -----------------------------------------------------------------------
    // Native states. A class whose script declares no states (the program's
    // own world objects) runs its states natively: entering a state it knows
    // runs the old state's end body and the new one's begin body, and each
    // tick runs the state's tick body; its state timer raises NotifyTimer.
    // A script state of the same name wins.
    int32_t EnterStateAtLabel(FName StateName, FName LabelName, int32_t Unused) override;
    virtual bool IsNativeState(FName) const { return false; }
    virtual void BeginNativeState(FName) {}
    virtual void EndNativeState(FName) {}
    virtual void TickNativeState(FName, float) {}

    // -----------------------------------------------------------------------
    // The device operations the gadgets ask of a point (hacking panels and
    // ECCs answer them): whether it can be hacked now, its hack progress in
    // percent, and the hack time a gadget adds.
    virtual bool IsValidDeviceTarget() { return false; }
    virtual float GetHackPercent() { return 0.0f; }
    virtual void AddHackTime(float) {}
    bool IsUsedBySomeone() const { return (InterestFlags & IPF_UsedBySomeone) != 0; }
    void SetUsedBySomeone(bool bUsed);

    // -----------------------------------------------------------------------
    // Overridden actor operations.
    // Enters the startup state, then on the authority publishes it; FollowedState resets.
    void GotoStartupState() override;
    // The actor's list, then iServerState and m_isUsedBySomeone when they differ from Recent.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    // The base tick, then a copy that is not the authority follows iServerState.
    void TickScriptAndTimers(float DeltaSeconds) override;
    // The damage operation: the damage's event through the class tables.
    void ReceiveImpulse(int32_t Amount, AActor* Instigator, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t A, int32_t B, AActor* Extra) override;
    // Dispatches through the installed rules (nothing without them).
    void DispatchOwnEvent(int32_t Kind, int32_t Value);

    TArray<uint8_t> AvailableActions;
    TArray<uint8_t> EnabledActions;
    TArray<FName> ExcludedStates;
    uint8_t InteractionType = 0;
    const TArray<uint8_t>* CurrentActionList = nullptr;
    int32_t InteractionStep = 0;
    AActor* InteractionUser = nullptr;
    float TimerDelay = 0.0f;
    TArray<FInterestReceiveLink> ReceiveLinks;
    TArray<FInterestSendLink> SendLinks;
    FName iServerState;
    FName FollowedState;
    uint32_t InterestFlags = 0;
    int32_t ScheduledEvents = 0;
    FName NativeStateName; // the native state (None: none, or a script state)
};

// The script natives onSMS and Timer.
const FNativeFunctionRow* GetInterestPointNativeRows(int32_t& Count);
