// The demo map's devices in the program itself. A player hosting Depot_VS
// on team 0 stands in the hall-store doorway: the door's wings slide open
// for it, and the door's first opening shuts the store's ECC down, whose
// timed cycle (shut down, off, reset, on) darkens the store's lamp and
// lights it again; a client joined to the host follows the ECC through its
// states. A team-1 host in the same place leaves the door shut.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>

namespace
{
class DemoMapDevicesProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The last number the copy printed for Actor's Property (NaN: none yet).
    double LastValue(const std::string& Name, const std::string& Actor, const std::string& Property)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern("  " + Actor + "\\." + Property + " = (-?[0-9.]+)");
        double Value = std::nan("");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Value = std::stod((*It)[1].str());
        return Value;
    }
    // The last Y of Actor's location the copy printed (NaN: none yet).
    double LastY(const std::string& Name, const std::string& Actor)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern("  " + Actor + R"(\.Location = \(X[^=]*=-?[0-9.]+,Y[^=]*=(-?[0-9.]+),)");
        double Value = std::nan("");
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Value = std::stod((*It)[1].str());
        return Value;
    }
    // Asks Query until Accept holds for the answer Read gives.
    bool Until(const std::string& Name, const std::string& Query, const std::function<double()>& Read,
               const std::function<bool(double)>& Accept, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, Query + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            const double Value = Read();
            if (!std::isnan(Value) && Accept(Value))
                return true;
        }
        return false;
    }
    // The last state name the copy printed for Actor (empty: none yet).
    std::string LastState(const std::string& Name, const std::string& Actor)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern("  " + Actor + R"(\.iServerState = (\w+))");
        std::string State;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            State = (*It)[1].str();
        return State;
    }
    // Every interest point's last printed state, by name.
    std::map<std::string, std::string> States(const std::string& Name)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern(R"(  (\w+)\.iServerState = (\w+))");
        std::map<std::string, std::string> Found;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Found[(*It)[1].str()] = (*It)[2].str();
        return Found;
    }
    // The devices the server sends to its clients (a remote role), by name.
    std::map<std::string, std::string> SentDevices(const std::string& Name)
    {
        const std::string Text = Out(Name);
        const std::regex Pattern(R"(  (\w+)\.msNetwork\.RemoteRole = ([1-9]\d*))");
        std::map<std::string, std::string> Found;
        for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
            Found[(*It)[1].str()] = (*It)[2].str();
        return Found;
    }
    // Whether every state the host shows (a device's) is the client's.
    static bool SameDeviceStates(const std::map<std::string, std::string>& Held,
                                 const std::map<std::string, std::string>& Seen)
    {
        for (const auto& [Device, State] : Held)
            if (State != "None" && (!Seen.count(Device) || Seen.at(Device) != State))
                return false;
        return true;
    }
    // Asks for the ECC's state until Accept holds for it.
    bool EccStateUntil(const std::string& Name, const std::function<bool(const std::string&)>& Accept, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "GETACTORS ECC iServerState\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            const std::string State = LastState(Name, "ecc_store");
            if (!State.empty() && Accept(State))
                return true;
        }
        return false;
    }
    bool DoorAt(const std::string& Name, double Y, int Seconds = 60)
    {
        return Until(
            Name, "GETACTORS Door Location", [&] { return LastY(Name, "door_store"); },
            [Y](double Seen) { return std::abs(Seen - Y) < 1.0; }, Seconds);
    }
    // Puts the host's pawn in the doorway, just in front of the wings.
    void StandInTheDoorway(const std::string& Name, const std::string& Class, const std::string& Pawn)
    {
        WriteInputTo(Name, "SET3 " + Class + " " + Pawn + " Location (X=-60.0,Y=0.0,Z=44.0)\n");
    }
};

// The door's wings rest 16 units either side of the doorway's middle; open,
// the door's wing has slid 80 units along -Y.
constexpr double ClosedY = -16.0;
constexpr double OpenY = -96.0;
} // namespace

