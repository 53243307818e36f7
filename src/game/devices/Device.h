#pragma once
// The common frame of the map devices (panels, breakers, switches, doors,
// windows, lights ...). Each device class builds its tables once at start-up
// into one FDeviceClassTables: its states with their begin, end and tick
// bodies, the transitions of (state, event kind, value), the enter and leave
// actions and the numbers of its input (message) and output lists. TDevice
// puts a record on top of its engine base: it answers the interest point's
// table queries from the class's tables, routes messages and the state timer
// into the dispatch, runs its states natively when the class's script has
// none, and binds the link lists once before the first state is entered.
//
// Rules run on the server; a client copy enters the replicated state, which
// runs the begin bodies (what the device shows) but raises no events: every
// body that raises events checks the authority.

#include "engine/actor/InterestPoint.h"
#include "game/actors/InterestMachine.h"
#include "game/actors/InterestTableIndex.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class ULevel;

using FDeviceBody = void (*)(AInterestPoint* Device, float DeltaSeconds);

struct FDeviceStateBodies
{
    FName State;
    FDeviceBody Begin = nullptr;
    FDeviceBody End = nullptr;
    FDeviceBody Tick = nullptr;
};

// The tables of one device class, built at start-up.
class FDeviceClassTables
{
public:
    // Forgets everything (a new start of the object system).
    void Reset();
    // The states in table order (the first is the startup state); each gets
    // its entry and a bodies record.
    void States(std::initializer_list<const char16_t*> Names);
    // Every state's untargeted transitions: the messages (the input list
    // numbers), the interaction events (with them the interaction abort,
    // kind IE_Done), the damage events, the class events and the timer.
    void Events(std::initializer_list<int32_t> Messages, std::initializer_list<int32_t> Interactions,
                std::initializer_list<int32_t> Damage = {}, std::initializer_list<int32_t> Extra = {},
                std::initializer_list<int32_t> Obstruction = {}, bool bTimer = false);
    void Outputs(std::initializer_list<int32_t> Keys);
    // From --(Kind, Value)--> To.
    void Row(const char16_t* From, int32_t Kind, int32_t Value, const char16_t* To);
    void OnEnter(const char16_t* State, int32_t Kind, int32_t Value);
    void OnLeave(const char16_t* State, int32_t Kind, int32_t Value);
    void Bodies(const char16_t* State, FDeviceBody Begin, FDeviceBody End = nullptr, FDeviceBody Tick = nullptr);
    // Builds the lookup index (after the last row).
    void Finish();

    const FDeviceStateBodies* FindBodies(FName State) const;

    FName StartupState;
    TArray<int32_t> ReceiveKeys;
    TArray<int32_t> SendKeys;
    FTransitionTable Transitions;
    FRegistryTable Registry;
    FPredecessorIndex Predecessors;
    std::vector<FDeviceStateBodies> StateBodies;
    // Declared last: destroyed before the table it indexes.
    std::unique_ptr<FInterestTableIndex> Index;

private:
    TArray<int32_t> Interactions;
};

// The properties a map sets on a device (its wiring and settings), declared
// over the C++ members so the map compiler and the loader find them by name.
class FDeviceProperties
{
public:
    // Declares nothing for a class of another package that shares the
    // record's name (its default object is not the record's).
    FDeviceProperties(UObject* DefaultObject, UClass* Record)
        : Defaults(DefaultObject), bOwnClass(DefaultObject && DefaultObject->IsA(Record))
    {
    }
    template <class TClass, class TMember>
    FDeviceProperties& Int(const char16_t* Name, TMember TClass::*Member)
    {
        return Add(0, Name, NativeMemberOffset(Defaults, Member));
    }
    template <class TClass, class TMember>
    FDeviceProperties& Float(const char16_t* Name, TMember TClass::*Member, int32_t Inner = 0)
    {
        return Add(1, Name, NativeMemberOffset(Defaults, Member) + Inner);
    }
    template <class TClass, class TMember>
    FDeviceProperties& Byte(const char16_t* Name, TMember TClass::*Member, int32_t Inner = 0)
    {
        return Add(2, Name, NativeMemberOffset(Defaults, Member) + Inner);
    }
    // A list of event names (an input list).
    template <class TClass>
    FDeviceProperties& Names(const char16_t* Name, TArray<FName> TClass::*Member)
    {
        return Add(3, Name, NativeMemberOffset(Defaults, Member));
    }
    // A list of (Event=Name,Delay=Seconds) pairs (an output list).
    template <class TClass>
    FDeviceProperties& Events(const char16_t* Name, TArray<FTimedEvent> TClass::*Member)
    {
        return Add(4, Name, NativeMemberOffset(Defaults, Member));
    }

    // A list of object references (actors named by the map ...).
    template <class TClass, class TObject>
    FDeviceProperties& Objects(const char16_t* Name, TArray<TObject*> TClass::*Member)
    {
        return Add(5, Name, NativeMemberOffset(Defaults, Member));
    }
    // One object reference (a curve, a sound, an actor ...).
    template <class TClass, class TObject>
    FDeviceProperties& Object(const char16_t* Name, TObject* TClass::*Member)
    {
        return Add(6, Name, NativeMemberOffset(Defaults, Member));
    }

private:
    FDeviceProperties& Add(int32_t Kind, const char16_t* Name, int32_t Offset);
    UObject* Defaults;
    bool bOwnClass;
    UStruct* EventDelay = nullptr;
};

