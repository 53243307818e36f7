// A spy's goggle lights on a drawn mesh: the blink sequences on channel 19,
// the lights they stamp and the rhythm of the waits between them.

#include "MeshPawnFixture.h"

#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnLook.h"

namespace
{
// Drives a spy's goggle sequences frame by frame and checks what the ticks leave behind. The
// fixture defines seven sequences, names them in the pawn's frame record and starts the first on
// the goggle channel; the tests then tick and read that record and the pawn's four pressed times.
// The records are kept apart from the pawns, so they are reset around each test.
constexpr int32_t GoggleChannel = 19;

class PawnGoggleTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        ResetPawnFrameStates();
        for (int32_t I = 0; I < 7; ++I)
            AddSequence((u"Goggle" + std::u16string(1, char16_t(u'0' + I))).c_str(), 0.0f, 3);
    }
    void TearDown() override
    {
        ResetPawnFrameStates();
        MeshPawnTest::TearDown();
    }
    // A spy whose channel 19 plays its first goggle sequence.
    APawn* GoggledSpy(float Y)
    {
        APawn* Pawn = MeshPawn(true, Y);
        FPawnFrameState& S = PawnFrameStateOf(Pawn);
        for (int32_t I = 0; I < 7; ++I)
            S.GoggleAnims[I] = N((u"Goggle" + std::u16string(1, char16_t(u'0' + I))).c_str());
        Channels(Pawn)->PlayOnChannel(GoggleChannel, S.GoggleAnims[0], 0, 0.0f, 1.0f, 0.0f, FName());
        return Pawn;
    }
    // Each light has its own time stamp, so the largest of the four is the latest blink, and 0
    // means that none was stamped.
    static float LatestLight(const APawn* Pawn)
    {
        return std::max({Pawn->PinkyPressedTime, Pawn->RingPressedTime, Pawn->MiddlePressedTime,
                         Pawn->IndexPressedTime});
    }
};

TEST_F(PawnGoggleTest, TheLightsBlinkAndLongWaitsGiveWayToABurst)
{
    APawn* Pawn = GoggledSpy(0);
    const FPawnFrameState& S = PawnFrameStateOf(Pawn);
    bool bBurst = false;
    float MaxLitGap = 0.0f, LastLit = 0.0f;
    for (int32_t Frame = 0; Frame < 600; ++Frame)
    {
        Tick(0.02f);
        EXPECT_TRUE(S.GoggleState == 255 || S.GoggleState < 7);
        // Polled in every frame, because the wait range can change again before the loop ends.
        if (S.GoggleWaitMax == 0.05f)
            bBurst = true;
        const float Lit = LatestLight(Pawn);
        // The first stamp only sets the starting point, so the wait before it is not counted:
        // stamps at 0.4 and 0.9 give one gap of 0.5.
        if (Lit > LastLit)
        {
            if (LastLit > 0.0f)
                MaxLitGap = std::max(MaxLitGap, Lit - LastLit);
            LastLit = Lit;
        }
    }
    EXPECT_NE(S.GoggleState, 255) << "a sequence was started";
    EXPECT_GT(LastLit, 0.0f) << "the lights were stamped";
    EXPECT_LT(MaxLitGap, 2.0f) << "they keep blinking";
    EXPECT_TRUE(bBurst) << "five waits of 0 to 0.5 s average above 0.25 s at times, and a burst follows";
    EXPECT_GE(S.GoggleWaitMin, 0.0f);
}

TEST_F(PawnGoggleTest, HeldGogglesOrAnotherSequenceStampNothing)
{
    APawn* Held = GoggledSpy(0);
    Held->PawnFlags |= 0x1; // the goggles are held
    APawn* Other = GoggledSpy(300);
    // Replaces the goggle sequence on the same channel, so the state must stay at 255, no sequence
    // chosen.
    Channels(Other)->PlayOnChannel(GoggleChannel, N(u"Base"), 0, 0.0f, 1.0f, 0.0f, FName());
    Run(100, 0.02f);
    EXPECT_EQ(LatestLight(Held), 0.0f);
    EXPECT_EQ(LatestLight(Other), 0.0f);
    EXPECT_EQ(PawnFrameStateOf(Other).GoggleState, 255);
}
} // namespace
