// The depot's mercenaries see a spy in the running program: on a dedicated
// Depot_VS server a joined spy client is put in the lit hall on the
// mercenaries' patrol; one of them spots it by sight, sets out for it with
// a fire order and fires its rifle at it (the server's log). Put in the
// office's dark west corner instead, out of its lamp's reach, the spy
// standing there is never spotted; one that hides there after it was
// engaged in the hall is searched for.

#include "ProcessTestSettings.h"
#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One of the mercenaries' spotting lines: who, the spotted actor's name, the
// sense and where the actor stood.
struct FSpotted
{
    std::string Who, Name, Sense;
    int X = 0, Y = 0;
};

std::vector<FSpotted> SpottedLines(const std::string& Text)
{
    std::vector<FSpotted> Found;
    const std::regex Pattern(R"(AI: (merc_[a-z]+_AI) spots (\S+) \(PawnSpy\) by ([a-z]+) at \((-?[0-9]+),(-?[0-9]+),)");
    for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
        Found.push_back(
            {(*It)[1].str(), (*It)[2].str(), (*It)[3].str(), std::stoi((*It)[4].str()), std::stoi((*It)[5].str())});
    return Found;
}

class MercenarySightProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
        SetIniValue(Root / "System" / "Default.ini", "AI", "SeesPlayers", "True");
    }

    // A dedicated server and a spy client that joined it; the spy's actor
    // name on the server, empty when something did not come up.
    std::string StartServerAndSpy()
    {
        int Port = 0;
        Server = StartServerOnAnyPort("sightserver", Port);
        if (Port <= 0)
            return {};
        Spy = StartWithPipe("sightspy", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Ann?Team=0 -nosound -LOG");
        if (!WaitForText(Root / "sightserver.out", "Versus: Ann joins team 0 as PawnSpy", 120))
            return {};
        return ActorNameOfClass("sightserver", "PawnSpy");
    }

    // Puts the spy at (X, Y) on the floor, standing: the server and the
    // spy's own client both place it, so the client's next moves start
    // where the server has it.
    void PlaceSpy(const std::string& ServerName, double X, double Y)
    {
        const std::string Place = "Location (X=" + std::to_string(X) + ",Y=" + std::to_string(Y) + ",Z=44.25)\n";
        const std::string ClientName = ActorNameOfClass("sightspy", "PawnSpy", 5);
        if (!ClientName.empty())
            WriteInputTo("sightspy", "SET3 PawnSpy " + ClientName + " " + Place);
        WriteInputTo("sightserver", "SET3 PawnSpy " + ServerName + " " + Place);
    }

    void StopAll()
    {
        WriteInputTo("sightspy", "EXIT\n");
        EXPECT_EQ(WaitForExit(Spy), 0) << Err("sightspy");
        WriteInputTo("sightserver", "EXIT\n");
        EXPECT_EQ(WaitForExit(Server), 0) << Err("sightserver");
        for (const char* Name : {"sightserver", "sightspy"})
            EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
    }

    pid_t Server = -1;
    pid_t Spy = -1;
};
} // namespace