// The slack of "hack time arrived within the last tick" (seconds).
inline constexpr float HackTimeTolerance = 0.001f;

// Whether the device decides (the server, or a level without a net).
inline bool IsDeviceAuthority(const AActor* Device)
{
    return Device->msNetwork.Role == ROLE_Authority;
}
// The level time of the device's level (0 without one).
float DeviceLevelTime(const AActor* Device);
// Adds Action to the point's offered interactions unless present, or removes it.
void OfferInteraction(AInterestPoint* Point, uint8_t Action, bool bOffer);
bool IsInteractionOffered(const AInterestPoint* Point, uint8_t Action);

// Declares a device class's tables: the builder the registration runs, the
// class's one table set (kept to the end of the process: the index registry
// it leaves may be gone by then) and the virtual that answers it.
#define MG_DEVICE_TABLES()                                                                  \
    static void BuildTables();                                                              \
    static FDeviceClassTables& Tables()                                                     \
    {                                                                                       \
        static FDeviceClassTables* Instance = new FDeviceClassTables;                       \
        return *Instance;                                                                   \
    }                                                                                       \
    const FDeviceClassTables& DeviceTables() const override { return Tables(); }

template <class TBase>
class TDevice : public TBase
{
public:
    // The class's tables.
    virtual const FDeviceClassTables& DeviceTables() const = 0;
    // Binds the class's input and output lists to their keys.
    virtual void BindDeviceLists() {}
    // The rest of the class's start (after the lists are bound).
    virtual void BeginDevice() {}

    // The lists and the class's start, once per object (the begin-play
    // native and the first state both ask).
    void StartDevice()
    {
        if (bDeviceStarted)
            return;
        bDeviceStarted = true;
        const FDeviceClassTables& Tables = DeviceTables();
        ::AddLinkKeys(this, Tables.ReceiveKeys, Tables.SendKeys);
        BindDeviceLists();
        BeginDevice();
    }

    void GotoStartupState() override
    {
        StartDevice();
        if (this->StartupState.IsNone())
            this->StartupState = DeviceTables().StartupState;
        TBase::GotoStartupState();
        // A timed startup state (a light's first transition) starts its
        // timer; its other entry actions belong to the transitions into it.
        if (IsDeviceAuthority(this))
            if (const FRegistryEntry* Entry =
                    InterestTables::FindRegistryEntry(DeviceTables().Registry, this->GetCurrentStateName()))
                for (const FInterestAction& Action : Entry->EnterActions)
                    if (Action.Kind == IA_SetTimer)
                        RunInterestActions(this, TArray<FInterestAction>{Action});
    }
    // A device's tick is followed by its due delayed output events.
    void* AsDeviceInterface() override { return this; }
    void NotifySMS(int32_t Id) override { this->DispatchOwnEvent(IE_SMS, Id); }
    void NotifyTimer() override { this->DispatchOwnEvent(IE_Timer, InterestAnyValue); }
    // The interaction's abort.
    void NotifyDone() override { this->DispatchOwnEvent(IE_Done, InterestAnyValue); }

    const TArray<int32_t>* GetSendKeys() const override { return &DeviceTables().SendKeys; }
    const TArray<int32_t>* GetSMSIds() const override { return &DeviceTables().ReceiveKeys; }
    const FTransitionTable* GetTransitionTable() const override { return &DeviceTables().Transitions; }
    const FRegistryTable* GetRegistryTable() const override { return &DeviceTables().Registry; }
    const FPredecessorIndex* GetPredecessorIndex() const override { return &DeviceTables().Predecessors; }

    bool IsNativeState(FName State) const override { return DeviceTables().FindBodies(State) != nullptr; }
    void BeginNativeState(FName State) override
    {
        const FDeviceStateBodies* Bodies = DeviceTables().FindBodies(State);
        if (Bodies && Bodies->Begin)
            Bodies->Begin(this, 0.0f);
    }
    void EndNativeState(FName State) override
    {
        const FDeviceStateBodies* Bodies = DeviceTables().FindBodies(State);
        if (Bodies && Bodies->End)
            Bodies->End(this, 0.0f);
    }
    void TickNativeState(FName State, float DeltaSeconds) override
    {
        const FDeviceStateBodies* Bodies = DeviceTables().FindBodies(State);
        if (Bodies && Bodies->Tick)
            Bodies->Tick(this, DeltaSeconds);
    }

    bool bDeviceStarted = false;
};

// A state native of a device class: runs Body on the object when it is of
// the class (the script states call these with the object's frame).
template <class T, FDeviceBody Body>
void ExecDeviceBody(UObject* Object, void*, void*, uint32_t*)
{
    if (T* Device = Cast<T>(Object))
        Body(Device, 0.0f);
}
// The same for a tick native, whose one parameter is the tick's delta time.
template <class T, FDeviceBody Body>
void ExecDeviceTick(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float DeltaSeconds = P.Get<float>();
    if (T* Device = Cast<T>(Object))
        Body(Device, DeltaSeconds);
}
