// A mercenary client's weapon torch in the program itself, on a dedicated
// Depot_VS server with two mercenary clients: Ann picks her torch at her
// team's gadget stock, her torch key switches it (typed key presses), and
// while it is on her gauge keys dim and brighten it. Every machine shows it:
// the server accepts her switch and her gauge, her own copy and her mate
// Bob's copy of the torch follow, each client's per-frame torch update lights
// and darkens the torch (its light type), and every machine's light shines
// with the power of the gauge.

#include "GadgetStockSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The torch's gauge at the start, and its power at a gauge: from 300 at 0
// to 1200 at 100.
constexpr double StartGauge = 50.0;
double PowerAt(double Gauge)
{
    return 300.0 + Gauge * 0.01 * (1200.0 - 300.0);
}

const std::string Machines[] = {"torchserver", "torchann", "torchbob"};

class TorchProcess : public GadgetStockProcess
{
protected:
    // Property of the copy's players' torches, by torch name: the torches
    // whose instigator is a player's mercenary (the depot's computer-
    // controlled mercenaries carry torches too). Empty when the copy does
    // not list them.
    std::map<std::string, std::string> PlayerTorchValues(const std::string& Copy, const std::string& Property)
    {
        std::vector<std::string> Torches, Named;
        const std::vector<std::string> Holders = AskValues(Copy, "WeaponTorchLight", "Instigator", 10, &Torches);
        const std::vector<std::string> Values = AskValues(Copy, "WeaponTorchLight", Property, 10, &Named);
        std::map<std::string, std::string> Found;
        for (size_t I = 0; I < Holders.size() && I < Torches.size(); ++I)
            if (Holders[I].rfind("PawnMerc", 0) == 0)
                for (size_t J = 0; J < Values.size() && J < Named.size(); ++J)
                    if (Named[J] == Torches[I])
                        Found[Torches[I]] = Values[J];
        return Found;
    }

    // Ann's torch on the copy, once the copy lists both players' torches
    // and hers is the one that is on: Bob never switches his.
    std::string AnnsTorch(const std::string& Copy, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        do
        {
            std::vector<std::string> On;
            const std::map<std::string, std::string> InUse = PlayerTorchValues(Copy, "bInUse");
            for (const auto& [Torch, Value] : InUse)
                if (Value == "True")
                    On.push_back(Torch);
            if (InUse.size() == 2 && On.size() == 1)
                return On[0];
        } while (std::chrono::steady_clock::now() < Deadline);
        return {};
    }

    // Asks the copy for Property of the torch until Accept takes it; the
    // last value read (empty when none came).
    template <class TAccept>
    std::string TorchUntil(const std::string& Copy, const std::string& Torch, const std::string& Property,
                           TAccept Accept, int Seconds = 60)
    {
        std::string Value;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        do
        {
            std::vector<std::string> Named;
            const std::vector<std::string> Values = AskValues(Copy, "WeaponTorchLight", Property, 10, &Named);
            for (size_t I = 0; I < Values.size() && I < Named.size(); ++I)
                if (Named[I] == Torch)
                    Value = Values[I];
            if (!Value.empty() && Accept(Value))
                break;
        } while (std::chrono::steady_clock::now() < Deadline);
        return Value;
    }

    // Whether both players' torches on the copy come to read Wanted.
    bool BothPlayerTorchesRead(const std::string& Copy, const std::string& Property, const std::string& Wanted,
                               int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        do
        {
            const std::map<std::string, std::string> Values = PlayerTorchValues(Copy, Property);
            if (Values.size() == 2 && Values.begin()->second == Wanted && Values.rbegin()->second == Wanted)
                return true;
        } while (std::chrono::steady_clock::now() < Deadline);
        return false;
    }

    // Whether the torch's power on the copy comes to Power, and then its
    // light's intensity (the torch's tick takes it from the power).
    bool PowerComesTo(const std::string& Copy, const std::string& Torch, double Power, int Seconds = 60)
    {
        const auto Near = [&](const std::string& Value) { return std::fabs(std::atof(Value.c_str()) - Power) < 0.5; };
        return Near(TorchUntil(Copy, Torch, "fpower", Near, Seconds)) &&
               Near(TorchUntil(Copy, Torch, "msLight.LightMultiplier", Near, Seconds));
    }

    // Starts the server and both clients, waits until each machine lists
    // Ann's torch, and has Ann pick it at her stock.
    void StartAndChooseTheTorch()
    {
        int Port = 0;
        Pids.push_back(StartServerOnAnyPort("torchserver", Port));
        ASSERT_GT(Port, 0);
        const std::string Address = "127.0.0.1:" + std::to_string(Port);
        // (A second copy on one machine needs -NewWindow, or it hands its
        // command line to the copy that runs.)
        const char* const Players[] = {"Ann", "Bob"};
        for (int I = 0; I < 2; ++I)
        {
            Pids.push_back(
                StartWithPipe(Machines[I + 1], "",
                              Address + "?Name=" + Players[I] + "?Team=1 -nosound -LOG" + (I ? " -NewWindow" : "")));
            ASSERT_TRUE(WaitForText(Root / "torchserver.out",
                                    std::string("Versus: ") + Players[I] + " joins team 1 as PawnMerc", 120))
                << Out("torchserver") << Out(Machines[I + 1]);
        }
        for (const std::string& Copy : Machines)
            ASSERT_TRUE(BothPlayerTorchesRead(Copy, "bInUse", "False", 120)) << Copy << "\n" << Out(Copy);
        ASSERT_TRUE(WalkToTheStockAndChoose("torchann", "WeaponTorchLight")) << Out("torchann");
    }

