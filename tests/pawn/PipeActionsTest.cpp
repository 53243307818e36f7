// Actions 50-99 and 200-249 on a pawn drawing the synthetic skeleton: every
// id from a table of the physics mode it leaves the pawn in, the ids that do
// nothing, the drops' push-back, the variant pick, the zip-line grab whose
// line runs exactly diagonally, the grab release and the binoculars.

#include "MeshPawnFixture.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/PipeActions.h"
#include "pawn/actions/ZipLineActions.h"
#include "pawn/core/PawnPhysics.h"

#include <cmath>

namespace
{
// Dispatches action ids on spies and checks the state they leave. Both action sets are installed,
// since the ids of pipes and zip-lines are tested together.
class PipeActionsTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        // The installs follow the base SetUp, and TearDown undoes them in reverse order before the
        // base is torn down.
        InstallPipeActions();
        InstallZipLineActions();
        // Two distinct names, so the variant test can tell which one is playing.
        AddSequence(u"PipeA", 40.0f, 10);
        AddSequence(u"PipeB", 20.0f, 10);
    }
    void TearDown() override
    {
        RemoveZipLineActions();
        RemovePipeActions();
        ActionPawnTest::TearDown();
    }
};

TEST_F(PipeActionsTest, EveryIdLeavesThePawnInItsPhysicsMode)
{
    constexpr uint8_t Air = PawnPhysics::Falling, Root = PawnPhysics::RootMotion, PipeV = PawnPhysics::OnPipeV,
                      PipeH = PawnPhysics::OnPipeH, Walk = PawnPhysics::Walking;
    // The mode after each id from 50 to 99; the three idle ids keep walking.
    const uint8_t Modes[50] = {
        Air,  Root, PipeV, PipeV, Air,  Root, Root, Root, Root, Root,   // 50-59
        Root, Root, Root,  Root,  Root, Root, Root, Root, PipeV, PipeV, // 60-69
        PipeV, Air, Root,  Root,  Root, Root, Root, Root, Walk, Root,   // 70-79
        Root, Root, Walk,  Air,   Root, Root, Root, PipeH, Root, Root,  // 80-89
        Root, Root, Root,  Walk,  Root, Root, Root, Root, Walk, Walk,   // 90-99
    };
    // Fifty pawns in steps of 60 fill y -1440 to 1500, which keeps them apart while earlier ones
    // remain.
    float Y = -1500.0f;
    for (int32_t Id = 50; Id < 100; ++Id)
    {
        APawn* Pawn = ActingSpy(Y += 60.0f);
        // Cleared first, so finding the bit set afterwards shows that the dispatch started an
        // action.
        Pawn->MoveFlags &= ~MoveFlag_ActionRunning;
        DispatchAction(Pawn, Id);
        EXPECT_EQ(Pawn->msPhysics.Physics, Modes[Id - 50]) << Id;
        // Walking alone does not mean idle: 78 and 82 also leave the pawn walking, yet they set
        // the running bit.
        const bool bIdle = Id == 93 || Id == 98 || Id == 99;
        EXPECT_EQ((Pawn->MoveFlags & MoveFlag_ActionRunning) != 0, !bIdle) << Id;
    }
}

TEST_F(PipeActionsTest, TheSlideAndBrakeIdsSwapTheirTraversalBits)
{
    APawn* Pawn = ActingSpy(0);
    // Starts with the bit that 68 must clear. 68 swaps 0x8 for 0x4 and 69 swaps it back; the mask
    // 0xC looks at both bits, so leaving both set would fail.
    Pawn->TraversalFlags = 0x8;
    DispatchAction(Pawn, 68);
    EXPECT_EQ(Pawn->TraversalFlags & 0xCu, 0x4u);
    DispatchAction(Pawn, 69);
    EXPECT_EQ(Pawn->TraversalFlags & 0xCu, 0x8u);
}

TEST_F(PipeActionsTest, DropsPushBackOnlyForALocalPawn)
{
    struct
    {
        int32_t Id;
        // The mode before the drop matters: 71 from OnPipeH gives a plain fall at -50, but from
        // RootMotion the same push as 50 does.
        uint8_t Before;
        bool bLocal;
        FVector Velocity;
    } const Cases[] = {
        {50, PawnPhysics::OnPipeV, true, {-200, 0, 50}},
        {71, PawnPhysics::OnPipeH, true, {0, 0, -50}},
        {71, PawnPhysics::RootMotion, true, {-200, 0, 50}},
        {50, PawnPhysics::OnPipeV, false, {7, 8, 9}},
    };
    float Y = 0.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = ActingSpy(Y += 100.0f);
        // With zero rotation the pawn faces +X, so a push back shows as -200 in X.
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = C.Before;
        // A velocity none of the pushes produce. The case that is not local must keep it
        // unchanged.
        Pawn->SetVelocity(FVector(7, 8, 9));
        // In this test the controller's remote role is what makes the pawn count as not local.
        if (!C.bLocal)
            Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        DispatchAction(Pawn, C.Id);
        const FVector& V = Pawn->msPhysics.Velocity;
        EXPECT_NEAR(V.X, C.Velocity.X, 0.01f) << C.Id;
        EXPECT_NEAR(V.Y, C.Velocity.Y, 0.01f) << C.Id;
        EXPECT_NEAR(V.Z, C.Velocity.Z, 0.01f) << C.Id;
    }
}

TEST_F(PipeActionsTest, TheMirrorBitPicksVariantA)
{
    for (const bool bMirror : {true, false})
    {
        APawn* Pawn = ActingSpy(bMirror ? 100.0f : 200.0f);
        Pawn->Action57AnimA = N(u"PipeA");
        Pawn->Action57AnimB = N(u"PipeB");
        // Bit 0x4 is the mirror bit: set it picks AnimA, clear it picks AnimB.
        Pawn->AnimFlags = bMirror ? 0x4u : 0u;
        DispatchAction(Pawn, 57);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(bMirror ? u"PipeA" : u"PipeB"));
    }
}

