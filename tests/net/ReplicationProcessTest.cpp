// A client in a second process: the test program starts itself again as the
// client, which opens its connection with the keys it is given, through a
// lossy relay, and succeeds once it holds the server's actors with their
// values (a number, a text and a name) and has seen a value change. The server runs in this process.

#include "ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "net/NetConnection.h"
#include "net/PackageMapLevel.h"
#include "net/ReplicationPass.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace
{
constexpr const char* PortVariable = "MG_REPLICATION_SERVER_PORT";
constexpr const char* KeysVariable = "MG_REPLICATION_KEYS";
constexpr int32_t ActorCount = 6;
using WallClock = std::chrono::steady_clock;
} // namespace

// The client's side; runs only when started by the test below.
TEST_F(ReplicationTest, DISABLED_ClientProcessReceivesTheServersActors)
{
    const char* Port = std::getenv(PortVariable);
    const char* Keys = std::getenv(KeysVariable);
    ASSERT_NE(Port, nullptr);
    ASSERT_NE(Keys, nullptr);
    MakeSides();
    // The names this side's packages would hold: a name travels by its text
    // and arrives only as one the receiver has.
    const FName Walk(u"Walk", FNAME_Add);
    const uint32_t K1 = uint32_t(std::strtoul(Keys, nullptr, 10));
    const uint32_t K2 = uint32_t(std::strtoul(std::strchr(Keys, ':') + 1, nullptr, 10));
    Client.Net->InitConnect(LoopbackAddress(uint16_t(std::atoi(Port))), K1, K2, Client.Level);
    const auto Deadline = WallClock::now() + std::chrono::seconds(120);
    int32_t Seen = 0;
    int32_t Changed = 0;
    while (WallClock::now() < Deadline && Changed < ActorCount)
    {
        Clock.Advance(20'000'000);
        GNetDriver = Client.Driver;
        Client.Port->Wait(5);
        Client.Net->TickDispatch(0.02f);
        Client.Level->PendingActors.FlushPendingActors(Client.Level->Actors);
        Client.Net->TickFlush();
        GNetDriver = nullptr;
        Seen = Changed = 0;
        for (AActor* Actor : Client.Level->Actors[ActorList_All].Actors)
            if (Actor && Actor->GetClass() == RepClass)
            {
                Seen += Health(Actor) >= 42 && Str(Label(Actor)) == u"from the server" && Mood(Actor) == Walk ? 1 : 0;
                Changed += Health(Actor) == 43 ? 1 : 0;
            }
    }
    EXPECT_EQ(Seen, ActorCount);
    EXPECT_EQ(Changed, ActorCount);
    // Stay a moment so the server hears the acknowledgements.
    for (int32_t I = 0; I < 20; ++I)
    {
        Client.Port->Wait(5);
        Client.Net->TickDispatch(0.02f);
        Client.Net->TickFlush();
    }
}

TEST_F(ReplicationTest, AClientInASecondProcessReceivesTheActorsAndTheirChangesThroughALossyRelay)
{
    MakeSides();
    FRelaySettings Settings;
    Settings.Seed = 77;
    Settings.Drop = 0.10;
    FLossyRelay Relay(Settings, Server.Port->Port());
    Server.Net->AddExpectedPeer(LoopbackAddress(Relay.ServerSidePort()), Key1, Key2);
    std::vector<AActor*> Actors;
    for (int32_t I = 0; I < ActorCount; ++I)
    {
        Actors.push_back(SpawnRep(FVector(float(I) * 100.0f, 0.0f, 0.0f)));
        Health(Actors.back()) = 42;
        Label(Actors.back()) = FString(u"from the server");
        Mood(Actors.back()) = FName(u"Walk", FNAME_Add);
    }

    std::vector<std::string> Environment;
    for (char** Entry = environ; *Entry; ++Entry)
        Environment.emplace_back(*Entry);
    Environment.push_back(std::string(PortVariable) + "=" + std::to_string(Relay.ClientPort()));
    Environment.push_back(std::string(KeysVariable) + "=" + std::to_string(Key1) + ":" + std::to_string(Key2));
    std::vector<char*> Pointers;
    for (std::string& Text : Environment)
        Pointers.push_back(Text.data());
    Pointers.push_back(nullptr);
    std::string Program = "/proc/self/exe";
    std::string Filter = "--gtest_filter=ReplicationTest.DISABLED_ClientProcessReceivesTheServersActors";
    std::string Disabled = "--gtest_also_run_disabled_tests";
    char* Arguments[] = {Program.data(), Filter.data(), Disabled.data(), nullptr};
    pid_t Child = 0;
    ASSERT_EQ(posix_spawn(&Child, "/proc/self/exe", nullptr, nullptr, Arguments, Pointers.data()), 0);

    int32_t OpenFrames = 0;
    int Status = 0;
    bool Exited = false;
    const auto Deadline = WallClock::now() + std::chrono::seconds(150);
    while (!Exited && WallClock::now() < Deadline)
    {
        Clock.Advance(20'000'000);
        GNetDriver = Server.Driver;
        Server.Port->Wait(5);
        Server.Net->TickDispatch(0.02f);
        if (ServerToClient() && ServerToClient()->State == USOCK_Pending)
        {
            ServerPlayer =
                Server.Level->SpawnActorOfClass(APlayerController::StaticClass(), FName(), FVector(), FRotator());
            ServerPlayer->ActorFlags |= AF_PlayerCheck;
            FNetConnection::Of(ServerToClient())->SetPlayer(ServerPlayer);
        }
        if (ServerToClient() && ServerToClient()->State == USOCK_Open && ++OpenFrames == 100)
            for (AActor* Actor : Actors)
                Health(Actor) = 43;
        TickNetServer(Server.Level, Server.Driver);
        Server.Net->TickFlush();
        GNetDriver = nullptr;
        Exited = waitpid(Child, &Status, WNOHANG) == Child;
    }
    if (!Exited)
    {
        kill(Child, SIGKILL);
        waitpid(Child, &Status, 0);
    }
    ASSERT_TRUE(Exited);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    EXPECT_GT(Relay.Dropped(), 0u);
}
