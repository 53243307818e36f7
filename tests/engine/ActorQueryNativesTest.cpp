// The actor's query natives: the launch velocity of a fall, whether a player
// can see the actor, the maps next to a map by name and the map of the
// engine's last URL.

#include "LevelTestSupport.h"

#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/TravelURL.h"
#include "engine/actor/ActorQueryNatives.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/FallVelocity.h"
#include "engine/level/Level.h"
#include "object/config/SystemObject.h"
#include "object/objects/Package.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace
{
// The fixture gives each test a level, and the two helpers fill in by hand the fields the
// visibility query depends on. A server finds its viewers through Player(), while the standalone
// and client cases work without any controller.
class ActorQueryTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
    }
    // A player controller at the origin looking along +X.
    APlayerController* Player()
    {
        auto* Controller = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        Controller->ControllerFlags |= ControllerFlag_IsPlayer;
        // The new controller goes in at the head of the level's list. Its next pointer has to take
        // the old head before the list is overwritten, or the controllers already linked would be
        // lost.
        Controller->NextController = Info->ControllerList;
        Info->ControllerList = Controller;
        return Controller;
    }
    AActor* Target(const FVector& At, float Radius)
    {
        AActor* Actor = Spawn(AActor::StaticClass(), nullptr, At);
        Actor->msCollision.CollisionRadius = Radius;
        return Actor;
    }
};
} // namespace

TEST(FallVelocityTest, TheSuggestionReachesTheTargetWithinTheSpeedsAndNeverAsksForUnboundedSpeed)
{
    // Start is the origin in all rows, so Dest is also the distance to cover. The level row
    // crosses 600 units at 600 per second, which takes one second and needs 750 up to land at the
    // same height. The steep drop expects 10 units at 200 per second, a flight of 0.05 seconds.
    struct FCase
    {
        const char* Name;
        FVector Dest;
        float BaseZ, MaxZ, MaxXY;
        FVector Expected;
    } const Cases[] = {
        {"straight up", FVector(0, 0, 300), 0, 420, 600, FVector(0, 0, 420)},
        {"no horizontal speed", FVector(100, 0, 0), 500, 420, 0, FVector(0, 0, 500)},
        {"level, one second", FVector(600, 0, 0), 0, 1000, 600, FVector(600, 0, 750)},
        // Up 100 in one second needs 900 up: only 500 is allowed, so it goes slower across.
        {"climb capped", FVector(300, 0, 100), 0, 500, 300, FVector(500.0f / 900.0f * 300.0f, 0, 500)},
        // The drop alone would take the whole flight: the time is floored, the speed stays finite.
        {"steep drop", FVector(10, 0, -1000), 0, 500, 600, FVector(200, 0, 0)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FVector V = ComputeSuggestedFallVelocity(Case.Dest, FVector(), Case.BaseZ, Case.MaxZ, Case.MaxXY);
        // Checked ahead of the comparisons, so that a division by a vanishing flight time shows up
        // as an infinite or NaN speed and not just as a wrong number.
        EXPECT_TRUE(std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z));
        EXPECT_NEAR(V.X, Case.Expected.X, 0.01f);
        EXPECT_NEAR(V.Y, Case.Expected.Y, 0.01f);
        EXPECT_NEAR(V.Z, Case.Expected.Z, 0.01f);
    }
}

TEST_F(ActorQueryTest, StandaloneAnActorDrawnInTheLastSecondIsSeen)
{
    AActor* Actor = Target(FVector(100, 0, 0), 10);
    // A fixed level time makes the ages exact: 20 - 19.5 is half a second and seen, while 20 - 19
    // is one full second and no longer seen, so the limit itself is excluded.
    Level->LevelTime = 20.0;
    Actor->LastDrawnTime = 19.5f;
    EXPECT_TRUE(PlayerCanSeeActor(Actor));
    Actor->LastDrawnTime = 19.0f;
    EXPECT_FALSE(PlayerCanSeeActor(Actor));
    // A client answers from the drawn time as well, here with an age of about 0.1 seconds, and
    // again no controller is in the list.
    Info->NetMode = NetMode_Client;
    Actor->LastDrawnTime = 19.9f;
    EXPECT_TRUE(PlayerCanSeeActor(Actor));
}

TEST_F(ActorQueryTest, OnAServerAPlayerSeesWhatIsNearEnoughForItsSizeAndWithinItsViewCone)
{
    Info->NetMode = NetMode_ListenServer;
    AActor* Drawn = Target(FVector(500, 0, 0), 40);
    // Drawn at this very moment, the actor would count as seen in a standalone game, so the
    // refusal below comes from the server's own rule.
    Drawn->LastDrawnTime = float(Level->LevelTime);
    // No player controller: not seen, however recently drawn.
    EXPECT_FALSE(PlayerCanSeeActor(Drawn));
    Player();
    // The first two rows differ just in radius, which shows that size extends the range. The rows
    // at (-500, 0, 0) and (0, 500, 0) share distance and radius, so the second is refused for its
    // direction and not for its range.
    struct
    {
        FVector At;
        float Radius;
        bool Seen;
    } const Cases[] = {
        {FVector(700, 0, 0), 0.0f, false}, // 700 squared is beyond 3.6 x 100000
        {FVector(700, 0, 0), 40.0f, true},
        {FVector(-500, 0, 0), 40.0f, true}, // straight behind passes the cone test
        {FVector(0, 500, 0), 40.0f, false}, // to the side
        {FVector(300, 300, 0), 40.0f, true}, // 45 degrees off
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PlayerCanSeeActor(Target(Case.At, Case.Radius)), Case.Seen) << Case.At.X << " " << Case.At.Y;
}

