// The knock-out family between a server and its client over real sockets on
// 127.0.0.1 through the seeded lossy relay. The server decides every way
// down: the entry, and the end of the entry's sequence that lays the pawn
// on the floor (or kills it); the client follows each change, and its own
// end of the same sequence decides nothing. The ends that only get the
// pawn up again (the stagger, the wake-ups) are the client's: the server's
// copy ignores them and follows the client's walk.

#include "RoundNetTestSupport.h"

#include "controller/states/DamageDeath.h"
#include "pawn/actions/PawnNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ControllerNet;

namespace
{
// The pawn's sequences the downed states wait for, by their slots.
enum class ESeq : uint8_t
{
    StrikeToKO,
    StaggerStanding,
    DropFloor,
    HyperCrouchFloor,
    WakeCrouched,
    WakeStanding,
    FallToFloor,
    WalkToFloor,
};

FName& SequenceOf(APawn* Pawn, ESeq Seq)
{
    switch (Seq)
    {
    case ESeq::StrikeToKO: return Pawn->RecoverAnims[1];
    case ESeq::StaggerStanding: return Pawn->RecoverAnims[3];
    case ESeq::DropFloor: return Pawn->KOAnims[1];
    case ESeq::HyperCrouchFloor: return Pawn->KOAnims[4];
    case ESeq::WakeCrouched: return Pawn->KOAnims[6];
    case ESeq::WakeStanding: return Pawn->KOAnims[7];
    case ESeq::FallToFloor: return Pawn->KOAnims[12];
    case ESeq::WalkToFloor: break;
    }
    return Pawn->KOAnims[13];
}

class KnockOutNetTest : public RoundNetFixture
{
protected:
    // Both sides in the round with the pawn's sequences named on each copy
    // (as the pawn's class defaults name them).
    void Start(uint32_t Seed)
    {
        ASSERT_TRUE(Join({.Seed = Seed, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
        EnterRoundOnBothSides();
        ASSERT_NE(Mine()->Pawn, nullptr);
        Mine()->Pawn->Controller = Mine(); // as the client's player tick links its body
        for (APawn* Each : {Body, Mine()->Pawn})
            for (int32_t I = 0; I <= int32_t(ESeq::WalkToFloor); ++I)
                SequenceOf(Each, ESeq(I)) = FName((u"DownSeq" + std::u16string(1, char16_t(u'A' + I))).c_str(), FNAME_Add);
    }

    // On the server: the player's way down, decided there.
    template <class F>
    void OnServer(F Call)
    {
        GNetDriver = Server.Driver;
        Call();
        GNetDriver = nullptr;
    }
    void ServerDowns(const char16_t* Entry)
    {
        OnServer(
            [&]
            {
                if (FName(Entry) == FName(u"DropTechedOnTheFloor"))
                    GrabKnockOut::GetKO(Player, 1.0f);
                else
                {
                    SendChangeAction151(Player, 9);
                    SendChangeState(Player, Entry);
                }
            });
    }

    // The end of Seq on channel 0 where Controller's pawn plays it.
    void SequenceEnds(APlayerController* Controller, ESeq Seq)
    {
        FStateEventArgs End;
        End.Channel = 0;
        End.SeqName = SequenceOf(Controller->Pawn, Seq);
        if (Controller == Player)
            OnServer([&] { RaiseStateEvent(Player, EStateEvent::CtrlSeqAnimEnd, End); });
        else
            OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::CtrlSeqAnimEnd, End); });
    }

    // Both sides in State (the client's copy reached through the relay).
    ::testing::AssertionResult BothIn(const char16_t* State)
    {
        if (StateOf(Player) != FName(State))
            return ::testing::AssertionFailure() << "the server is elsewhere";
        if (!StepUntil([&] { return StateOf(Mine()) == FName(State); }, 600))
            return ::testing::AssertionFailure() << "the client never followed";
        return ::testing::AssertionSuccess();
    }

    // A few frames of the relay: whatever was sent has arrived.
    void Settle()
    {
        for (int32_t I = 0; I < 20; ++I)
            Step();
    }

    // Both walk again, the player deciding for itself.
    void WalkAgain()
    {
        Body->Health = 100;
        Player->StateFlags &= ~(ControllerState_ControlledByServer | ControllerState_ControlledByServerCopy);
        for (APlayerController* C : {Player, Mine()})
            C->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    }
};
} // namespace