TEST_F(PipeActionsTest, AGrabOntoADiagonalZipLineSkipsTheCorrection)
{
    const int32_t Pipe = Add(GEK_Pipe, {0, 0, 0}, {0, 0, 400}, {10, 0, 0});
    // This line runs 500 in both x and y, so the two parts are exactly equal. The sloped one runs
    // 500 and 300 and serves as the contrast.
    const int32_t Line = Add(GEK_ZipLine, {0, 0, 350}, {500, 500, 100}, {10, 0, 350});
    const int32_t Sloped = Add(GEK_ZipLine, {0, 0, 350}, {500, 300, 100}, {10, 0, 350});
    for (const int32_t Current : {Line, Sloped})
    {
        APawn* Pawn = ActingSpy(Current == Line ? 100.0f : 200.0f);
        Pawn->iPreviousGE = Pipe;
        Pawn->iCurrentGE = Current;
        // Starts at zero, so any correction the grab makes is visible.
        Pawn->RootMotionOffset = FVector();
        DispatchAction(Pawn, 65);
        const FVector& O = Pawn->RootMotionOffset;
        // A division by zero in the correction would show up here as infinity or NaN.
        EXPECT_TRUE(std::isfinite(O.X) && std::isfinite(O.Y) && std::isfinite(O.Z));
        if (Current == Line)
        {
            EXPECT_EQ(O, FVector());
        }
        else
        {
            // Without this half, a grab that never corrected anything would pass the diagonal case
            // too.
            EXPECT_NE(O, FVector());
        }
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::RootMotion);
    }
}

TEST_F(PipeActionsTest, EveryRideReleaseAndPoseIdLeavesThePawnInItsPhysicsMode)
{
    constexpr uint8_t Air = PawnPhysics::Falling, Root = PawnPhysics::RootMotion, Zip = PawnPhysics::OnZipLine,
                      Walk = PawnPhysics::Walking;
    float Y = -1500.0f;
    for (int32_t Id = 200; Id < 250; ++Id)
    {
        // Ids not named below are expected to keep walking.
        uint8_t Mode = Walk;
        if (Id == 200)
            Mode = Zip;
        else if (Id == 201 || Id == 247)
            Mode = Air;
        else if (Id == 207 || Id == 208 || Id == 209 || Id == 216)
            Mode = Root;
        // Some ids keep walking but still run an action, such as 202 to 206, 217, 248 and 249, so
        // idle is listed apart from the mode.
        const bool bIdle = (Id >= 211 && Id <= 214) || (Id >= 218 && Id <= 239) || (Id >= 241 && Id <= 246);
        APawn* Pawn = ActingSpy(Y += 60.0f);
        Pawn->MoveFlags &= ~MoveFlag_ActionRunning;
        DispatchAction(Pawn, Id);
        EXPECT_EQ(Pawn->msPhysics.Physics, Mode) << Id;
        EXPECT_EQ((Pawn->MoveFlags & MoveFlag_ActionRunning) != 0, !bIdle) << Id;
    }
}

TEST_F(PipeActionsTest, AGrabReleaseLetsThePartnerGoWhenItMay)
{
    struct
    {
        // bPartner says whether the holder still names a grab partner; bAuthority sets the role of
        // the held pawn's controller.
        bool bPartner, bAuthority;
        // With authority, state 0 holds the partner back and 2 lets it go. Without authority, 0 is
        // enough.
        uint8_t ReleaseState;
        bool bReleased;
    } const Cases[] = {
        {false, false, 0, false}, {true, true, 0, false}, {true, true, 2, true}, {true, false, 0, true}};
    float Y = 0.0f;
    for (const auto& C : Cases)
    {
        APawn* Holder = ActingSpy(Y += 100.0f);
        APawn* Held = ActingSpy(Y += 100.0f);
        Holder->HeldPawn = Held;
        Held->HoldingPawn = Holder;
        // HeldPawn is set in every case, so the cases differ in GrabPartner and not in the hold
        // itself.
        Holder->GrabPartner = C.bPartner ? Held : nullptr;
        Held->GrabReleaseState = C.ReleaseState;
        Held->Controller->msNetwork.Role = C.bAuthority ? ROLE_Authority : ROLE_SimulatedProxy;
        DispatchAction(Holder, 217);
        EXPECT_EQ(Holder->HeldPawn, nullptr);
        EXPECT_NE(Holder->MoveFlags & MoveFlag_ActionRunning, 0u);
        // Root motion on the held pawn is the sign of its release; it was walking before.
        EXPECT_EQ(Held->msPhysics.Physics == PawnPhysics::RootMotion, C.bReleased) << C.bAuthority << int(C.ReleaseState);
        // The link back is cleared whenever there is a partner, even in the second case, where the
        // held pawn is not released. Without a partner it stays.
        EXPECT_EQ(Held->HoldingPawn == nullptr, C.bPartner);
    }
}

TEST_F(PipeActionsTest, TheBinocularPoseGoesUpAndDown)
{
    APawn* Pawn = ActingSpy(0);
    DispatchAction(Pawn, 248);
    EXPECT_EQ(Pawn->bBinocularOn, 1);
    // Raising the binoculars must also leave the weapon grip at 0.
    EXPECT_EQ(Pawn->WeaponGripMode, 0);
    DispatchAction(Pawn, 249);
    EXPECT_EQ(Pawn->bBinocularOn, 0);
}
} // namespace
