// The controllers' debug lines: a controller without a pawn shows the
// actor's lines; with one, its name, state and server flag in red, a
// missing replication info said so; a player adds the received-move
// statistics in green.

#include "ControllerTestSupport.h"

#include "controller/net/ClientMoves.h"
#include "controller/player/ControllerDebug.h"

#include <gtest/gtest.h>

using namespace ControllerDebug;

namespace
{
class ControllerDebugTest : public ControllerTest
{
};

TEST_F(ControllerDebugTest, TheControllersLinesNameItsStateAndServerFlag)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    APlayerController* P = PlayerOf(Pawn);
    P->StateFlags |= ControllerState_ControlledByServer;
    TArray<FActorDebugLine> Lines;
    BuildControllerLines(P, Lines);
    ASSERT_GE(Lines.Num(), 3);
    EXPECT_EQ(FString(Lines[0].Text), FString(u"CONTROLLER ") + FString(P->GetName()));
    EXPECT_EQ(FString(Lines[1].Text), FString(u" STATE: SpyWalking"));
    EXPECT_EQ(FString(Lines[2].Text), FString(u" ControlledByServer: 1"));
    EXPECT_EQ(Lines[0].Color, FColor(128, 0, 0, 255));
    if (!P->PlayerReplicationInfo)
    {
        ASSERT_EQ(Lines.Num(), 4);
        EXPECT_EQ(FString(Lines[3].Text), FString(u"     NO PLAYERREPLICATIONINFO"));
    }

    // Without a pawn only the actor's own lines, the first its name.
    P->Pawn = nullptr;
    TArray<FActorDebugLine> ActorLines;
    BuildControllerLines(P, ActorLines);
    ASSERT_GE(ActorLines.Num(), 1);
    EXPECT_EQ(FString(ActorLines[0].Text), FString(P->GetName()));
    P->Pawn = Pawn;
}

TEST_F(ControllerDebugTest, ThePlayersMoveStatisticsLine)
{
    ControllerNet::ResetMoveReceiveStats();
    const FActorDebugLine Line = MoveStatisticsLine(10.0f);
    EXPECT_EQ(Line.Color, FColor(32, 200, 64, 255));
    const FString Text(Line.Text);
    EXPECT_EQ(FString(Text.CharsOrEmpty()), FString(ControllerNet::MoveReceiveStats().DebugLine(10.0f, true).c_str()));
    EXPECT_NE(std::u16string(Text.CharsOrEmpty()).find(u"SendMovePkt/s 0.00"), std::u16string::npos);
    EXPECT_NE(std::u16string(Text.CharsOrEmpty()).find(u"bUseNewSTCR=1"), std::u16string::npos);
}
} // namespace