TEST_F(KnockOutNetTest, TheServerLaysEachOfTheFamilyOnTheFloorAndTheClientFollows)
{
    Start(121);
    struct FCase
    {
        const char16_t* Way;
        const char16_t* Entry;
        ESeq Floor;
        const char16_t* After;
        int32_t Health = 100;
    };
    const FCase Cases[] = {
        {u"struck down", u"StrikeToKO", ESeq::StrikeToKO, u"KOOnTheFloor"},
        {u"collapsed from its walk", u"Walk_To_FloorKO", ESeq::WalkToFloor, u"KOOnTheFloor"},
        {u"landed from a knocked-out fall", u"FallKO_To_FloorKO", ESeq::FallToFloor, u"KOOnTheFloor"},
        {u"dropped by a gadget", u"DropTechedOnTheFloor", ESeq::DropFloor, u"KOOnTheFloor"},
        {u"dropped while hyper-crouched", u"DropTechedOnTheFloor", ESeq::HyperCrouchFloor, u"HyperCrouchKO"},
        // Last: the dead stay dead.
        {u"landed without health", u"FallKO_To_FloorKO", ESeq::FallToFloor, u"Dead", 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << std::string(Case.Way, Case.Way + std::char_traits<char16_t>::length(Case.Way)));
        ServerDowns(Case.Entry);
        EXPECT_TRUE(Player->ControlledByServer()) << "the server decides for the downed player";
        ASSERT_TRUE(BothIn(Case.Entry));

        // The client's own end of the sequence, and another sequence's end
        // on the server, decide nothing.
        SequenceEnds(Mine(), Case.Floor);
        SequenceEnds(Player, Case.Floor == ESeq::WakeStanding ? ESeq::WakeCrouched : ESeq::WakeStanding);
        Settle();
        EXPECT_EQ(StateOf(Mine()), FName(Case.Entry));
        EXPECT_EQ(StateOf(Player), FName(Case.Entry));

        // The server's end of it does, on both sides.
        Body->Health = Case.Health;
        SequenceEnds(Player, Case.Floor);
        EXPECT_TRUE(BothIn(Case.After));
        if (Case.Health > 0)
            WalkAgain();
    }
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(KnockOutNetTest, TheClientGetsUpByItselfAndTheServerFollows)
{
    Start(122);
    struct FCase
    {
        const char16_t* Entry;
        ESeq Up;
        int32_t GetUpAction;
    };
    // The stagger's end and both wake-ups without a weapon.
    const FCase Cases[] = {
        {u"Striked", ESeq::StaggerStanding, 0},
        {u"WakeUpAfterKOOnTheFloor", ESeq::WakeStanding, 297},
        {u"WakeUpAfterKOOnTheFloor", ESeq::WakeCrouched, 298},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << int32_t(Case.Up));
        ServerDowns(Case.Entry);
        ASSERT_TRUE(BothIn(Case.Entry));
        // The server hands the decisions back (as the way down's last action does).
        OnServer([&] { SendChangeAction152(Player); });
        EXPECT_FALSE(Player->ControlledByServer());

        // The server's copy does not get up by itself.
        SequenceEnds(Player, Case.Up);
        EXPECT_EQ(StateOf(Player), FName(Case.Entry));
        Mine()->Pawn->LastQueuedAction = 0;
        SequenceEnds(Mine(), Case.Up);
        EXPECT_EQ(StateOf(Mine()), FName(u"MercWalking")) << "the client got up";
        if (Case.GetUpAction)
        {
            EXPECT_EQ(Mine()->Pawn->LastQueuedAction, Case.GetUpAction);
        }
        EXPECT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"MercWalking"); }, 600)) << "the server never followed";
        WalkAgain();
    }
}

