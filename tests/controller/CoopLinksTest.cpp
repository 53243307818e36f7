// The co-op mates' link as a client reports it: linking to a new mate only
// while a move runs, the new mate naming the pawn back only when it is in a
// move itself, and unlinking that never cuts a third pawn's link.

#include "ControllerTestSupport.h"

#include "controller/states/CoopLinks.h"

namespace
{
class CoopLinksTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        A = SpawnPlayer(true, -1500, 0);
        B = SpawnPlayer(true, -1500, 200);
        C = SpawnPlayer(true, -1500, 400);
    }
    APawn* A = nullptr;
    APawn* B = nullptr;
    APawn* C = nullptr;
};

TEST_F(CoopLinksTest, AReportedMateLinksOnlyPawnsInAMoveAndNullUnlinksBoth)
{
    struct FCase
    {
        const char* Name;
        // Links before: A's, B's and C's mates (by letter, 0 none).
        char Before[3];
        char Reported; // 0: a null mate
        char After[3];
    };
    const FCase Cases[] = {
        {"A in a move with C takes B, who is in a move: B names A back", {'C', 'C', 'A'}, 'B', {'B', 'A', 'A'}},
        {"A in a move takes B, who is in none: B stays unlinked", {'C', 0, 'A'}, 'B', {'B', 0, 'A'}},
        {"A in no move reports B: nothing changes", {0, 'C', 'B'}, 'B', {0, 'C', 'B'}},
        {"null unlinks A and its mate", {'B', 'A', 0}, 0, {0, 0, 0}},
        {"null unlinks A, not its mate's other link", {'B', 'C', 'B'}, 0, {0, 'C', 'B'}},
        {"null without a mate does nothing", {0, 'C', 'B'}, 0, {0, 'C', 'B'}},
    };
    APawn* const* Pawns[] = {&A, &B, &C};
    const auto Of = [&](char Letter) -> APawn* { return Letter ? *Pawns[Letter - 'A'] : nullptr; };
    for (const FCase& Case : Cases)
    {
        for (int32_t I = 0; I < 3; ++I)
            (*Pawns[I])->PawnCoop = Of(Case.Before[I]);
        CoopLinks::ReplicateCoopMate(A, Of(Case.Reported));
        for (int32_t I = 0; I < 3; ++I)
            EXPECT_EQ((*Pawns[I])->PawnCoop, Of(Case.After[I])) << Case.Name << " pawn " << char('A' + I);
    }
    // No pawn: nothing to do.
    CoopLinks::ReplicateCoopMate(nullptr, B);
    CoopLinks::UnlinkCoopMates(nullptr);
}

} // namespace
