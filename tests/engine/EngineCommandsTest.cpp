// The engine's console commands: the order of the command chain, CRACKURL,
// NETFREQUENCY, EXIT and QUIT, MATH, TASK LOG, the renderer toggles, the HUD
// and menu words, SAY, SAVEGAME and the network client's SET refusal.

#include "EngineTestSupport.h"

#include "core/PlatformServices.h"
#include "core/TaskProfiler.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/PendingSubsystems.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>
#include <vector>

namespace
{

using Lines = std::vector<std::u16string>;

// A command service that records what reaches it and accepts one word.
class FRecordingCommands final : public FCommandServices
{
public:
    int32_t ExecObjectCommand(const char16_t* Command, FLogOutput&) override { return Note(u"Object", Command); }
    int32_t ExecActorPropertyCommand(const char16_t* Command, FLogOutput&) override
    {
        return Note(u"ActorProperty", Command);
    }
    int32_t ExecMemoryCacheCommand(const char16_t* Command, FLogOutput&) override
    {
        return Note(u"MemoryCache", Command);
    }
    int32_t ExecLauncherCommand(const char16_t* Command, FLogOutput&) override { return Note(u"Launcher", Command); }
    // The object is dropped and only the line is kept, so a test sees that scripts were asked but
    // not on which object.
    int32_t ExecScriptCommand(UObject*, const char16_t* Command, FLogOutput&) override
    {
        return Note(u"Script", Command);
    }

    // Every handler ends here. Accept names a handler, not a command, so whatever line reaches
    // that handler is taken; until a test sets it, all of them decline and a line runs through the
    // whole chain.
    int32_t Note(const char16_t* Handler, const char16_t* Command)
    {
        Seen.push_back(std::u16string(Handler) + u": " + Command);
        return Accept == Handler ? 1 : 0;
    }

    std::vector<std::u16string> Seen;
    std::u16string Accept;
};

class EngineCommandTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        SavedCommands = GEngineServices.Commands;
        // Installed before any test starts its engine, so every command goes to the recorder
        // instead of the real services.
        GEngineServices.Commands = &Commands;
    }
    void TearDown() override
    {
        // The recorder is a member of this fixture, so the global pointer must be put back before
        // the fixture goes away.
        GEngineServices.Commands = SavedCommands;
        EngineTest::TearDown();
    }

    // Runs a command with a fresh output; its lines go to Output.
    int32_t Run(const char16_t* Command)
    {
        // Only the output is cleared here. Commands.Seen keeps growing from run to run, so a test
        // clears it itself before checking a new line.
        Output.Lines.clear();
        return Engine->Exec(Command, Output);
    }

    FRecordingCommands Commands;
    FCommandServices* SavedCommands = nullptr;
    FRecordingLog Output;
};

} // namespace

TEST_F(EngineCommandTest, TheChainOffersALineToEveryHandlerBeforeTheEngineWords)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    EXPECT_EQ(Run(u"NOSUCHCOMMAND 1"), 0);
    // The order is part of the check. The script handler is missing from the list because no game
    // object is there to be asked.
    EXPECT_EQ(Commands.Seen, (Lines{u"Object: NOSUCHCOMMAND 1", u"ActorProperty: NOSUCHCOMMAND 1",
                                    u"MemoryCache: NOSUCHCOMMAND 1", u"Launcher: NOSUCHCOMMAND 1"}));

    // The engine's own words come last: a handler before them wins.
    Commands.Seen.clear();
    Commands.Accept = u"Object";
    // The empty output shows that the engine's own CRACKURL never ran: a line taken by one handler
    // goes no further, so the other three do not see it either.
    EXPECT_EQ(Run(u"CRACKURL Depot"), 1);
    EXPECT_TRUE(Output.Lines.empty());
    EXPECT_EQ(Commands.Seen, (Lines{u"Object: CRACKURL Depot"}));

    // The game engine's words come before the chain of the engine.
    Commands.Seen.clear();
    // Accept still names the object handler, so the empty list proves that the game engine looked
    // at the word first.
    EXPECT_EQ(Run(u"GETCURRENTTICKRATE"), 1);
    EXPECT_TRUE(Commands.Seen.empty());
    // A null line is answered as not handled.
    EXPECT_EQ(Run(nullptr), 0);
}

