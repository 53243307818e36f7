// What a falling pawn catches: a spy's hands catch a ledge whose hang point
// it falls past; ladders are caught by spies and armed mercenaries alike,
// on a rung; nothing is caught falling too fast, rising, crouched, or by
// the server's copy of a remote player's pawn.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/Falling.h"
#include "pawn/movement/FallCatch.h"

#include <gtest/gtest.h>

namespace
{
constexpr float HangDistance = 40.0f;
constexpr float HangDrop = 90.0f;
constexpr float LadderHang = 30.0f;

// A wall across x 0..200 whose top edge at z 300 is a ledge facing -x, and
// a free-standing ladder at y 600 from the floor to z 640 climbed from -x.
class FallCatchTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->LedgeHangDistance = HangDistance;
        Info->LedgeHangDrop = HangDrop;
        Info->LedgeEndMargin = 60.0f;
        Info->LadderHangDistance = LadderHang;
        Hash->AddBox(FVector(-1000, -1000, -100), FVector(1000, 1000, 0), 3);
        Hash->AddBox(FVector(0, -200, 0), FVector(200, 200, 300), 3);
        Ledge = Add(GEK_Ledge, {0, -200, 300}, {0, 200, 300}, {-10, -200, 300});
        Ladder = Add(GEK_Ladder, {0, 600, 0}, {0, 600, 640}, {-10, 600, 0});
    }

    // A pawn falling at (X, Y, Z) with vertical speed VZ, facing +x, its
    // controller ready for catches.
    APawn* Faller(bool bSpy, float X, float Y, float Z, float VZ)
    {
        APawn* Pawn = SpawnPawn(bSpy, X, Y);
        Pawn->msPosition.Location.Z = Z;
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::Falling;
        Pawn->msPhysics.Velocity = FVector(0, 0, VZ);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        Pawn->WeaponLoaded = bSpy ? 1 : 3;
        Pawn->FallReferenceLocation = FVector(X, Y, Z + 400.0f);
        Pawn->Controller->LeaveHeight = 1e10f;
        Pawn->Controller->GrabRefElementId = -1;
        return Pawn;
    }

    // One falling step from Z at speed VZ: the step's start and the catch search.
    void FallFrom(APawn* Pawn, float DeltaTime)
    {
        const FVector Start = Pawn->msPosition.Location;
        MoveFalling(Pawn, DeltaTime, Pawn->msPhysics.Velocity);
        SearchFallCatch(Pawn, Start);
    }

    int32_t Ledge = -1, Ladder = -1;
};

TEST_F(FallCatchTest, ASpyFallingPastTheHangPointCatchesTheLedge)
{
    // The hang point lies 90 below the ledge, at z 210: the step from 218 passes it.
    APawn* Pawn = Faller(true, -HangDistance, 0, 218.0f, -300.0f);
    PhysFalling(Pawn, 0.05f);
    EXPECT_EQ(LastAction(Pawn), 27); // coming at the wall slower than 220
    EXPECT_EQ(LastState(Pawn), FName(u"SpyGrabLedge"));
    EXPECT_EQ(Pawn->iCurrentGE, Ledge);

    // Still above the hang point: nothing yet.
    APawn* High = Faller(true, -HangDistance, 100, 260.0f, -100.0f);
    FallFrom(High, 0.05f);
    EXPECT_TRUE(Actions(High).empty());
}

TEST_F(FallCatchTest, WithoutTheScriptsActionEventTheCatchRunsTheGrabNatively)
{
    // The spy class below the test's recording one has no "ChangeAction"
    // event (as in the program, which runs without the game's scripts): the
    // grab still runs and leaves the spy hanging from the ledge.
    UClass* Recording = SpyClass;
    SpyClass = static_cast<UClass*>(Recording->GetSuperClass());
    APawn* Pawn = Faller(true, -HangDistance, 0, 218.0f, -300.0f);
    SpyClass = Recording;
    PhysFalling(Pawn, 0.05f);
    EXPECT_EQ(Pawn->iCurrentGE, Ledge);
    EXPECT_EQ(Pawn->CurrentAction, 27);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::OnLedge);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyGrabLedge"));
}

