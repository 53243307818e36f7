// The demo map's rag-doll in the running program, seen from outside: on a
// dedicated server of Depot_VS the training dummy falls and lies on the
// hall's floor, a client that joins sees it fall and lie by its spot, and the
// joint tuning line typed on the server's console reaches its rag-doll.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>

namespace
{
struct FPlace
{
    double X = 0.0, Y = 0.0, Z = 1e9;
};

class RagdollProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }

    // Asks the copy where the dummy is until a printed place satisfies
    // Accept; the last place seen (Z 1e9 when none was printed).
    template <class TAccept>
    FPlace DummyUntil(const std::string& Name, TAccept Accept, int Seconds = 90)
    {
        const std::regex Pattern(
            R"(figure_dummy\.Location = \(X[^=,]*=([-0-9.e+]+),Y[^=,]*=([-0-9.e+]+),Z[^=,]*=([-0-9.e+]+)\))");
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        FPlace Last;
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, "GETACTORS SkeletalMeshActor Location\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            const std::string Text = Out(Name);
            for (std::sregex_iterator It(Text.begin(), Text.end(), Pattern), End; It != End; ++It)
                Last = FPlace{std::stod((*It)[1].str()), std::stod((*It)[2].str()), std::stod((*It)[3].str())};
            if (Last.Z < 1e8 && Accept(Last))
                return Last;
        }
        return Last;
    }
};

// Placed standing with its pelvis 66 units above the hall's floor at
// (-150, 380); lying, its pelvis is a few units above the floor.
bool Lying(const FPlace& P)
{
    return P.Z > 0.0 && P.Z < 20.0 && std::hypot(P.X + 150.0, P.Y - 380.0) < 80.0;
}
} // namespace

TEST_F(RagdollProcess, TheDemoMapsDummyFallsAndLiesOnTheFloorForServerAndClient)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("dollserver", Port);
    ASSERT_GT(Port, 0);

    const FPlace OnServer = DummyUntil("dollserver", Lying);
    EXPECT_TRUE(Lying(OnServer)) << OnServer.X << " " << OnServer.Y << " " << OnServer.Z << "\n" << Out("dollserver");

    const pid_t Client =
        StartWithPipe("dollclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Doll?Team=0 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "dollserver.out", "Versus: Doll joins team 0", 120))
        << Out("dollserver") << Out("dollclient");
    // Each side simulates its own rag-doll from the same start: both fall
    // and lie by the placed spot, but not always on the same spot, since the
    // fall is chaotic and each scene holds other bodies (the store's sparks,
    // spawned at random) that change the order its solver takes contacts in.
    const FPlace OnClient = DummyUntil("dollclient", Lying);
    EXPECT_TRUE(Lying(OnClient)) << OnClient.X << " " << OnClient.Y << " " << OnClient.Z << " server " << OnServer.X
                                 << " " << OnServer.Y << " " << OnServer.Z << "\n"
                                 << Out("dollclient");

    // The joint tuning line reaches the server's one rag-doll.
    WriteInputTo("dollserver", "NX_JOINT CMD=LIMIT AT=Head CFG=(SWING1LIMIT=(VALUE=0.2))\n");
    EXPECT_TRUE(WaitForText(Root / "dollserver.out", "NX_JOINT: 1 of 1 rag-dolls took the line", 60))
        << Out("dollserver");

    WriteInputTo("dollclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("dollclient");
    WriteInputTo("dollserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("dollserver");
    EXPECT_EQ(Err("dollclient").find("AddressSanitizer"), std::string::npos) << Err("dollclient");
    EXPECT_EQ(Err("dollserver").find("AddressSanitizer"), std::string::npos) << Err("dollserver");
}