TEST_F(KnockOutNetTest, AKnockedOutPlayerWakesOnlyOnceItsTimeIsOverAndNobodyHoldsIt)
{
    Start(123);
    ServerDowns(u"DropTechedOnTheFloor");
    SequenceEnds(Player, ESeq::DropFloor);
    ASSERT_TRUE(BothIn(u"KOOnTheFloor"));
    const auto ServerTick = [&] { OnServer([&] { RaiseStateEvent(Player, EStateEvent::Tick); }); };

    // Held by another pawn, the time passes in vain.
    auto* Holder = Cast<APawn>(Server.Level->SpawnActorOfClass(APawn::StaticClass(), FName(), FVector(200, 0, 50), FRotator()));
    ASSERT_NE(Holder, nullptr);
    Body->HoldingPawn = Holder;
    Step(1.5f);
    ServerTick();
    EXPECT_EQ(StateOf(Player), FName(u"KOOnTheFloor"));
    Body->HoldingPawn = nullptr;
    ServerTick();
    ASSERT_TRUE(BothIn(u"WakeUpAfterKOOnTheFloor"));
    EXPECT_FALSE(Player->ControlledByServer()) << "the wake-up hands the player back";

    // The client gets up; its walk reaches the server.
    SequenceEnds(Mine(), ESeq::WakeStanding);
    EXPECT_EQ(StateOf(Mine()), FName(u"MercWalking"));
    EXPECT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"MercWalking"); }, 600));
}

// The grab's kill: the spy's client asks for it with the grab input; only
// the server kills, only while it sees the spy grabbing; both pawns' ends
// follow (the held mercenary's death on the server, the spy's walk again
// on its client).
TEST_F(KnockOutNetTest, TheGrabbingSpysClientAsksForTheKillAndOnlyTheServerPerformsIt)
{
    Start(124);
    ReadyToGrab();
    APawn* Merc = SpawnMerc(100.0f);
    ASSERT_NE(Merc, nullptr);
    ASSERT_TRUE(StepUntil([&] { return ClientCopy(Merc) != nullptr; }, 600));
    auto* MercCopy = Cast<APawn>(ClientCopy(Merc));
    MercCopy->Health = Merc->Health; // as the pawn's replication brings it
    Step(0.5f); // past the mercenary's grab cool-down
    APawn* Copy = Mine()->Pawn;
    for (APawn* Spy : {Body, Copy})
    {
        Spy->Action260Anim = FName(u"GrabStartSeq", FNAME_Add);
        Spy->Action262Anim = FName(u"GrabKillSeq", FNAME_Add);
    }
    Merc->Action263Anim = FName(u"GrabbedDeathSeq", FNAME_Add);

    AskWhileWalkingTo(Merc, u"SpyWalkTo", 1, ControllerNet::AskPermissionToGrab);
    ASSERT_TRUE(StepUntil([&] { return (Mine()->ControllerFlags & CtrlFlag::WalkToGranted) != 0; }, 600));
    ASSERT_EQ(Body->HeldPawn, Merc) << "the server linked the two pawns";
    // A kill asked for before the grab has started kills nobody.
    OnClient([&] { FScriptEventCall(Mine(), FName(ControllerNet::AskPermissionToKillGrabbed)).Call(); });

    // The client starts the grab at the spot; the server follows.
    Copy->msPosition.Location = Mine()->WalkToDest;
    FStateEventArgs Frame;
    Frame.DeltaTime = 0.03f;
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PawnMove, Frame); });
    ASSERT_EQ(StateOf(Mine()), FName(u"SpyGrabbing"));
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"SpyGrabbing"); }, 600));
    EXPECT_EQ(Merc->Health, 100) << "the early request arrived first and killed nobody";
    EXPECT_EQ(StateOf(Merc->Controller), FName(u"Grabbed"));

    // The grab input asks for nothing while the grab's start sequence plays.
    Mine()->ActionRequests |= 1u << 24;
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PawnMove, Frame); });
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyGrabbing"));
    // Its end on the server's copy changes nothing there; on the client the
    // grab input then waits for the kill and asks the server.
    FStateEventArgs StartEnd;
    StartEnd.SeqName = Copy->Action260Anim;
    Player->ControllerFlags |= 1u << 5;
    const uint32_t ServerFlags = Player->ControllerFlags;
    OnServer([&] { RaiseStateEvent(Player, EStateEvent::CtrlSeqAnimEnd, StartEnd); });
    EXPECT_EQ(Player->ControllerFlags, ServerFlags);
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::CtrlSeqAnimEnd, StartEnd); });
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::PawnMove, Frame); });
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyWaitForGrabKill"));
    EXPECT_EQ(Merc->Health, 100) << "the client kills nobody itself";
    ASSERT_TRUE(StepUntil([&] { return Merc->Health == 0; }, 600)) << "the server never killed";
    EXPECT_EQ(StateOf(Merc->Controller), FName(u"GrabbedKilled"));
    EXPECT_EQ(StateOf(Player), FName(u"SpyWaitForGrabKill"));
    EXPECT_FALSE(Player->ControlledByServer()) << "the kill hands the spy back to its client";

    // The held mercenary's death sequence ends on the server: it is dead.
    OnServer(
        [&]
        {
            FStateEventArgs End;
            End.SeqName = Merc->Action263Anim;
            RaiseStateEvent(Merc->Controller, EStateEvent::CtrlSeqAnimEnd, End);
        });
    EXPECT_EQ(StateOf(Merc->Controller), FName(u"Dead"));

    // The spy's kill sequence ends: the server's copy leaves it to the
    // client, whose walk reaches the server.
    FStateEventArgs End;
    End.SeqName = Body->Action262Anim;
    OnServer([&] { RaiseStateEvent(Player, EStateEvent::CtrlSeqAnimEnd, End); });
    EXPECT_EQ(StateOf(Player), FName(u"SpyWaitForGrabKill"));
    OnClient([&] { RaiseStateEvent(Mine(), EStateEvent::CtrlSeqAnimEnd, End); });
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyWalking"));
    EXPECT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"SpyWalking"); }, 600));
}

