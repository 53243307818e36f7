// The loadouts in the program itself: a player hosting Depot_VS on the
// mercenaries' team carries the rifle, binoculars and the mercenary's
// gadgets (the sticky camera launcher and network among them, beside the
// level's sticky camera manager), one on the spies' team the spy gun and the
// spy's gadgets, each in one inventory manager; the store's shootable lamp
// fixture stands in the level.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class WeaponProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // How many actors of the class the level's census counts (0: none).
    int Census(const std::string& Text, const std::string& Class)
    {
        std::smatch Found;
        const std::regex Pattern("\\n  " + Class + ": ([0-9]+)");
        return std::regex_search(Text, Found, Pattern) ? std::stoi(Found[1].str()) : 0;
    }
    // Hosts the map on Team and waits for the census to list Wanted.
    std::string HostAndList(const std::string& Name, int Team, const std::string& Pawn, const std::string& Wanted)
    {
        Host = StartWithPipe(Name, "", "Depot_VS.mgx?Listen?Name=" + Name + "?Team=" + std::to_string(Team) +
                                           " -nosound -LOG");
        const std::string Joined =
            "Versus: " + Name + " joins team " + std::to_string(Team) + " as " + Pawn;
        if (!WaitForText(Root / (Name + ".out"), Joined, 120))
            return std::string();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "LEVELCONTENTS\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            const std::string Text = Out(Name);
            if (Census(Text, Wanted) > 0)
                return Text;
        }
        return Out(Name);
    }
    void Leave(const std::string& Name)
    {
        WriteInputTo(Name, "EXIT\n");
        EXPECT_EQ(WaitForExit(Host), 0) << Err(Name);
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
    }

    pid_t Host = 0;
};
} // namespace

TEST_F(WeaponProcess, EachSideCarriesItsLoadoutAndTheStoreHasItsShootableLamp)
{
    // The depot's two placed mercenaries carry the mercenary's loadout too
    // (their AI fires through it), beside the player's own.
    constexpr int PlacedMercs = 2;
    const std::string Merc = HostAndList("Moe", 1, "PawnMerc", "Scann772Gun");
    ASSERT_FALSE(Merc.empty()) << Out("Moe") << Err("Moe");
    EXPECT_EQ(Census(Merc, "InventoryManager"), 1 + PlacedMercs) << Merc;
    EXPECT_EQ(Census(Merc, "Scann772Gun"), 1 + PlacedMercs) << Merc;
    EXPECT_EQ(Census(Merc, "PipoGun"), 0) << Merc;
    EXPECT_EQ(Census(Merc, "Binocular"), 1 + PlacedMercs) << Merc;
    for (const char* Gadget : {"MTVision", "EMFVision", "FragLauncher", "DroneLauncher", "StickyCamLauncher",
                               "StickyCamNetwork"})
        EXPECT_EQ(Census(Merc, Gadget), 1 + PlacedMercs) << Gadget << "\n" << Merc;
    // The versus game's start gave the level its sticky camera manager.
    EXPECT_EQ(Census(Merc, "StickyCamManager"), 1) << Merc;
    EXPECT_EQ(Census(Merc, "VisualLight"), 1) << Merc;
    Leave("Moe");

    const std::string Spy = HostAndList("Dee", 0, "PawnSpy", "PipoGun");
    ASSERT_FALSE(Spy.empty()) << Out("Dee") << Err("Dee");
    EXPECT_EQ(Census(Spy, "InventoryManager"), 1 + PlacedMercs) << Spy;
    EXPECT_EQ(Census(Spy, "PipoGun"), 1) << Spy;
    EXPECT_EQ(Census(Spy, "Scann772Gun"), PlacedMercs) << Spy;
    EXPECT_EQ(Census(Spy, "Binocular"), 1 + PlacedMercs) << Spy;
    // The spy's own gadgets: only his inventory holds them.
    for (const char* Gadget : {"NightVision", "HeatVision", "SmokeLauncher", "HealthNeedles", "JammerLauncher",
                               "FlashBangLauncher"})
        EXPECT_EQ(Census(Spy, Gadget), 1) << Gadget << "\n" << Spy;
    Leave("Dee");
}