TEST_F(MercenarySightProcess, ASpyInTheLitHallIsSpottedWalkedAtAndFiredAt)
{
    const std::string SpyName = StartServerAndSpy();
    ASSERT_FALSE(SpyName.empty()) << Out("sightserver") << Err("sightserver");
    // In the hall under its lamp, on the way from the hall's mercenary to the
    // store. A mercenary may see the spy first where it spawned (the hall's
    // starts are under the same lamp) and shoot it there before it is
    // placed: any sighting in the hall counts, and the order and the shot
    // are checked against the places where the spy was seen.
    constexpr double X = -300.0, Y = -100.0;
    const auto InHall = [](const FSpotted& S) { return S.X >= -1024 && S.X <= 0 && S.Y >= -512 && S.Y <= 512; };
    bool bSpotted = false, bEngaged = false, bFired = false;
    const std::regex Engage(R"(AI: (merc_[a-z]+_AI) order [0-9]+ mode ([56]) goal \((-?[0-9]+),(-?[0-9]+),)");
    // A rifle shot or a grenade thrown: the network picks the attack (a
    // mercenary at a grenade spot throws rather than shoots).
    const std::regex Fire(R"(AI: (merc_[a-z]+_AI) (?:fires|throws) from \((-?[0-9]+),(-?[0-9]+),-?[0-9]+\) yaw ([0-9]+))");
    // A spy within arm's reach draws a close-contact attack (order mode 10)
    // instead: it counts as the attack when it goes for the spotted spy.
    const std::regex Strike(R"(AI: (merc_[a-z]+_AI) order [0-9]+ mode 10 goal \((-?[0-9]+),(-?[0-9]+),)");
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int Round = 0; !(bSpotted && bEngaged && bFired) && std::chrono::steady_clock::now() < End; ++Round)
    {
        // Put back now and then: a spy that was pushed, or shot and made
        // again at a start, stands there again.
        if (Round % 20 == 0)
            PlaceSpy(SpyName, X, Y);
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        const std::string Log = Out("sightserver");
        std::vector<FSpotted> Seen;
        const std::vector<FSpotted> Anywhere = SpottedLines(Log);
        for (const FSpotted& S : Anywhere)
            if (S.Sense == "sight" && InHall(S))
                Seen.push_back(S);
        bSpotted = !Seen.empty();
        for (std::sregex_iterator It(Log.begin(), Log.end(), Engage), Stop; It != Stop; ++It)
            for (const FSpotted& S : Seen)
                bEngaged = bEngaged ||
                           std::hypot(std::stoi((*It)[3].str()) - S.X, std::stoi((*It)[4].str()) - S.Y) < 120.0;
        for (std::sregex_iterator It(Log.begin(), Log.end(), Strike), Stop; It != Stop; ++It)
            for (const FSpotted& S : Seen)
                bFired = bFired ||
                         std::hypot(std::stoi((*It)[2].str()) - S.X, std::stoi((*It)[3].str()) - S.Y) < 120.0;
        // A shot or throw along the way to the spy: its yaw within a sixth of a
        // right angle of the direction from the gun to a place where it was
        // spotted (a throw may go where it was last heard or seen outside
        // the hall, after it was shot and made again at a start).
        for (std::sregex_iterator It(Log.begin(), Log.end(), Fire), Stop; It != Stop; ++It)
            for (const FSpotted& S : Anywhere)
            {
                const double GunX = std::stoi((*It)[2].str()), GunY = std::stoi((*It)[3].str());
                const double Toward = std::atan2(S.Y - GunY, S.X - GunX) * (32768.0 / 3.14159265358979);
                const double Off = std::remainder(std::stod((*It)[4].str()) - Toward, 65536.0);
                bFired = bFired || (std::abs(Off) < 2731.0 && std::hypot(S.X - GunX, S.Y - GunY) < 2500.0);
            }
    }
    const std::string Log = Out("sightserver");
    EXPECT_TRUE(bSpotted) << "a mercenary spots the spy by sight in the lit hall\n" << Log;
    EXPECT_TRUE(bEngaged) << "and sets out for it with a fire order (single shots or bursts)\n" << Log;
    EXPECT_TRUE(bFired) << "and fires its rifle, throws a grenade or strikes at it\n" << Log;
    // The mercenaries' rifles have a muzzle bone: every shot is aimed from it.
    const std::regex Aimed(R"(AI: merc_[a-z]+_AI fires from .* aimed from the ([a-z]+))");
    int Shots = 0;
    for (std::sregex_iterator It(Log.begin(), Log.end(), Aimed), Stop; It != Stop; ++It, ++Shots)
        EXPECT_EQ((*It)[1].str(), "muzzle") << (*It)[0].str();
    std::printf("%d logged rifle shots, each aimed from the muzzle\n", Shots);
    // Whether the shots hit depends on where both stand; the first ones
    // that do are in the log.
    if (Log.find(" hits PawnSpy") == std::string::npos)
        std::printf("no shot hit the spy this run\n");
    StopAll();
}