// The sticky shock: the server decides it; a player that decides for
// itself hears of it (and of its end) through its pawn, once however often
// it is shocked meanwhile; a player the server decides for is shocked by
// the server's own action.
TEST_F(KnockOutNetTest, AStickyShockDecidedOnTheServerReachesTheClientsPawnOnce)
{
    Start(125);
    // The pawn's bodies of the two words (the pawn work is not installed).
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetPawnNativeBodies(Count);
    std::vector<FNativeFunctionRow> Words;
    for (int32_t I = 0; I < Count; ++I)
        if (Rows[I].NativeIndex == 1976 || Rows[I].NativeIndex == 2656)
            Words.push_back(Rows[I]);
    ASSERT_EQ(Words.size(), 2u);
    RegisterNativeFunctionRows(Words.data(), int32_t(Words.size()));
    ControllerNet::DeclareRemoteFunctions(APlayerController::StaticClass());
    Body->SetOwner(Player);
    APawn* Copy = Mine()->Pawn;
    ASSERT_FALSE(Player->ControlledByServer());

    OnServer([&] { GrabKnockOut::StickyShocked(Player, 2); });
    EXPECT_TRUE(Body->TimedStateFlags & TimedState_StickyShocking) << "the server's pawn runs the shock";
    EXPECT_FLOAT_EQ(Body->StickyShockDuration, 8.0f);
    ASSERT_TRUE(StepUntil([&] { return Copy->LastQueuedAction == 112; }, 600)) << "the client never heard of it";

    // Shocked again meanwhile: the shock lasts longer, the client hears nothing new.
    Copy->LastQueuedAction = 0;
    Step(0.5f);
    OnServer([&] { GrabKnockOut::StickyShocked(Player, 2); });
    EXPECT_FLOAT_EQ(Body->StickyShockStartTime, Server.Info->TimeSeconds);
    Settle();
    EXPECT_EQ(Copy->LastQueuedAction, 0);

    // Its end (the server's pawn tick tells it) reaches the client too.
    OnServer([&] { FScriptEventCall(Body, FName(u"TellClientEndStickyShocked")).Call(); });
    EXPECT_TRUE(StepUntil([&] { return Copy->LastQueuedAction == 113; }, 600));

    // Decided by the server: its own action, nothing for the client.
    Body->TimedStateFlags &= ~TimedState_StickyShocking;
    Copy->LastQueuedAction = 0;
    OnServer(
        [&]
        {
            SendChangeAction151(Player, 9);
            GrabKnockOut::StickyShocked(Player, 2);
        });
    EXPECT_EQ(Body->LastQueuedAction, 112);
    Settle();
    EXPECT_EQ(Copy->LastQueuedAction, 0);
}
