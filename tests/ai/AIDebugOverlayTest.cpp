// The mercenary's debug overlay drawn through the level's render world: the
// scene pass draws its path, detours, crosses and view cone as one line
// list on the render interface; the text block shows its skill level,
// efficiency and order in their colours, cut to its longest line, and only
// for a pawn in front of the view and on the canvas.

#include "AILevelTest.h"

#include "ai/controller/AIDebugOverlay.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/render/EngineRenderWorld.h"
#include "render_base/canvas/LineBatch.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/scene/SceneNode.h"

#include <cstring>
#include <vector>

namespace
{
// A view looking along +X: screen X is Y / X, screen Y is Z / X, W is X.
class FTestView : public FSceneNodeBase
{
public:
    FTestView() : FSceneNodeBase(nullptr, nullptr)
    {
        WorldToScreen = FMatrix::FromRows(FPlane(0, 0, 0, 1), FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0), FPlane(0, 0, 0, 0));
    }
    void Render(FRenderInterface*) override {}
};

std::vector<FLineVertex> LineVertices(const FRecordingRenderInterface& Interface)
{
    std::vector<FLineVertex> Out;
    for (int32_t I = 0; I < Interface.GetDraws().Num(); ++I)
    {
        const FRecordedDraw& Draw = Interface.GetDraws()[I];
        const size_t Count = size_t(Draw.Vertices.Num()) / sizeof(FLineVertex);
        const size_t First = Out.size();
        Out.resize(First + Count);
        if (Count)
            std::memcpy(Out.data() + First, Draw.Vertices.GetData(), Count * sizeof(FLineVertex));
    }
    return Out;
}

int32_t CountColour(const std::vector<FLineVertex>& Vertices, FColor Colour)
{
    int32_t Count = 0;
    for (size_t I = 0; I + 1 < Vertices.size(); I += 2)
        Count += Vertices[I].Color == Colour ? 1 : 0;
    return Count;
}

class AIDebugOverlayTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        AI = MakeMerc(FVector(500, 0, 0));
        Interface.BeginRecording(nullptr, 640, 360);
        Interface.SetRenderPass(4);
    }
    AAIController* AI = nullptr;
    FRecordingRenderInterface Interface;
    FTestView View;
};

TEST_F(AIDebugOverlayTest, TheScenePassDrawsThePathDetoursCrossesAndViewCone)
{
    AI->KnowledgeBase->Order.PathPoints = {FVector(500, 0, 0), FVector(600, 0, 0), FVector(700, 100, 0)};
    AI->DetourPoints = {FVector(520, 20, 0), FVector(540, 0, 0)};
    AI->DetourGoal = FVector(510, 0, 0);
    AI->PortalPoint = FVector(650, 0, 0);
    AI->EyeLocation = FVector(500, 0, 60);
    AI->EyeDirection = FVector(1, 0, 0);
    AI->LookVector = FVector(0, 100, 0);
    AI->ViewHalfYaw = 8192;
    AI->ViewHalfPitch = 4096;
    Interface.ForgetCalls();
    GetEngineRenderWorld().DrawAIDebugOverlays(Level, &Interface, &View, 1, 0);
    const std::vector<FLineVertex> Lines = LineVertices(Interface);
    // Path 2, detours 2, two crosses of 3, the view axis and 4 edges, the
    // look vector and the facing (no walking direction or move input).
    ASSERT_EQ(Lines.size(), size_t(2 * (2 + 2 + 6 + 5 + 1 + 1)));
    EXPECT_EQ(CountColour(Lines, FColor(255, 255, 0, 128)), 2);
    EXPECT_EQ(CountColour(Lines, FColor(0, 255, 255, 128)), 2);
    EXPECT_EQ(CountColour(Lines, FColor(255, 0, 0, 255)), 3);
    EXPECT_EQ(CountColour(Lines, FColor(255, 255, 255, 255)), 3);
    EXPECT_EQ(CountColour(Lines, FColor(0, 255, 128, 255)), 4);
    // Without a sight-distance curve the cone reaches 5000 units.
    for (size_t I = 0; I + 1 < Lines.size(); I += 2)
    {
        if (Lines[I].Color == FColor(255, 255, 128, 255))
        {
            EXPECT_NEAR(Lines[I + 1].X, 5500.0f, 0.5f);
        }
    }

    // The walking direction and the move input add an arrow each; the
    // screen pass draws no line.
    AI->MoveDirection = FVector(1, 0, 0);
    AI->DesiredAccel = FVector(0, 1, 0);
    Interface.ForgetCalls();
    GetEngineRenderWorld().DrawAIDebugOverlays(Level, &Interface, &View, 1, 0);
    EXPECT_EQ(LineVertices(Interface).size(), Lines.size() + 2 * 10);
    Interface.ForgetCalls();
    GetEngineRenderWorld().DrawAIDebugOverlays(Level, &Interface, &View, 0, 1);
    EXPECT_TRUE(LineVertices(Interface).empty());
}

