// The mother drone's briefing: it boots when the local player's pawn of its
// team comes near, shows its playlist through its projector movie by movie,
// and shuts down when the pawn leaves; the projector fades per tick.

#include "engine/LevelTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/GameClasses.h"
#include "game/actors/DroneProjector.h"
#include "game/actors/MotherDrone.h"
#include "object/objects/Package.h"
#include "render/movies/MultiMovieTexture.h"

using namespace ScriptAsm;

namespace
{
// These tests run a mother drone and its projector in a small level and check the phase, skin,
// movie and brightness they reach. Each test builds a drone and a local player with the fixture's
// helpers, then moves time on with Tick and reports animation ends by calling NotifyAnimEnd
// itself. The pawn's distance, the team and the match state decide whether the drone briefs. The
// drone's phase changes drive the projector's mode, and the projector's brightness follows over
// later ticks. Drone and player meet only through the level info's LocalPlayerController, so the
// order in which a test creates and ticks them matters.
const FNativeClassRow ProjectorRows[] = {
    NativeClassRow<ADroneProjector>(0, &ADroneProjector::StaticConstructor),
};

class DroneBriefingTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetCameraNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        Rows = GetIngredientsNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), ProjectorRows, 1);
        RegisterNativeClass<UMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        RegisterNativeClass<UMultiMovieTexture>(FName(u"Engine"), 0, UObject::StaticClass());
        // All class rows are registered before this call, and the level and the objects are made
        // after it, because they need the finished classes.
        ProcessPendingRegistrations();
        MakeLevel();
        // Plain packages serve as skins because the tests compare only their identity. Idle
        // doubles later as a playlist entry that is no movie.
        Showing = UObject::MakeObject(UPackage::StaticClass(), GetTransientPackage(), FName(), 0);
        Idle = UObject::MakeObject(UPackage::StaticClass(), GetTransientPackage(), FName(), 0);
    }

    template <class T>
    T* Make()
    {
        auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Object);
        return Object;
    }

    // The local player on Team, its pawn at Where, with a game replication
    // info whose match state is State.
    APlayerController* MakeLocalPlayer(int32_t Team, const FVector& Where, uint8_t State = 1)
    {
        // The test writes GameReplicationInfo and CurrentState by name through ScriptMembers, so
        // the script classes made here have to declare them.
        UClass* ControllerClass = MakeActorClass(
            u"BriefedController", {}, [](FScriptClassBuilder& B) { B.Member<UObjectProperty>(u"GameReplicationInfo"); },
            APlayerController::StaticClass());
        UClass* ReplicationClass = MakeActorClass(
            u"BriefingReplication", {}, [](FScriptClassBuilder& B) { B.Member<UByteProperty>(u"CurrentState"); });
        auto* Player = static_cast<APlayerController*>(Spawn(ControllerClass));
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, Where));
        auto* Mine = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        AActor* Game = Spawn(ReplicationClass);
        if (!Player || !Pawn || !Mine || !Game)
            return nullptr;
        *ScriptMembers::ObjectMember(Player, u"GameReplicationInfo") = Game;
        *ScriptMembers::MemberOf<UByteProperty, uint8_t>(Game, u"CurrentState") = State;
        Mine->TeamIndex = Team;
        Player->Pawn = Pawn;
        Pawn->Controller = Player;
        // Pawn and controller share one replication info, so the team is the same whichever of
        // them it is read through.
        Pawn->PlayerReplicationInfo = Mine;
        Player->PlayerReplicationInfo = Mine;
        // The newest player replaces an earlier one as the local player, which lets one test call
        // this helper repeatedly.
        Info->LocalPlayerController = Player;
        return Player;
    }

    // A drone of team 1 at the origin, briefing within 500 units, with the
    // given movies on a multi-movie texture.
    AMotherDrone* MakeDrone(std::initializer_list<UMovieTexture*> Movies)
    {
        auto* Drone = static_cast<AMotherDrone*>(
            Level->SpawnActorOfClass(AMotherDrone::StaticClass(), FName(), FVector(), FRotator()));
        if (!Drone)
            return nullptr;
        Drone->iTeam = 1;
        Drone->fBriefingRadius = 500.0f;
        Drone->fProjectorLevel = 4.0f;
        Drone->m_ProjectionMaterial = Make<UMultiMovieTexture>();
        for (UMovieTexture* Movie : Movies)
            Drone->m_Movies.AddItem(Movie);
        Drone->ShowingSkins.AddItem(Showing);
        Drone->IdleSkins.AddItem(Idle);
        // This comes after all the settings because the playlist is judged here, and
        // MDF_SetupValid holds the result. A test that changes the list afterwards has to call it
        // again.
        BeginMotherDrone(Drone);
        return Drone;
    }

    UObject* Showing = nullptr;
    UObject* Idle = nullptr;
};

