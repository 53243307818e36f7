// Who asks for screens and what the engine side hands the movie layer: the
// launcher's start-up request (only with a non-empty intro movie), the
// online layer's map loading request, the movie set-up the audio makes, the
// popup queue waiting for the engine's start-up, and the movie volume read
// from the current player profile.

#include "RenderTestSupport.h"

#include "engine/Engine.h"
#include "object/MemoryFileService.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "platform/bink/Bink.h"
#include "render/SceneRenderServices.h"
#include "render/movies/MovieTexture.h"
#include "render/screens/LoadingScreens.h"
#include "render/screens/MessagePopupQueue.h"
#include "render/screens/MovieScreens.h"

namespace
{
// Tests here put entries in Files first and then call the code, which sees them through the
// GFileService global. SetUp and TearDown swap that global around the base fixture's own set-up,
// in mirrored order.
class ScreenRequestProducersTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        SavedFiles = GFileService;
        GFileService = &Files;
    }
    void TearDown() override
    {
        // The caller owns what TakePendingScreenRequest returns, so a request left over by a test
        // that stopped early is deleted here. Deleting a null pointer does nothing.
        delete TakePendingScreenRequest();
        // Files dies with the fixture, so the global must stop pointing at it before then.
        GFileService = SavedFiles;
        RenderTest::TearDown();
    }
    FMemoryFileService Files;
    FFileService* SavedFiles = nullptr;
};

TEST_F(ScreenRequestProducersTest, TheStartupRequestNeedsANonEmptyIntroMovie)
{
    const std::u16string Intro = FMemoryFileService::Key(u"..\\Packages\\_Common\\Video\\Intro.bik");
    EXPECT_FALSE(LeaveStartupRequestIfIntroExists()) << "no intro";
    // The entry now exists but holds no bytes, so a check for mere existence would wrongly pass.
    // Further down, three arbitrary bytes are enough.
    Files.Files[Intro] = {};
    EXPECT_FALSE(LeaveStartupRequestIfIntroExists()) << "an empty intro";
    // The two refusals must also leave nothing queued, not just return false.
    EXPECT_FALSE(HasPendingScreenRequest());
    Files.Files[Intro] = {1, 2, 3};
    ASSERT_TRUE(LeaveStartupRequestIfIntroExists());
    FScreenRequest* Request = TakePendingScreenRequest();
    ASSERT_NE(Request, nullptr);
    FStartupRequest* Startup = Request->AsStartupRequest();
    ASSERT_NE(Startup, nullptr);
    EXPECT_EQ(Startup->bShowRatingPage, 1);
    EXPECT_EQ(Startup->bShowLoadingText, 1);
    EXPECT_EQ(Startup->bPlayIntros, 1);
    EXPECT_EQ(Startup->bAutoEnd, 0);
    EXPECT_EQ(Startup->bLanguageTrack, 0);
    // Startup points into the same request, so only Request is deleted.
    delete Request;
}

TEST_F(ScreenRequestProducersTest, TheMapLoadingRequestNamesTheMapsPicture)
{
    struct FCase
    {
        const char16_t* Title;
        const char16_t* Background;
        const char16_t* Map;
        const char16_t* WantTitle;
        const char16_t* WantBackground;
        // Expected number of tips: 1 when Map is given, 0 when it is null.
        int32_t Tips;
    };
    // A null and an empty title or background both fall back to the defaults. A given background
    // is a bare file name that gets the folder put in front: yard_back.dds becomes
    // ..\Packages\_Common\LoadingScreen\PC\yard_back.dds.
    const FCase Cases[] = {
        {nullptr, nullptr, u"Depot_VS", u"Loading map ...", u"..\\Packages\\_Common\\LoadingScreen\\PC\\default_back.dds",
         1},
        {u"", u"", nullptr, u"Loading map ...", u"..\\Packages\\_Common\\LoadingScreen\\PC\\default_back.dds", 0},
        {u"Yard", u"yard_back.dds", u"Yard_VS", u"Yard", u"..\\Packages\\_Common\\LoadingScreen\\PC\\yard_back.dds", 1},
    };
    for (const FCase& Case : Cases)
    {
        std::unique_ptr<FLoadingRequest> Request(MakeMapLoadingRequest(Case.Title, Case.Background, Case.Map));
        EXPECT_EQ(std::u16string(*Request->Title), Case.WantTitle);
        EXPECT_EQ(std::u16string(*Request->BackgroundPath), Case.WantBackground);
        EXPECT_EQ(Request->bShowIndicator, 1);
        // This has to be fatal, because Tips[0] is read below.
        ASSERT_EQ(Request->Tips.Num(), Case.Tips);
        // The row without tips has a null Map, from which no string may be built. For Depot_VS the
        // expected path ends in PC\Depot_VS.dds.
        if (Case.Tips)
        {
            EXPECT_EQ(std::u16string(*Request->Tips[0].Path),
                      u"..\\Packages\\_Common\\LoadingScreen\\PC\\" + std::u16string(Case.Map) + u".dds");
            EXPECT_EQ(Request->Tips[0].bShowPicture, 1);
        }
    }
}

TEST_F(ScreenRequestProducersTest, TheAudiosMovieSetUpReachesTheVideoLibrary)
{
    InstallSceneRenderer();
    ASSERT_NE(GEngineServices.Movies, nullptr);
    // Only the address of this variable is used: it must arrive unchanged as the opener's
    // parameter.
    int DirectSound = 0;
    GEngineServices.Movies->UseDirectSound(&DirectSound);
    EXPECT_EQ(BinkTestSoundOpener(), &BinkOpenDirectSound);
    EXPECT_EQ(BinkTestSoundParam(), &DirectSound);
    GEngineServices.Movies->UseDirectSound(nullptr);
    EXPECT_EQ(BinkTestSoundParam(), nullptr) << "no sound output: movies play silent";
    UninstallSceneRenderer();
    EXPECT_EQ(GEngineServices.Movies, nullptr) << "the placeholder answer (no movie) is back";
}

TEST_F(ScreenRequestProducersTest, PopupsWaitForTheEnginesFirstFrame)
{
    EXPECT_TRUE(EngineStartupReached()) << "no engine: nothing to wait for";
    auto* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    GEngine = Engine;
    // The same engine object is asked twice with only StartupState changed, so the answer must
    // follow the current value: 0 means wait, 1 means reached.
    Engine->StartupState = 0;
    EXPECT_FALSE(EngineStartupReached());
    Engine->StartupState = 1;
    EXPECT_TRUE(EngineStartupReached());
    // The checks above do not return on failure, so this line is still reached and later tests
    // find no engine.
    GEngine = nullptr;
}
} // namespace
