// Action dispatch by range, the two capped per-frame lists, the requests
// of the owning side and of the server, and the packing of the lists.

#include "PawnTestSupport.h"

#include "engine/level/Level.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/PawnNatives.h"
#include "pawn/core/PawnEffects.h"

#include <algorithm>
#include <vector>

namespace
{
// Every action range gets the same recording handler, so running an action only appends its id
// here and a test can compare what ran with what was listed. Ids enter by direct dispatch, by a
// change request or by a server request. The controller's role, its bLocal flag and its
// server-control flag decide whether a request lands in the pawn's own list, in the authority's
// list or nowhere. The handlers are plain functions without a context, which is why the record is
// global and has to be cleared for each test.
std::vector<int32_t> GRun;

void RecordAction(APawn*, int32_t ActionId)
{
    GRun.push_back(ActionId);
}

class ActionDispatchTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        GRun.clear();
        for (int32_t R = 0; R < int32_t(EActionRange::Count); ++R)
        {
            // The old handler must be read before it is replaced, or TearDown would put the
            // recorder back.
            Saved[R] = GetActionHandler(EActionRange(R));
            SetActionHandler(EActionRange(R), &RecordAction);
        }
        Pawn = SpawnPawn(true, 0, 0);
        // The cast is unchecked and relies on SpawnPawn giving the pawn an APawnTestController.
        Controller = static_cast<APawnTestController*>(Pawn->Controller);
    }
    void TearDown() override
    {
        // The handler table is reached without any object and outlives the fixture, so later tests
        // would run the recorder if it were not restored.
        for (int32_t R = 0; R < int32_t(EActionRange::Count); ++R)
            SetActionHandler(EActionRange(R), Saved[R]);
        PawnTest::TearDown();
    }
    FPawnActionHandler Saved[int32_t(EActionRange::Count)] = {};
    APawn* Pawn = nullptr;
    APawnTestController* Controller = nullptr;
};

TEST_F(ActionDispatchTest, DispatchRunsTheRangesHandlerAndRecordsEveryId)
{
    struct
    {
        int32_t Id;
        bool Runs;
    } Cases[] = {{-3, true}, {0, true}, {49, true}, {50, true}, {349, true}, {399, true}, {400, false}, {4000, false}};
    for (const auto& Case : Cases)
    {
        GRun.clear();
        DispatchAction(Pawn, Case.Id);
        EXPECT_EQ(Pawn->CurrentAction, Case.Id);
        EXPECT_EQ(GRun.size(), Case.Runs ? 1u : 0u) << Case.Id;
    }
    // A pending reset runs action 0 first, once.
    Pawn->PawnFlags |= PawnFlag_ResetPending;
    GRun.clear();
    DispatchAction(Pawn, 37);
    // The reset comes first and the requested action last, so CurrentAction ends as 37 and not 0.
    EXPECT_EQ(GRun, (std::vector<int32_t>{0, 37}));
    EXPECT_EQ(Pawn->CurrentAction, 37);
    GRun.clear();
    DispatchAction(Pawn, 0);
    EXPECT_EQ(GRun, (std::vector<int32_t>{0}));
}

TEST_F(ActionDispatchTest, TryDispatchLeavesDeadAndDeletedPawnsAlone)
{
    Pawn->Health = 0;
    TryDispatchAction(Pawn, 7);
    EXPECT_EQ(GRun.size(), 1u) << "health 0 still acts";
    // Only health below zero stops an action. GRun is not cleared in between, so a size still at 1
    // means action 8 did not run.
    Pawn->Health = -1;
    TryDispatchAction(Pawn, 8);
    EXPECT_EQ(GRun.size(), 1u);
}