TEST_F(DroneBriefingTest, TheDroneBootsShowsItsPlaylistAndShutsDown)
{
    UMovieTexture* First = Make<UMovieTexture>();
    UMovieTexture* Second = Make<UMovieTexture>();
    AMotherDrone* Drone = MakeDrone({First, nullptr, Second});
    ASSERT_NE(Drone, nullptr);
    ASSERT_NE(Drone->DroneFlags & MDF_SetupValid, 0u);

    // Nothing happens before the local player is known.
    Tick(0.1f);
    EXPECT_EQ(Drone->bInitialized, 0);
    APlayerController* Player = MakeLocalPlayer(1, FVector(2000, 0, 0));
    ASSERT_NE(Player, nullptr);
    // The pawn is 2000 units away, outside the 500 radius, so this tick creates the projector but
    // leaves the drone idle.
    Tick(0.1f);
    ASSERT_EQ(Drone->bInitialized, 1);
    ADroneProjector* Projector = Drone->m_Projector;
    ASSERT_NE(Projector, nullptr);
    EXPECT_EQ(Projector->m_Drone, Drone);
    EXPECT_EQ(Projector->LightTexture, Drone->m_ProjectionMaterial);
    EXPECT_EQ(Drone->eDronePhase, MDP_Idle);
    EXPECT_TRUE(Projector->GetHidden());
    Projector->fFadeSteps = 2.0f;
    // The projector began play with its former fade setting, so this runs again to derive the step
    // from the new one: 4 / 2 = 2 per tick.
    Projector->PostNetBeginPlay();

    // The pawn comes near: boot, then the first movie at the boot's end.
    Player->Pawn->msPosition.Location = FVector(100, 0, 0);
    Tick(0.1f);
    EXPECT_EQ(Drone->eDronePhase, MDP_Booting);
    // The test reports the animation's end itself. The phase changes inside this call, without
    // another tick.
    Drone->NotifyAnimEnd(FName(u"Mother_drone_boot", FNAME_Add), 0);
    EXPECT_EQ(Drone->eDronePhase, MDP_Showing);
    EXPECT_EQ(Drone->iCurrentMovie, 0);
    // The next index is simply the following entry, here the null one. Empty entries are passed
    // over only when the next movie is picked.
    EXPECT_EQ(Drone->iNextMovie, 1);
    EXPECT_EQ(Cast<UMultiMovieTexture>(Drone->m_MovieTexture)->CurrentMovie, First);
    EXPECT_TRUE(IsMoviePlaying(First));
    ASSERT_EQ(Drone->GetSkinCount(), 1);
    EXPECT_EQ(Drone->GetSkin(0), Showing);
    EXPECT_EQ(Projector->eProjectorMode, DPM_FadingIn);
    EXPECT_FALSE(Projector->GetHidden());

    // The fade goes by ticks: 2, 4, then past the full level it settles on.
    std::vector<float> Levels;
    // A level equal to the full 4 does not yet end the fade, so the third tick still adds 2 and
    // gives 6. The fourth tick brings it back to 4 and switches the mode to DPM_On.
    for (int I = 0; I < 3; ++I)
    {
        Tick(0.5f);
        Levels.push_back(Projector->Brightness());
    }
    EXPECT_EQ(Levels, (std::vector<float>{2.0f, 4.0f, 6.0f}));
    Tick(0.5f);
    EXPECT_FLOAT_EQ(Projector->Brightness(), 4.0f);
    EXPECT_EQ(Projector->eProjectorMode, DPM_On);

    // The movie ends: transition; the empty entry is skipped to the next movie.
    First->StopMovie();
    Tick(0.1f);
    EXPECT_EQ(Drone->eDronePhase, MDP_Transition);
    EXPECT_EQ(Projector->eProjectorMode, DPM_FadingOut);
    EXPECT_EQ(Drone->GetSkin(0), Idle);
    Drone->NotifyAnimEnd(FName(u"Mother_drone_transition", FNAME_Add), 0);
    EXPECT_EQ(Drone->eDronePhase, MDP_Showing);
    EXPECT_EQ(Drone->iCurrentMovie, 2);
    // Entry 2 is the last of three, so the next index wraps round to 0.
    EXPECT_EQ(Drone->iNextMovie, 0);
    EXPECT_TRUE(IsMoviePlaying(Second));

    // The pawn leaves: shutdown, the projector fades out and the movie stops.
    Player->Pawn->msPosition.Location = FVector(900, 0, 0);
    Tick(0.1f);
    EXPECT_EQ(Drone->eDronePhase, MDP_ShuttingDown);
    EXPECT_FALSE(IsMoviePlaying(Second));
    // The fade takes the same step of 2 whatever the tick's length. Even from 6, the highest level
    // seen above, three ticks would reach 0, which leaves one for settling into DPM_Off.
    for (int I = 0; I < 4; ++I)
        Tick(0.1f);
    EXPECT_EQ(Projector->eProjectorMode, DPM_Off);
    EXPECT_FLOAT_EQ(Projector->Brightness(), 0.0f);
    EXPECT_TRUE(Projector->GetHidden());
    // Shutdown ends with the same animation name as the boot, so the phase decides the outcome:
    // MDP_Booting leads on to the movies, MDP_ShuttingDown to MDP_Idle.
    Drone->NotifyAnimEnd(FName(u"Mother_drone_boot", FNAME_Add), 0);
    EXPECT_EQ(Drone->eDronePhase, MDP_Idle);
}

