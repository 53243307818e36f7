#pragma once
// The test interest point shared by the game tests, a switch whose class
// tables are built in code (each test builds them into Current). Its state
// names are short macros: include this header after the others.

#include "engine/actor/InterestPoint.h"
#include "game/actors/InterestMachine.h"
#include "object/objects/Class.h"

// Names are made per test: each test starts a fresh name table, so the
// state names are spelled where they are used.
#define Off FName(u"Off")
#define On FName(u"On")
#define Broken FName(u"Broken")
constexpr int32_t FlipId = 1;
constexpr int32_t SendOnKey = 10;

// A two-state switch: an SMS or the custom event 31 switches it on, its
// timer switches it off, a hit breaks it; switching on sends key 10 and
// starts the timer.
class ATestSwitch : public AInterestPoint
{
    MG_DECLARE_CLASS(ATestSwitch, AInterestPoint, u"TestSwitch")

public:
    ATestSwitch() = default;
    void NotifySMS(int32_t Id) override { DispatchOwnEvent(IE_SMS, Id); }
    void NotifyTimer() override { DispatchOwnEvent(IE_Timer, InterestAnyValue); }
    int32_t MapDamageToEvent(int32_t Amount, AActor*, const FVector&, const FVector&, uint8_t, int32_t) override
    {
        return Amount > 10 ? 1 : InterestNoEvent;
    }
    const TArray<int32_t>* GetSMSIds() const override { return &Tables().SMSIds; }
    const TArray<int32_t>* GetSendKeys() const override { return &Tables().SendKeys; }
    const FTransitionTable* GetTransitionTable() const override { return &Tables().Transitions; }
    const FRegistryTable* GetRegistryTable() const override { return &Tables().Registry; }
    const FPredecessorIndex* GetPredecessorIndex() const override { return &Tables().Predecessors; }

    struct FTables
    {
        TArray<int32_t> SMSIds{FlipId};
        TArray<int32_t> SendKeys{SendOnKey};
        FTransitionTable Transitions;
        FRegistryTable Registry;
        FPredecessorIndex Predecessors;
    };
    static FTables* Current;
    static const FTables& Tables() { return *Current; }
    static FTables Build()
    {
        {
            using namespace InterestTables;
            FTables T;
            AddInteractionTableEntry(T.Transitions, Off);
            AddInteractionTableEntry(T.Transitions, On);
            AddInteractionTableEntry(T.Transitions, Broken);
            AddInteractionTableEntry(T.Transitions, Off); // no second entry
            FillInteractionActionLists(T.Transitions, {31}, T.SMSIds, {1}, {}, {}, {}, true);
            AddObjectInteraction(T.Transitions, T.Predecessors, Off, IE_SMS, FlipId, On);
            AddObjectInteraction(T.Transitions, T.Predecessors, Off, IE_Custom, 31, On);
            AddObjectInteraction(T.Transitions, T.Predecessors, On, IE_Timer, InterestAnyValue, Off);
            AddObjectInteraction(T.Transitions, T.Predecessors, On, IE_Damage, 1, Broken);
            AddObjectInteraction(T.Transitions, T.Predecessors, Off, IE_Damage, 1, Broken);
            AddFirstPair(T.Registry, On, IA_SendEvents, SendOnKey);
            AddFirstPair(T.Registry, On, IA_SetTimer, 1);
            AddSecondPair(T.Registry, On, IA_SetTimer, 0);
            return T;
        }
    }
};

