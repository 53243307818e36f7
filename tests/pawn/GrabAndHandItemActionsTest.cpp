// Actions 250-399 on a pawn drawing the synthetic skeleton: every id of each
// range from a table of the physics mode, script state, mark and sequence it
// leaves; the release of a grabbed partner, the mercenary's aim grid, the
// co-op partner's placement, the death's capped throw and the random idle.

#include "MeshPawnFixture.h"

#include "core/math/Coords.h"
#include "engine/level/Level.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/CoopLadderActions.h"
#include "pawn/actions/GrabInteractionActions.h"
#include "pawn/actions/HandItemActions.h"
#include "pawn/actions/KnockOutActions.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnPhysics.h"

#include <iterator>
#include <string>
#include <vector>

namespace
{
// The sequences each array of names gets: a prefix and a count.
struct FNamedArray
{
    // Joined with an index by Numbered, so prefix K and index 10 give the K10 that the row for id
    // 251 expects.
    const char16_t* Prefix;
    int32_t Count;
    // Returns a pointer to the pawn's own array, through which Actor writes Count names. Count
    // must therefore not exceed that array's length.
    FName* (*Field)(APawn*);
};
// Both SetUp, which adds the sequences, and Actor, which writes the names into a pawn, walk this
// one table, so a name on a pawn has a sequence behind it. A new array needs only a new entry
// here.
const FNamedArray Arrays[] = {
    {u"A", 9, [](APawn* P) { return P->AimGridAnims; }},
    {u"B", 9, [](APawn* P) { return P->AimGridAnims2; }},
    {u"K", 14, [](APawn* P) { return P->KOAnims; }},
    {u"I", 10, [](APawn* P) { return P->InteractionAnims; }},
    {u"M", 7, [](APawn* P) { return P->CoopMoveAnims; }},
    {u"F", 7, [](APawn* P) { return P->FallCatchAnims; }},
    {u"E", 5, [](APawn* P) { return P->RailEscAnims; }},
    {u"H", 11, [](APawn* P) { return P->HandItemAnims; }},
    {u"D", 9, [](APawn* P) { return P->IdleAnims; }},
    {u"R", 2, [](APawn* P) { return P->Action255Anims; }},
    {u"S", 2, [](APawn* P) { return P->Action256Anims; }},
    {u"W", 2, [](APawn* P) { return P->Action259Anims; }},
    {u"G", 3, [](APawn* P) { return P->Action260NodeAnims; }},
    {u"g", 3, [](APawn* P) { return P->Action261NodeAnims; }},
};

// Installs the four action groups around each test and builds pawns whose animation names differ
// from field to field, so the name found on a channel tells which field and index an action read.
// RunRows then checks one action per fresh pawn.
class GrabAndHandItemActionsTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        // The groups go in before any pawn is built, because Actor already dispatches action 1 and
        // the tests dispatch the rest.
        InstallKnockOutActions();
        InstallCoopLadderActions();
        InstallGrabInteractionActions();
        InstallHandItemActions();
        for (const FNamedArray& A : Arrays)
            for (int32_t I = 0; I < A.Count; ++I)
                AddSequence(Numbered(A.Prefix, I).c_str(), 0.0f, 10);
        // These ids must match the Ids list in Actor. An id missing here would leave a pawn naming
        // a sequence that SetUp did not add.
        for (int32_t Id : {253, 258, 260, 261, 262, 263, 264, 265, 266, 270, 271, 272, 274, 320, 381, 382})
            AddSequence(Numbered(u"X", Id).c_str(), 0.0f, 10);
        AddSequence(u"HookLand", 0.0f, 10);
    }
    void TearDown() override
    {
        // Removal runs in the reverse order of SetUp, and before the base fixture is torn down.
        RemoveHandItemActions();
        RemoveGrabInteractionActions();
        RemoveCoopLadderActions();
        RemoveKnockOutActions();
        ActionPawnTest::TearDown();
    }
    // Gives a spy at Y by default, or a mercenary when bSpy is false. The names are filled in
    // before action 1 runs, and callers get the pawn with its action mark and crouch flag cleared.
    APawn* Actor(float Y, bool bSpy = true)
    {
        APawn* Pawn = bSpy ? ActingSpy(Y) : MeshPawn(false, Y);
        for (const FNamedArray& A : Arrays)
            for (int32_t I = 0; I < A.Count; ++I)
                A.Field(Pawn)[I] = N(Numbered(A.Prefix, I).c_str());
        // Pairs with Ids below by position, not by name: entry 1, FallWeaponAnim, gets X258 and
        // entry 12, BinocularWeaponAnim, gets X274. An insertion must go to the same place in both
        // lists, since the loop's bound comes from Ids alone.
        FName* Singles[] = {&Pawn->Action253Anim, &Pawn->FallWeaponAnim, &Pawn->Action260Anim, &Pawn->Action261Anim,
                            &Pawn->Action262Anim, &Pawn->Action263Anim, &Pawn->Action264Anim, &Pawn->Action265Anim,
                            &Pawn->Action266Anim, &Pawn->Action270Anim, &Pawn->Action271Anim, &Pawn->Action272Anim,
                            &Pawn->BinocularWeaponAnim, &Pawn->Action320Anim, &Pawn->Action381MercAnim,
                            &Pawn->Action382Anim};
        const int32_t Ids[] = {253, 258, 260, 261, 262, 263, 264, 265, 266, 270, 271, 272, 274, 320, 381, 382};
        for (size_t I = 0; I < std::size(Ids); ++I)
            *Singles[I] = N(Numbered(u"X", Ids[I]).c_str());
        Pawn->HookLandAnim = N(u"HookLand");
        // The stand-up runs the reset the spawn left pending and leaves the
        // spy standing.
        DispatchAction(Pawn, 1);
        // With the mark cleared here, finding it set after a later dispatch shows that the tested
        // action set it, not the stand-up.
        Pawn->MoveFlags &= ~(MoveFlag_ActionRunning | MoveFlag_IsCrouched);
        return Pawn;
    }

    // What one action must leave behind. The defaults let an id that does nothing be written with
    // three values, as in {252, Walk, false}.
    struct Row
    {
        int32_t Id;
        uint8_t Physics;
        bool bMark;
        // Read only when Sequence is given.
        int32_t Channel = 0;
        const char16_t* Sequence = nullptr; // null: not checked
        uint8_t State = 0;                  // 0: not checked
    };
    // Every row gets its own pawn, so no action inherits the mode, state or channels of the one
    // before. The checks are EXPECTs that print the id, so one failing id does not hide the
    // others.
    void RunRows(const std::vector<Row>& Rows)
    {
        float Y = -2500.0f;
        for (const Row& R : Rows)
        {
            // Y advances before use: the first pawn stands at -2475, the 50th at -1250 and the
            // 100th at 0.
            APawn* Pawn = Actor(Y += 25.0f);
            // Taken after Actor has run the stand-up, so it is the state the tested action itself
            // starts from.
            const uint8_t StateBefore = Pawn->PawnState;
            DispatchAction(Pawn, R.Id);
            EXPECT_EQ(Pawn->msPhysics.Physics, R.Physics) << R.Id;
            EXPECT_EQ((Pawn->MoveFlags & MoveFlag_ActionRunning) != 0, R.bMark) << R.Id;
            if (R.Sequence)
            {
                EXPECT_EQ(Playing(Channels(Pawn), R.Channel), N(R.Sequence)) << R.Id;
            }
            // A row without a state still demands something: the action must leave the state as it
            // found it.
            EXPECT_EQ(Pawn->PawnState, R.State ? R.State : StateBefore) << R.Id;
        }
    }
};

