// A mercenary client's weapon torch in the program itself: on a dedicated
// Depot_VS server a joined mercenary presses its torch key (typed key
// presses); the switch goes to the server, and the server's per-frame torch
// update lights the torch (its light type goes from 0 to 1), then darkens it
// again at the next press.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
class TorchProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // The player's own torch among the copy's weapon torches (the depot's
    // computer-controlled mercenaries may carry some too): the one whose
    // instigator is the player's mercenary pawn, or, where the copy was not
    // told the instigator, the one riding that pawn's rifle. -1 when none
    // is listed.
    int PlayersTorch(const std::string& Name)
    {
        const std::vector<std::string> Holders = AskValues(Name, "WeaponTorchLight", "Instigator", 10);
        for (size_t I = 0; I < Holders.size(); ++I)
            if (Holders[I].rfind("PawnMerc", 0) == 0)
                return int(I);
        std::vector<std::string> Guns;
        const std::vector<std::string> Owners = AskValues(Name, "Scann772Gun", "OwnerPawn", 10, &Guns);
        const std::vector<std::string> Rides = AskValues(Name, "WeaponTorchLight", "pWeapon", 10);
        for (size_t G = 0; G < Owners.size() && G < Guns.size(); ++G)
            if (Owners[G].rfind("PawnMerc", 0) == 0)
                for (size_t I = 0; I < Rides.size(); ++I)
                    if (std::regex_search(Rides[I], std::regex("(^|[.'])" + Guns[G] + "($|')")))
                        return int(I);
        return -1;
    }

    // Waits until the copy lists the player's torch.
    bool WaitForPlayersTorch(const std::string& Name)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            if (PlayersTorch(Name) >= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
        }
        return false;
    }

    void StopBoth(pid_t Server, pid_t Merc)
    {
        WriteInputTo("torchmerc", "EXIT\n");
        EXPECT_EQ(WaitForExit(Merc), 0) << Err("torchmerc");
        WriteInputTo("torchserver", "EXIT\n");
        EXPECT_EQ(WaitForExit(Server), 0) << Err("torchserver");
        for (const char* Name : {"torchserver", "torchmerc"})
            EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
    }

    // Asks the copy for Property of the player's torch until it reads
    // Wanted; false when it did not in time.
    bool TorchReads(const std::string& Name, const std::string& Property, const std::string& Wanted, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            const int Torch = PlayersTorch(Name);
            const std::vector<std::string> Values = AskValues(Name, "WeaponTorchLight", Property, 10);
            if (Torch >= 0 && size_t(Torch) < Values.size() && Values[size_t(Torch)] == Wanted)
                return true;
        }
        return false;
    }

    // One press of the torch key: down for a few frames, then up.
    void PressTorchKey(const std::string& Name)
    {
        WriteInputTo(Name, "KEYDOWN IK_T\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // held for a few frames
        WriteInputTo(Name, "KEYUP IK_T\n");
    }

    // Presses the torch key until the server has the torch in the wanted
    // state (a press typed before the client's inventory was ready does
    // nothing); false when it never got there.
    bool SwitchTorch(const std::string& Client, const std::string& Server, bool bOn)
    {
        const std::string Wanted = bOn ? "True" : "False";
        for (int Try = 0; Try < 6; ++Try)
        {
            PressTorchKey(Client);
            if (TorchReads(Server, "bInUse", Wanted, 10))
                return true;
        }
        return false;
    }
};
} // namespace

// Not yet passing: the typed presses of the torch key never switch the
// client's torch (its copy still reads bInUse False after each press, and so
// does the server's), though the torch is listed with its inventory manager
// and as a permanent gadget on the client; where the key's input byte is
// lost between the key and the inventory's input is still to be found.
TEST_F(TorchProcess, DISABLED_AMercenaryClientsTorchKeyLightsAndDarkensItsTorchOnTheServer)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("torchserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Merc =
        StartWithPipe("torchmerc", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Bob?Team=1 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "torchserver.out", "Versus: Bob joins team 1 as PawnMerc", 120))
        << Out("torchserver");
    ASSERT_TRUE(WaitForFrames("torchmerc")) << Out("torchmerc");
    ASSERT_TRUE(WaitForPlayersTorch("torchserver")) << Out("torchserver");

    // Off and dark at first.
    EXPECT_TRUE(TorchReads("torchserver", "bInUse", "False")) << Out("torchserver");
    EXPECT_TRUE(TorchReads("torchserver", "LightType", "0")) << Out("torchserver");
    // The key switches it on: the server accepts the client's switch, and
    // its torch update lights the torch; the next press darkens it again.
    ASSERT_TRUE(SwitchTorch("torchmerc", "torchserver", true)) << Out("torchserver") << Out("torchmerc");
    EXPECT_TRUE(TorchReads("torchserver", "LightType", "1")) << Out("torchserver");
    EXPECT_TRUE(TorchReads("torchmerc", "bInUse", "True")) << Out("torchmerc");
    ASSERT_TRUE(SwitchTorch("torchmerc", "torchserver", false)) << Out("torchserver") << Out("torchmerc");
    EXPECT_TRUE(TorchReads("torchserver", "LightType", "0")) << Out("torchserver");
    StopBoth(Server, Merc);
}

// Not yet passing, besides the key above: the client's copy of its own
// torch lists neither its instigator nor its gun (both None, though the
// server now sends them), so the client's torch update would never place or
// light it.
TEST_F(TorchProcess, DISABLED_AMercenaryClientsOwnCopyOfItsTorchLightsAndDarkens)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("torchserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Merc =
        StartWithPipe("torchmerc", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Bob?Team=1 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "torchserver.out", "Versus: Bob joins team 1 as PawnMerc", 120))
        << Out("torchserver");
    ASSERT_TRUE(WaitForFrames("torchmerc")) << Out("torchmerc");
    ASSERT_TRUE(WaitForPlayersTorch("torchmerc")) << Out("torchmerc");
    EXPECT_TRUE(TorchReads("torchmerc", "LightType", "0")) << Out("torchmerc");
    ASSERT_TRUE(SwitchTorch("torchmerc", "torchserver", true)) << Out("torchserver") << Out("torchmerc");
    EXPECT_TRUE(TorchReads("torchmerc", "LightType", "1")) << Out("torchmerc");
    ASSERT_TRUE(SwitchTorch("torchmerc", "torchserver", false)) << Out("torchserver") << Out("torchmerc");
    EXPECT_TRUE(TorchReads("torchmerc", "LightType", "0")) << Out("torchmerc");
    StopBoth(Server, Merc);
}