TEST_F(EngineCommandTest, CrackUrlPrintsTheParts)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    EXPECT_EQ(Run(u"crackurl 10.0.0.5:7000/Harbour?Name=Bob?Listen#Dock"), 1);
    // The line gave no protocol, so the one printed is the default. The rebuilt string at the end
    // leaves it out again, although the port is kept.
    EXPECT_EQ(Output.Lines, (Lines{
                                u"     Protocol: mgate",
                                u"         Host: 10.0.0.5",
                                u"         Port: 7000",
                                u"          Map: Harbour",
                                u"   NumOptions: 2",
                                u"     Option 0: Name=Bob",
                                u"     Option 1: Listen",
                                u"       Portal: Dock",
                                u"       String: '10.0.0.5:7000/Harbour?Name=Bob?Listen#Dock'",
                            }));
    // The space in the option value makes the address invalid. The result is still 1, because it
    // says that the word was recognised, not that the address was good.
    EXPECT_EQ(Run(u"CRACKURL Depot?Name=Ann Lee"), 1);
    EXPECT_EQ(Output.Lines, (Lines{u"BAD URL"}));
    EXPECT_EQ(Run(u"CRACKURL"), 1);
    EXPECT_EQ(Output.Lines, (Lines{u"BAD URL"}));
}

TEST_F(EngineCommandTest, NetFrequencySetsTheNetworkThreadPeriod)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    struct FCase
    {
        const char16_t* Command;
        int32_t Period;
    };
    // The period is 1000 / frequency in milliseconds, held between 1 and 100. 5 would give 200 and
    // is cut to 100; 30 gives 33. Zero and negative numbers end at 100. The long number is read as
    // 12345678, where the division gives 0 and is raised to 1.
    const FCase Cases[] = {
        {u"NETFREQUENCY 5", 100},
        {u"NETFREQUENCY 30", 33},
        {u"NETFREQUENCY 1000", 1},
        {u"NETFREQUENCY 0", 100},
        {u"NETFREQUENCY -40", 100},
        // Eight characters of number at most; a period never drops to 0 ms.
        {u"NETFREQUENCY 123456789012", 1},
    };
    for (const FCase& Case : Cases)
    {
        // No case expects -1, so a command that set nothing cannot pass on the period left by the
        // case before it.
        GEngineServices.Network->SetThreadPeriod(-1);
        // Handled, but reported as not handled so the line travels on.
        EXPECT_EQ(Run(Case.Command), 0);
        EXPECT_EQ(GEngineServices.Network->GetThreadPeriod(), Case.Period) << (&Case - Cases);
    }
    // No number: nothing changes.
    GEngineServices.Network->SetThreadPeriod(77);
    Run(u"NETFREQUENCY");
    EXPECT_EQ(GEngineServices.Network->GetThreadPeriod(), 77);
    // 1000 / 20 = 50, checked on the function itself without a command.
    EXPECT_EQ(NetworkPeriodForFrequency(20), 50);
}

