// The pawn's debug display: its lines, their colours and where they are drawn.

#include "PawnTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/ActorNatives.h"
#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnDebug.h"

#include <string>
#include <vector>

namespace
{
// Records the canvas text drawn; a line is 12 high.
class FTextRecorder final : public FSceneServices
{
public:
    // One record for each CanvasDrawText call, kept in call order, so an index into Drawn is also
    // the line's place on screen.
    struct FDrawn
    {
        float X, Y;
        FColor Color;
        uint8_t Style;
        std::u16string Text;
    };
    std::vector<FDrawn> Drawn;

    // The overrides with empty bodies let code under test call the scene services without a
    // renderer; only the two canvas text calls do something a test can observe.
    void CreateMovieThread() override {}
    void StopMovieThread() override {}
    void DeleteMovieThread() override {}
    void StopCurrentMovie() override {}
    bool IsLoadingScreenShowing() override { return false; }
    void EndLoadingScreen(URenderDevice*) override {}
    void StartLoadingScreen(UViewport*, URenderDevice*) override {}
    void ReregisterRenderResources() override {}
    void RenderPrecache(UViewport*, ULevel*) override {}
    void RenderLevelFrame(UViewport*, ULevel*, const FPlayerView&, const FViewClear&) override {}
    void RenderCanvasFrame(UViewport*) override {}
    // The height is the same for every text, so the tests can work out each line's Y without a
    // font.
    float CanvasTextHeight(UObject*, const char16_t*) override { return 12.0f; }
    void CanvasDrawText(UObject*, float X, float Y, FColor Color, uint8_t Style, const char16_t* Text) override
    {
        // The text is copied into the record, so it can be compared after the caller's buffer is
        // gone.
        Drawn.push_back(FDrawn{X, Y, Color, Style, Text});
    }
    void CreateActorRenderData(AActor*) override {}
    void ReleaseActorRenderData(AActor*, bool) override {}
    void RegisterActorRenderData(AActor*) override {}
    void EmptyViewRecords(AActor*) override {}
};

// Puts the recorder in the global scene slot for the length of one test. The test framework builds
// a new fixture for each test, so Drawn starts out empty.
class PawnDebugTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        // Read after the base set-up, so what gets restored is whatever service was in place once
        // that had run.
        Saved = GEngineServices.Scene;
        GEngineServices.Scene = &Recorder;
    }
    void TearDown() override
    {
        // Restored before the base tear-down, which then runs with the original service. The
        // global must not keep pointing at Recorder, which dies with the fixture.
        GEngineServices.Scene = Saved;
        PawnTest::TearDown();
    }
    // Builds the lines without drawing them, for tests that care about wording and order but not
    // about position or colour.
    std::vector<std::u16string> Texts(APawn* Pawn)
    {
        TArray<FActorDebugLine> Lines;
        BuildPawnDebugLines(*Pawn, Lines);
        std::vector<std::u16string> Out;
        for (const FActorDebugLine& Line : Lines)
            Out.emplace_back(Line.Text.CharsOrEmpty());
        return Out;
    }
    FTextRecorder Recorder;
    FSceneServices* Saved = nullptr;
};

