// A Recovery round of the demo map played by three copies of the program: a
// dedicated server and two clients that join it, one for each team. The
// server's console grants the spy a hack and cuts the clock; the round ends
// in a victory, goes to post-game and the server writes both players'
// progression files into the data folder it was given.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The files under Folder whose names hold Part (any depth).
int CountFilesNamed(const fs::path& Folder, const std::string& Part)
{
    int Found = 0;
    std::error_code Error;
    for (fs::recursive_directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
        if (It->is_regular_file() && It->path().filename().string().find(Part) != std::string::npos &&
            It->file_size() > 0)
            ++Found;
    return Found;
}

class RecoveryRoundProcess : public ProgramProcess
{
};
} // namespace

TEST_F(RecoveryRoundProcess, TwoJoinedClientsPlayTheDepotsRoundToVictoryAndTheirProgressionIsSaved)
{
    const fs::path DataHome = Root / "datahome";
    const ScopedDataHome Home(DataHome);
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("vsserver", Port);
    ASSERT_GT(Port, 0);
    const fs::path ServerOut = Root / "vsserver.out";
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: pre-game")) << Out("vsserver");

    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Spy = StartWithPipe("vsspy", "", Address + "?Name=Ann?Team=0 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: Ann joins team 0 as PawnSpy")) << Out("vsserver") << Out("vsspy");
    const pid_t Merc = StartWithPipe("vsmerc", "", Address + "?Name=Bob?Team=1 -nosound -LOG -NewWindow");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: Bob joins team 1 as PawnMerc")) << Out("vsserver") << Out("vsmerc");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: the round starts")) << Out("vsserver");

    WriteInputTo("vsserver", "CHEAT Ann HACK=1\n");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: cheat: Ann hack 1")) << Out("vsserver");
    WriteInputTo("vsserver", "CHEAT TIME=5\n");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: 5 seconds left on the clock")) << Out("vsserver");

    // The clock runs out: the merc side holds the files, the round is decided.
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: victory of team")) << Out("vsserver");
    ASSERT_TRUE(WaitForText(ServerOut, "Versus: post-game")) << Out("vsserver");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: progression of Ann saved")) << Out("vsserver");
    EXPECT_TRUE(WaitForText(ServerOut, "Versus: progression of Bob saved")) << Out("vsserver");
    EXPECT_EQ(CountFilesNamed(DataHome, "Ann"), 1) << Out("vsserver");
    EXPECT_EQ(CountFilesNamed(DataHome, "Bob"), 1) << Out("vsserver");
    // Each phase once.
    const std::string Text = Out("vsserver");
    EXPECT_EQ(Text.find("Versus: pre-game"), Text.rfind("Versus: pre-game")) << Text;
    EXPECT_EQ(Text.find("Versus: post-game"), Text.rfind("Versus: post-game")) << Text;

    WriteInputTo("vsspy", "EXIT\n");
    WriteInputTo("vsmerc", "EXIT\n");
    EXPECT_EQ(WaitForExit(Spy), 0) << Err("vsspy");
    EXPECT_EQ(WaitForExit(Merc), 0) << Err("vsmerc");
    WriteInputTo("vsserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("vsserver");
    for (const char* Name : {"vsserver", "vsspy", "vsmerc"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