TEST_F(EngineCommandTest, ExitAndQuitRequestExit)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    EXPECT_EQ(Run(u"EXIT"), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    // Cleared between the words, so each one has to raise the request itself, and cleared at the
    // end so that no exit request outlives the test.
    RequestingExit = 0;
    EXPECT_EQ(Run(u"quit"), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    RequestingExit = 0;
    // "EXITING" is another word.
    EXPECT_EQ(Run(u"EXITING"), 0);
    EXPECT_EQ(RequestingExit.load(), 0);
}

TEST_F(EngineCommandTest, MathSetsTheExceptionSwitches)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    // EXCEPTIONS= is also the tail of FRAME_EXCEPTIONS=, so the two parameters must be told apart.
    // The 4 in both counters shows that the frame form was read.
    EXPECT_EQ(Run(u"MATH FRAME_EXCEPTIONS=4"), 1);
    EXPECT_TRUE(GMathExceptionsEnabled);
    EXPECT_EQ(ExceptionFrames, 4);
    EXPECT_EQ(GExceptionFramesReload, 4);
    EXPECT_EQ(Run(u"MATH FRAME_EXCEPTIONS=0"), 1);
    EXPECT_FALSE(GMathExceptionsEnabled);
    EXPECT_EQ(Run(u"MATH EXCEPTIONS=on"), 1);
    EXPECT_TRUE(GMathExceptionsEnabled);
    // The plain switch leaves -1 in both counters in place of a number of frames, also replacing
    // the 4 or 0 of an earlier frame command.
    EXPECT_EQ(ExceptionFrames, -1);
    EXPECT_EQ(GExceptionFramesReload, -1);
    EXPECT_EQ(Run(u"MATH EXCEPTIONS=0"), 1);
    EXPECT_FALSE(GMathExceptionsEnabled);
    // Neither parameter: not handled.
    EXPECT_EQ(Run(u"MATH"), 0);
    EXPECT_EQ(Run(u"MATH SPEED=3"), 0);
    // An unhandled line must leave the switch as the last valid command set it.
    EXPECT_FALSE(GMathExceptionsEnabled);
}

TEST_F(EngineCommandTest, TaskLogAsksTheProfilerForACapture)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    EXPECT_EQ(Run(u"TASK LOG 7"), 1);
    EXPECT_EQ(GPerfCaptureCountdown, 7);
    EXPECT_EQ(Run(u"TASK LOG"), 1);
    // Without a number, and likewise with 0, the countdown is 5.
    EXPECT_EQ(GPerfCaptureCountdown, 5);
    EXPECT_EQ(Run(u"TASK LOG 0"), 1);
    EXPECT_EQ(GPerfCaptureCountdown, 5);
    GPerfCaptureCountdown = -1;
    // An unknown word after TASK is still reported as handled, but it must not start a capture;
    // the -1 set just before would show a change.
    EXPECT_EQ(Run(u"TASK SOMETHING 3"), 1);
    EXPECT_EQ(GPerfCaptureCountdown, -1);
}

TEST_F(EngineCommandTest, RendererTogglesAndAntiAliasing)
{
    // Started without -SERVER, since the test reads the engine's render device.
    ASSERT_NE(StartEngine(u""), nullptr);
    const uint8_t Edges = GAntiAliasEdges;
    EXPECT_EQ(Run(u"AAED"), 1);
    EXPECT_NE(GAntiAliasEdges, Edges);
    // The second toggle checks the lower-case spelling and also puts the global back for later
    // tests.
    EXPECT_EQ(Run(u"aaed"), 1);
    EXPECT_EQ(GAntiAliasEdges, Edges);
    const uint8_t Portal = GUsePortalZone;
    EXPECT_EQ(Run(u"USEPORTALZONE"), 1);
    EXPECT_NE(GUsePortalZone, Portal);
    Run(u"USEPORTALZONE");
    EXPECT_EQ(Run(u"AA 4"), 1);
    EXPECT_EQ(Engine->RenderDevice->AntiAliasing, 4);
    const uint8_t Occlusion = GOcclusionEnabled;
    // The switch is flipped although the result is 0, so the line travels on down the chain as
    // with NETFREQUENCY.
    EXPECT_EQ(Run(u"OCCLUSION_TOGGLE"), 0);
    EXPECT_NE(GOcclusionEnabled, Occlusion);
    Run(u"OCCLUSION_TOGGLE");
    EXPECT_EQ(Run(u"FLUSH"), 1);
    EXPECT_EQ(Output.Lines, (Lines{u"Flushed engine caches"}));
}

