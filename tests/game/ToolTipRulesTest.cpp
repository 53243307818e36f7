// The tooltips during a match built in code: the default table, the start
// of the hints (level, start delay), and the rules as a table of matches and
// the hints each shows second by second: a hint shows once its rule holds,
// the pause between hints holds back the hints that wait for it, the quiet
// time after a show, the showing budget, and the seconds a dead pawn drops;
// and a level whose local player's members drive a hint into its message list.

#include "SpecificLevelTest.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/actors/MessageManager.h"
#include "game/versus/ToolTips.h"
#include "object/objects/NativeClassTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The message of hint I is a token the recorder turns back into I.
UObject* MessageToken(int32_t I)
{
    return reinterpret_cast<UObject*>(uintptr_t(0x1000 + 0x10 * I));
}

struct FShown
{
    int32_t Second;
    int32_t Hint;
    float Lifetime;
};

class FRecorder final : public FTooltipOutput
{
public:
    bool HasMessageActor() override { return bMessageActor; }
    void ShowMessage(UObject* Message, uint8_t, float Lifetime) override
    {
        Shown.push_back({Second, int32_t((reinterpret_cast<uintptr_t>(Message) - 0x1000) / 0x10), Lifetime});
    }
    void PlayVoice(int32_t Voice) override { Voices.push_back(Voice); }

    bool bMessageActor = true;
    int32_t Second = 0;
    std::vector<FShown> Shown;
    std::vector<int32_t> Voices;
};

class ToolTipRulesTest : public SpecificLevelTest
{
protected:
    void SetUp() override
    {
        SpecificLevelTest::SetUp();
        Tips = static_cast<AToolTips*>(Spawn(AToolTips::StaticClass()));
        ASSERT_NE(Tips, nullptr);
        Tips->PostNetBeginPlay();
        for (int32_t I = 0; I < TooltipCount; ++I)
            Tips->Tooltips[I].Message = MessageToken(I);
        Match.bValid = true;
        Match.Health = 100;
        Match.MaxSpeed = 400.0f;
        Match.TimeValue = 50.0f;
    }

    // Level 1, armed, and running (the start delay 0).
    void Start(FMatchModes Modes, bool bMerc)
    {
        Match.Modes = Modes;
        Match.bMercPawn = bMerc;
        Tips->PlayerLevel = 1;
        Tips->ShowInterval = 30.0f;
        Tips->StepTooltips(0.0f, Match, Out);
        Tips->StepTooltips(0.0f, Match, Out);
        ASSERT_EQ(Tips->TooltipState, 2);
    }

    // Whole seconds of play; Change runs before each (second 1 first).
    void RunSeconds(int32_t Count, const std::function<void(int32_t)>& Change = {})
    {
        for (int32_t I = 0; I < Count; ++I)
        {
            Out.Second = ++Seconds;
            if (Change)
                Change(Seconds);
            Tips->StepTooltips(1.0f, Match, Out);
        }
    }

    std::vector<int32_t> ShownHints() const
    {
        std::vector<int32_t> Hints;
        for (const FShown& S : Out.Shown)
            Hints.push_back(S.Hint);
        return Hints;
    }
    std::vector<int32_t> SecondsOf(int32_t Hint) const
    {
        std::vector<int32_t> At;
        for (const FShown& S : Out.Shown)
            if (S.Hint == Hint)
                At.push_back(S.Second);
        return At;
    }

    AToolTips* Tips = nullptr;
    FTooltipMatch Match;
    FRecorder Out;
    int32_t Seconds = 0;
};

using FHints = std::vector<int32_t>;
} // namespace