TEST_F(FallCatchTest, WhoCatchesTheLedgeAndWhoDoesNot)
{
    struct
    {
        bool bSpy;
        float VZ;
        uint32_t MoveFlags;
        uint8_t RemoteRole;
        const char* What;
    } Cases[] = {
        {false, -300.0f, 0, ROLE_None, "a mercenary catches no ledge"},
        {true, -2100.0f, 0, ROLE_None, "falling faster than 2000"},
        {true, -300.0f, MoveFlag_IsCrouched, ROLE_None, "crouched"},
        {true, -300.0f, 0, ROLE_AutonomousProxy, "the server's copy of a remote player's pawn"},
    };
    float Y = -150.0f;
    for (const auto& C : Cases)
    {
        const float Step = -C.VZ * 0.05f;
        // A step that has just passed the hang point.
        APawn* Pawn = Faller(C.bSpy, -HangDistance, Y += 60.0f, 300.0f - HangDrop - Step * 0.5f, C.VZ);
        Pawn->MoveFlags |= C.MoveFlags;
        Pawn->Controller->msNetwork.RemoteRole = C.RemoteRole;
        SearchFallCatch(Pawn, Pawn->msPosition.Location + FVector(0, 0, Step));
        EXPECT_TRUE(Actions(Pawn).empty()) << C.What;
        EXPECT_EQ(Pawn->iCurrentGE, -1) << C.What;
    }
    // The same step by a standing spy controlled here catches it.
    APawn* Spy = Faller(true, -HangDistance, Y += 60.0f, 300.0f - HangDrop - 7.5f, -300.0f);
    SearchFallCatch(Spy, Spy->msPosition.Location + FVector(0, 0, 15.0f));
    EXPECT_EQ(LastAction(Spy), 27);
}

TEST_F(FallCatchTest, ALadderIsCaughtOnARungBySpiesAndArmedMercenaries)
{
    struct
    {
        bool bSpy;
        float Z;
        float VZ;
        bool bCaught;
        const char* What;
    } Cases[] = {
        {true, 44.15f + 256.0f + 10.0f, -50.0f, true, "a spy near a rung"},
        {false, 46.15f + 256.0f + 10.0f, -50.0f, true, "an armed mercenary near a rung"},
        {true, 44.15f + 256.0f + 64.0f, -50.0f, false, "between rungs"},
        {true, 44.15f + 256.0f + 10.0f, 120.0f, false, "rising at 100 or more"},
        {true, 44.15f + 15.0f, -50.0f, false, "within a rung of the bottom"},
    };
    float X = -LadderHang;
    for (const auto& C : Cases)
    {
        APawn* Pawn = Faller(C.bSpy, X, 600.0f, C.Z, C.VZ);
        const FVector Start = Pawn->msPosition.Location;
        SearchFallCatch(Pawn, Start);
        if (C.bCaught)
        {
            EXPECT_EQ(LastAction(Pawn), 185) << C.What;
            EXPECT_EQ(LastState(Pawn), FName(u"GrabLadder_FromFall")) << C.What;
            EXPECT_EQ(Pawn->iCurrentGE, Ladder) << C.What;
        }
        else
        {
            EXPECT_TRUE(Actions(Pawn).empty()) << C.What;
        }
        Hash->RemoveActor(Pawn);
        Pawn->msPosition.Location.Z = -5000.0f;
    }
    // A mercenary without its weapon ready catches nothing.
    APawn* Unarmed = Faller(false, X, 600.0f, 46.15f + 266.0f, -50.0f);
    Unarmed->WeaponLoaded = 1;
    SearchFallCatch(Unarmed, Unarmed->msPosition.Location);
    EXPECT_TRUE(Actions(Unarmed).empty());
}
} // namespace