TEST_F(DroneBriefingTest, OnlyANearPawnOfTheTeamOutsidePostGameIsBriefed)
{
    struct FCase
    {
        int32_t Team;
        uint8_t State;
        float Distance;
        bool bNear;
    };
    const FCase Cases[] = {
        {1, 1, 100.0f, true},
        {0, 1, 100.0f, false}, // the other side
        {1, 2, 100.0f, false}, // post-game
        {1, 1, 500.0f, false}, // at the radius
    };
    for (const FCase& Case : Cases)
    {
        AMotherDrone* Drone = MakeDrone({});
        ASSERT_NE(MakeLocalPlayer(Case.Team, FVector(Case.Distance, 0, 0), Case.State), nullptr);
        // The check is called directly, with no tick before it, so it does not depend on the drone
        // being initialized. The distance must be strictly below the radius: 100 passes, 500 does
        // not.
        EXPECT_EQ(IsPlayerNearDrone(Drone), Case.bNear) << Case.Team << " " << int(Case.State) << " " << Case.Distance;
    }
}

TEST_F(DroneBriefingTest, APlaylistWithNothingToShowReturnsTheDroneToIdle)
{
    AMotherDrone* Drone = MakeDrone({});
    ASSERT_NE(Drone, nullptr);
    ASSERT_NE(MakeLocalPlayer(1, FVector(100, 0, 0)), nullptr);
    // With the pawn already near, this single tick both initializes the drone and starts its boot.
    Tick(0.1f);
    EXPECT_EQ(Drone->eDronePhase, MDP_Booting);
    Drone->NotifyAnimEnd(FName(u"Mother_drone_boot", FNAME_Add), 0);
    EXPECT_EQ(Drone->eDronePhase, MDP_Idle);
    EXPECT_EQ(Drone->iCurrentMovie, 0);
    EXPECT_EQ(Drone->iNextMovie, 0);

    // A playlist entry that is no movie never lets the drone start.
    AMotherDrone* Broken = MakeDrone({});
    Broken->m_Movies.AddItem(Idle);
    // MakeDrone has already accepted the empty list, so the drone must begin again for the bad
    // entry to count.
    BeginMotherDrone(Broken);
    Tick(0.1f);
    // The local player from above is still in place, so the refused playlist is what holds the
    // drone back here.
    EXPECT_EQ(Broken->bInitialized, 0);
}

TEST_F(DroneBriefingTest, TheProjectorWaitsForItsMovieAndADarkLevelNeverLights)
{
    UMovieTexture* Movie = Make<UMovieTexture>();
    AMotherDrone* Drone = MakeDrone({Movie});
    // The far pawn keeps the drone idle, so it does not change the projector's mode while the test
    // sets it by hand.
    ASSERT_NE(MakeLocalPlayer(1, FVector(2000, 0, 0)), nullptr);
    Tick(0.1f);
    ADroneProjector* Projector = Drone->m_Projector;
    ASSERT_NE(Projector, nullptr);

    // Fading in, but the texture shows no playing movie: dark.
    Projector->fFullBrightness = 3.0f;
    Projector->fFadeSteps = 3.0f;
    // The step becomes 3 / 3 = 1, so the two ticks below would show a brightness above 0 if the
    // fade were running.
    Projector->PostNetBeginPlay();
    Projector->eProjectorMode = DPM_FadingIn;
    Tick(0.1f);
    Tick(0.1f);
    EXPECT_FLOAT_EQ(Projector->Brightness(), 0.0f);
    EXPECT_EQ(Projector->eProjectorMode, DPM_FadingIn);

    // A full level of 0 steps by 0: it stays fading in at 0.
    Cast<UMultiMovieTexture>(Drone->m_ProjectionMaterial)->SetCurrentMovie(Movie, true);
    Projector->fFullBrightness = 0.0f;
    Projector->PostNetBeginPlay();
    Projector->StartFadeIn();
    EXPECT_TRUE(IsMoviePlaying(Movie));
    // The step is 0 / 3 = 0, and a brightness of 0 never passes a full level of 0, so the mode
    // does not reach DPM_On however many ticks run.
    for (int I = 0; I < 5; ++I)
        Tick(0.1f);
    EXPECT_FLOAT_EQ(Projector->Brightness(), 0.0f);
    EXPECT_EQ(Projector->eProjectorMode, DPM_FadingIn);
}
} // namespace
