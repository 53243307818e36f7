// A mercenary's shot in the program itself: a client that joined a
// dedicated server on the mercenaries' team begins with its rifle loaded,
// the left mouse button fires it, the client's clip goes down and the shot
// reaches the server's rifle over the connection, which counts it.

#include "ProgramProcessSupport.h"

#include "game/weapons/DemoGunValues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace
{
class WeaponFireProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        UseShippedData();
    }
};
} // namespace

TEST_F(WeaponFireProcess, AJoinedMercenaryFiresOnTheLeftButtonAndTheServerCountsTheShot)
{
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("fireserver", Port);
    ASSERT_GT(Port, 0);
    const pid_t Client =
        StartWithPipe("fireclient", "", "127.0.0.1:" + std::to_string(Port) + "?Name=Moe?Team=1 -nosound -LOG");
    ASSERT_TRUE(WaitForText(Root / "fireserver.out", "Versus: Moe joins team 1 as PawnMerc", 120))
        << Out("fireserver") << Out("fireclient");

    // The client's rifle began play loaded.
    const std::string Full = std::to_string(DemoRifleValues.ClipSize);
    ASSERT_TRUE(QueryUntil("fireclient", "GETACTORS Scann772Gun iClipAmmo", std::regex(R"(\.iClipAmmo = )" + Full)))
        << Out("fireclient");

    // The left button fires: the clip goes down here, the server counts the shot.
    WriteInputTo("fireclient", "KEYDOWN IK_LeftMouse\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // held for a few frames
    WriteInputTo("fireclient", "KEYUP IK_LeftMouse\n");
    EXPECT_TRUE(QueryUntil("fireserver", "GETACTORS Scann772Gun FireCount", std::regex(R"(\.FireCount = [1-9])")))
        << Out("fireserver");
    EXPECT_TRUE(QueryUntil("fireclient", "GETACTORS Scann772Gun iClipAmmo",
                           std::regex(R"(\.iClipAmmo = ([0-9]|1[0-9]|2[0-9])\b)")))
        << Out("fireclient");

    WriteInputTo("fireclient", "EXIT\n");
    EXPECT_EQ(WaitForExit(Client), 0) << Err("fireclient");
    WriteInputTo("fireserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("fireserver");
    EXPECT_EQ(Err("fireclient").find("AddressSanitizer"), std::string::npos) << Err("fireclient");
    EXPECT_EQ(Err("fireserver").find("AddressSanitizer"), std::string::npos) << Err("fireserver");
}