// Short names for the physics modes only. The script states in the rows are separate values, so
// Root and PawnStates::RootMotion are checked independently.
constexpr uint8_t Walk = PawnPhysics::Walking, Root = PawnPhysics::RootMotion, Air = PawnPhysics::Falling,
                  Follow = PawnPhysics::Follow;

// Rows in Root mode also expect the mark, channel 0 and the RootMotion state together. The two
// sides of a grab differ: 260 keeps walking physics with the mark set, while 261 switches to
// Follow without it.
TEST_F(GrabAndHandItemActionsTest, EveryIdOf250To299LeavesThePawnInItsModeStateAndSequence)
{
    // A standing, unarmed spy walking, controlled here, with no partner,
    // element, held pawn or rag-doll body.
    const std::vector<Row> Rows = {
        {250, Walk, true},
        {251, Walk, false, 12, u"K10"},
        {252, Walk, false},
        {253, Root, true, 0, u"X253", PawnStates::RootMotion},
        {254, Walk, true, 0, u"HookLand", PawnStates::HookLand},
        {255, Walk, true, 0, u"R1", PawnStates::Walking}, // the gait at its start picks the first of the pair
        {256, Walk, true, 0, u"S1", PawnStates::Walking},
        {257, Walk, true, 0, nullptr, PawnStates::Dead},
        {258, Air, true, 0, u"X258", PawnStates::InTheAir},
        {259, Root, true, 0, u"W1", PawnStates::RootMotion},
        {260, Walk, true, 0, u"X260", PawnStates::Grabbing},
        {261, Follow, false, 0, u"X261", PawnStates::Grabbed},
        {262, Walk, false, 0, u"X262", PawnStates::WalkingWaitForAnim},
        {263, Walk, false, 0, u"X263"},
        {264, Root, true, 0, u"X264", PawnStates::RootMotion},
        {265, Root, true, 0, u"X265", PawnStates::RootMotion},
        {266, Root, true, 0, u"X266", PawnStates::RootMotion},
        {267, Walk, false},
        {268, Walk, false},
        {269, Walk, false},
        {270, Walk, false, 0, u"X270", PawnStates::KO},
        {271, Walk, false, 0, u"X271", PawnStates::Walking},
        {272, Root, true, 0, u"X272", PawnStates::RootMotion},
        {273, Walk, false, 0, u"X271", PawnStates::Walking},
        {274, Walk, false, 11, u"X274", PawnStates::MercDrone},
        {275, Walk, false},
        {276, Walk, false},
        {277, Walk, false},
        {278, Walk, false},
        {279, Walk, false},
        {280, Walk, false, 9, u"I0", PawnStates::InInteraction},
        {281, Walk, false, 9, u"I6", PawnStates::InInteraction},
        {282, Walk, false, 9, u"I0", PawnStates::InInteraction},
        {283, Walk, false, 9, u"I1", PawnStates::InInteraction},
        {284, Walk, false, 9, u"I8", PawnStates::InInteraction},
        {285, Walk, false, 9, u"I3", PawnStates::InInteraction},
        {286, Walk, false, 9, u"I5", PawnStates::InInteraction},
        {287, Walk, false},
        {288, Walk, false},
        {289, Walk, false},
        {290, Root, true, 0, u"M0", PawnStates::RootMotion},
        {291, Root, true, 0, u"M1", PawnStates::RootMotion},
        {292, Root, true, 0, u"M2", PawnStates::RootMotion},
        {293, Root, true, 0, u"M3", PawnStates::RootMotion},
        {294, Root, true, 0, u"M4", PawnStates::RootMotion},
        {295, Root, true, 0, u"M5", PawnStates::RootMotion},
        {296, Root, true, 0, u"M6", PawnStates::RootMotion},
        {297, Walk, true, 0, nullptr, PawnStates::Walking},
        {298, Walk, true, 0, nullptr, PawnStates::Walking},
        {299, Walk, true}, // the re-placement rebuilds the action state
    };
    // Together with the loop below this proves the table complete. A lost row changes the size,
    // and a doubled id that hides a lost one breaks the match of index and id: index 23 must be
    // 273.
    ASSERT_EQ(Rows.size(), 50u);
    for (size_t I = 0; I < Rows.size(); ++I)
        ASSERT_EQ(Rows[I].Id, int32_t(250 + I));
    RunRows(Rows);
}