TEST_F(ToolTipRulesTest, BeginPlayWritesTheDefaultTableAndKeepsTheRunTimeFields)
{
    struct FRow
    {
        int32_t Hint, Threshold, Comparison, RearmDelay, ShowsLeft, Side, Kind, Mask;
    };
    const FRow Rows[] = {
        {0, 1, 4, 180, 3, 0, 1, 2},          {4, 1, 4, 20, 100, 0, 17, 39},  {9, 1, 4, 0, 1, 1, 17, 127},
        {10, 1, 4, 15, 100000, 1, 18, 1},    {18, 5, 3, 10, 100, 0, 1, 2},   {21, 1, 4, 0, 1, 0, 17, 24},
        {24, 1, 4, 0, 100000, 0, 17, 97},    {29, 5, 1, 0, 100, 0, 1, 2},
    };
    for (const FRow& R : Rows)
    {
        const TTooltip& T = Tips->Tooltips[R.Hint];
        EXPECT_EQ(T.Threshold, R.Threshold) << R.Hint;
        EXPECT_EQ(T.Comparison, R.Comparison) << R.Hint;
        EXPECT_EQ(T.RearmDelay, R.RearmDelay) << R.Hint;
        EXPECT_EQ(T.ShowsLeft, R.ShowsLeft) << R.Hint;
        EXPECT_EQ(T.Side, R.Side) << R.Hint;
        EXPECT_EQ(T.MessageKind, R.Kind) << R.Hint;
        EXPECT_EQ(T.ModeMask, R.Mask) << R.Hint;
    }
    for (const TTooltip& T : Tips->Tooltips)
    {
        EXPECT_EQ(T.MaxPlayerLevel, 1);
        EXPECT_EQ(T.CounterReset, 0);
    }
    // The run-time fields keep what they hold; the samples and the pause are cleared.
    Tips->Tooltips[3].Counter = 12;
    Tips->Tooltips[3].Timer = 4;
    Tips->Tooltips[3].Enabled = 1;
    Tips->SpeedSamples[7] = 90;
    Tips->SpeedSampleIndex = 8;
    Tips->Cooldown = 3.0f;
    Tips->PlayerLevel = 2;
    Tips->PostNetBeginPlay();
    EXPECT_EQ(Tips->Tooltips[3].Counter, 12);
    EXPECT_EQ(Tips->Tooltips[3].Timer, 4);
    EXPECT_TRUE(Tips->Tooltips[3].IsEnabled());
    EXPECT_EQ(Tips->SpeedSamples[7], 0);
    EXPECT_EQ(Tips->SpeedSampleIndex, 0);
    EXPECT_EQ(Tips->Cooldown, 0.0f);
    EXPECT_EQ(Tips->PlayerLevel, 2); // the level info of this level holds none
}

TEST_F(ToolTipRulesTest, TheHintsStartWithALevelAfterTheStartDelay)
{
    Match.Modes = {2, 0};
    // Level 0 switches the hints off for good.
    for (int32_t I = 0; I < 5; ++I)
        Tips->StepTooltips(1.0f, Match, Out);
    EXPECT_EQ(Tips->TooltipState, 0);
    // Without the player's objects the hints wait.
    Tips->PlayerLevel = 1;
    Match.bValid = false;
    Tips->StepTooltips(1.0f, Match, Out);
    EXPECT_EQ(Tips->TooltipState, 0);

    struct FCase
    {
        float Delay;
        float Step;
        int32_t TicksToRun; // ticks in state 1 before state 2
    };
    // A delay that reaches 0 exactly ends on that tick; one that runs below
    // 0 ends on the tick after.
    const FCase Cases[] = {{0.5f, 0.25f, 2}, {0.5f, 0.375f, 3}, {0.0f, 0.1f, 1}};
    for (const FCase& Case : Cases)
    {
        AToolTips* T = static_cast<AToolTips*>(Spawn(AToolTips::StaticClass()));
        T->PostNetBeginPlay();
        T->PlayerLevel = 1;
        T->StartDelay = Case.Delay;
        Match.bValid = true;
        T->StepTooltips(Case.Step, Match, Out);
        ASSERT_EQ(T->TooltipState, 1);
        // The hints of other kinds are armed with state 1, kind 1 with state 2.
        EXPECT_TRUE(T->Tooltips[4].IsEnabled());
        EXPECT_FALSE(T->Tooltips[0].IsEnabled());
        int32_t Ticks = 0;
        while (T->TooltipState == 1 && Ticks < 10)
        {
            T->StepTooltips(Case.Step, Match, Out);
            ++Ticks;
        }
        EXPECT_EQ(Ticks, Case.TicksToRun) << Case.Delay << " by " << Case.Step;
        EXPECT_TRUE(T->Tooltips[0].IsEnabled());
        EXPECT_FALSE(T->Tooltips[10].IsEnabled()); // mode 1 only
    }
}