// A spy that shows itself in the lit hall is engaged (an order whose
// destination comes from the engage node, 10); moved to the office's dark
// corner, out of every mercenary's sight, it is searched for (an order whose
// destination comes from the search node, 14). The log's "nodes" are the
// nodes whose candidates the pass selected: movement mode, action,
// destination, gaze.
TEST_F(MercenarySightProcess, ASpyThatHidesAfterBeingEngagedIsSearchedFor)
{
    const std::string SpyName = StartServerAndSpy();
    ASSERT_FALSE(SpyName.empty()) << Out("sightserver") << Err("sightserver");
    // Tough enough to outlast the shots of the engagement.
    WriteInputTo("sightserver", "SET3 PawnSpy " + SpyName + " Health 100000\n");
    const std::regex Order(
        R"(AI: (merc_[a-z]+_AI) order [0-9]+ mode [0-9]+ goal \([^)]*\) path -?[0-9]+ triangles -?[0-9]+ points nodes -?[0-9]+ -?[0-9]+ (-?[0-9]+) -?[0-9]+)");
    // The offset just past the first order in Log from From on whose
    // destination node is Node (npos: none yet).
    const auto OrderFrom = [&](const std::string& Log, size_t From, int Node)
    {
        for (std::sregex_iterator It(Log.begin() + std::ptrdiff_t(From), Log.end(), Order), End; It != End; ++It)
            if (std::stoi((*It)[2].str()) == Node)
                return From + size_t(It->position(0) + It->length(0));
        return std::string::npos;
    };
    size_t Engaged = std::string::npos;
    const auto EngageEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int Round = 0; Engaged == std::string::npos && std::chrono::steady_clock::now() < EngageEnd; ++Round)
    {
        if (Round % 20 == 0)
            PlaceSpy(SpyName, -300.0, -100.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        Engaged = OrderFrom(Out("sightserver"), 0, 10);
    }
    ASSERT_NE(Engaged, std::string::npos) << "a mercenary engages the spy in the lit hall\n" << Out("sightserver");
    // Hidden in the dark corner (put back now and then: a client move sent
    // before it took the placement may bring it back where it stood).
    size_t Searched = std::string::npos;
    const auto SearchEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int Round = 0; Searched == std::string::npos && std::chrono::steady_clock::now() < SearchEnd; ++Round)
    {
        if (Round % 20 == 0)
            PlaceSpy(SpyName, -990.0, 870.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        Searched = OrderFrom(Out("sightserver"), Engaged, 14);
    }
    EXPECT_NE(Searched, std::string::npos) << "after it hides, a mercenary searches for it\n"
                                           << Out("sightserver").substr(Engaged);
    StopAll();
}