TEST_F(EngineCommandTest, HudAndMenuWordsReachTheirSubsystems)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    FTracingMenus Menus;
    FStepRecorder Recorder;
    // Longer words are not mistaken for "HUD_HIDE".
    Run(u"HUD_HIDE_PERCENTAGE");
    Run(u"HUD_HIDE_DISTANCE");
    // The same word with an argument hides one mode by name, so the argument decides which HUD
    // call is made.
    Run(u"HUD_HIDE Ingame");
    Run(u"HUD_SHOW Ingame");
    Run(u"HUD_HIDE");
    Run(u"HUD_TOGGLE");
    Run(u"MENU_SETVOICE once");
    Run(u"MENU_SETVOICE LOUD");
    Run(u"MENU_SETVOICE ALL");
    // Nine lines give seven steps. MENU_SETVOICE LOUD is no known choice and reaches nobody, and
    // the bare HUD_HIDE and HUD_TOGGLE together produce only one step.
    EXPECT_EQ(Recorder.Names(), (Lines{u"Hud.ToggleHidePercentage", u"Hud.ToggleHideDistance", u"Hud.HideMode",
                                       u"Hud.ShowMode", u"Hud.ToggleShown", u"Menus.VoiceOnce", u"Menus.VoiceAll"}));
}

TEST_F(EngineCommandTest, ServerOnlyWordsAndSaveGames)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    FStepRecorder Recorder;
    EXPECT_EQ(Run(u"SAY hello"), 1);
    // The word is taken, but without a slot number no save is tried, so the log stays free of the
    // failure message.
    EXPECT_EQ(Run(u"SAVEGAME next"), 1);
    EXPECT_FALSE(Log.Contains(u"Cannot save game"));
    // With a number the save is tried and fails for want of a level. The result is 1 all the same,
    // so the failure shows only in the log.
    EXPECT_EQ(Run(u"SAVEGAME 3"), 1);
    EXPECT_TRUE(Log.Contains(u"Cannot save game 3: no level is running"));
    EXPECT_EQ(Run(u"SERVER Depot"), 1);
    EXPECT_EQ(Recorder.Count(u"Network.EnterServerTravel"), 1);
    EXPECT_EQ(Run(u"CHALLENGE 4"), 0); // no challenge table yet
    EXPECT_EQ(Run(u"T2TSTART 10.0.0.9"), 1);
    EXPECT_EQ(Run(u"T2TSTOP 10.0.0.9"), 1);
    // 999 does not fit into one part of an IPv4 address, which ends at 255. This line and the one
    // without an address are taken but must not claim a slot, which is why the count below is 1
    // after three start lines.
    EXPECT_EQ(Run(u"T2TSTART 10.0.0.999"), 1);
    EXPECT_EQ(Run(u"T2TSTART"), 1);
    EXPECT_EQ(Recorder.Count(u"Network.UsePlayerSlot"), 1);
    EXPECT_EQ(Recorder.Count(u"Network.FreePlayerSlot"), 1);
    Engine->CurrentFrameRate = 59.5f;
    EXPECT_EQ(Run(u"GETCURRENTTICKRATE"), 1);
    // The rate is printed with six decimals; 59.5 has an exact float form, so the text can be
    // compared as it is.
    EXPECT_EQ(Output.Lines, (Lines{u"59.500000"}));
}

TEST_F(EngineCommandTest, SayIsLeftToOthersOnAClient)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    EXPECT_EQ(Run(u"SAY hello"), 0);
    // All four handlers saw the line, so the engine passed it on instead of quietly dropping it.
    EXPECT_EQ(Commands.Seen.size(), 4u);
}

