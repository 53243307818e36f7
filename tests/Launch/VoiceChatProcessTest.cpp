// Voice chat across three copies of the program: a dedicated server and two
// clients with sound that join it, each capturing a steady tone in place of
// a microphone. Each client's voice goes through the server to the other,
// whose log shows the received-voice indicator ("Voice: hearing player"),
// whose copy of the talker's replication info is marked talking, and whose
// console mutes the talker (his voice's playback stops) and hears him again.
// Both start in the hall, so both hear the hall's ambience start. A player
// hosting the map hears the hall's ambience stop when its pawn is put out of
// the ambience's range and start again back in the hall.

#include "ProgramProcessSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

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
    // How often the copy's log holds Text.
    size_t Count(const std::string& Name, const std::string& Text)
    {
        const std::string Log = Out(Name);
        size_t Found = 0;
        for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + Text.size()))
            ++Found;
        return Found;
    }
    // Like QueryUntil, but only the answers given from now on count.
    bool QueryFromNowUntil(const std::string& Name, const std::string& Query, const std::regex& Pattern)
    {
        const size_t Mark = Out(Name).size();
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < Deadline)
        {
            WriteInputTo(Name, Query + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(250)); // polling interval only
            const std::string Text = Out(Name);
            if (Text.size() > Mark && std::regex_search(Text.begin() + std::ptrdiff_t(Mark), Text.end(), Pattern))
                return true;
        }
        return false;
    }
    bool CountReaches(const std::string& Name, const std::string& Text, size_t Wanted, int Seconds = 60)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (Count(Name, Text) < Wanted)
        {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // polling interval only
        }
        return true;
    }
};
constexpr const char* HallStarts = "Sound: the ambience of ambient_hall starts";
constexpr const char* HallStops = "Sound: the ambience of ambient_hall stops";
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
    // Team mates: during the round a player's voice goes to his team only.
    const pid_t Bob = StartWithPipe("voicebob", "", Address + "?Name=Bob?Team=0 -LOG -NewWindow");
    for (const char* Name : {"voiceann", "voicebob"})
    {
        const fs::path Output = Root / (std::string(Name) + ".out");
        ASSERT_TRUE(WaitForText(Output, "Voice chat captures a 440 Hz tone")) << Out(Name) << Err(Name);
        EXPECT_TRUE(WaitForText(Output, "Voice: hearing player", 180)) << Out(Name) << Err(Name);
        // In the round the voice goes to the team only.
        EXPECT_TRUE(WaitForText(Output, "Voice: during the round only your team hears you", 60)) << Out(Name);
        // Each starts in the hall's ambience (within its range).
        EXPECT_TRUE(WaitForText(Output, HallStarts, 60)) << Out(Name);
    }
    // The clients run with sound; the dedicated server runs without, and
    // never plays voice itself.
    for (const char* Name : {"voiceann", "voicebob"})
        EXPECT_NE(Out(Name).find("Sound engine started"), std::string::npos) << Out(Name);
    EXPECT_EQ(Out("voiceserver").find("Sound engine started"), std::string::npos) << Out("voiceserver");
    EXPECT_EQ(Out("voiceserver").find("Voice chat captures"), std::string::npos);

    // Ann's copies of both players' infos carry their voice ids, and both
    // talk: Bob is heard, Ann sends.
    const std::regex Talking("\\S+\\.bIsTalking = True[\\s\\S]*\\S+\\.bIsTalking = True");
    EXPECT_TRUE(QueryUntil("voiceann", "GETACTORS PlayerReplicationInfo bIsTalking", Talking)) << Out("voiceann");
    const std::regex Listed("Voice: player ([0-9]+) +talking");
    ASSERT_TRUE(QueryUntil("voiceann", "VOICEPLAYERS", Listed)) << Out("voiceann");
    std::smatch Found;
    const std::string Listing = Out("voiceann");
    ASSERT_TRUE(std::regex_search(Listing, Found, Listed));
    const std::string BobId = Found[1].str();
    EXPECT_TRUE(QueryUntil("voiceann", "GETACTORS PlayerReplicationInfo VoiceId",
                           std::regex("\\.VoiceId = " + BobId + "\\b")))
        << Out("voiceann");
    // Ann plays Bob's tone; she mutes him from her console, which stops its
    // playback (the listing reads the playback itself), and hears him again.
    const std::regex BobHeard("Voice: player " + BobId + " [^\n]* heard");
    EXPECT_TRUE(QueryFromNowUntil("voiceann", "VOICEPLAYERS", BobHeard)) << Out("voiceann");
    WriteInputTo("voiceann", "MUTEPLAYER " + BobId + "\n");
    EXPECT_TRUE(WaitForText(Root / "voiceann.out", "Voice: player " + BobId + " muted", 30)) << Out("voiceann");
    EXPECT_TRUE(QueryFromNowUntil("voiceann", "VOICEPLAYERS", std::regex("Voice: player " + BobId + " [^\n]* muted")))
        << Out("voiceann");
    WriteInputTo("voiceann", "UNMUTEPLAYER " + BobId + "\n");
    EXPECT_TRUE(WaitForText(Root / "voiceann.out", "Voice: player " + BobId + " heard again", 30)) << Out("voiceann");
    EXPECT_TRUE(QueryFromNowUntil("voiceann", "VOICEPLAYERS", BobHeard)) << Out("voiceann");
    WriteInputTo("voiceann", "MUTEPLAYER Nobody\n");
    EXPECT_TRUE(WaitForText(Root / "voiceann.out", "Voice: no player 'Nobody' talks here", 30)) << Out("voiceann");

    WriteInputTo("voiceann", "EXIT\n");
    WriteInputTo("voicebob", "EXIT\n");
    EXPECT_EQ(WaitForExit(Ann), 0) << Err("voiceann");
    EXPECT_EQ(WaitForExit(Bob), 0) << Err("voicebob");
    WriteInputTo("voiceserver", "EXIT\n");
    EXPECT_EQ(WaitForExit(Server), 0) << Err("voiceserver");
    for (const char* Name : {"voiceserver", "voiceann", "voicebob"})
        EXPECT_EQ(Err(Name).find("AddressSanitizer"), std::string::npos) << Err(Name);
}

