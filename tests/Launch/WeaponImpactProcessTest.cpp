// Bullet impacts on every machine of a Depot_VS game in the program itself:
// the server's game spawned the level's one impact manager and its
// replication info, and both joined clients (one per team) hold a copy of
// each, through which the server's impacts reach them; a mercenary client's
// shot at a wall leaves the same mark on both clients.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
class WeaponImpactProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }
    // A dedicated Depot_VS server (<Prefix>server) with a spy client
    // (<Prefix>spy, team 0) and a mercenary client (<Prefix>merc, team 1).
    void StartGame(const std::string& Prefix)
    {
        int Port = 0;
        Server = StartServerOnAnyPort(Prefix + "server", Port);
        ASSERT_GT(Port, 0);
        const std::string Address = "127.0.0.1:" + std::to_string(Port);
        const fs::path ServerOut = Root / (Prefix + "server.out");
        Spy = StartWithPipe(Prefix + "spy", "", Address + "?Name=Ann?Team=0 -nosound -LOG");
        ASSERT_TRUE(WaitForText(ServerOut, "Versus: Ann joins team 0 as PawnSpy", 120)) << Out(Prefix + "server");
        // (A second copy on one machine needs -NewWindow, or it hands its
        // command line to the copy that runs.)
        Merc = StartWithPipe(Prefix + "merc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
        ASSERT_TRUE(WaitForText(ServerOut, "Versus: Bob joins team 1 as PawnMerc", 120)) << Out(Prefix + "server");
    }
    // Each copy ends cleanly, the clients first.
    void EndGame(const std::string& Prefix)
    {
        const std::pair<std::string, pid_t> Copies[] = {
            {Prefix + "merc", Merc}, {Prefix + "spy", Spy}, {Prefix + "server", Server}};
        for (const auto& [Name, Pid] : Copies)
        {
            WriteInputTo(Name, "EXIT\n");
            EXPECT_EQ(WaitForExit(Pid), 0) << Err(Name);
            EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
        }
    }

    // The copy's level lists one actor of the class.
    bool ListsOne(const std::string& Name, const std::string& ClassName)
    {
        return QueryUntil(Name, "LEVELCONTENTS", std::regex("  " + ClassName + ": 1\\b"), 90);
    }

    // Where the copy's pooled bullet marks lie that are in use (the pool's
    // decals are the bullet impact type's projectors, listed in the same
    // order for every property). The pool is filled at a copy's first
    // impact, so until then the question has no answer: it is asked for a
    // short while only, or a copy without marks would hold up the taps.
    std::vector<std::vector<double>> PlacedMarks(const std::string& Name)
    {
        std::vector<std::vector<double>> Marks;
        const std::vector<std::string> InUse = AskValues(Name, "ImpactEffectBullet", "bDecalInUse", 2, 250);
        if (InUse.empty())
            return Marks;
        const std::vector<std::string> Places = AskValues(Name, "ImpactEffectBullet", "Location", 10);
        if (Places.size() != InUse.size())
            return Marks;
        for (size_t I = 0; I < InUse.size(); ++I)
        {
            double At[3] = {};
            if (InUse[I] == "True" && ReadTriple(Places[I], At))
                Marks.push_back({At[0], At[1], At[2]});
        }
        return Marks;
    }
    static std::string Listed(const std::vector<std::vector<double>>& Marks)
    {
        std::string Text;
        for (const std::vector<double>& M : Marks)
            Text += "(" + std::to_string(M[0]) + "," + std::to_string(M[1]) + "," + std::to_string(M[2]) + ") ";
        return Text;
    }

    pid_t Server = 0;
    pid_t Spy = 0;
    pid_t Merc = 0;
};
} // namespace

TEST_F(WeaponImpactProcess, BothClientsHoldTheLevelsImpactManagerAndTheGamesReplicationInfo)
{
    StartGame("impact");
    if (HasFatalFailure())
        return;
    for (const char* Name : {"impactserver", "impactspy", "impactmerc"})
    {
        EXPECT_TRUE(ListsOne(Name, "SImpactManager")) << Out(Name);
        EXPECT_TRUE(ListsOne(Name, "GameReplicationInfo")) << Out(Name);
    }
    EndGame("impact");
}

TEST_F(WeaponImpactProcess, AMercenarysShotAtAWallLeavesTheSameMarkOnBothClients)
{
    // Twice the demo bullet mark's largest size.
    constexpr double MarkReach = 36.0;
    StartGame("mark");
    if (HasFatalFailure())
        return;
    // The mercenary holds his rifle before he fires.
    ASSERT_TRUE(QueryUntil("markmerc", "GETACTORS Scann772Gun OwnerPawn", std::regex(R"(OwnerPawn = PawnMerc)"), 90))
        << Out("markmerc");

    // Taps of the trigger from where the mercenary stands, which faces a
    // wall of the depot, until a mark lies on both clients: his own client
    // places it from its own trace, the spy's from the server's word. The
    // word is unreliable (a server still sending the joined spy its level may
    // drop it), so the taps go on until the spy too holds a mark; they all
    // strike the same spot.
    std::vector<std::vector<double>> OnMerc, OnSpy;
    int Taps = 0;
    const auto FireEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((OnMerc.empty() || OnSpy.empty()) && std::chrono::steady_clock::now() < FireEnd)
    {
        ++Taps;
        WriteInputTo("markmerc", "KEYDOWN IK_LeftMouse\n");
        // Held for a few frames: a busy copy may take more than 100 ms a
        // frame, and a trigger held for no whole frame may not fire.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        WriteInputTo("markmerc", "KEYUP IK_LeftMouse\n");
        OnMerc = PlacedMarks("markmerc");
        OnSpy = PlacedMarks("markspy");
    }
    ASSERT_FALSE(OnMerc.empty()) << Taps << " taps\n" << Out("markmerc") << Out("markserver");
    ASSERT_FALSE(OnSpy.empty()) << Taps << " taps\n" << Out("markspy") << Out("markserver");

    // Once the shots' words have arrived, both clients hold their marks on
    // the same wall (the same distance out of it) and within a mark's
    // reach of each other along it: the shooter's client marks the shots it
    // plays, the other client those whose words arrive (cosmetic, unreliable),
    // and marks close together merge into one whose centre moves.
    bool bSame = false;
    const auto SettleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bSame && std::chrono::steady_clock::now() < SettleEnd)
    {
        OnMerc = PlacedMarks("markmerc");
        OnSpy = PlacedMarks("markspy");
        const auto Near = [](const std::vector<double>& A, const std::vector<double>& B)
        {
            // The depot's walls stand along x or y: one coordinate matches.
            const double Apart = std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
            const bool bSameWall = std::fabs(A[0] - B[0]) < 2.0 || std::fabs(A[1] - B[1]) < 2.0;
            return bSameWall && Apart < MarkReach;
        };
        const auto AllMatched = [&](const std::vector<std::vector<double>>& From,
                                    const std::vector<std::vector<double>>& To)
        {
            for (const std::vector<double>& Mark : From)
            {
                bool bFound = false;
                for (const std::vector<double>& Other : To)
                    bFound = bFound || Near(Mark, Other);
                if (!bFound)
                    return false;
            }
            return !From.empty();
        };
        bSame = AllMatched(OnMerc, OnSpy) && AllMatched(OnSpy, OnMerc);
    }
    EXPECT_TRUE(bSame) << "mercenary: " << Listed(OnMerc) << "\nspy: " << Listed(OnSpy) << "\n" << Out("markserver");

    EndGame("mark");
}