TEST_F(ActorQueryTest, TheNextMapIsFoundByNameInTheMapFoldersAndWrapsAround)
{
    FPosixTestFileService Files;
    // Files and System belong to this test, so the globals that point at them are saved here and
    // put back at the end.
    FFileService* SavedFiles = GFileService;
    GFileService = &Files;
    USystem* SavedSystem = GSystem;
    auto* System = static_cast<USystem*>(UObject::MakeObject(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    GSystem = System;
    const FString SavedExtension = FTravelURL::Defaults().MapExt;
    FTravelURL::Defaults().MapExt = u"mgx";

    const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "mg_mapnames";
    // Leftovers of an earlier run would upset the exact count of maps below.
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder / "Other");
    for (const char* Name : {"Dock_VS.mgx", "Alpha_VS.mgx", "Cave_VS.mgx", "Notes.txt", "Alpha_VS.usa"})
        std::ofstream(Folder / Name) << "x";
    std::ofstream(Folder / "Other" / "alpha_vs.mgx") << "x"; // the same map once more, in another case
    System->CommonPaths.AddItem(FString((Folder.u16string() + u"/*.mgx").c_str()));
    System->CommonPaths.AddItem(FString((Folder.u16string() + u"/Other/*.mgx").c_str()));
    System->CommonPaths.AddItem(FString((Folder.u16string() + u"/*.usa").c_str()));

    const TArray<FString> Maps = ListMapFiles(FString());
    // The three patterns match five files. The .usa file drops out because its extension is not
    // MapExt, and alpha_vs.mgx counts as a repeat of Alpha_VS.mgx, whose spelling stays. That
    // leaves Alpha, Cave and Dock in sorted order.
    ASSERT_EQ(Maps.Num(), 3);
    EXPECT_EQ(Str(Maps[0]), u"Alpha_VS.mgx");
    EXPECT_EQ(Str(Maps[2]), u"Dock_VS.mgx");
    // Cave is at position 1, and 5 steps on lies past the last of three maps, which gives the
    // first one. A current map that is not in the list also gives the first. With the prefix C,
    // Cave is the sole candidate and follows itself; a prefix that matches nothing gives an empty
    // name.
    const struct
    {
        const char16_t* Prefix;
        const char16_t* Current;
        int32_t Direction;
        const char16_t* Expected;
    } Cases[] = {
        {u"", u"Alpha_VS.mgx", 1, u"Cave_VS.mgx"},  {u"", u"Dock_VS.mgx", 1, u"Alpha_VS.mgx"},
        {u"", u"Alpha_VS.mgx", -1, u"Dock_VS.mgx"}, {u"", u"Cave_VS.mgx", 5, u"Alpha_VS.mgx"},
        {u"", u"Nowhere.mgx", 1, u"Alpha_VS.mgx"},  {u"", u"alpha_vs.mgx", 1, u"Alpha_VS.mgx"}, // case-sensitive
        {u"C", u"Cave_VS.mgx", 1, u"Cave_VS.mgx"},  {u"Zed", u"Cave_VS.mgx", 1, u""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Str(NextMapName(FString(Case.Prefix), FString(Case.Current), Case.Direction)), Case.Expected)
            << Case.Direction;

    std::filesystem::remove_all(Folder);
    FTravelURL::Defaults().MapExt = SavedExtension;
    delete System;
    GSystem = SavedSystem;
    GFileService = SavedFiles;
}

TEST_F(ActorQueryTest, TheNativesAnswerThroughTheirRows)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetActorQueryNativeRows(Count);
    // Finds an entry by its native index, not by its place in the table, so the order of the rows
    // does not matter. An index without a row gives null, which the calls below would then
    // dereference.
    auto Native = [&](int32_t Index) -> FNativeFunction
    {
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == Index)
                return Rows[I].Entry;
        return nullptr;
    };
    ASSERT_EQ(Count, 4);
    UEngine* Previous = GEngine;
    auto* Engine =
        static_cast<UGameEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Engine, nullptr);
    GEngine = Engine;
    Engine->LastURL.Map = u"Depot_VS.mgx";
    FString Map;
    Native(547)(Spawn(AActor::StaticClass()), nullptr, &Map, nullptr);
    EXPECT_EQ(Str(Map), u"Depot_VS.mgx");
    GEngine = Previous;

    // The native reads its arguments from this block, so the order and types of the fields must
    // match what it expects. Start keeps its default.
    struct
    {
        FVector Dest{600, 0, 0};
        FVector Start;
        float MaxZ = 1000;
        float MaxXY = 600;
    } Params;
    FVector Velocity;
    Native(1138)(Spawn(AActor::StaticClass()), &Params, &Velocity, nullptr);
    // The same numbers as the level row of the fall test: 600 units at 600 per second is one
    // second, hence 750 up.
    EXPECT_EQ(Velocity, FVector(600, 0, 750));
}