TEST_F(ActionDispatchTest, AClientQueuesSixActionsAFrameAndTheListsEmptyEachFrame)
{
    Controller->msNetwork.Role = ROLE_AutonomousProxy; // a client's own controller
    Info->TimeSeconds = 1.0f; // later than the last physics step
    // Seven ids, 10 to 16, for a list of six: 15 lands in the last slot, and 16 leaves
    // LastQueuedAction untouched.
    for (int32_t Id = 10; Id < 17; ++Id)
        ChangeAction(Pawn, Id, false);
    EXPECT_EQ(Pawn->ActionCount, 6u);
    EXPECT_EQ(GRun.size(), 6u) << "the seventh is neither listed nor run";
    EXPECT_EQ(Pawn->LastQueuedAction, 15);
    EXPECT_EQ(Pawn->ActionValues[5], 15);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_ActionAheadOfPhysics);

    Level->ResetPawnFrameState();
    EXPECT_EQ(Pawn->ActionCount, 0u);
    // The frame reset empties the list but keeps LastQueuedAction at 15, so repeating that id
    // without force is refused even in a new frame.
    ChangeAction(Pawn, 15, false);
    EXPECT_EQ(Pawn->ActionCount, 0u) << "the same id needs the force";
    ChangeAction(Pawn, 15, true);
    EXPECT_EQ(Pawn->ActionCount, 1u);

    // Each frame a controller of this machine keeps the server's say of the
    // frame for the next; the server's copy of a remote player's is left to
    // the replication pass.
    Controller->StateFlags = ControllerState_ControlledByServer;
    Level->ResetPawnFrameState();
    EXPECT_EQ(Controller->StateFlags, ControllerState_ControlledByServer | ControllerState_ControlledByServerCopy);
    // With only the copy set, the next reset clears it: the copy is rebuilt from the current flag
    // each time and so lags one frame behind.
    Controller->StateFlags = ControllerState_ControlledByServerCopy;
    Level->ResetPawnFrameState();
    EXPECT_EQ(Controller->StateFlags, 0u);
    Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Controller->StateFlags = ControllerState_ControlledByServer;
    Level->ResetPawnFrameState();
    EXPECT_EQ(Controller->StateFlags, ControllerState_ControlledByServer);
}

TEST_F(ActionDispatchTest, TheServerQueuesForItselfOrForTheOwningClient)
{
    // A listen server's own player: the authority's list, no call to a client.
    ChangeAction(Pawn, 20, false);
    // No frame reset happens in this test, so the authority's count keeps growing: 20, 21 and 151
    // bring it to 3.
    EXPECT_EQ(Pawn->AuthorityActionCount, 1);
    EXPECT_EQ(Pawn->AuthorityActions[0], 20);
    EXPECT_EQ(Pawn->ActionCount, 0u);

    // A remote player's request is run on the server and sent to its client.
    Controller->bLocal = false;
    ServerChangeAction(Pawn, 21, false);
    EXPECT_EQ(Pawn->AuthorityActionCount, 2);
    EXPECT_EQ(GRun.back(), 21);

    // Action 151 on an authority whose controller is not a local player still runs.
    ChangeAction(Pawn, 151, false);
    EXPECT_EQ(Pawn->AuthorityActions[2], 151);

    // A server-driven controller on a client queues nothing.
    Controller->StateFlags |= ControllerState_ControlledByServer;
    // Both conditions are needed for this case: the role makes the controller a client's own, and
    // the flag set above says the server drives it.
    Controller->msNetwork.Role = ROLE_AutonomousProxy;
    ChangeAction(Pawn, 22, false);
    EXPECT_EQ(Pawn->AuthorityActionCount, 3);
    EXPECT_EQ(Pawn->ActionCount, 0u);
}

TEST_F(ActionDispatchTest, TheServerRefusesIdsThatAreNoActions)
{
    Controller->bLocal = false;
    // -1 and 400 lie just outside the valid 0 to 399, 511 is the largest nine bit value and 512
    // the first beyond it. The last is the smallest int32_t, written as a difference because its
    // magnitude does not fit an int literal. Force is set, so a refusal cannot come from the
    // repeat check.
    for (int32_t Id : {-1, 400, 511, 512, 1 << 20, -2147483647 - 1})
        ServerChangeAction(Pawn, Id, true);
    EXPECT_EQ(Pawn->AuthorityActionCount, 0);
    EXPECT_TRUE(GRun.empty());
    ServerChangeAction(Pawn, 399, true);
    EXPECT_EQ(Pawn->AuthorityActionCount, 1);
}