TEST_F(AIDebugOverlayTest, TheTextShowsSkillEfficiencyAndOrderInTheirColours)
{
    struct FCase
    {
        float Skill;
        const char16_t* Level;
        FColor Colour;
    };
    const FCase Cases[] = {{0.0f, u"Level 0 (Easiest)", FColor(0, 255, 0, 255)},
                           {0.5f, u"Level 2 ", FColor(255, 128, 0, 255)},
                           {1.0f, u"Level 3 (Hardest)", FColor(255, 20, 20, 255)}};
    for (const FCase& Case : Cases)
    {
        AI->Skill = Case.Skill;
        const auto Lines = AIDebugTextLines(*AI, &AI->KnowledgeBase->Order);
        ASSERT_EQ(Lines.size(), 11u);
        EXPECT_EQ(std::u16string(*Lines[1].Text), std::u16string(Case.Level));
        EXPECT_EQ(Lines[1].Color, Case.Colour);
    }
    auto Lines = AIDebugTextLines(*AI, &AI->KnowledgeBase->Order);
    EXPECT_EQ(std::u16string(*Lines[5].Text), u"Efficiency : 1.000 (0/0)");
    EXPECT_EQ(Lines[5].Color, FColor(100, 100, 100, 255));
    EXPECT_EQ(std::u16string(*Lines[4].Text), u"No weapon");
    EXPECT_EQ(std::u16string(*Lines[8].Text), u"Move to nowhere (0)");
    EXPECT_EQ(std::u16string(*Lines[9].Text), u"Look at nothing");
    EXPECT_EQ(std::u16string(*Lines[10].Text).rfind(u"Do ", 0), 0u);

    AI->KnowledgeBase->VisibleSamples = 1;
    AI->KnowledgeBase->TotalSamples = 4;
    AI->DetourPoints = {FVector(1, 0, 0)};
    Lines = AIDebugTextLines(*AI, &AI->KnowledgeBase->Order);
    EXPECT_EQ(std::u16string(*Lines[5].Text), u"Efficiency : 0.250 (1/4)");
    EXPECT_EQ(Lines[5].Color, FColor(255, 20, 20, 255));
    EXPECT_NE(std::u16string(*Lines[2].Text).find(u"- Avoiding"), std::u16string::npos);

    // A name longer than a text line is cut, not overrun.
    if (FString* Name = ScriptMembers::StringMember(AI->Pawn->PlayerReplicationInfo, u"PlayerName"))
    {
        *Name = FString(std::u16string(300, u'x').c_str());
        Lines = AIDebugTextLines(*AI, &AI->KnowledgeBase->Order);
        EXPECT_EQ(Lines[0].Text.Len(), AIDebugTextMax);
    }
}

TEST_F(AIDebugOverlayTest, TextIsPlacedOnlyForAPawnInFrontOfTheViewAndOnTheCanvas)
{
    struct FCase
    {
        FVector Point;
        bool Placed;
    };
    const FCase Cases[] = {{FVector(500, 0, 0), true},    // straight ahead: the canvas centre
                           {FVector(-500, 0, 0), false},  // behind the view
                           {FVector(500, 900, 0), false}, // off the canvas's side
                           {FVector(500, 100, 200), true}};
    for (const FCase& Case : Cases)
    {
        float X = -1.0f, Y = -1.0f;
        EXPECT_EQ(AIDebugTextOrigin(View, 640, 360, Case.Point, X, Y), Case.Placed) << Case.Point.Y;
        if (Case.Point == FVector(500, 0, 0))
        {
            EXPECT_FLOAT_EQ(X, 320.0f);
            EXPECT_FLOAT_EQ(Y, 180.0f);
        }
    }
}
} // namespace