    // Presses Ann's torch key until the server has one player's torch on
    // (bOn) or none; false when it never got there.
    bool SwitchTorch(bool bOn)
    {
        for (int Try = 0; Try < 4; ++Try)
        {
            Tap("torchann", "IK_T");
            if (bOn ? !AnnsTorch("torchserver", 10).empty()
                    : BothPlayerTorchesRead("torchserver", "bInUse", "False", 10))
                return true;
        }
        return false;
    }

    // Every machine shows Ann's torch on, and each client's torch update
    // lights it (a dedicated server draws no frames: its torch update, which
    // follows the camera, never runs). Her torch on each machine, by machine.
    std::map<std::string, std::string> ExpectEveryMachineShowsItOn()
    {
        std::map<std::string, std::string> Torches;
        for (const std::string& Copy : Machines)
        {
            Torches[Copy] = AnnsTorch(Copy);
            EXPECT_FALSE(Torches[Copy].empty()) << Copy << "\n" << Out(Copy);
            if (Copy == "torchserver")
                continue;
            EXPECT_EQ(TorchUntil(Copy, Torches[Copy], "LightType", [](const std::string& V) { return V == "1"; }), "1")
                << Copy << "\n"
                << Out(Copy);
        }
        return Torches;
    }

    // Every machine shows both players' torches off and dark.
    void ExpectEveryMachineShowsThemOff()
    {
        for (const std::string& Copy : Machines)
        {
            EXPECT_TRUE(BothPlayerTorchesRead(Copy, "bInUse", "False")) << Copy << "\n" << Out(Copy);
            EXPECT_TRUE(BothPlayerTorchesRead(Copy, "LightType", "0")) << Copy << "\n" << Out(Copy);
        }
    }

    // Holds Ann's gauge key until her own copy of her torch has Power.
    void HoldGaugeKey(const std::string& Torch, const std::string& Key, double Power)
    {
        WriteInputTo("torchann", "KEYDOWN " + Key + "\n");
        EXPECT_TRUE(PowerComesTo("torchann", Torch, Power)) << Out("torchann");
        WriteInputTo("torchann", "KEYUP " + Key + "\n");
    }

    void TearDown() override
    {
        for (size_t I = Pids.size(); I-- > 0;)
        {
            WriteInputTo(Machines[I], "EXIT\n");
            EXPECT_EQ(WaitForExit(Pids[I]), 0) << Err(Machines[I]);
        }
        for (size_t I = 0; I < Pids.size(); ++I)
            EXPECT_EQ(Err(Machines[I]).find("AddressSanitizer"), std::string::npos) << Err(Machines[I]);
        GadgetStockProcess::TearDown();
    }

    std::vector<pid_t> Pids;
};
} // namespace

// Ann's torch key switches her chosen torch: the server takes her switch,
// and on the server, on her own copy and on Bob's her torch is on and lit,
// then off and dark after the next press.
TEST_F(TorchProcess, AMercenaryClientsTorchKeySwitchesItsTorchOnEveryMachine)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseTheTorch());
    ExpectEveryMachineShowsThemOff();
    ASSERT_TRUE(SwitchTorch(true)) << Out("torchserver") << Out("torchann");
    ExpectEveryMachineShowsItOn();
    ASSERT_TRUE(SwitchTorch(false)) << Out("torchserver") << Out("torchann");
    ExpectEveryMachineShowsThemOff();
}

// While Ann's torch is on, her dim key takes its power down to the gauge's
// end on her copy; the server hears of the fall and Bob's copy follows the
// server; her brighten key then takes it up again the same way. Each
// machine's light follows its power, and the clients' torch stays lit.
TEST_F(TorchProcess, AMercenaryClientsGaugeKeysDimAndBrightenItsTorchOnEveryMachine)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChooseTheTorch());
    ASSERT_TRUE(SwitchTorch(true)) << Out("torchserver") << Out("torchann");
    std::map<std::string, std::string> Torch = ExpectEveryMachineShowsItOn();
    for (const std::string& Copy : Machines)
        EXPECT_TRUE(PowerComesTo(Copy, Torch[Copy], PowerAt(StartGauge))) << Copy << "\n" << Out(Copy);

    // Her copy steps the gauge from 50 to 0 by 2; the server hears of it
    // after each fall of more than 20 (at 28 and at 6), and Bob's copy
    // takes the server's value.
    HoldGaugeKey(Torch["torchann"], "IK_Minus", PowerAt(0.0));
    for (const std::string Copy : {"torchserver", "torchbob"})
        EXPECT_TRUE(PowerComesTo(Copy, Torch[Copy], PowerAt(6.0))) << Copy << "\n" << Out(Copy);

    // Then up from 0 to 100; the server hears of each rise of more than 10
    // since the last it heard of (6): at 18, 30 ... 90.
    HoldGaugeKey(Torch["torchann"], "IK_Equals", PowerAt(100.0));
    for (const std::string Copy : {"torchserver", "torchbob"})
        EXPECT_TRUE(PowerComesTo(Copy, Torch[Copy], PowerAt(90.0))) << Copy << "\n" << Out(Copy);
    for (const std::string Copy : {"torchann", "torchbob"})
        EXPECT_EQ(TorchUntil(Copy, Torch[Copy], "LightType", [](const std::string& V) { return V == "1"; }), "1")
            << Copy;
}
