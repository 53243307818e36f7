// A player's own choice of an interaction between a client and its server
// over real sockets on 127.0.0.1 through the seeded lossy relay: the client
// names its copy of a point and an action, the choice travels to the server
// as the player controller's IpDoAction, and the server starts the
// interaction there. A client can name anything, so the server checks the
// choice as it would before offering the point: a point that follows the
// player's own pawn, a point out of the pawn's reach, one that follows a
// pawn of the other team, or an actor that is no interaction point are
// refused before the point is asked for a step.

#include "RoundNetTestSupport.h"

#include "controller/states/InterestPointStates.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/PlayerInteractions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr uint8_t HealCode = 41;

// The game's interest point rules as the server's points meet them: each
// request for a step is written down (only a started interaction asks),
// and the interaction finishes at once.
class FRecordingRules : public FInterestPointRules
{
public:
    struct FStep
    {
        AInterestPoint* Point;
        AActor* User;
        int32_t Type;
    };
    void DispatchClassEvent(AInterestPoint*, int32_t, int32_t) override {}
    int32_t NextInteractionStep(AInterestPoint* Point, AActor* User, int32_t Type) override
    {
        Steps.push_back({Point, User, Type});
        return InterestPointStates::IpStep_Finish;
    }
    std::vector<FStep> Steps;
};

class InteractionChoiceNetTest : public RoundNetFixture
{
protected:
    void SetUp() override
    {
        RoundNetFixture::SetUp();
        SavedRules = GInterestPointRules;
        GInterestPointRules = &Rules;
    }
    void TearDown() override
    {
        GInterestPointRules = SavedRules;
        RoundNetFixture::TearDown();
    }

