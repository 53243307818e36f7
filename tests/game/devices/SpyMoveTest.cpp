// The spy movement chain: an entry zone sees a spy pass, its manager
// activates the spy, a move zone tells its station, whose score rises; the
// manager's timeout releases the spy and the station forgets it. A station's
// stored form round-trips from its version on.

#include "game/devices/SpyMove.h"

#include "core/MemoryStream.h"
#include "engine/actor/ControllerRecords.h"

#include "DeviceTestSupport.h"

namespace
{
class SpyMoveTest : public DeviceLevelTest
{
protected:
    // The chain: an entry zone reporting to a manager, which activates and
    // releases spies on a move zone, which tells a station (weight, mode 2).
    void SpawnChain(float ActivationDelay, int32_t Weight)
    {
        Entry = SpawnDevice<ASpyEntryDetection>(
            [](ASpyEntryDetection& Z)
            {
                Z.DetectionExtent = FVector(100, 100, 100);
                Z.aOutputIntrusion = Sends({u"SpyIn"});
            });
        Manager = SpawnDevice<ASpyMoveManager>(
            [ActivationDelay](ASpyMoveManager& M)
            {
                M.fActivationDelay = ActivationDelay;
                M.aInputEvents0 = Hears({u"SpyIn"});
                M.aOutputActivate = Sends({u"SpyOn"});
                M.aOutputDeactivate = Sends({u"SpyOff"});
            });
        Zone = SpawnDevice<ASpyMoveDetection>(
            [](ASpyMoveDetection& Z)
            {
                Z.aInputEvents0 = Hears({u"SpyOn"});
                Z.aInputEvents1 = Hears({u"SpyOff"});
                Z.aOutputActivate = Sends({u"StationAdd"});
                Z.aOutputDeactivate = Sends({u"StationDel"});
            });
        Station = SpawnDevice<ASpyMoveStation>(
            [Weight](ASpyMoveStation& S)
            {
                S.iStationWeight = Weight;
                S.eStationMode = 2;
                S.aInputEvents0 = Hears({u"StationAdd"});
                S.aInputEvents1 = Hears({u"StationDel"});
            });
        ASSERT_TRUE(Entry && Manager && Zone && Station);
    }

    ASpyEntryDetection* Entry = nullptr;
    ASpyMoveManager* Manager = nullptr;
    ASpyMoveDetection* Zone = nullptr;
    ASpyMoveStation* Station = nullptr;
};

TEST_F(SpyMoveTest, AStationsScoreFollowsASpyPassingTheEntryZone)
{
    ASSERT_NO_FATAL_FAILURE(SpawnChain(1.0f, 2));
    EXPECT_FLOAT_EQ(Station->GetSpyScore(), 0.0f);

    auto* Spy = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(50, 0, 0)));
    Spy->msPosition.Location = FVector(50, 0, 0); // in front of the zone
    TArray<APawn*> Seen{Spy};
    Entry->UpdateDetection(Seen);
    EXPECT_TRUE(Entry->m_TrackedPawns.ContainsItem(Spy));
    Entry->UpdateDetection(Seen);
    EXPECT_EQ(Entry->m_TrackedPawns.Num(), 1) << "tracked once however often seen";

    // The spy passes on, out of the box and out of sight: the chain runs.
    Spy->msPosition.Location = FVector(400, 0, 0);
    Entry->UpdateDetection(TArray<APawn*>());
    EXPECT_EQ(Entry->m_TrackedPawns.Num(), 0);
    EXPECT_EQ(Manager->m_ActivatedPawn, Spy);
    ASSERT_EQ(Manager->m_PendingSpies.Num(), 1);
    EXPECT_EQ(Zone->m_ActivatedPawn, Spy);
    ASSERT_TRUE(Station->m_Spies.ContainsItem(Spy));
    EXPECT_FLOAT_EQ(Station->GetSpyScore(), 0.5f) << "mode 2: a spy below a full file";

    // The activation runs out: the manager releases the spy, the station forgets it.
    for (int32_t I = 0; I < 6; ++I)
        Tick(0.25f);
    EXPECT_EQ(Manager->m_PendingSpies.Num(), 0);
    EXPECT_FALSE(Station->m_Spies.ContainsItem(Spy));
    EXPECT_FLOAT_EQ(Station->GetSpyScore(), 0.0f);
}

TEST_F(SpyMoveTest, TheBoxIsStrictAndAPawnBehindTheZoneIsNeverTracked)
{
    auto* Zone = SpawnDevice<ASpyMoveDetection>([](ASpyMoveDetection& Z) { Z.DetectionExtent = FVector(100, 100, 100); });
    auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
    TArray<APawn*> Seen{Pawn};
    for (const FVector& Where : {FVector(100, 0, 0), FVector(-50, 0, 0)})
    {
        Pawn->msPosition.Location = Where;
        Zone->UpdateDetection(Seen);
        EXPECT_EQ(Zone->m_TrackedPawns.Num(), 0) << Where.X;
    }
}

