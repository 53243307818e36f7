#include "game/devices/Device.h"

#include "engine/actor/InfoActors.h"

using namespace InterestTables;

void FDeviceClassTables::Reset()
{
    Index.reset();
    StartupState = FName();
    ReceiveKeys.Empty();
    SendKeys.Empty();
    Transitions.Empty();
    Registry.Empty();
    Predecessors.Empty();
    StateBodies.clear();
    Interactions.Empty();
}

void FDeviceClassTables::States(std::initializer_list<const char16_t*> Names)
{
    for (const char16_t* Name : Names)
    {
        const FName State(Name);
        if (StartupState.IsNone())
            StartupState = State;
        AddInteractionTableEntry(Transitions, State);
        if (!FindBodies(State))
            StateBodies.push_back(FDeviceStateBodies{State});
    }
}

void FDeviceClassTables::Events(std::initializer_list<int32_t> Messages, std::initializer_list<int32_t> InInteractions,
                                std::initializer_list<int32_t> Damage, std::initializer_list<int32_t> Extra,
                                std::initializer_list<int32_t> Obstruction, bool bTimer)
{
    for (int32_t Id : Messages)
        AddUniqueInt(Id, ReceiveKeys);
    for (int32_t Id : InInteractions)
        AddUniqueInt(Id, Interactions);
    const TArray<int32_t> DamageIds(Damage);
    const TArray<int32_t> ExtraIds(Extra);
    const TArray<int32_t> ObstructionIds(Obstruction);
    FillInteractionActionLists(Transitions, Interactions, ReceiveKeys, DamageIds, TArray<int32_t>(), ExtraIds,
                               ObstructionIds, bTimer);
}

void FDeviceClassTables::Outputs(std::initializer_list<int32_t> Keys)
{
    for (int32_t Key : Keys)
        AddUniqueInt(Key, SendKeys);
}

void FDeviceClassTables::Row(const char16_t* From, int32_t Kind, int32_t Value, const char16_t* To)
{
    AddObjectInteraction(Transitions, Predecessors, FName(From), Kind, Value, FName(To));
}

void FDeviceClassTables::OnEnter(const char16_t* State, int32_t Kind, int32_t Value)
{
    AddFirstPair(Registry, FName(State), Kind, Value);
}

void FDeviceClassTables::OnLeave(const char16_t* State, int32_t Kind, int32_t Value)
{
    AddSecondPair(Registry, FName(State), Kind, Value);
}

void FDeviceClassTables::Bodies(const char16_t* State, FDeviceBody Begin, FDeviceBody End, FDeviceBody Tick)
{
    const FName Name(State);
    for (FDeviceStateBodies& Entry : StateBodies)
        if (Entry.State == Name)
        {
            Entry.Begin = Begin;
            Entry.End = End;
            Entry.Tick = Tick;
            return;
        }
    StateBodies.push_back(FDeviceStateBodies{Name, Begin, End, Tick});
}

void FDeviceClassTables::Finish()
{
    Index.reset();
    Index = std::make_unique<FInterestTableIndex>(Transitions);
}

const FDeviceStateBodies* FDeviceClassTables::FindBodies(FName State) const
{
    if (State.IsNone())
        return nullptr;
    for (const FDeviceStateBodies& Entry : StateBodies)
        if (Entry.State == State)
            return &Entry;
    return nullptr;
}

float DeviceLevelTime(const AActor* Device)
{
    const ALevelInfo* Info = Device ? Device->Level : nullptr;
    return Info ? Info->TimeSeconds : 0.0f;
}

void OfferInteraction(AInterestPoint* Point, uint8_t Action, bool bOffer)
{
    const int32_t Found = Point->AvailableActions.FindItemIndex(Action);
    if (bOffer && Found == INDEX_NONE)
        Point->AvailableActions.AddItem(Action);
    else if (!bOffer && Found != INDEX_NONE)
        Point->AvailableActions.Remove(Found);
}

bool IsInteractionOffered(const AInterestPoint* Point, uint8_t Action)
{
    return Point->AvailableActions.ContainsItem(Action);
}