    // Both sides in the round; the player's body may use the heal action,
    // and the player is on team 0.
    void Start(uint32_t Seed)
    {
        ASSERT_TRUE(Join({.Seed = Seed, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
        EnterRoundOnBothSides();
        ASSERT_NE(Mine()->Pawn, nullptr);
        Mine()->Pawn->Controller = Mine();
        Body->AllowedInteractionCodes.AddItem(HealCode);
        Player->PlayerReplicationInfo = SpawnReplicatedPlayerInfo();
        ASSERT_NE(Player->PlayerReplicationInfo, nullptr);
        Player->PlayerReplicationInfo->TeamIndex = 0;
    }

    // A point offering the heal at Offset from the player's body, following
    // Followed when given; known to the client.
    APlayerInteractions* SpawnPoint(const FVector& Offset, APawn* Followed = nullptr)
    {
        if (!PointClass)
        {
            PointClass = MakeActorClass(u"NetChoicePoint", {}, {}, APlayerInteractions::StaticClass());
            if (!PointClass)
                return nullptr;
            auto* Defaults = static_cast<AActor*>(PointClass->GetDefaultObject());
            Defaults->msNetwork.RemoteRole = ROLE_SimulatedProxy;
            Defaults->msNetwork.NetFlags |= NF_AlwaysRelevant;
        }
        auto* Point = Cast<APlayerInteractions>(
            Server.Level->SpawnActorOfClass(PointClass, FName(), Body->msPosition.Location + Offset, FRotator()));
        if (!Point)
            return nullptr;
        Point->AvailableActions.AddItem(HealCode);
        Point->Owner = Followed;
        Point->ComputeInteractionLocation();
        return StepUntil([&] { return ClientCopy(Point) != nullptr; }, 600) ? Point : nullptr;
    }

    // A pawn of Team with a controller of its own, beside the player's body.
    APawn* SpawnPawnOfTeam(int32_t Team)
    {
        APawn* Other = SpawnMerc(60.0f);
        if (!Other)
            return nullptr;
        Other->PlayerReplicationInfo = SpawnReplicatedPlayerInfo();
        if (!Other->PlayerReplicationInfo)
            return nullptr;
        Other->PlayerReplicationInfo->TeamIndex = Team;
        return Other;
    }

    // The client chooses the heal at its copy of Chosen, as its interaction
    // choice hands the choice to the point.
    void ClientChooses(AActor* Chosen)
    {
        AActor* Copy = ClientCopy(Chosen);
        ASSERT_NE(Copy, nullptr);
        OnClient([&] { SendIpDoAction(Copy, Mine(), HealCode); });
    }

    // Whether the server started the player's interaction at Point.
    bool Started(const AInterestPoint* Point) const
    {
        for (const FRecordingRules::FStep& Step : Rules.Steps)
            if (Step.Point == Point && Step.User == Player && Step.Type == HealCode)
                return true;
        return false;
    }

    FRecordingRules Rules;
    FInterestPointRules* SavedRules = nullptr;
    UClass* PointClass = nullptr;
};
} // namespace

TEST_F(InteractionChoiceNetTest, AClientsChoiceStartsTheInteractionOnTheServer)
{
    Start(781);
    APawn* Mate = SpawnPawnOfTeam(0);
    ASSERT_NE(Mate, nullptr);
    // A point of the world, and one that follows a team-mate (a heal point).
    APlayerInteractions* Free = SpawnPoint(FVector(40, 0, 0));
    APlayerInteractions* MatesPoint = SpawnPoint(FVector(0, 40, 0), Mate);
    ASSERT_NE(Free, nullptr);
    ASSERT_NE(MatesPoint, nullptr);
    for (APlayerInteractions* Point : {Free, MatesPoint})
    {
        ClientChooses(Point);
        EXPECT_TRUE(StepUntil([&] { return Started(Point); }, 600)) << "the choice never reached the server";
        // The interaction finished: the player may choose again.
        EXPECT_EQ(Player->CurrentInterestPoint, nullptr);
        EXPECT_FALSE(Point->IsUsedBySomeone());
    }
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(InteractionChoiceNetTest, TheServerRefusesAChoiceThePlayerWasNeverOffered)
{
    Start(782);
    APawn* Enemy = SpawnPawnOfTeam(1);
    ASSERT_NE(Enemy, nullptr);
    // What a client can name: the point that follows its own pawn, a point
    // far off, one that follows an enemy, and a pawn instead of a point.
    struct FCase
    {
        const char* What;
        AActor* Chosen;
    };
    const FCase Cases[] = {
        {"its own pawn's point", SpawnPoint(FVector(40, 0, 0), Body)},
        {"a point out of reach", SpawnPoint(FVector(1000, 0, 0))},
        {"an enemy's point", SpawnPoint(FVector(0, 40, 0), Enemy)},
        {"a pawn", Enemy},
    };
    // A point the player may use: a choice of it, sent after a refused one
    // over the same reliable channel, shows the refused one was handled.
    APlayerInteractions* Witness = SpawnPoint(FVector(-40, 0, 0));
    ASSERT_NE(Witness, nullptr);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        ASSERT_NE(Case.Chosen, nullptr);
        Rules.Steps.clear();
        ClientChooses(Case.Chosen);
        ClientChooses(Witness);
        ASSERT_TRUE(StepUntil([&] { return Started(Witness); }, 600));
        ASSERT_EQ(Rules.Steps.size(), 1u) << "the refused choice asked the point for a step";
        if (auto* Point = Cast<AInterestPoint>(Case.Chosen))
        {
            EXPECT_FALSE(Point->IsUsedBySomeone());
            EXPECT_EQ(Point->InteractionUser, nullptr);
        }
    }
}

// The checks themselves, on the server's side alone: what each refusal is.
TEST_F(InteractionChoiceNetTest, EachRefusalNamesItsReason)
{
    Start(783);
    APawn* Enemy = SpawnPawnOfTeam(1);
    APawn* Mate = SpawnPawnOfTeam(0);
    ASSERT_NE(Enemy, nullptr);
    ASSERT_NE(Mate, nullptr);
    using InterestPointStates::EChoiceRefusal;
    struct FCase
    {
        const char* What;
        AInterestPoint* Point;
        EChoiceRefusal Expected;
    };
    const FCase Cases[] = {
        {"a point beside the pawn", SpawnPoint(FVector(40, 0, 0)), EChoiceRefusal::None},
        {"a mate's point", SpawnPoint(FVector(0, 40, 0), Mate), EChoiceRefusal::None},
        {"no point", nullptr, EChoiceRefusal::NotAPoint},
        {"its own pawn's point", SpawnPoint(FVector(40, 0, 0), Body), EChoiceRefusal::OwnPoint},
        {"a point far off", SpawnPoint(FVector(1000, 0, 0)), EChoiceRefusal::OutOfReach},
        {"a point high above", SpawnPoint(FVector(0, 0, 600)), EChoiceRefusal::OutOfReach},
        {"an enemy's point", SpawnPoint(FVector(0, -40, 0), Enemy), EChoiceRefusal::NotAccepted},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(InterestPointStates::CheckPlayerChoice(Player, Case.Point), Case.Expected);
    }
    // Without a living pawn nothing is chosen.
    Body->Health = 0;
    EXPECT_EQ(InterestPointStates::CheckPlayerChoice(Player, Cases[0].Point), EChoiceRefusal::NoPawn);
}