TEST_F(SpyMoveTest, ADisabledStationIgnoresItsMessagesUntilEnabled)
{
    auto* Station = SpawnDevice<ASpyMoveStation>();
    Station->m_Spies.AddItem(nullptr);
    Station->NotifySMS(3);
    EXPECT_EQ(State(Station), FName(u"sSpyMoveStation_Disable"));
    EXPECT_EQ(Station->m_Spies.Num(), 0);
    Station->NotifySMS(0);
    Station->NotifySMS(1);
    EXPECT_EQ(State(Station), FName(u"sSpyMoveStation_Disable"));
    Station->NotifySMS(2);
    EXPECT_EQ(State(Station), FName(u"sSpyMoveStation_Enable"));
    // Without a zone as sender the list stays as it is.
    Station->NotifySMS(0);
    EXPECT_EQ(State(Station), FName(u"sSpyMoveStation_AddSpy2"));
    EXPECT_EQ(Station->m_Spies.Num(), 0);
}

TEST_F(SpyMoveTest, AStationsStoredFormRoundTripsFromItsVersionOn)
{
    auto* From = SpawnDevice<ASpyMoveStation>();
    From->iStationWeight = 7;
    From->StationLocation = FVector(1.5f, -2.0f, 300.0f);
    From->eStationMode = 2;
    for (int32_t Version : {SpyStationDataVersion, 275})
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        Writer.Version = Version;
        Writer.Saving = 1;
        From->SerializeStationData(Writer);
        ASSERT_EQ(Bytes.Num(), 17) << Version;
        EXPECT_EQ(Bytes[0], 7);
        EXPECT_EQ(Bytes[16], 2);
        auto* To = SpawnDevice<ASpyMoveStation>();
        FMemoryReader Reader(Bytes);
        Reader.Version = Version;
        Reader.Loading = 1;
        To->SerializeStationData(Reader);
        EXPECT_EQ(To->iStationWeight, 7);
        EXPECT_EQ(To->StationLocation, From->StationLocation);
        EXPECT_EQ(To->eStationMode, 2);
        EXPECT_EQ(Reader.Error, 0);
    }
    // Before the version nothing is stored.
    TArray<uint8_t> Bytes;
    FMemoryWriter Old(Bytes);
    Old.Version = SpyStationDataVersion - 1;
    Old.Saving = 1;
    From->SerializeStationData(Old);
    EXPECT_EQ(Bytes.Num(), 0);
    // A short stream sets the error and leaves no garbage.
    TArray<uint8_t> Short{1, 2, 3};
    FMemoryReader Reader(Short);
    Reader.Loading = 1;
    auto* To = SpawnDevice<ASpyMoveStation>();
    To->SerializeStationData(Reader);
    EXPECT_NE(Reader.Error, 0);
}

// The mercenaries' knowledge drives the chain through its by-actor calls:
// the seen pawns reach the entry zone, a spy an AI sees is released by the
// manager, a station is read, a pawn going away is forgotten everywhere;
// an actor of another class is left alone.
TEST_F(SpyMoveTest, TheKnowledgeCallsDriveTheChainByActor)
{
    ASSERT_NO_FATAL_FAILURE(SpawnChain(100.0f, 4));
    auto* Spy = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(50, 0, 0)));
    Spy->msPosition.Location = FVector(50, 0, 0);

    // Calls on actors of other classes do nothing.
    TArray<APawn*> Seen{Spy};
    ReportSeenPawns(Station, Seen);
    ReportSeenSpy(Zone, Spy);
    TArray<APawn*> Spies;
    float Score = -1.0f;
    EXPECT_FALSE(ReadSpyStation(Zone, Spies, Score));
    EXPECT_FLOAT_EQ(Score, -1.0f);

    ReportSeenPawns(Entry, Seen);
    Spy->msPosition.Location = FVector(400, 0, 0);
    ReportSeenPawns(Entry, TArray<APawn*>());
    ASSERT_TRUE(ReadSpyStation(Station, Spies, Score));
    ASSERT_EQ(Spies.Num(), 1);
    EXPECT_EQ(Spies[0], Spy);
    EXPECT_FLOAT_EQ(Score, 0.25f);

    // An AI sees the spy: the manager releases it long before its timeout.
    ReportSeenSpy(Manager, Spy);
    EXPECT_EQ(Manager->m_PendingSpies.Num(), 0);
    ASSERT_TRUE(ReadSpyStation(Station, Spies, Score));
    EXPECT_EQ(Spies.Num(), 0);
    EXPECT_FLOAT_EQ(Score, 0.0f);

    // A pawn going away leaves no reference in any tracking device.
    Spy->msPosition.Location = FVector(50, 0, 0);
    ReportSeenPawns(Entry, Seen);
    Station->m_Spies.AddItem(Spy);
    Manager->m_PendingSpies.AddItem(FPendingSpy{Spy, 0.0f, 0.0f});
    ForgetTrackedActor(Level, Spy);
    EXPECT_FALSE(Entry->m_TrackedPawns.ContainsItem(Spy));
    EXPECT_EQ(Manager->m_PendingSpies.Num(), 0);
    EXPECT_FALSE(Station->m_Spies.ContainsItem(Spy));
}
} // namespace