TEST_F(GrabAndHandItemActionsTest, EveryIdOf300To399LeavesThePawnInItsModeStateAndSequence)
{
    // Starts with all hundred ids expected to do nothing, then overwrites those that act. An id
    // that begins to change the mode, mark or state therefore fails until it gets a row below.
    std::vector<Row> Table;
    for (int32_t Id = 300; Id < 400; ++Id)
        Table.push_back({Id, Walk, false});
    // The index in a name does not simply follow the id: 348 plays F5 but 349 plays F3, and 367
    // plays E3 right after E1.
    const Row Acting[] = {
        {300, Walk, true},
        {320, Walk, false, 14, u"X320"},
        {330, Walk, true},
        {345, Root, true, 0, u"F0", PawnStates::RootMotion},
        {346, Root, true, 0, u"F1", PawnStates::RootMotion},
        {347, Root, true, 0, u"F2", PawnStates::RootMotion},
        {348, Root, true, 0, u"F5", PawnStates::RootMotion},
        {349, Root, true, 0, u"F3", PawnStates::RootMotion},
        {365, Root, true, 0, u"E0", PawnStates::RootMotion},
        {366, Root, true, 0, u"E1", PawnStates::RootMotion},
        {367, Root, true, 0, u"E3", PawnStates::RootMotion},
        {371, Walk, false, 19, u"H0"},
        {372, Walk, false, 19, u"H9"},
        {373, Walk, false, 19, u"H10"},
        {374, Walk, false, 19, u"H4"},
        {375, Walk, false, 19, u"H5"},
        {380, Walk, true},
        {381, Walk, false, 8, u"D0"}, // a spy's gadget idle is its first idle
        {382, Walk, false, 8, u"X382"},
    };
    // The id gives the slot, so 345 lands in slot 45. Ids outside 300 to 399 would write outside
    // the table.
    for (const Row& R : Acting)
        Table[size_t(R.Id - 300)] = R;
    RunRows(Table);
}