TEST_F(MercenarySightProcess, ASpyStandingInTheOfficesDarkCornerIsNotSpotted)
{
    const std::string SpyName = StartServerAndSpy();
    ASSERT_FALSE(SpyName.empty()) << Out("sightserver") << Err("sightserver");
    // The office's north-west corner, beyond its lamp's reach and faintly lit
    // through the wall by the hall's.
    constexpr double X = -990.0, Y = 870.0;
    // Tough enough to outlast what the mercenaries who saw it come fire.
    WriteInputTo("sightserver", "SET3 PawnSpy " + SpyName + " Health 100000\n");
    // Where the server has the spy now: its distance from the corner (very
    // far when the server does not list it).
    const auto SpyOffCorner = [&]
    {
        const size_t Mark = Out("sightserver").size();
        const std::regex Where(R"(\(PawnSpy\) at (-?[0-9.]+) (-?[0-9.]+))");
        std::smatch At;
        std::string Listed;
        for (int Try = 0; Try < 240 && !std::regex_search(Listed, At, Where); ++Try)
        {
            WriteInputTo("sightserver", "LEVELCONTENTS VERBOSE\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            Listed = Out("sightserver").substr(Mark);
        }
        return At.empty() ? 1e9 : std::hypot(std::stod(At[1].str()) - X, std::stod(At[2].str()) - Y);
    };
    // Placed until it stays there for two looks 5 s apart: a move the
    // client sent before it took its own placement may put it back where
    // it stood (on a loaded machine more than once).
    double Placed = 0.0;
    for (int Try = 0, Stayed = 0; Stayed < 2; ++Try)
    {
        ASSERT_LT(Try, 12) << "the spy does not stay in the corner\n" << Out("sightserver");
        if (SpyOffCorner() < 150.0)
            ++Stayed;
        else
        {
            PlaceSpy(SpyName, X, Y);
            Stayed = 0;
        }
        Placed = AskUntilLevelTime("sightserver", 0.0);
        ASSERT_GE(Placed, 0.0) << Out("sightserver");
        ASSERT_GE(AskUntilLevelTime("sightserver", Placed + 5.0), Placed + 5.0) << Out("sightserver");
    }
    // The spy was seen where it joined, beside the hall's mercenary, and a
    // mercenary that knows it follows it for as long as it remembers it (20
    // s): only sightings after that count.
    ASSERT_GE(AskUntilLevelTime("sightserver", Placed + 35.0), Placed + 35.0) << Out("sightserver");
    const size_t From = Out("sightserver").size();
    // Some more seconds of patrol: the door's mercenary looks in on the
    // office's spot, within sight of the corner.
    ASSERT_GE(AskUntilLevelTime("sightserver", Placed + 60.0), Placed + 60.0) << Out("sightserver");
    const std::string Log = Out("sightserver").substr(From);
    // (A mercenary walking into it would know it by the bump, not by sight.)
    // A mercenary that still hunts it (its order's goal at the spy: it came
    // from the hall's sighting and keeps it by contact, attacking it) may
    // see it again at arm's length by its own torch: that is no spotting in
    // the dark. Only one that was not closing on the spy must not see it.
    // Nor is it hit unless by one that hunts it.
    const std::regex Line(R"(AI: (merc_[a-z]+_AI) (?:order [0-9]+ mode [0-9]+ goal \((-?[0-9]+),(-?[0-9]+),|spots \S+ \(PawnSpy\) by sight at \((-?[0-9]+),(-?[0-9]+),)|Weapon: \S+ hits PawnSpy)");
    // Who hunts it follows from every order since the start; the sightings
    // and hits that count are those of the last 25 s.
    const std::string Whole = Out("sightserver");
    std::map<std::string, bool> Hunting;
    for (std::sregex_iterator It(Whole.begin(), Whole.end(), Line), End; It != End; ++It)
    {
        const std::smatch& M = *It;
        if (!M[2].matched && size_t(M.position(0)) < From)
            continue;
        if (!M[1].matched)
        {
            EXPECT_TRUE(std::any_of(Hunting.begin(), Hunting.end(), [](const auto& H) { return H.second; }))
                << M[0].str() << "\n"
                << Log;
            continue;
        }
        if (M[2].matched)
        {
            Hunting[M[1].str()] = std::hypot(std::stoi(M[2].str()) - X, std::stoi(M[3].str()) - Y) < 150.0;
            continue;
        }
        EXPECT_FALSE(std::hypot(std::stoi(M[4].str()) - X, std::stoi(M[5].str()) - Y) < 150.0 && !Hunting[M[1].str()])
            << M[1].str() << " spots the spy in the dark corner\n"
            << Log;
    }
    // Still in the corner (mercenaries searching it may have pushed it a
    // little), unharmed: it did not go anywhere lit meanwhile.
    EXPECT_LT(SpyOffCorner(), 150.0) << Out("sightserver").substr(From);
    StopAll();
}
