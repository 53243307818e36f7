// Voice chat across three copies of the program: a dedicated server and two
// clients with sound that join it, each capturing a steady tone in place of
// a microphone. Each client's voice goes through the server to the other,
// whose log shows the received-voice indicator ("Voice: hearing player").
// Both start in the hall, so both hear the hall's ambience start.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class VoiceChatProcess : public ProgramProcess
{
protected:
    void SetUp() override
    {
        ProgramProcess::SetUp();
        // The demo sound project the build made, where the program looks.
        const fs::path Made = DemoMapFolder().parent_path() / "sound";
        const fs::path Folder = Root / "Packages" / "_Common" / "SoundsRIVO";
        fs::create_directories(Folder);
        if (fs::exists(Made))
            for (const fs::directory_entry& File : fs::directory_iterator(Made))
                if (File.is_regular_file())
                    fs::copy_file(File.path(), Folder / File.path().filename(), fs::copy_options::overwrite_existing);
        SetIni("RivoAudio.RivoAudioSubsystem", "VoiceCaptureTone", "440");
    }
};
} // namespace

TEST_F(VoiceChatProcess, TwoClientsOfOneServerHearEachOthersTone)
{
    const ScopedDataHome Home(Root / "datahome");
    int Port = 0;
    const pid_t Server = StartServerOnAnyPort("voiceserver", Port);
    ASSERT_GT(Port, 0);
    const std::string Address = "127.0.0.1:" + std::to_string(Port);
    // (A second copy on one machine needs -NewWindow, or it hands its
    // command line to the copy that runs.)
    const pid_t Ann = StartWithPipe("voiceann", "", Address + "?Name=Ann?Team=0 -LOG -NewWindow");
    const pid_t Bob = StartWithPipe("voicebob", "", Address + "?Name=Bob?Team=1 -LOG -NewWindow");
    for (const char* Name : {"voiceann", "voicebob"})
    {
        const fs::path Output = Root / (std::string(Name) + ".out");
        ASSERT_TRUE(WaitForText(Output, "Voice chat captures a 440 Hz tone")) << Out(Name) << Err(Name);
        EXPECT_TRUE(WaitForText(Output, "Voice: hearing player", 180)) << Out(Name) << Err(Name);
        // Each starts in the hall's ambience (within its range).
        EXPECT_TRUE(WaitForText(Output, "Sound: the ambience of ambient_hall starts", 60)) << Out(Name);
    }
    // The server never plays voice itself.
    EXPECT_EQ(Out("voiceserver").find("Voice chat captures"), std::string::npos);

    WriteInputTo("voiceann", "EXIT\n");
    WriteInputTo("voicebob", "EXIT\n");
    EXPECT_EQ(WaitForExit(Ann), 0) << Err("voiceann");
    EXPECT_EQ(WaitForExit(Bob), 0) << Err("voicebob");
    WriteInputTo("voiceserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("voiceserver");
    for (const char* Name : {"voiceserver", "voiceann", "voicebob"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}
