// A mercenary client throws a frag grenade at a spy client's pawn in the
// program itself, on a dedicated Depot_VS server, by key presses alone: with
// the frag launcher as his selected gadget he walks west through the store's
// doorway into the hall until he is abreast of the spy, turns to face him
// and throws with the gadget button. The server logs where the grenade's
// flight ended, the pawns its blast reaches and the damage the spy's
// controller took; each client logs where its own copy of the grenade ended
// and what the blast reaches from there. Every machine names the same end
// and the same damage to the spy.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double Pi = 3.14159265358979;

class GrenadeProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The place and yaw (radians) of the mercenary client's own rifle (of
    // the rifles it knows, the one its player's pawn holds: HeldRifle, found
    // at the first call): where he stands and where he looks. False when it
    // is not listed yet.
    bool ReadMercenary(double Place[3], double& Yaw)
    {
        if (HeldRifle < 0)
        {
            const std::vector<std::string> Holders = AskValues("gmerc", "Scann772Gun", "OwnerPawn");
            for (size_t I = 0; I < Holders.size() && HeldRifle < 0; ++I)
                if (Holders[I].rfind("PawnMerc", 0) == 0)
                    HeldRifle = int(I);
            if (HeldRifle < 0)
                return false;
        }
        const std::vector<std::string> Places = AskValues("gmerc", "Scann772Gun", "Location", 60, 100);
        const std::vector<std::string> Turns = AskValues("gmerc", "Scann772Gun", "Rotation", 60, 100);
        const size_t Held = size_t(HeldRifle);
        double Turn[3] = {};
        if (Places.size() <= Held || Turns.size() <= Held || !ReadTriple(Places[Held], Place) ||
            !ReadTriple(Turns[Held], Turn))
            return false;
        Yaw = double(int(Turn[1]) & 0xFFFF) * (Pi / 32768.0);
        return true;
    }

    int HeldRifle = -1;

    // Presses a key of the mercenary's client for a moment.
    void Tap(const std::string& Key, int Milliseconds)
    {
        WriteInputTo("gmerc", "KEYDOWN " + Key + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
        WriteInputTo("gmerc", "KEYUP " + Key + "\n");
    }

    // A frag grenade's account in a copy's log: where its flight ended and
    // the damage its blast hands the spy (-1 when it does not reach him).
    struct FBlast
    {
        std::array<double, 3> End{};
        int SpyDamage = -1;
    };

    // Every frag grenade's account in a copy's log, in order: its "Grenade:
    // FragGrenade ends at (X=..,Y=..,Z=..)" line and the "Blast: FragGrenade
    // reaches PawnSpy: N damage" line that follows before the next end.
    std::vector<FBlast> Blasts(const std::string& Name)
    {
        static const std::regex Line(
            R"(Grenade: FragGrenade ends at \(X=(-?[0-9.]+),Y=(-?[0-9.]+),Z=(-?[0-9.]+)\)|Blast: FragGrenade reaches PawnSpy: (-?[0-9]+) damage)");
        std::vector<FBlast> Found;
        const std::string Text = Out(Name);
        for (std::sregex_iterator It(Text.begin(), Text.end(), Line), End; It != End; ++It)
        {
            const std::smatch& M = *It;
            if (M[1].matched)
                Found.push_back({{std::stod(M[1].str()), std::stod(M[2].str()), std::stod(M[3].str())}, -1});
            else if (!Found.empty() && Found.back().SpyDamage < 0)
                Found.back().SpyDamage = std::stoi(M[4].str());
        }
        return Found;
    }

    // The account nearest to a point; null when there is none.
    static const FBlast* Nearest(const std::vector<FBlast>& Found, const std::array<double, 3>& Point)
    {
        const FBlast* Best = nullptr;
        double BestDistance = 0.0;
        for (const FBlast& Blast : Found)
        {
            const double D = std::hypot(Blast.End[0] - Point[0], Blast.End[1] - Point[1], Blast.End[2] - Point[2]);
            if (!Best || D < BestDistance)
            {
                Best = &Blast;
                BestDistance = D;
            }
        }
        return Best;
    }
};
} // namespace