TEST_F(EngineCommandTest, ANetworkClientMayNotSetTheServersActors)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    UObject* Package = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"ClientMap"), 0);
    auto* Level = static_cast<ULevel*>(UObject::MakeObject(ULevel::StaticClass(), Package, FName(u"MyLevel"), 0));
    auto* Info = static_cast<ALevelInfo*>(UObject::MakeObject(ALevelInfo::StaticClass(), Level, FName(), 0));
    // The level info is put into the actor list before the engine gets the level, so the level
    // already has its info when the first command looks at it.
    Level->Actors.AddActor(Info);
    Engine->CurrentLevel = Level;

    // Not a network client: the line goes down the chain.
    Run(u"SET Actor bHidden 1");
    EXPECT_EQ(Commands.Seen.size(), 4u); // no game info: no script commands asked
    Info->NetMode = NetMode_Client;
    Commands.Seen.clear();
    // The result is 0 both here and when the line is passed on, so only the empty list shows that
    // the refusal stopped it before any handler.
    EXPECT_EQ(Run(u"SET Actor bHidden 1"), 0);
    EXPECT_TRUE(Commands.Seen.empty());
    // Game-info classes and non-actor classes may still be set.
    EXPECT_EQ(Run(u"SET GameInfo Hold 1"), 0);
    EXPECT_FALSE(Commands.Seen.empty());
    Commands.Seen.clear();
    EXPECT_EQ(Run(u"SET Engine UseSound 0"), 0);
    EXPECT_FALSE(Commands.Seen.empty());
    // The level was built by hand for this test, so the engine lets go of it before the fixture
    // shuts down.
    Engine->CurrentLevel = nullptr;
}

TEST_F(EngineCommandTest, InputEntriesWaitForTheMainLoop)
{
    ASSERT_NE(StartEngine(u""), nullptr);
    UViewport* Viewport = Engine->Client->Viewports[0];
    // Outside the main loop both input entries answer 0.
    EXPECT_EQ(Engine->KeyEvent(Viewport, 65, u'a'), 0);
    EXPECT_EQ(Engine->InputEvent(Viewport, 0, 65, 1, 0.0f), 0);
    SetMainLoopRunning(true);
    // Nothing takes the key yet: the interactions, menus and bindings are placeholders.
    EXPECT_EQ(Engine->KeyEvent(Viewport, 65, u'a'), 0);
    EXPECT_EQ(Engine->InputEvent(Viewport, 0, 65, 1, 0.0f), 0);
    // Put back before the mouse check, which also shows that the position is stored without a
    // running main loop.
    SetMainLoopRunning(false);

    Engine->SetMousePosition(Viewport, 12.5f, 40.0f);
    EXPECT_FLOAT_EQ(Viewport->MouseX, 12.5f);
    EXPECT_FLOAT_EQ(Viewport->MouseY, 40.0f);
    // The challenge answer is a fixed function of the challenge.
    EXPECT_EQ(Engine->ChallengeResponse(12345), Engine->ChallengeResponse(12345));
    // Neighbouring challenges must give different answers, so a constant result would not pass.
    EXPECT_NE(Engine->ChallengeResponse(12345), Engine->ChallengeResponse(12346));
}

TEST_F(EngineCommandTest, TheSystemObjectIsAskedFirst)
{
    ASSERT_NE(StartEngine(u"-SERVER"), nullptr);
    auto* System =
        static_cast<USystem*>(UObject::MakeObject(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(System, nullptr);
    // The engine finds the System object through this global, so it has to be set before the
    // command runs.
    GSystem = System;
    // The engine's own chain (under the game engine's words): the System
    // object takes "EXIT" before any other handler sees it.
    EXPECT_EQ(Engine->UEngine::Exec(u"EXIT", Output), 1);
    EXPECT_EQ(RequestingExit.load(), 1);
    // The recorder saw nothing, so the exit request above came from the System object and not from
    // a handler in the chain.
    EXPECT_TRUE(Commands.Seen.empty());
    RequestingExit = 0;
    // Deleting the object must also clear the global, or the next command would be sent to freed
    // memory.
    delete System;
    EXPECT_EQ(GSystem, nullptr);
}
