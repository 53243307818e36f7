// The zip-line ride's obstacle test against walls of the course built in code.

#include "PawnTestSupport.h"

#include "AnalyticCollisionHash.h"
#include "pawn/movement/ZipLineChecks.h"

#include <gtest/gtest.h>

namespace
{
TEST_F(PawnTest, AZipLineRiderIsBlockedOnlyByAWallFacingTheRide)
{
    APawn* Pawn = SpawnPawn(true, -3000.0f, -3000.0f);
    ASSERT_NE(Pawn, nullptr);
    // A wall across the ride at x 5040..5100, from 200 to 800 high.
    Hash->AddBox(FVector(5040, -200, 200), FVector(5100, 200, 800), 1);
    const FVector High(4000, 0, 1000), Low(6000, 0, 0);
    struct
    {
        FVector A, B, C;
        bool bBlocked;
    } Cases[] = {
        {FVector(5000, 0, 500), High, Low, true},   // riding into the wall
        {FVector(5000, 0, 500), Low, High, true},   // given uphill, still tested downhill
        {FVector(4900, 0, 500), High, Low, false},  // the wall is beyond the 20-unit reach
        {FVector(5000, 0, 500), FVector(5000, 1000, 1000), FVector(5000, -1000, 0), false}, // along the wall
        {FVector(5000, 0, 500), High, High, false}, // no direction: nothing swept
        {FVector(5000, 0, 1500), High, Low, false}, // above the wall
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.A.X << " " << Case.A.Z << " from " << Case.B.X << "," << Case.B.Y);
        EXPECT_EQ(ZipLineBlockedAhead(Case.A, Case.B, Pawn, Case.C), Case.bBlocked);
    }
}
} // namespace