TEST_F(GrabAndHandItemActionsTest, ReleasingAGrabDropsALivingPartnerThatIsNotLeaving)
{
    // Only the first case drops the partner. The other two each change one condition, zero health
    // or the delete mark, so each is shown to prevent the drop by itself.
    struct
    {
        int32_t Health;
        bool bDeleting;
        bool bDrops;
    } Cases[] = {{1, false, true}, {0, false, false}, {1, true, false}};
    float Y = -800.0f;
    for (const auto& C : Cases)
    {
        APawn* Holder = Actor(Y += 100.0f);
        APawn* Partner = Actor(Y += 100.0f, false);
        Partner->Controller = nullptr;
        Partner->Health = C.Health;
        if (C.bDeleting)
            Partner->ActorFlags |= AF_DeleteMe;
        // The grab is linked from both sides by hand. Action 273 must undo HeldPawn and
        // HoldingPawn in all three cases, even where the partner is not dropped.
        Holder->GrabPartner = Holder->HeldPawn = Partner;
        Partner->HoldingPawn = Holder;
        DispatchAction(Holder, 273);
        // The drop is recognised by the partner entering root motion. Comparing two booleans also
        // fails a case that drops when it should not.
        EXPECT_EQ(Partner->msPhysics.Physics == PawnPhysics::RootMotion, C.bDrops) << C.Health << C.bDeleting;
        EXPECT_EQ(Partner->HoldingPawn, nullptr);
        EXPECT_EQ(Holder->HeldPawn, nullptr);
        EXPECT_EQ(Holder->PawnState, PawnStates::Walking);
        // The delete mark was only put on for the case, so it is taken off again before the
        // partner is left to the fixture.
        Partner->ActorFlags &= ~AF_DeleteMe;
    }
}