TEST_F(DemoMapDevicesProcess, TheDoorOpensForTeamZeroAndItsOpeningRunsTheECCsCycle)
{
    const pid_t Host = StartWithPipe("devhost", "", "Depot_VS.mgx?Listen?Name=Dee?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "devhost.out", "Versus: Dee joins team 0 as PawnSpy", 120))
        << Out("devhost") << Err("devhost");
    ASSERT_TRUE(DoorAt("devhost", ClosedY)) << Out("devhost");
    const std::string Lamp = "GETACTORS Light msLight.LightMultiplier";
    const auto StoreLamp = [this] { return LastValue("devhost", "light_store", "msLight\\.LightMultiplier"); };
    ASSERT_TRUE(Until("devhost", Lamp, StoreLamp, [](double) { return true; })) << Out("devhost");
    const double Lit = StoreLamp();
    ASSERT_GT(Lit, 0.0) << Out("devhost");
    const std::string Spy = ActorNameOfClass("devhost", "PawnSpy");
    ASSERT_FALSE(Spy.empty()) << Out("devhost");

    // A client joins the host (a copy of its own: a second start would hand
    // its command line to the host) and sees the ECC in the host's state.
    const std::string Marker = "Network: listening on UDP port ";
    ASSERT_TRUE(WaitForText(Root / "devhost.out", Marker, 30)) << Out("devhost");
    const std::string HostLog = Out("devhost");
    const int Port = std::atoi(HostLog.c_str() + HostLog.find(Marker) + Marker.size());
    ASSERT_GT(Port, 0);
    const pid_t Client = StartWithPipe(
        "devclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Cy?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "devclient.out", "PeerManager: game connection of the server bound", 90))
        << Out("devclient") << Err("devclient");
    ASSERT_TRUE(EccStateUntil("devhost", [](const std::string&) { return true; })) << Out("devhost");
    const std::string Running = LastState("devhost", "ecc_store");
    ASSERT_NE(Running, "None") << Out("devhost");
    EXPECT_TRUE(EccStateUntil("devclient", [&](const std::string& State) { return State == Running; }))
        << Out("devclient");

    StandInTheDoorway("devhost", "PawnSpy", Spy);
    EXPECT_TRUE(Until(
        "devhost", "GETACTORS PawnSpy Location", [&] { return LastY("devhost", Spy); },
        [](double Y) { return std::abs(Y) < 20.0; }, 10))
        << Out("devhost");
    EXPECT_TRUE(DoorAt("devhost", OpenY)) << Out("devhost");
    // The client's copy of the ECC follows the shut-down.
    EXPECT_TRUE(EccStateUntil(
        "devclient", [&](const std::string& State) { return State != Running; }, 30))
        << Out("devclient");
    // The opening shuts the ECC down: the store's lamp goes dark, and when
    // the ECC has reset it is lit again.
    EXPECT_TRUE(Until("devhost", Lamp, StoreLamp, [](double Seen) { return Seen < 0.001; })) << Out("devhost");
    EXPECT_TRUE(Until("devhost", Lamp, StoreLamp, [Lit](double Seen) { return std::abs(Seen - Lit) < 0.001; }))
        << Out("devhost");
    // The client's copy is back where it began.
    EXPECT_TRUE(EccStateUntil("devclient", [&](const std::string& State) { return State == Running; }))
        << Out("devclient");
    // Every device the server sends shows the server's state on the client.
    // (The ones it keeps to itself, such as the static lamps and the spy
    // move stations, a client's level has as the map made them, or not at
    // all: it runs none of their logic.)
    WriteInputTo("devhost", "GETACTORS InterestPoint msNetwork.RemoteRole\n");
    std::map<std::string, std::string> Held, Seen, Sent;
    const auto Agreed = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
        WriteInputTo("devhost", "GETACTORS InterestPoint iServerState\n");
        WriteInputTo("devclient", "GETACTORS InterestPoint iServerState\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // polling interval only
        Sent = SentDevices("devhost");
        Held = States("devhost");
        std::erase_if(Held, [&](const auto& Entry) { return !Sent.count(Entry.first); });
        Seen = States("devclient");
    } while (!SameDeviceStates(Held, Seen) && std::chrono::steady_clock::now() < Agreed);
    EXPECT_NE(Sent.count("ecc_store"), 0u) << Out("devhost");
    EXPECT_GT(Held.size(), 5u) << Out("devhost");
    // (Interest points without states, such as a player's items, which go
    // to their owner only, are not devices.)
    for (const auto& [Device, State] : Held)
    {
        if (State == "None")
            continue;
        EXPECT_EQ(Seen[Device], State) << Device;
    }
    WriteInputTo("devclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("devclient");

    WriteInputTo("devhost", "EXIT\n");
    EXPECT_EQ(WaitForExit(Host), 0) << Err("devhost");
    EXPECT_EQ(Err("devhost").find("AddressSanitizer"), std::string::npos) << Err("devhost");
}

TEST_F(DemoMapDevicesProcess, TheDoorStaysShutForTeamOne)
{
    const pid_t Host = StartWithPipe("devmerc", "", "Depot_VS.mgx?Listen?Name=Moe?Team=1 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "devmerc.out", "Versus: Moe joins team 1 as PawnMerc", 120))
        << Out("devmerc") << Err("devmerc");
    const std::string Merc = ActorNameOfClass("devmerc", "PawnMerc");
    ASSERT_FALSE(Merc.empty()) << Out("devmerc");
    StandInTheDoorway("devmerc", "PawnMerc", Merc);
    // Three seconds in the doorway: the door would have moved within one.
    const auto Moved = [this] { return LastY("devmerc", "door_store"); };
    EXPECT_FALSE(Until(
        "devmerc", "GETACTORS Door Location", Moved, [](double Seen) { return std::abs(Seen - ClosedY) > 1.0; }, 3))
        << Out("devmerc");
    EXPECT_TRUE(DoorAt("devmerc", ClosedY, 5)) << Out("devmerc");

    WriteInputTo("devmerc", "EXIT\n");
    EXPECT_EQ(WaitForExit(Host), 0) << Err("devmerc");
}
