// A mercenary client's drone flown into the demo map's office window in the
// program itself: the client picks his drone launcher at his team's gadget
// stock, launches the drone with his launch key (the alternate charge button) (the server spawns it
// behind him), steers it with his move keys from the store through the hall
// into the office and against the window pane, and the pane breaks on the
// server and on both clients (each logs it). Then a mercenary's drones
// ending by his keys: one called off, one set off.

#include "GadgetStockSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Where the map puts the office's window pane (window_office).
constexpr double WindowX = -1010.0, WindowY = 704.0, WindowZ = 96.0;
// The drone's flight height on its way: above a standing pawn's head.
constexpr double Overhead = 150.0;
// One turn in the rotation's units.
constexpr double FullTurn = 65536.0;
constexpr double Pi = 3.14159265358979;

struct FPlace
{
    bool Valid = false;
    double X = 0, Y = 0, Z = 0;
    double Yaw = 0;
};

class DroneWindowProcess : public GadgetStockProcess
{
protected:
    // The copy's drone: where it is and which way it faces (its own
    // listing's latest answer; none when it has no drone, or no answer
    // came within Seconds).
    FPlace AskDronePlace(const std::string& Name, int Seconds = 10)
    {
        static const std::regex Location(
            R"(\S+\.Location = \(X[^=]*=(-?[0-9.]+),Y[^=]*=(-?[0-9.]+),Z[^=]*=(-?[0-9.]+)\))");
        static const std::regex Rotation(R"(\S+\.Rotation = \(Pitch[^=]*=-?[0-9]+,Yaw[^=]*=(-?[0-9]+),)");
        FPlace Place;
        const std::vector<std::string> At = AskFresh(Name, "GETACTORS Drone Location", Location, Seconds);
        if (At.size() != 4)
            return Place;
        const std::vector<std::string> Turn = AskFresh(Name, "GETACTORS Drone Rotation", Rotation, Seconds);
        if (Turn.size() != 2)
            return Place;
        Place.Valid = true;
        Place.X = std::stod(At[1]);
        Place.Y = std::stod(At[2]);
        Place.Z = std::stod(At[3]);
        Place.Yaw = std::stod(Turn[1]);
        return Place;
    }

    // Holds the keys that push the drone from Place toward (X, Y, Z) in its
    // own frame (forward and back, the sides, up and down) for a moment.
    // Whether it is there already.
    bool SteerToward(const std::string& Name, const FPlace& Place, double X, double Y, double Z, double Near)
    {
        const double DX = X - Place.X, DY = Y - Place.Y, DZ = Z - Place.Z;
        if (std::hypot(DX, DY) < Near && std::fabs(DZ) < Near)
            return true;
        const double Angle = Place.Yaw / FullTurn * 2.0 * Pi;
        // The drone's forward axis and its right (the world's Y lies to the right of its X).
        const double Forward = DX * std::cos(Angle) + DY * std::sin(Angle);
        const double Right = -DX * std::sin(Angle) + DY * std::cos(Angle);
        std::vector<std::string> Keys;
        const double Dead = Near * 0.5;
        if (Forward > Dead)
            Keys.push_back("IK_W");
        else if (Forward < -Dead)
            Keys.push_back("IK_S");
        if (Right > Dead)
            Keys.push_back("IK_D");
        else if (Right < -Dead)
            Keys.push_back("IK_A");
        if (DZ > Dead)
            Keys.push_back("IK_Insert");
        else if (DZ < -Dead)
            Keys.push_back("IK_Delete");
        std::string Down, Up;
        for (const std::string& Key : Keys)
        {
            Down += "KEYDOWN " + Key + "\n";
            Up += "KEYUP " + Key + "\n";
        }
        WriteInputTo(Name, Down);
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // a push of some frames
        WriteInputTo(Name, Up);
        return false;
    }

    // Whether a copy lists a drone.
    bool KeepsADrone(const std::string& Name)
    {
        const size_t Asked = Out(Name).size();
        WriteInputTo(Name, "GETACTORS Drone Location\n");
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the listing's lines
        return Out(Name).find(".Location = ", Asked) != std::string::npos;
    }

    // Waits until a copy's log has the text past the point From.
    bool WaitForTextAfter(const std::string& Name, const std::string& Text, size_t From, int Seconds)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (Out(Name).find(Text, From) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return true;
    }

    // Launches a drone with the launch key (again, up to four times, when a
    // loaded machine let the press pass, or when the place behind him was
    // blocked: he turns a little first) until the copy has it; where it is
    // then.
    FPlace LaunchDrone(const std::string& Name)
    {
        FPlace Place;
        for (int Try = 0; Try < 4 && !Place.Valid; ++Try)
        {
            if (Try > 0)
                Tap(Name, "IK_Left", 400);
            Tap(Name, "IK_R", 300 + 200 * Try);
            const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            do
                Place = AskDronePlace(Name, 2);
            while (!Place.Valid && std::chrono::steady_clock::now() < Deadline);
        }
        return Place;
    }
};
} // namespace