TEST_F(GrabAndHandItemActionsTest, TheMercenarysAimGridFillsItsRowsAndKeepsTheGridsWeights)
{
    APawn* Merc = Actor(0.0f, false);
    FAnimChannels* Grid = Merc->MercAuxAnimNodes[0];
    // The nodes are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(Grid && Merc->MercAuxAnimNodes[1] && Merc->MercAuxAnimNodes[2] && Merc->MercAuxAnimNodes[3]);
    DispatchAction(Merc, 250);
    ASSERT_TRUE(FAnimChannels::ChannelHolds(Channels(Merc), 8, Grid));
    // The first grid: the row sets hold its columns (up, level, down).
    EXPECT_EQ(Playing(Merc->MercAuxAnimNodes[3], 0), N(u"A0"));
    // The four names checked fit a grid of three per row: nodes 3, 2 and 1 are columns 0, 1 and 2,
    // while channels 0, 1 and 2 add 0, 6 and 3. Node 1, channel 2 is thus 2 + 3 = A5, and node 2,
    // channel 1 is 1 + 6 = A7.
    EXPECT_EQ(Playing(Merc->MercAuxAnimNodes[3], 1), N(u"A6"));
    EXPECT_EQ(Playing(Merc->MercAuxAnimNodes[1], 2), N(u"A5"));
    EXPECT_EQ(Playing(Merc->MercAuxAnimNodes[2], 1), N(u"A7"));
    EXPECT_TRUE(Merc->PawnFlags & PawnFlag_AimGridHolds);
    EXPECT_EQ(Merc->WeaponGripMode, 0);
    // The aim has moved the grid's side rows; the second grid keeps them.
    FAnimChannels::SetChannelWeightNow(1, Grid, 0.3f);
    // Weights that differ from each other and from 0 and 1 cannot be mistaken for a reset or a
    // swap.
    FAnimChannels::SetChannelWeightNow(2, Grid, 0.6f);
    DispatchAction(Merc, 330);
    EXPECT_FLOAT_EQ(WeightOf(Grid, 1), 0.3f);
    EXPECT_FLOAT_EQ(WeightOf(Grid, 2), 0.6f);
    // Only the outer grid's weights survive the change. Inside node 3 channel 1 is back at zero,
    // and it now plays B3 where the first grid had A6.
    EXPECT_FLOAT_EQ(WeightOf(Merc->MercAuxAnimNodes[3], 1), 0.0f);
    EXPECT_EQ(Playing(Merc->MercAuxAnimNodes[3], 1), N(u"B3"));
    EXPECT_EQ(Merc->WeaponGripMode, 2);
}

TEST_F(GrabAndHandItemActionsTest, WhoPlaysTheHeadReactionAndTheIdleOneShot)
{
    // A mercenary controlled here does not nod; one seen from afar does.
    APawn* Merc = Actor(0.0f, false);
    DispatchAction(Merc, 320);
    EXPECT_TRUE(Playing(Channels(Merc), 14).IsNone());
    // Nothing but this role changes between the two dispatches, so it alone decides whether
    // channel 14 plays.
    Merc->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    DispatchAction(Merc, 320);
    EXPECT_EQ(Playing(Channels(Merc), 14), N(u"X320"));
    // Without a controller the pawn plays no idle one-shot.
    APawn* Copy = Actor(200.0f);
    // Cleared only after Actor has finished its stand-up. The table's row for 382 is the
    // counterpart: a spy with its controller does play X382.
    Copy->Controller = nullptr;
    DispatchAction(Copy, 382);
    EXPECT_NE(Playing(Channels(Copy), 8), N(u"X382"));
}

TEST_F(GrabAndHandItemActionsTest, TheRandomIdleAlwaysPicksOneOfTheNineVariations)
{
    APawn* Pawn = Actor(0.0f);
    // The draws check membership only: the test does not demand that each variation turns up. An
    // empty channel fails, because Actor has named the idles D0 to D8.
    for (int32_t Draw = 0; Draw < 60; ++Draw)
    {
        DispatchAction(Pawn, 380);
        const FName Idle = Playing(Channels(Pawn), 8);
        bool bKnown = false;
        for (const FName& Name : Pawn->IdleAnims)
            bKnown = bKnown || Name == Idle;
        EXPECT_TRUE(bKnown) << Draw;
        EXPECT_EQ(Pawn->GadgetAnimFlags & 0x3u, 0u);
    }
}

TEST_F(GrabAndHandItemActionsTest, TheHandItemIsPutAwayOnlyWhenItIsOneOfTheHeldItems)
{
    APawn* Pawn = Actor(0.0f);
    DispatchAction(Pawn, 371);
    EXPECT_TRUE(Pawn->HandItemFlags & 0x2u);
    DispatchAction(Pawn, 370);
    EXPECT_FALSE(Pawn->HandItemFlags & 0x2u);
    EXPECT_TRUE(Playing(Channels(Pawn), 19).IsNone());
    // A one-shot of the hand (not a held item) plays on.
    DispatchAction(Pawn, 372);
    // Both items play on channel 19, so action 370 has to tell them apart by sequence: H0 was
    // stopped above, H9 must stay.
    DispatchAction(Pawn, 370);
    EXPECT_EQ(Playing(Channels(Pawn), 19), N(u"H9"));
}

