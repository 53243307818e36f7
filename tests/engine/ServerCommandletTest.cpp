// The server commandlet: makes and starts the game engine, advances frames
// until exit is requested and measures the frame rate once a second.

#include "EngineTestSupport.h"

#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/ServerCommandlet.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/Clock.h"

namespace
{

int32_t GFramesSeen = 0;
int32_t GFramesWanted = 0;
bool GLoopFlagSeen = false;

// One "Online.Update" per frame; asks for exit after the wanted frames.
void CountFrame(const std::u16string& Step)
{
    if (Step != u"Online.Update")
        return;
    GLoopFlagSeen = GLoopFlagSeen || IsMainLoopRunning();
    if (++GFramesSeen == GFramesWanted)
        RequestExit();
}

} // namespace

TEST_F(EngineTest, TheServerCommandletRunsFramesUntilExitIsRequested)
{
    auto* Defaults = static_cast<UServerCommandlet*>(UServerCommandlet::StaticClass()->GetDefaultObject());
    ASSERT_NE(Defaults, nullptr);
    EXPECT_EQ(Defaults->CommandletFlags,
              CommandletFlag_LogToStdout | CommandletFlag_IsServer | CommandletFlag_LazyLoad);

    SetCommandLine(u"-SERVER");
    plat::ManualClock Clock(1'000'000);
    Clock.SetAutoAdvance(50'000'000); // every reading moves 50 ms on
    plat::SetClock(&Clock);
    auto* Commandlet = static_cast<UServerCommandlet*>(
        UObject::MakeObject(UServerCommandlet::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Commandlet, nullptr);

    FStepRecorder Recorder;
    Recorder.OnStep = &CountFrame;
    GFramesSeen = 0;
    GFramesWanted = 60;
    GLoopFlagSeen = false;
    EXPECT_EQ(Commandlet->Main(u""), 0);
    plat::ResetClock();

    EXPECT_EQ(GFramesSeen, 60);
    EXPECT_TRUE(GLoopFlagSeen);
    EXPECT_FALSE(IsMainLoopRunning());
    ASSERT_NE(GEngine, nullptr);
    EXPECT_TRUE(GEngine->IsA(UGameEngine::StaticClass()));
    EXPECT_GT(GEngine->CurrentFrameRate, 0.0f);
    EXPECT_LE(GEngine->CurrentFrameRate, 20.0f);
    Engine = static_cast<UGameEngine*>(GEngine);
}