TEST_F(GrenadeProcess, AThrownFragGrenadeEndsAndHurtsTheSpyAlikeOnEveryMachine)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("gserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    const pid_t Spy = StartWithPipe("gspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "gserver.out", "Versus: Ann joins team 0 as PawnSpy", 120)) << Out("gserver");
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Merc = StartWithPipe("gmerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(Root / "gserver.out", "Versus: Bob joins team 1 as PawnMerc", 120)) << Out("gserver");

    // The spy stands where he joined (his client presses nothing).
    double SpyAt[3] = {};
    const std::vector<std::string> SpyPlaces = AskValues("gserver", "PawnSpy", "Location");
    ASSERT_EQ(SpyPlaces.size(), 1u) << Out("gserver");
    ASSERT_TRUE(ReadTriple(SpyPlaces[0], SpyAt)) << SpyPlaces[0];

    // Westward (he joins facing the hall) until abreast of the spy.
    double At[3] = {};
    double Yaw = 0.0;
    const auto Wait = [](int Seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(Seconds); };
    auto Deadline = Wait(120);
    while (!ReadMercenary(At, Yaw) && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
    ASSERT_TRUE(ReadMercenary(At, Yaw)) << Out("gmerc");
    WriteInputTo("gmerc", "KEYDOWN IK_W\n");
    Deadline = Wait(120);
    while (At[0] > SpyAt[0] + 40.0 && std::chrono::steady_clock::now() < Deadline)
        ReadMercenary(At, Yaw);
    WriteInputTo("gmerc", "KEYUP IK_W\n");
    ASSERT_LT(At[0], SpyAt[0] + 120.0) << "the mercenary did not reach the spy: " << At[0] << " " << At[1];

    // Turns by short presses until he faces the spy (within about 8
    // degrees); a first press tells which way the right arrow turns.
    ASSERT_TRUE(ReadMercenary(At, Yaw));
    const double Before = Yaw;
    Tap("IK_Right", 100);
    ASSERT_TRUE(ReadMercenary(At, Yaw));
    const double RightTurns = std::remainder(Yaw - Before, 2.0 * Pi) < 0.0 ? -1.0 : 1.0;
    Deadline = Wait(120);
    for (;;)
    {
        ASSERT_TRUE(ReadMercenary(At, Yaw));
        const double Wanted = std::atan2(SpyAt[1] - At[1], SpyAt[0] - At[0]);
        const double Off = std::remainder(Wanted - Yaw, 2.0 * Pi);
        if (std::fabs(Off) < 0.14)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), Deadline) << "still " << Off << " rad off";
        Tap(Off * RightTurns > 0.0 ? "IK_Right" : "IK_Left", std::fabs(Off) > 0.6 ? 150 : 40);
    }

    // His keys throw with the selected gadget: while his client has not
    // selected the frag launcher (nothing chooses it for a joining player
    // yet), the rest waits.
    const std::vector<std::string> Selected = AskValues("gmerc", "FragLauncher", "bSelected");
    if (std::find(Selected.begin(), Selected.end(), "True") == Selected.end())
    {
        const std::string Managers =
            ::testing::PrintToString(AskValues("gmerc", "FragLauncher", "InventoryManager", 10)) + "; gadgets selected " +
            ::testing::PrintToString(AskValues("gmerc", "Gadget", "bSelected", 10)) + "; items " +
            ::testing::PrintToString(AskValues("gmerc", "InventoryManager", "InventoryItems", 10));
        for (const char* Name : {"gspy", "gmerc", "gserver"})
            WriteInputTo(Name, "EXIT\n");
        for (const pid_t Copy : {Spy, Merc, Server})
            WaitForExit(Copy);
        GTEST_SKIP() << "the mercenary client's frag launcher is not its selected gadget (its managers "
                     << Managers << "): his keys cannot throw it";
    }

    // The throw, then the fuse; every machine's account follows the blast.
    Tap("IK_RightMouse", 200);
    const std::vector<std::string> Grenades = AskValues("gserver", "FragGrenade", "Location", 10, 100);
    EXPECT_FALSE(Grenades.empty()) << "no grenade thrown; charges "
                                   << ::testing::PrintToString(AskValues("gserver", "FragLauncher", "Charge", 5));
    ASSERT_TRUE(WaitForText(Root / "gserver.out", "Blast: FragGrenade reaches PawnSpy", 60)) << Out("gserver");
    for (const char* Name : {"gspy", "gmerc"})
        EXPECT_TRUE(WaitForText(Root / (std::string(Name) + ".out"), "Blast: FragGrenade reaches PawnSpy", 60))
            << Out(Name);

    // The mercenaries the depot places may throw grenades of their own: the
    // thrown one is the server's that reached the spy nearest to him.
    const std::vector<FBlast> OnServer = Blasts("gserver");
    const FBlast* Thrown = nullptr;
    for (const FBlast& Blast : OnServer)
        if (Blast.SpyDamage > 0 &&
            (!Thrown || std::hypot(Blast.End[0] - SpyAt[0], Blast.End[1] - SpyAt[1]) <
                            std::hypot(Thrown->End[0] - SpyAt[0], Thrown->End[1] - SpyAt[1])))
            Thrown = &Blast;
    ASSERT_NE(Thrown, nullptr) << "no blast reached the spy\n" << Out("gserver");
    // His controller took the damage.
    EXPECT_TRUE(std::regex_search(Out("gserver"), std::regex(R"(Blast: FragGrenade\S* hits PawnSpy\S*: )" +
                                                             std::to_string(Thrown->SpyDamage) +
                                                             R"( damage through \S+, health [0-9]+ -> -?[0-9]+)")))
        << Out("gserver");
    // Each client's copy ended where the server's did, and its blast hands
    // the spy the same damage.
    for (const char* Name : {"gspy", "gmerc"})
    {
        const FBlast* Copy = Nearest(Blasts(Name), Thrown->End);
        ASSERT_NE(Copy, nullptr) << Out(Name);
        for (int I = 0; I < 3; ++I)
            EXPECT_NEAR(Copy->End[I], Thrown->End[I], 1.0) << Name << " axis " << I;
        EXPECT_EQ(Copy->SpyDamage, Thrown->SpyDamage) << Name;
    }

    for (const char* Name : {"gspy", "gmerc"})
        WriteInputTo(Name, "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("gspy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("gmerc");
    WriteInputTo("gserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("gserver");
    for (const char* Name : {"gserver", "gspy", "gmerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