TEST_F(VoiceChatProcess, TheHallsAmbienceStopsOutOfItsRangeAndStartsAgainWithinIt)
{
    const ScopedDataHome Home(Root / "datahome");
    const pid_t Host = StartWithPipe("ambhost", "", "Depot_VS.mgx?Listen?Name=Dee?Team=0 -LOG");
    ASSERT_TRUE(WaitForText(Root / "ambhost.out", "Versus: Dee joins team 0 as PawnSpy", 120))
        << Out("ambhost") << Err("ambhost");
    // The spy starts in the hall, within the ambience's 15 m.
    ASSERT_TRUE(CountReaches("ambhost", HallStarts, 1)) << Out("ambhost");
    EXPECT_EQ(Count("ambhost", HallStops), 0u) << Out("ambhost");
    const std::string Spy = ActorNameOfClass("ambhost", "PawnSpy");
    ASSERT_FALSE(Spy.empty()) << Out("ambhost");

    // Far beyond the store, 55 m from the hall's ambience: it stops.
    WriteInputTo("ambhost", "SET3 PawnSpy " + Spy + " Location (X=5000.0,Y=0.0,Z=40.0)\n");
    EXPECT_TRUE(CountReaches("ambhost", HallStops, 1)) << Out("ambhost");
    // Back in the hall it starts again.
    WriteInputTo("ambhost", "SET3 PawnSpy " + Spy + " Location (X=-768.0,Y=0.0,Z=44.0)\n");
    EXPECT_TRUE(CountReaches("ambhost", HallStarts, 2)) << Out("ambhost");

    WriteInputTo("ambhost", "EXIT\n");
    EXPECT_EQ(WaitForExit(Host), 0) << Err("ambhost");
    EXPECT_EQ(Err("ambhost").find("AddressSanitizer"), std::string::npos) << Err("ambhost");
}