TEST_F(ActionDispatchTest, TheCappedListReplicatesPackedInNineBitsAnId)
{
    // 255 and 256 straddle the eight bit border, and 399 is the highest action. The seventh id,
    // 397, is dropped by the cap. Six ids of nine bits need 54 bits and fit the 64 bit value.
    for (int32_t Id : {0, 1, 255, 256, 399, 398, 397})
        QueueAuthorityAction(Pawn, Id);
    ASSERT_EQ(Pawn->AuthorityActionCount, 6);
    const uint64_t Packed = PackActions(Pawn->AuthorityActions, Pawn->AuthorityActionCount);
    int32_t Received[6] = {};
    UnpackActions(Packed, 6, Received);
    EXPECT_EQ(std::vector<int32_t>(Received, Received + 6), (std::vector<int32_t>{0, 1, 255, 256, 399, 398}));
    // An id beyond nine bits cannot spill into its neighbours.
    const int32_t Bad[2] = {0x3FF, 5};
    UnpackActions(PackActions(Bad, 2), 2, Received);
    EXPECT_EQ(Received[1], 5);

    CancelQueuedActions(Pawn);
    EXPECT_EQ(Pawn->AuthorityActionCount, 0);
}
} // namespace

namespace
{
TEST_F(ActionDispatchTest, WeaponNotifiesHonourTheSkipBit)
{
    Pawn->WeaponLoaded = 3;
    Pawn->AnimNotifyFlags |= 0x2;
    // The skip bit is used up by one undraw. The same call then takes WeaponLoaded from 3 to 4,
    // and the draw takes it to 5.
    NotifyUndrawWeapon(Pawn);
    EXPECT_EQ(Pawn->WeaponLoaded, 3) << "the first undraw only clears the skip";
    EXPECT_FALSE(Pawn->AnimNotifyFlags & 0x2);
    NotifyUndrawWeapon(Pawn);
    EXPECT_EQ(Pawn->WeaponLoaded, 4);
    NotifyDrawWeapon(Pawn);
    EXPECT_EQ(Pawn->WeaponLoaded, 5);
}

TEST_F(ActionDispatchTest, PoisonAndMedicalKitFollowTheirStages)
{
    Info->TimeSeconds = 10.0f;
    for (int32_t Dose = 1; Dose <= 4; ++Dose)
    {
        ServerStartNextPoisonEffect(Pawn, 3.0f);
        // The stage climbs 1, 2, 3 and stays at 3 for the fourth dose. The factor is 0 for the
        // first dose and 0.5 from the second on.
        EXPECT_EQ(Pawn->PoisonAction, std::min(Dose, 3));
        EXPECT_EQ(Pawn->TimedEffects[2].Factor, Dose >= 2 ? 0.5f : 0.0f) << Dose;
    }
    // Doses given at the same moment do not add up their durations: the end is 10 + 3 = 13,
    // however many were given.
    EXPECT_EQ(Pawn->TimedEffects[2].EndTime, 13.0f);

    Pawn->Health = 80;
    ServerStartMedicalKitEffect(Pawn, {30, 5, 0.5f});
    // Of the 30 offered only 20 are kept, which brings 80 to 100. In the next case 15 + 10 = 25 is
    // kept whole, as 50 + 25 stays below 100.
    EXPECT_EQ(Pawn->HealPending, 20);
    Pawn->Health = 50;
    Pawn->HealPending = 15;
    ServerStartMedicalKitEffect(Pawn, {10, 5, 0.5f});
    EXPECT_EQ(Pawn->HealPending, 25);
    EXPECT_TRUE(Pawn->bLifeIsUpgrading & 1u);
}

TEST_F(ActionDispatchTest, ElementChangesKeepThePreviousAndTellTheServer)
{
    SetCurrentElement(Pawn, 12);
    SetCurrentElement(Pawn, 30);
    EXPECT_EQ(Pawn->iCurrentGE, 30);
    EXPECT_EQ(Pawn->iPreviousGE, 12);
    // One event per change, the first one included.
    EXPECT_EQ(ControllerEvents(Pawn, u"SendGEToServer"), 2);
}
} // namespace
