// The player's view shake: a second shake keeps the stronger magnitude, the
// slower decay and the higher frequency; a shake that starts after the last
// one died restarts its clock; the offsets follow the magnitude to rest.
// A hit on the owning client shakes the view by its kind.

#include "ControllerTestSupport.h"

#include "../engine/EngineTestClient.h"

#include "controller/player/PlayerFeedback.h"
#include "controller/states/RoundStart.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/Package.h"
#include "engine/actor/ControllerRecords.h"

#include <gtest/gtest.h>

namespace
{
using namespace PlayerFeedback;

class PlayerFeedbackTest : public ControllerTest
{
};

// The steps build on one another: each shake starts from the magnitude and clock the earlier ticks
// left on the controller, so they cannot be reordered.
TEST_F(PlayerFeedbackTest, ShakesMergeByTheStrongerValuesAndDieDown)
{
    APawn* Pawn = SpawnPlayer(false, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    const int32_t Vector[3] = {1000, 0, 0};
    // The zero duration has to be caught before the magnitude of 5 is stored, since the decay is
    // magnitude divided by duration.
    StartViewShake(P, FVector(0.0f, 0.0f, 2.0f), Vector, 0.0f, 5.0f, 10.0f);
    EXPECT_EQ(P->ShakeMagnitude, 0.0f) << "no duration, no shake";

    StartViewShake(P, FVector(0.0f, 0.0f, 2.0f), Vector, 1.0f, 4.0f, 10.0f);
    // The decay is the magnitude spread over the duration: 4 over 1 second gives 4 per second.
    EXPECT_FLOAT_EQ(P->ShakeDecay, 4.0f);
    // The direction is stored at unit length, so the 2 passed in becomes 1 and does not scale the
    // shake.
    EXPECT_FLOAT_EQ(P->ShakeDirection.Z, 1.0f);
    TickViewShake(P, 0.1f);
    EXPECT_GT(P->ShakeTime, 0.0f);
    // The offset uses the magnitude from before this tick's decay, hence 4 here although the
    // magnitude then drops by 4 * 0.1 to 3.6.
    EXPECT_NEAR(P->ShakeLocationOffset.Length(), 4.0f, 1e-3f) << "the direction in the view's axes, by the magnitude";
    EXPECT_NEAR(P->ShakeMagnitude, 3.6f, 1e-4f);

    // A weaker, longer, faster shake: magnitude stays, the slower decay and higher frequency win.
    StartViewShake(P, FVector(1.0f, 0.0f, 0.0f), Vector, 4.0f, 1.0f, 20.0f);
    EXPECT_NEAR(P->ShakeMagnitude, 3.6f, 1e-4f);
    // The new decay comes from the magnitude that was kept, not the weaker one passed in: 3.6 / 4
    // seconds = 0.9, which is slower than the running 4.
    EXPECT_NEAR(P->ShakeDecay, 0.9f, 1e-4f);
    EXPECT_EQ(P->ShakeFrequency, 20.0f);
    EXPECT_GT(P->ShakeTime, 0.0f) << "a running shake keeps its clock";

    // At 0.9 per second, 3.6 is used up in 4 seconds, or 40 of these 60 ticks.
    for (int32_t I = 0; I < 60; ++I)
        TickViewShake(P, 0.1f);
    EXPECT_LT(P->ShakeMagnitude, 0.001f);
    TickViewShake(P, 0.1f);
    EXPECT_EQ(P->ShakeLocationOffset.Length(), 0.0f);
    EXPECT_EQ(P->ShakeRotationOffset, FRotator());
    StartViewShake(P, FVector(1.0f, 0.0f, 0.0f), Vector, 1.0f, 2.0f, 5.0f);
    EXPECT_EQ(P->ShakeTime, 0.0f) << "a shake after the last one died starts its clock again";
}

TEST_F(PlayerFeedbackTest, AHitShakesTheOwningClientsViewByItsKind)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    ClientTakeDamage(P, 50, FVector(1.0f, 0.0f, 0.0f), 1, 0);
    EXPECT_EQ(P->ShakeMagnitude, 0.0f) << "no player, no effects";
    auto* Client = static_cast<UClient*>(
        UObject::MakeObject(UEngineTestClient::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Client, nullptr);
    P->Player = static_cast<UViewport*>(UObject::MakeObject(UEngineTestViewport::StaticClass(), Client, FName(), 0));
    ASSERT_NE(P->Player, nullptr);
    // Kinds 1, 15 and 7 give the light shake, 6 and 12 one twice as strong, and 4 and 2 none.
    struct FCase
    {
        uint8_t Kind;
        float Magnitude;
    } Cases[] = {{1, 1.5f}, {15, 1.5f}, {7, 1.5f}, {6, 3.0f}, {12, 3.0f}, {4, 0.0f}, {2, 0.0f}};
    for (const FCase& C : Cases)
    {
        // Shakes merge by the stronger magnitude, so without this reset the 3.0 of kind 12 would
        // still be there when kind 4 expects 0.
        P->ShakeMagnitude = P->ShakeDecay = P->ShakeFrequency = 0.0f;
        ClientTakeDamage(P, 50, FVector(1.0f, 0.0f, 0.0f), C.Kind, 0);
        EXPECT_FLOAT_EQ(P->ShakeMagnitude, C.Magnitude) << "kind " << int(C.Kind);
    }
    P->Player = nullptr;
}
} // namespace

namespace
{
TEST_F(PlayerFeedbackTest, AFlashBangStartsTheDazzleOnTheOwnPawnOnly)
{
    APawn* Pawn = SpawnPlayer(false, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    // Two different values show that each slot is saved to its own place.
    Pawn->FlashBangValues[0] = 3;
    Pawn->FlashBangValues[1] = 7;
    StartFlashBangAction(P, nullptr);
    EXPECT_EQ(Pawn->FlaB_State, 2);
    EXPECT_EQ(Pawn->SavedFlashBangValues[0], 3);
    EXPECT_EQ(Pawn->SavedFlashBangValues[1], 7);
    // Without a pawn nothing happens (and nothing breaks).
    P->Pawn = nullptr;
    // There is nothing to compare here; the two calls only have to return while the controller has
    // no pawn.
    StartFlashBangAction(P, Pawn);
    SimulatedExplosion(P);
    P->Pawn = Pawn;
}
} // namespace

namespace
{
TEST_F(PlayerFeedbackTest, TheEndOfTheGameEndsTheRoundsView)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    EnterRound(P);
    // Without this check the last comparison would also pass for a controller that never entered
    // the round.
    ASSERT_NE(P->RoundFlags & PCRound_InRound, 0u);
    ClientDisplayEndOfGameHud(P, 2);
    EXPECT_EQ(P->RoundFlags & PCRound_InRound, 0u);
    // A null controller must be accepted too.
    ClientDisplayEndOfGameHud(nullptr, 2);
}
} // namespace
