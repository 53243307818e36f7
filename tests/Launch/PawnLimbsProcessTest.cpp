// The pawn's limbs and animation rates in the running program, seen from
// outside: a client joins a dedicated server on the demo map; its copy of
// the spy draws its figure and stands with its feet placed, and an animation
// rate typed on the server's console reaches the server's spy.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class PawnLimbsProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // Asks for the spy's property until its last printed value satisfies
    // Accept; the last value seen ("" when none was printed).
    template <class TAccept>
    std::string ValueUntil(const std::string& Name, const std::string& Property, TAccept Accept, int Seconds = 60)
    {
        const std::regex Pattern("\\." + Property + " = ([-0-9.]+)");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        std::string Last;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "GETACTORS PawnSpy " + Property + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // polling interval only
            const std::string Text = Out(Name);
            for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
                Last = (*It)[1].str();
            if (!Last.empty() && Accept(Last))
                return Last;
        }
        return Last;
    }
};
} // namespace

TEST_F(PawnLimbsProcess, AJoinedClientsSpyMayPlaceItsLimbsAndTheServersConsoleSetsItsRates)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("limbserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("limbclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Tester?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "limbserver.out", "Versus: Tester joins team 0 as PawnSpy", 120))
        << Out("limbserver") << Out("limbclient");

    // The client's copy of the spy stands with its feet placed: it draws its
    // figure, its limb chains are built (the left leg's is the third), and
    // placement is both allowed by its class and running in the walking state.
    const auto Placed = [](const std::string& V) { return (std::stoi(V) & 0x3) == 0x3; };
    EXPECT_TRUE(Placed(ValueUntil("limbclient", "FootFlags", Placed, 90))) << Out("limbclient");
    const auto Built = [](const std::string& V) { return std::stoi(V) >= 0; };
    EXPECT_TRUE(Built(ValueUntil("limbclient", "FootControllers", Built))) << Out("limbclient");
    // So does the server's.
    EXPECT_TRUE(Placed(ValueUntil("limbserver", "FootFlags", Placed))) << Out("limbserver");
    EXPECT_TRUE(Built(ValueUntil("limbserver", "FootControllers", Built))) << Out("limbserver");

    // The rate line typed on the server's console sets one family's rate of
    // the server's spy, and only that one.
    const auto One = [](const std::string& V) { return std::stod(V) == 1.0; };
    ASSERT_TRUE(One(ValueUntil("limbserver", "LedgeAnimRate", One))) << Out("limbserver");
    WriteInputTo("limbserver", "SETANIMRATE ledgeesc 2.5\n");
    const auto Set = [](const std::string& V) { return std::stod(V) == 2.5; };
    EXPECT_TRUE(Set(ValueUntil("limbserver", "LedgeEscAnimRate", Set))) << Out("limbserver");
    EXPECT_TRUE(One(ValueUntil("limbserver", "LedgeAnimRate", One))) << Out("limbserver");
    WriteInputTo("limbserver", "SETANIMRATE WALK=3\n");
    const auto Zero = [](const std::string& V) { return std::stod(V) == 0.0; };
    EXPECT_TRUE(Zero(ValueUntil("limbserver", "WalkAnimRate", Zero))) << Out("limbserver");

    WriteInputTo("limbclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("limbclient");
    WriteInputTo("limbserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("limbserver");
    EXPECT_EQ(Err("limbclient").find("AddressSanitizer"), std::string::npos) << Err("limbclient");
    EXPECT_EQ(Err("limbserver").find("AddressSanitizer"), std::string::npos) << Err("limbserver");
}