TEST_F(ToolTipRulesTest, EachHintShowsOnceItsRuleHolds)
{
    struct FCase
    {
        const char* Name;
        FMatchModes Modes;
        bool bMerc;
        std::function<void(AToolTips&, FTooltipMatch&)> Prepare;
        FHints Expected; // shown in the first second, in order
        std::vector<int32_t> Voices;
    };
    const FCase Cases[] = {
        {"an active gun", {1, 0}, true,
         [](AToolTips&, FTooltipMatch& M) { M.Guns.push_back({true, 3}); }, {10}, {}},
        {"entering a gun's area", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M)
         {
             M.AreaValue = 3;
             M.Guns.push_back({false, 3});
         },
         {4}, {}},
        {"entering it with the score reached", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M)
         {
             M.AreaValue = 3;
             M.Score = 40.0f;
             M.Guns.push_back({false, 3});
         },
         {}, {}},
        {"an objective point within 500 units", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M) { M.OpenPoints = {{450.0f, 0.0f, 0.0f}, {3000.0f, 0.0f, 0.0f}}; }, {18},
         {}},
        {"the nearest point at 600 units", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M) { M.OpenPoints = {{0.0f, 600.0f, 0.0f}}; }, {}, {}},
        {"a live pawn within 1,000 units", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M) { M.LivePawns = {{0.0f, 0.0f, 900.0f}}; }, {0}, {}},
        {"a live pawn further", {2, 0}, false,
         [](AToolTips&, FTooltipMatch& M) { M.LivePawns = {{0.0f, 0.0f, 1100.0f}}; }, {}, {}},
        {"score milestones and the lead", {2, 1}, false,
         [](AToolTips&, FTooltipMatch& M) { M.Score = 160.0f; }, {19, 20, 25}, {}},
        {"a score behind another player", {2, 1}, false,
         [](AToolTips&, FTooltipMatch& M)
         {
             M.Score = 80.0f;
             M.Others.push_back({80.0f, 0});
         },
         {19}, {}},
        {"progress milestones", {2, 3}, false, [](AToolTips&, FTooltipMatch& M) { M.Progress = 1250.0f; },
         {19, 20, 21, 22, 23}, {}},
        {"event A in mode 1", {1, 0}, true,
         [](AToolTips& T, FTooltipMatch&) { T.EventFlags |= TooltipEvent::EventA; }, {15}, {6}},
        {"event A with the score reached", {2, 4}, false,
         [](AToolTips& T, FTooltipMatch&) { T.EventFlags |= TooltipEvent::EventA | TooltipEvent::ScoreReached; },
         {14}, {3}},
        {"event B with detail A", {2, 0}, false,
         [](AToolTips& T, FTooltipMatch&) { T.EventFlags |= TooltipEvent::EventB | TooltipEvent::DetailA; }, {12},
         {1}},
        {"event B with detail B", {2, 4}, false,
         [](AToolTips& T, FTooltipMatch&) { T.EventFlags |= TooltipEvent::EventB | TooltipEvent::DetailB; }, {24},
         {2}},
        {"a held objective for the mercenary", {1, 0}, true,
         [](AToolTips& T, FTooltipMatch&) { T.EventFlags |= TooltipEvent::HeldA | TooltipEvent::DetailB; }, {11},
         {5}},
        {"three marks", {2, 4}, false,
         [](AToolTips&, FTooltipMatch& M)
         {
             M.Marks[0] = 30.0f;
             M.Marks[1] = 25.0f;
             M.Marks[3] = 99.0f;
         },
         {27}, {}},
        {"four marks without the mark flag", {2, 4}, false,
         [](AToolTips&, FTooltipMatch& M)
         {
             for (float& Mark : M.Marks)
                 Mark = 50.0f;
         },
         {}, {}},
        {"event A level on marks", {2, 5}, false,
         [](AToolTips& T, FTooltipMatch& M)
         {
             T.EventFlags |= TooltipEvent::EventA | TooltipEvent::ScoreReached;
             M.MarkCount = 2;
             M.Others.push_back({0.0f, 2});
         },
         {26}, {}},
        {"count milestones", {2, 2}, false,
         [](AToolTips& T, FTooltipMatch& M)
         {
             T.EventFlags |= TooltipEvent::EventA;
             M.Count = 6;
         },
         {19, 20}, {}},
        {"no count milestone passed", {2, 2}, false,
         [](AToolTips& T, FTooltipMatch& M)
         {
             T.EventFlags |= TooltipEvent::EventA;
             M.Count = 1;
         },
         {14}, {6}},
    };
    for (const FCase& Case : Cases)
    {
        AToolTips* T = static_cast<AToolTips*>(Spawn(AToolTips::StaticClass()));
        T->PostNetBeginPlay();
        for (int32_t I = 0; I < TooltipCount; ++I)
            T->Tooltips[I].Message = MessageToken(I);
        T->PlayerLevel = 1;
        FTooltipMatch M;
        M.bValid = true;
        M.Health = 100;
        M.TimeValue = 50.0f;
        M.Modes = Case.Modes;
        M.bMercPawn = Case.bMerc;
        FRecorder Rec;
        T->StepTooltips(0.0f, M, Rec);
        T->StepTooltips(0.0f, M, Rec);
        ASSERT_EQ(T->TooltipState, 2) << Case.Name;
        Case.Prepare(*T, M);
        T->StepTooltips(1.0f, M, Rec);
        FHints Hints;
        for (const FShown& S : Rec.Shown)
            Hints.push_back(S.Hint);
        EXPECT_EQ(Hints, Case.Expected) << Case.Name;
        EXPECT_EQ(Rec.Voices, Case.Voices) << Case.Name;
    }
}