TEST_F(PawnDebugTest, TheLinesDescribeThePawnAndAreDrawnOneBelowTheOther)
{
    APawn* Pawn = SpawnPawn(true, 100, 200);
    ASSERT_NE(Pawn, nullptr);
    Pawn->msPosition.Location = FVector(100, 200.5f, 44.25f);
    // Angles are expected wrapped into 0..65535: -16384 shows as 49152, 70000 as 70000 - 65536 =
    // 4464, and 3 stays as it is.
    Pawn->msPosition.Rotation = FRotator(-16384, 70000, 3);
    // A 3-4-5 triangle, so the speed comes out as exactly 5.00.
    Pawn->msPhysics.Velocity = FVector(3, 4, 0);
    Pawn->msPhysics.Physics = 6;
    Pawn->SlowMotion = 0.5f;
    Pawn->IKType = 5;
    // In a standalone game no ROLE line is expected, which leaves eight lines.
    Pawn->Level->NetMode = NetMode_Standalone;

    float YL = 0.0f, Y = 100.0f;
    DisplayPawnDebug(*Pawn, nullptr, YL, Y);
    EXPECT_EQ(YL, 12.0f);
    const std::u16string Name(Pawn->GetName());
    const std::vector<std::u16string> Expected = {
        Name,
        u"Physics OnLedge",
        u"Location: 100.00,200.50,44.25, Rotation=49152,4464,3",
        u"Velocity: 3.00,4.00,0.00 Speed 5.00",
        u"SlowMotion: 0.50",
        u" PAWN " + Name,
        u" STATE: None",
        u" IKType: 5",
    };
    ASSERT_EQ(Recorder.Drawn.size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I)
    {
        EXPECT_EQ(Recorder.Drawn[I].Text, Expected[I]) << I;
        EXPECT_EQ(Recorder.Drawn[I].X, 4.0f);
        // The first line lands one height below the Y passed in: 112 for the name, 196 for the
        // eighth line, and Y comes back as 208.
        EXPECT_EQ(Recorder.Drawn[I].Y, 100.0f + 12.0f * float(I + 1));
        EXPECT_EQ(Recorder.Drawn[I].Style, 1);
        const FColor Colour = I == 0 ? FColor(128, 0, 0, 255) : FColor(128, 128, 128, 255);
        EXPECT_EQ(Recorder.Drawn[I].Color, Colour) << I;
    }
    EXPECT_EQ(Y, 100.0f + 12.0f * float(Expected.size() + 1)); // one more line below the last
}

TEST_F(PawnDebugTest, RolesBaseSlopeAndStepsShowOnlyWhenTheyApply)
{
    APawn* Pawn = SpawnPawn(false, 100, 200);
    APawn* Other = SpawnPawn(true, 300, 200);
    Pawn->Level->NetMode = NetMode_ListenServer;
    Pawn->msNetwork.Role = ROLE_Authority;
    Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Pawn->msNetwork.NetFlags |= NF_TearOff;
    // Mode 17 has no name to show, so the expected text keeps two spaces between "Physics" and "on
    // base".
    Pawn->msPhysics.Physics = 17;
    Pawn->msPhysics.Base = Other;
    Pawn->PawnFlags |= PawnFlag_OnSlope | PawnFlag_ProbablyOnSteps;
    Pawn->slopeNormal = FVector(0, 0.6f, 0.8f);
    Pawn->stepSize = 14.5f;
    std::vector<std::u16string> Lines = Texts(Pawn);
    // The eight lines of a standalone pawn plus the role, slope and step lines.
    ASSERT_EQ(Lines.size(), 11u);
    EXPECT_EQ(Lines[1], u"ROLE Authority REMOTE ROLE AutonomousProxy Tear Off");
    EXPECT_EQ(Lines[2], u"Physics  on base " + std::u16string(Other->GetName()));
    EXPECT_EQ(Lines[8], u" OnSlope, slopeNormal.Z=0.80000");
    EXPECT_EQ(Lines[9], u" ProbablyOnSteps, stepSize=14.50");

    // A role past Authority names nothing; without a base the line ends with the mode.
    Pawn->msNetwork.RemoteRole = 7;
    Pawn->msNetwork.NetFlags &= ~NF_TearOff;
    Pawn->msPhysics.Base = nullptr;
    Pawn->msPhysics.Physics = 16;
    // slopeNormal and stepSize keep their values: the flags alone decide whether those two lines
    // appear, which takes the count from 11 to 9.
    Pawn->PawnFlags &= ~(PawnFlag_OnSlope | PawnFlag_ProbablyOnSteps);
    Lines = Texts(Pawn);
    ASSERT_EQ(Lines.size(), 9u);
    EXPECT_EQ(Lines[1], u"ROLE Authority REMOTE ROLE ");
    EXPECT_EQ(Lines[2], u"Physics StraffFacingGE");

    // Without a renderer nothing is drawn and the outputs stay.
    GEngineServices.Scene = nullptr;
    // Start values that drawing would change, so an untouched output can be told from a written
    // one. TearDown puts the saved service back whatever the slot holds by then.
    float YL = -1.0f, Y = 7.0f;
    DisplayPawnDebug(*Pawn, nullptr, YL, Y);
    EXPECT_EQ(YL, -1.0f);
    EXPECT_EQ(Y, 7.0f);
}
} // namespace