TEST_F(DroneWindowProcess, AMercenarysDroneFlownIntoTheOfficeWindowBreaksItOnEveryMachine)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("droneserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // The pilot is a mercenary (the drone launcher is in his side's
    // loadout); the other client a spy, who only watches.
    const std::string Clients[] = {"droneann", "dronebob"};
    const std::string Joins[] = {"?Name=Ann?Team=1", "?Name=Bob?Team=0"};
    const std::string Joined[] = {"Versus: Ann joins team 1 as PawnMerc", "Versus: Bob joins team 0 as PawnSpy"};
    pid_t Copies[2] = {};
    for (int I = 0; I < 2; ++I)
    {
        Copies[I] = StartWithPipe(Clients[I], "", Address + Joins[I] + " -nosound -LOG" + (I ? " -NewWindow" : ""));
        ASSERT_TRUE(WaitForText(Root / "droneserver.out", Joined[I], 120)) << Out("droneserver") << Out(Clients[I]);
    }

    // Ann picks her drone launcher at the stock and launches a drone from
    // there with her launch key: the server spawns it and it reaches her.
    ASSERT_TRUE(WalkToTheStockAndChoose("droneann", "DroneLauncher", true)) << Out("droneann");
    FPlace Place = LaunchDrone("droneann");
    ASSERT_TRUE(Place.Valid) << Out("droneann") << Out("droneserver");
    EXPECT_TRUE(AskDronePlace("droneserver").Valid) << Out("droneserver");

    // She lifts it over her mercenary's head (it starts behind him), flies
    // it west through the store's doorway and the hall, north into the
    // office, down to the pane's height and west against the pane, steering
    // from where her copy shows it.
    const double Route[][3] = {{Place.X, Place.Y, Overhead}, {-100.0, 150.0, Overhead}, {-880.0, 380.0, Overhead},
                               {-880.0, WindowY, WindowZ},   {WindowX - 60.0, WindowY, WindowZ}};
    size_t Leg = 0;
    bool bBroken = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int Step = 0; !bBroken && std::chrono::steady_clock::now() < Deadline; ++Step)
    {
        Place = AskDronePlace("droneann");
        ASSERT_TRUE(Place.Valid) << "the drone is gone\n" << Out("droneann") << Err("droneann") << Out("droneserver");
        const bool bLast = Leg + 1 == std::size(Route);
        if (SteerToward("droneann", Place, Route[Leg][0], Route[Leg][1], Route[Leg][2], 40.0) && !bLast)
            ++Leg;
        bBroken = Out("droneserver").find("BreakableWindow: window_office breaks") != std::string::npos;
    }
    ASSERT_TRUE(bBroken) << "leg " << Leg << " at " << Place.X << ", " << Place.Y << ", " << Place.Z << "\n"
                         << Out("droneserver") << Out("droneann");
    // The pane is broken on every machine: the server's, and each client's
    // copy follows it.
    for (const char* Name : {"droneserver", "droneann", "dronebob"})
    {
        EXPECT_TRUE(WaitForText(Root / (std::string(Name) + ".out"), "BreakableWindow: window_office breaks", 30))
            << Out(Name);
        EXPECT_TRUE(QueryUntil(Name, "GETACTORS BreakableWindow iServerState",
                               std::regex(R"(window_office\.iServerState = sBW_Break(ed)?\b)"), 30))
            << Out(Name);
    }

    for (int I = 0; I < 2; ++I)
    {
        WriteInputTo(Clients[I], "EXIT\n");
        EXPECT_EQ(WaitForExit(Copies[I]), 0) << Err(Clients[I]);
    }
    WriteInputTo("droneserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("droneserver");
    for (const char* Name : {"droneserver", "droneann", "dronebob"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

// Ann's drone ends by her keys, on a server with two clients (she and a
// spy who watches): she calls it off with the secondary button once she has
// piloted it a moment, or sets it off with the fire button, when it goes
// off on the server at its countdown's end. Either way it is gone from the
// server and from her copy, and no copy keeps a drone. In the third case
// she then launches her second drone and calls it off as well.
enum class EDroneEnd
{
    CalledOff,
    SetOff,
    CalledOffTwice,
};

class DroneEndProcess : public DroneWindowProcess, public ::testing::WithParamInterface<EDroneEnd>
{
};

TEST_P(DroneEndProcess, AMercenarysDroneEndsByHisKeysOnEveryMachine)
{
    const bool bSetOff = GetParam() == EDroneEnd::SetOff;
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("dendserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const std::string Clients[] = {"dendann", "dendbob"};
    const std::string Joins[] = {"?Name=Ann?Team=1", "?Name=Bob?Team=0"};
    const std::string Joined[] = {"Versus: Ann joins team 1 as PawnMerc", "Versus: Bob joins team 0 as PawnSpy"};
    pid_t Copies[2] = {};
    for (int I = 0; I < 2; ++I)
    {
        Copies[I] = StartWithPipe(Clients[I], "", Address + Joins[I] + " -nosound -LOG" + (I ? " -NewWindow" : ""));
        ASSERT_TRUE(WaitForText(Root / "dendserver.out", Joined[I], 180)) << Out("dendserver") << Out(Clients[I]);
    }
    // (Once more when a loaded machine let the first visit miss the wheel.)
    ASSERT_TRUE(WalkToTheStockAndChoose("dendann", "DroneLauncher", true) ||
                WalkToTheStockAndChoose("dendann", "DroneLauncher", true))
        << Out("dendann");
    ASSERT_TRUE(LaunchDrone("dendann").Valid) << Out("dendann") << Out("dendserver");

    if (bSetOff)
    {
        // The countdown runs on the server, then the drone goes off there
        // (the key is held until then: a loaded machine may let a short
        // press pass unseen; the countdown starts once).
        WriteInputTo("dendann", "KEYDOWN IK_LeftMouse\n");
        EXPECT_TRUE(WaitForText(Root / "dendserver.out", "Drone: Drone goes off at", 60)) << Out("dendserver");
        WriteInputTo("dendann", "KEYUP IK_LeftMouse\n");
    }
    else
    {
        // The key is held until her copy lets the drone go (a call counts
        // only after half a second of piloting).
        WriteInputTo("dendann", "KEYDOWN IK_Z\n");
        EXPECT_TRUE(WaitForText(Root / "dendann.out", "Drone: Drone called off by its pilot", 60)) << Out("dendann");
        WriteInputTo("dendann", "KEYUP IK_Z\n");
    }
    for (const char* Name : {"dendserver", "dendann"})
        EXPECT_TRUE(WaitForText(Root / (std::string(Name) + ".out"), "Drone: Drone is gone", 60)) << Out(Name);
    if (!bSetOff)
    {
        EXPECT_EQ(Out("dendserver").find("Drone: Drone goes off"), std::string::npos) << "called off, not set off";
    }
    for (const std::string Name : {"dendserver", "dendann", "dendbob"})
        EXPECT_FALSE(KeepsADrone(Name)) << Name << " keeps a drone";
    if (GetParam() == EDroneEnd::CalledOffTwice)
    {
        // Her second drone (the launcher holds two) is launched and called
        // off as the first: the call-off left her view and her state ready
        // for it on both her copy and the server.
        ASSERT_TRUE(LaunchDrone("dendann").Valid) << Out("dendann") << Out("dendserver");
        const size_t OnServer = Out("dendserver").size(), OnHers = Out("dendann").size();
        WriteInputTo("dendann", "KEYDOWN IK_Z\n");
        EXPECT_TRUE(WaitForTextAfter("dendann", "Drone: Drone called off by its pilot", OnHers, 60)) << Out("dendann");
        WriteInputTo("dendann", "KEYUP IK_Z\n");
        EXPECT_TRUE(WaitForTextAfter("dendserver", "Drone: Drone is gone", OnServer, 60)) << Out("dendserver");
        EXPECT_FALSE(KeepsADrone("dendann"));
    }

    for (int I = 0; I < 2; ++I)
    {
        WriteInputTo(Clients[I], "EXIT\n");
        EXPECT_EQ(WaitForExit(Copies[I]), 0) << Err(Clients[I]);
    }
    WriteInputTo("dendserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("dendserver");
    for (const char* Name : {"dendserver", "dendann", "dendbob"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

namespace
{
std::string DroneEndName(const ::testing::TestParamInfo<EDroneEnd>& Info)
{
    switch (Info.param)
    {
    case EDroneEnd::CalledOff: return "CalledOff";
    case EDroneEnd::SetOff: return "SetOff";
    case EDroneEnd::CalledOffTwice: return "CalledOffTwice";
    }
    return "Unknown";
}
} // namespace

INSTANTIATE_TEST_SUITE_P(CalledOffOrSetOff, DroneEndProcess, ::testing::Values(EDroneEnd::CalledOff, EDroneEnd::SetOff),
                         DroneEndName);
INSTANTIATE_TEST_SUITE_P(SecondLaunch, DroneEndProcess, ::testing::Values(EDroneEnd::CalledOffTwice), DroneEndName);
