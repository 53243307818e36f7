// The voice rules of death and respawn between a server and its client over
// real sockets on 127.0.0.1 through the seeded lossy relay: the server
// decides who hears whom when a player dies or comes back, and the pawn's
// remote word reaches the client of the player who must stop (or start)
// hearing the other, whose audio mutes that other player's voice.

#include "RoundNetTestSupport.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerList.h"
#include "pawn/actions/PawnNatives.h"
#include "pawn/core/PawnLifeStates.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// An audio subsystem that only notes the voice mutes it is asked for.
class UVoiceMuteAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UVoiceMuteAudio, UAudioSubsystem, u"VoiceMuteAudio")

public:
    UVoiceMuteAudio() = default;
    void MuteVoicePlayer(APawn* Pawn, int32_t Mute) override { Mutes.push_back({Pawn, Mute}); }
    std::vector<std::pair<APawn*, int32_t>> Mutes;
};
MG_IMPLEMENT_CLASS(UVoiceMuteAudio)

namespace
{
using FMutes = std::vector<std::pair<APawn*, int32_t>>;

class VoiceMuteNetTest : public RoundNetFixture
{
protected:
    void SetUp() override
    {
        RoundNetFixture::SetUp();
        RegisterNativeClass<UVoiceMuteAudio>(FName(u"ControllerTests", FNAME_Add), 0, UObject::StaticClass());
        RegisterNativeClass<APawnSpy>(FName(u"ControllerTests", FNAME_Add), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        // The pawn's natives, then the pawn's remote words bound to them.
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetPawnNativeBodies(Count);
        RegisterNativeFunctionRows(Rows, Count);
        ControllerNet::DeclareRemoteFunctions(APlayerController::StaticClass());
    }
    void TearDown() override
    {
        for (FNetSide* Side : {&Server, &Client})
            if (Side->Level)
                Side->Level->Engine = nullptr;
        RoundNetFixture::TearDown();
    }

    // Each side's level gets an engine whose audio notes the mutes.
    UVoiceMuteAudio* GiveAudio(FNetSide& Side)
    {
        auto* Engine =
            static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
        auto* Audio = static_cast<UVoiceMuteAudio*>(
            UObject::MakeObject(UVoiceMuteAudio::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Audio);
        Engine->Audio = Audio;
        Side.Level->Engine = Engine;
        return Audio;
    }

    void Start()
    {
        ASSERT_TRUE(Join({.Seed = 73, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
        EnterRoundOnBothSides();
        ASSERT_NE(Mine()->Pawn, nullptr);
        LinkController(Server.Info, Player);
        ServerAudio = GiveAudio(Server);
        ClientAudio = GiveAudio(Client);
    }

    // Another player's pawn on the server, of Class, with a controller of its
    // own in the level's list; the client has its copy.
    APawn* SpawnOther(UClass* Class, float X)
    {
        auto* Other =
            Cast<APawn>(Server.Level->SpawnActorOfClass(Class, FName(), FVector(X, 0, 50), FRotator()));
        auto* Held = Cast<AController>(
            Server.Level->SpawnActorOfClass(AController::StaticClass(), FName(), FVector(), FRotator()));
        if (!Other || !Held)
            return nullptr;
        Other->Health = 100;
        Other->msNetwork.Role = ROLE_Authority;
        Other->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Other->Controller = Held;
        Held->Pawn = Other;
        LinkController(Server.Info, Held);
        if (!StepUntil([&] { return ClientCopy(Other) != nullptr; }, 600))
            return nullptr;
        return Other;
    }

    // Runs the server's rules for Pawn dying (or coming back).
    void OnServerDies(APawn* Pawn, bool bDying)
    {
        GNetDriver = Server.Driver;
        if (bDying)
        {
            Pawn->Health = 0;
            ApplyDeathVoiceRules(Pawn, true);
        }
        else
        {
            Pawn->Health = 100;
            PawnDeadEndState(Pawn);
        }
        GNetDriver = nullptr;
    }

    // A few frames of the relay: whatever was sent has arrived.
    void Settle()
    {
        for (int32_t I = 0; I < 20; ++I)
            Step();
    }

    // Steps until the client's audio has noted Count mutes.
    bool ClientHeard(size_t Count) { return StepUntil([&] { return ClientAudio->Mutes.size() >= Count; }, 600); }

    UVoiceMuteAudio* ServerAudio = nullptr;
    UVoiceMuteAudio* ClientAudio = nullptr;
};
} // namespace

TEST_F(VoiceMuteNetTest, TheServersDeathRulesMuteAndUnmuteOnThePlayersClient)
{
    Start();
    APawn* Mate = SpawnOther(APawn::StaticClass(), 300);
    ASSERT_NE(Mate, nullptr);
    auto* MateCopy = Cast<APawn>(ClientCopy(Mate));

    // A team mate dies: the player, alive, stops hearing it; it comes back
    // and the player hears it again. Only the player's client is told.
    OnServerDies(Mate, true);
    ASSERT_TRUE(ClientHeard(1));
    OnServerDies(Mate, false);
    ASSERT_TRUE(ClientHeard(2));
    Settle();
    EXPECT_EQ(ClientAudio->Mutes, (FMutes{{MateCopy, 1}, {MateCopy, 0}}));

    // The player dies while the mate is dead: the two dead hear each other,
    // each on its own machine (the mate's controller is the server's own).
    ClientAudio->Mutes.clear();
    ServerAudio->Mutes.clear();
    OnServerDies(Mate, true);
    ASSERT_TRUE(ClientHeard(1));
    OnServerDies(Body, true);
    ASSERT_TRUE(ClientHeard(2));
    Settle();
    EXPECT_EQ(ClientAudio->Mutes, (FMutes{{MateCopy, 1}, {MateCopy, 0}}));
    EXPECT_EQ(ServerAudio->Mutes, (FMutes{{Body, 0}}));

    // The player comes back while the mate is still dead: it stops hearing
    // the dead mate.
    OnServerDies(Body, false);
    ASSERT_TRUE(ClientHeard(3));
    Settle();
    EXPECT_EQ(ClientAudio->Mutes.back(), std::make_pair(MateCopy, 1));
    EXPECT_EQ(ClientAudio->Mutes.size(), 3u);
}

TEST_F(VoiceMuteNetTest, TheOtherSideIsMutedWhenItDiesAndWhenItComesBack)
{
    Start();
    // A spy class of the map's package, which the client finds by name.
    UClass* SpyClass = MakeActorClass(u"NetVoiceSpy", {}, {}, APawnSpy::StaticClass());
    ASSERT_NE(SpyClass, nullptr);
    APawn* Spy = SpawnOther(SpyClass, 300);
    ASSERT_NE(Spy, nullptr);
    auto* SpyCopy = Cast<APawn>(ClientCopy(Spy));

    OnServerDies(Spy, true);
    ASSERT_TRUE(ClientHeard(1));
    OnServerDies(Spy, false);
    ASSERT_TRUE(ClientHeard(2));
    Settle();
    EXPECT_EQ(ClientAudio->Mutes, (FMutes{{SpyCopy, 1}, {SpyCopy, 1}}));
    EXPECT_TRUE(ServerAudio->Mutes.empty()) << "the player's word goes to its client only";
}
