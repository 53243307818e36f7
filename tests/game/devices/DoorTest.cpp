// The sliding door and its wing: the door opens for its team only, closes
// when its team has gone, reopens on a pawn caught while closing, reverses
// where the wing is, and is held open by a hack; its wing follows its
// messages and learns its door from them. For sound the door is an opening
// as far as it stands open.

#include "game/devices/Door.h"

#include "engine/actor/ControllerRecords.h"
#include "game/devices/DoorSoundOpenings.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include "DeviceTestSupport.h"

namespace
{
class DoorTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        DeviceLevelTest::SetUp();
        Slave = SpawnDevice<ADoorSlave>(
            [](ADoorSlave& S)
            {
                S.aInputEvents0 = Hears({u"WingOpen"});
                S.aInputEvents1 = Hears({u"WingClose"});
            },
            FVector(0, -32, 0));
        Door = SpawnDevice<ADoor>(
            [this](ADoor& D)
            {
                D.iTeam = 0;
                D.m_DoorSlave = Slave;
                D.Motion.eSlideAxis = 1;
                D.Motion.fSlideDistance = 1.0f; // 100 units
                D.Motion.fOpeningTime = 1.0f;
                D.Motion.fClosingTime = 1.0f;
                D.Motion.eDetectionAxis = 0;
                D.Motion.fDetectionMargin = 1.0f;
                D.aOutputOpening = Sends({u"WingOpen"});
                D.aOutputClosing = Sends({u"WingClose"});
            },
            FVector(0, 32, 0));
        ASSERT_TRUE(Door && Slave);
    }

    APawn* SpawnPawn(int32_t Team, const FVector& Where)
    {
        auto* Controller = static_cast<AController*>(Spawn(AController::StaticClass()));
        auto* Player = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, Where));
        Player->TeamIndex = Team;
        Controller->PlayerReplicationInfo = Player;
        Controller->Pawn = Pawn;
        Pawn->Controller = Controller;
        Pawn->msPosition.Location = Where;
        return Pawn;
    }
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }

    ADoor* Door = nullptr;
    ADoorSlave* Slave = nullptr;
};

TEST_F(DoorTest, TheDoorOpensForItsTeamOnlyAndDrivesItsWing)
{
    EXPECT_EQ(State(Door), FName(u"CLOSED"));
    EXPECT_EQ(State(Slave), FName(u"SLAVE_CLOSED"));
    EXPECT_FLOAT_EQ(Door->GetPortalOcclusion(), 1.0f);

    // An enemy in the box: nothing.
    APawn* Enemy = SpawnPawn(1, FVector(80, 32, 0));
    TickFor(2);
    EXPECT_EQ(State(Door), FName(u"CLOSED"));

    // A team pawn in the wing's box opens both wings; the wing learns its door.
    APawn* Mate = SpawnPawn(0, FVector(80, -32, 0));
    Tick(0.25f);
    EXPECT_EQ(State(Door), FName(u"OPENING_NORMAL"));
    EXPECT_EQ(State(Slave), FName(u"SLAVE_OPENING"));
    EXPECT_EQ(Slave->m_MasterDoor, Door);
    EXPECT_FLOAT_EQ(Door->TimerDelay, 1.01f);
    TickFor(6);
    EXPECT_EQ(State(Door), FName(u"OPENED_NORMAL"));
    EXPECT_EQ(State(Slave), FName(u"SLAVE_OPENED"));
    EXPECT_FLOAT_EQ(Door->msPosition.Location.Y, 132.0f);
    EXPECT_FLOAT_EQ(Slave->msPosition.Location.Y, -132.0f);
    EXPECT_FLOAT_EQ(Door->GetPortalOcclusion(), 0.0f);
    // For sound the door is an opening, open now; its wing is none.
    const FSndOpeningQuery* Openings = GetDoorSoundOpenings();
    EXPECT_TRUE(Openings->IsDynamicOpening(Door));
    EXPECT_FALSE(Openings->IsDynamicOpening(Slave));
    EXPECT_FALSE(Openings->IsDynamicOpening(nullptr));
    EXPECT_FLOAT_EQ(Openings->GetOpeningRatio(Door), 1.0f);

    // The mate leaves: the door closes; the enemy staying changes nothing.
    Mate->msPosition.Location = FVector(1000, 0, 0);
    Tick(0.25f);
    EXPECT_EQ(State(Door), FName(u"CLOSING"));
    EXPECT_EQ(State(Slave), FName(u"SLAVE_CLOSING"));
    TickFor(6);
    EXPECT_EQ(State(Door), FName(u"CLOSED"));
    EXPECT_FLOAT_EQ(Door->msPosition.Location.Y, 32.0f);
    EXPECT_FLOAT_EQ(Openings->GetOpeningRatio(Door), 0.0f) << "shut";
    (void)Enemy;
}