TEST_F(ToolTipRulesTest, ThePauseHoldsBackTheHintsThatWaitForIt)
{
    Start({2, 0}, false);
    // Hint 18 (a point at 300 units) and hint 0 (a pawn near) hold in the
    // same second: the first shows and starts the 30-second pause, the
    // other is held back for its quiet time with its counter reset.
    Match.OpenPoints = {{300.0f, 0.0f, 0.0f}};
    Match.LivePawns = {{0.0f, 500.0f, 0.0f}};
    RunSeconds(1);
    EXPECT_EQ(ShownHints(), FHints{18});
    EXPECT_EQ(Out.Shown[0].Lifetime, 8.0f);
    EXPECT_EQ(Tips->Tooltips[0].Timer, 180);
    EXPECT_EQ(Tips->Tooltips[0].Counter, 0);
    EXPECT_EQ(Tips->Tooltips[0].ShowsLeft, 3); // held back is not a show
    // Hint 18 is quiet for 10 seconds, then held back twice more until the
    // pause has run out.
    RunSeconds(39);
    EXPECT_EQ(SecondsOf(18), (std::vector<int32_t>{1, 31}));
    EXPECT_TRUE(SecondsOf(0).empty());
}

TEST_F(ToolTipRulesTest, AHintOfAnotherKindShowsDuringThePauseAndRestartsIt)
{
    Start({1, 0}, true);
    Tips->Cooldown = 12.0f;
    Match.Guns.push_back({true, 0});
    RunSeconds(1);
    EXPECT_EQ(ShownHints(), FHints{10});
    EXPECT_EQ(Out.Shown[0].Lifetime, 10.0f);
    EXPECT_EQ(Tips->Cooldown, 29.0f); // 30, less the second's tick
    // Quiet for its 15 seconds, then again.
    RunSeconds(20);
    EXPECT_EQ(SecondsOf(10), (std::vector<int32_t>{1, 16}));
}

TEST_F(ToolTipRulesTest, AHintWithOneShowingShowsOnceAndTheSideHintsWaitForTheStart)
{
    Start({1, 0}, true);
    Tips->EventFlags |= TooltipEvent::ShowSideHints;
    // The bit stays until the side is known and the match started.
    RunSeconds(2);
    EXPECT_TRUE(Out.Shown.empty());
    EXPECT_TRUE(Tips->EventFlags & TooltipEvent::ShowSideHints);
    Match.SideValue = 1;
    Match.bStarted = true;
    RunSeconds(1);
    // Hint 9 is the mercenary's; hint 8 is not armed for one.
    EXPECT_EQ(ShownHints(), FHints{9});
    EXPECT_FALSE(Tips->EventFlags & TooltipEvent::ShowSideHints);
    EXPECT_FALSE(Tips->Tooltips[9].IsEnabled());
    Tips->EventFlags |= TooltipEvent::ShowSideHints;
    RunSeconds(3);
    EXPECT_EQ(ShownHints(), FHints{9});
    // Without a message actor nothing shows at once.
    Tips->Tooltips[15].Enabled = 1;
    Out.bMessageActor = false;
    Tips->ShowTooltipNow(15, Out);
    EXPECT_EQ(Out.Shown.size(), 1u);
    EXPECT_EQ(Tips->Tooltips[15].ShowsLeft, 100000);
}