TEST_F(GrabAndHandItemActionsTest, TheCoopPartnerIsPlacedAgainstTheLeadsElement)
{
    // A ledge along Y at height 200 whose outward side is +X.
    const int32_t Ledge = Add(GEK_Ledge, {-1500, -2000, 200}, {-1500, 2000, 200}, {-1490, -2000, 200});
    // The lead stands at Y 0 and the partner at Y 300. The partner's expected Y of 0 below
    // therefore shows that it is placed by the lead and not left where it stood.
    APawn* Lead = Actor(0.0f);
    APawn* Partner = Actor(300.0f, false);
    Lead->iCurrentGE = Ledge;
    // The pair is linked both ways before the dispatch. One action then moves both pawns with
    // different sequences: the lead's 292 plays M2 in the table above, its partner M4.
    Lead->PawnCoop = Partner;
    Partner->PawnCoop = Lead;
    DispatchAction(Lead, 292);
    EXPECT_EQ(Partner->msPhysics.Physics, PawnPhysics::RootMotion);
    EXPECT_EQ(Playing(Channels(Partner), 0), N(u"M4"));
    // Behind the element by the crouched radius and 12, at its crouched
    // height less one, settled 3 down; facing out.
    const FVector& L = Partner->CoopMoveStartLocation;
    // Outward is +X, so behind the ledge means a smaller X than -1500.
    EXPECT_NEAR(L.X, -1500.0f - (MercRadius + 12.0f), 0.5f);
    EXPECT_NEAR(L.Y, 0.0f, 0.5f);
    EXPECT_NEAR(L.Z, 200.0f + MercCrouchHalf - 1.0f - 3.0f, 0.5f);
    EXPECT_TRUE(Partner->MoveFlags & MoveFlag_IsCrouched);
}

// Stands in for the rag-doll physics and records the calls. Reporting a body is what sets this
// death apart from the table's 257, which runs without one.
class FCountingRagDoll final : public FRagDollOps
{
public:
    bool HasBody(APawn*) override { return true; }
    void PrepareRagDoll(APawn*) override {}
    void StartRagDoll(APawn*, int32_t Mode, FName) override { StartMode = Mode; }
    void AddImpulse(APawn*, const FVector& Impulse, bool) override { Impulses.push_back(Impulse); }
    void Wake(APawn*) override { ++Wakes; }
    // Starts at a value the test does not expect, so a 2 proves that StartRagDoll was called.
    int32_t StartMode = -1;
    int32_t Wakes = 0;
    std::vector<FVector> Impulses;
};

TEST_F(GrabAndHandItemActionsTest, TheRagDollDeathCapsAnUpwardThrow)
{
    FCountingRagDoll Body;
    // The hook is shared beyond this test and Body is a local, so the former value is kept to be
    // put back.
    FRagDollOps* Saved = GetRagDollOps();
    SetRagDollOps(&Body);
    APawn* Pawn = Actor(0.0f);
    Pawn->LastHitMomentum = FVector(10.0f, 0.0f, 40.0f);
    DispatchAction(Pawn, 257);
    // Restored straight after the dispatch, ahead of the ASSERT below, which could otherwise leave
    // the test early with the hook pointing at a destroyed object.
    SetRagDollOps(Saved);
    // The upward 40 is cut to 25, and the cut is stored in the pawn's own momentum.
    EXPECT_EQ(Pawn->LastHitMomentum.Z, 25.0f);
    EXPECT_EQ(Body.StartMode, 2);
    // An ASSERT, because the next lines index the list.
    ASSERT_EQ(Body.Impulses.size(), 4u);
    // Six times the capped momentum (10, 0, 25). Without the cap Z would be 6 * 40 = 240. The
    // second impulse is twelve times it, so X keeps its full 10 in both.
    EXPECT_EQ(Body.Impulses[0], FVector(60.0f, 0.0f, 150.0f));
    EXPECT_EQ(Body.Impulses[1], FVector(120.0f, 0.0f, 300.0f));
    EXPECT_EQ(Pawn->PawnState, PawnStates::Dead);
    EXPECT_FLOAT_EQ(WeightOf(Channels(Pawn), 18), 1.0f);
}
} // namespace