TEST_F(DoorTest, APawnCaughtWhileClosingReopensItWhereTheWingIs)
{
    APawn* Mate = SpawnPawn(0, FVector(50, 32, 0));
    TickFor(8);
    ASSERT_EQ(State(Door), FName(u"OPENED_NORMAL"));
    Mate->msPosition.Location = FVector(1000, 0, 0);
    Tick(0.25f);
    Tick(0.25f); // a quarter closed
    ASSERT_EQ(State(Door), FName(u"CLOSING"));
    EXPECT_FLOAT_EQ(Door->Motion.fProgress, 0.75f);
    EXPECT_FLOAT_EQ(Door->GetPortalOcclusion(), 0.25f);

    // An enemy caught in the wing: reopening from 0.75, half a second longer.
    APawn* Enemy = SpawnPawn(1, FVector(1000, 1000, 0));
    Door->msCollision.TouchingActors.AddItem(Enemy);
    Tick(0.25f);
    EXPECT_EQ(State(Door), FName(u"REOPENING"));
    EXPECT_FLOAT_EQ(Door->Motion.fProgress, 0.75f);
    EXPECT_FLOAT_EQ(Door->TimerDelay, 0.25f + 0.51f);
    Door->msCollision.TouchingActors.Empty();
    TickFor(4);
    EXPECT_EQ(State(Door), FName(u"CLOSING"));
}

TEST_F(DoorTest, AHackHoldsTheDoorOpenUntilItIsOverThenTheSensorDecides)
{
    APawn* Enemy = SpawnPawn(1, FVector(1000, 0, 0));
    Door->NotifySMS(0);
    EXPECT_EQ(State(Door), FName(u"OPENING_HACK"));
    EXPECT_TRUE(Door->IsHacked());
    TickFor(6);
    EXPECT_EQ(State(Door), FName(u"OPENED_HACK"));
    // Sensor and obstruction change nothing while hacked.
    Door->msCollision.TouchingActors.AddItem(Enemy);
    TickFor(2);
    EXPECT_EQ(State(Door), FName(u"OPENED_HACK"));
    Door->msCollision.TouchingActors.Empty();
    // The hack is over: nobody there, so it closes at the next tick.
    Door->NotifySMS(1);
    EXPECT_EQ(State(Door), FName(u"REINIT"));
    Tick(0.25f);
    EXPECT_EQ(State(Door), FName(u"CLOSING"));
}

TEST_F(DoorTest, ZeroTimesCompleteAtOnceAndProgressStaysInItsRange)
{
    Door->Motion.fOpeningTime = 0.0f;
    Door->Motion.fClosingTime = 0.0f;
    Door->NotifySMS(0);
    Tick(5.0f);
    EXPECT_FLOAT_EQ(Door->Motion.fProgress, 1.0f);
    Tick(0.25f);
    EXPECT_EQ(State(Door), FName(u"OPENED_HACK"));
}
} // namespace