TEST_F(ToolTipRulesTest, ASecondOfADeadPawnIsDropped)
{
    Start({1, 0}, true);
    Match.Guns.push_back({true, 0});
    RunSeconds(1);
    ASSERT_EQ(SecondsOf(10), std::vector<int32_t>{1});
    // Five seconds dead: no rule runs and the quiet time stands still.
    RunSeconds(5, [&](int32_t) { Match.Health = 0; });
    EXPECT_EQ(Tips->Tooltips[10].Timer, 15);
    RunSeconds(20, [&](int32_t) { Match.Health = 100; });
    EXPECT_EQ(SecondsOf(10), (std::vector<int32_t>{1, 21}));
}

TEST_F(ToolTipRulesTest, CountersCompareByTheirComparisonAndRunOnlyWhileArmedAndQuiet)
{
    Start({2, 0}, false);
    struct FCase
    {
        uint8_t Comparison;
        int32_t Counter;
        bool bShown;
    };
    // Threshold 5.
    const FCase Cases[] = {{0, 6, true},  {0, 5, false}, {1, 5, true},  {1, 4, false}, {2, 4, true},
                           {2, 5, false}, {3, 5, true},  {3, 6, false}, {4, 5, true},  {4, 4, false},
                           {5, 5, false}, {200, 5, false}};
    for (const FCase& Case : Cases)
    {
        TTooltip& T = Tips->Tooltips[14];
        T.Enabled = 1;
        T.Timer = 0;
        T.Threshold = 5;
        T.Comparison = Case.Comparison;
        Out.Shown.clear();
        Tips->AdjustTooltipCounter(14, 2, Case.Counter, Out);
        EXPECT_EQ(!Out.Shown.empty(), Case.bShown) << int(Case.Comparison) << " " << Case.Counter;
    }
    // Add, subtract, re-arm; refused while quiet, unarmed or outside the table.
    TTooltip& T = Tips->Tooltips[14];
    T.Comparison = 5; // never shows
    T.Counter = 2;
    Tips->AdjustTooltipCounter(14, 0, 3, Out);
    EXPECT_EQ(T.Counter, 5);
    Tips->AdjustTooltipCounter(14, 1, 1, Out);
    EXPECT_EQ(T.Counter, 4);
    T.RearmDelay = 7;
    Tips->AdjustTooltipCounter(14, 3, 0, Out);
    EXPECT_EQ(T.Counter, 0);
    EXPECT_EQ(T.Timer, 7);
    Tips->AdjustTooltipCounter(14, 2, 9, Out);
    EXPECT_EQ(T.Counter, 0);
    T.Timer = 0;
    T.Enabled = 0;
    Tips->AdjustTooltipCounter(14, 2, 9, Out);
    EXPECT_EQ(T.Counter, 0);
    Tips->AdjustTooltipCounter(30, 2, 9, Out);
    Tips->AdjustTooltipCounter(-1, 2, 9, Out);
}

TEST_F(ToolTipRulesTest, TheDelayedEventBitsTurnIntoTheirEventsAfterTheFlagTimer)
{
    Start({2, 0}, false);
    Tips->ShowFileSecuredHint(0, 1); // event A after a second, detail A
    Tips->StepTooltips(0.5f, Match, Out);
    EXPECT_TRUE(Tips->EventFlags & TooltipEvent::EventADelayed);
    Tips->StepTooltips(0.5f, Match, Out);
    EXPECT_FALSE(Tips->EventFlags & TooltipEvent::EventADelayed);
    EXPECT_TRUE(Tips->EventFlags & TooltipEvent::EventA);
    EXPECT_EQ(Tips->FlagTimer, 0.0f);
    // Nothing of it runs outside a game mode.
    Tips->ShowEntireFileHint(0, 0);
    Match.Modes = {0, 0};
    Tips->StepTooltips(5.0f, Match, Out);
    EXPECT_TRUE(Tips->EventFlags & TooltipEvent::EventBDelayed);
}

namespace
{
// A level whose local player has the script members the tooltips read: the
// game state with its modes, the mission and side holders and the message
// manager, a player info with a score; a hint message with a text.
class ToolTipLevelTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetSpecificNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<AMessageManager>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        MakeLevel();
        using namespace ScriptAsm;
        UClass* ControllerClass = MakeActorClass(
            u"TipController", {},
            [](FScriptClassBuilder& B)
            {
                for (const char16_t* Name : {u"GameReplicationInfo", u"MissionHolder", u"SideHolder", u"MessageManager"})
                    B.Member<UObjectProperty>(Name);
            },
            APlayerController::StaticClass());
        UClass* StateClass = MakeActorClass(u"TipGameState", {},
                                            [](FScriptClassBuilder& B)
                                            {
                                                B.Member<UByteProperty>(u"GameMode");
                                                B.Member<UByteProperty>(u"ChallengeMode");
                                                B.Member<UFloatProperty>(u"RemainingTime");
                                            });
        UClass* InfoClass = MakeActorClass(
            u"TipPlayerInfo", {}, [](FScriptClassBuilder& B) { B.Member<UFloatProperty>(u"Score"); },
            APlayerReplicationInfo::StaticClass());
        UClass* MessageClass =
            MakeActorClass(u"TipMessage", {}, [](FScriptClassBuilder& B) { B.Member<UStrProperty>(u"Text"); });

        Player = static_cast<APlayerController*>(Spawn(ControllerClass));
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        State = Spawn(StateClass);
        Mine = static_cast<APlayerReplicationInfo*>(Spawn(InfoClass));
        Manager = static_cast<AMessageManager*>(Spawn(AMessageManager::StaticClass()));
        Manager->MaxHistory = 8;
        Message = Spawn(MessageClass);
        ASSERT_TRUE(Player && Pawn && State && Mine && Manager && Message);
        *ScriptMembers::ObjectMember(Player, u"GameReplicationInfo") = State;
        *ScriptMembers::ObjectMember(Player, u"MissionHolder") = State;
        *ScriptMembers::ObjectMember(Player, u"MessageManager") = Manager;
        *ScriptMembers::MemberOf<UByteProperty, uint8_t>(State, u"GameMode") = 2;
        *ScriptMembers::FloatMember(State, u"RemainingTime") = 50.0f;
        *ScriptMembers::StringMember(Message, u"Text") = u"Someone is near";
        Player->Pawn = Pawn;
        Player->PlayerReplicationInfo = Mine;
        Pawn->Controller = Player;
        Pawn->Health = 100;
        Info->LocalPlayerController = Player;
    }

    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AActor* State = nullptr;
    APlayerReplicationInfo* Mine = nullptr;
    AMessageManager* Manager = nullptr;
    AActor* Message = nullptr;
};
} // namespace

TEST_F(ToolTipLevelTest, TheLevelsLocalPlayerDrivesTheHintsIntoItsMessageList)
{
    auto* Tips = static_cast<AToolTips*>(Spawn(AToolTips::StaticClass()));
    ASSERT_NE(Tips, nullptr);
    Tips->PostNetBeginPlay();
    Tips->PlayerLevel = 1;
    Tips->Tooltips[0].Message = Message;
    // Another live pawn within 1,000 units, and a dead one nearer.
    auto* Near = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(0.0f, 800.0f, 0.0f)));
    Near->Health = 50;
    auto* Dead = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(0.0f, 100.0f, 0.0f)));
    Dead->Health = 0;

    FTooltipMatch Match;
    ReadTooltipMatch(*Tips, Match, true);
    EXPECT_TRUE(Match.bValid);
    EXPECT_EQ(Match.Modes.GameMode, 2);
    EXPECT_EQ(Match.Health, 100);
    EXPECT_EQ(Match.TimeValue, 50.0f);
    ASSERT_EQ(Match.LivePawns.size(), 1u);
    EXPECT_EQ(Match.LivePawns[0].Y, 800.0f);

    // Waiting, the start, then the first whole second shows hint 0.
    for (int32_t I = 0; I < 3; ++I)
        Tips->TickActor(1.0f, 0);
    EXPECT_EQ(Tips->TooltipState, 2);
    ASSERT_EQ(Manager->Active.Num(), 1);
    EXPECT_EQ(std::u16string(*Manager->Active[0].Text), u"Someone is near");
    EXPECT_EQ(Manager->Active[0].Kind, 1);
    EXPECT_EQ(Manager->Active[0].Lifetime, 8.0f);

    // Without the player's pawn the manager reads nothing and shows nothing.
    Player->Pawn = nullptr;
    ReadTooltipMatch(*Tips, Match, true);
    EXPECT_FALSE(Match.bValid);
    EXPECT_TRUE(Match.LivePawns.empty());
}
