// The propagation manager through its RPSP_ interface: hand-built worlds,
// the paths, blends, virtual positions, obstruction and openings they give,
// and the routing of events on propagated objects. Passes are stepped on
// the test's thread (the thread's own test is in SndPropagationThreadTest).
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/events/EventTestSupport.h"
#include "sound_engine/propagation/PropagationTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

using namespace PropTest;

namespace
{

struct FPlace
{
    float X, Y, Z;
    SNDZone* Zone;
};
FPlace GMicro{};
std::map<uint32_t, FPlace> GObjects;
float GVirtual[3];

void MicroAt(float* XY, float* Z, SNDZone** Zone)
{
    XY[0] = GMicro.X, XY[1] = GMicro.Y, *Z = GMicro.Z, *Zone = GMicro.Zone;
}

void ObjectAt(uint32_t Game, float* X, float* Y, float* Z, SNDZone** Zone)
{
    const FPlace& Place = GObjects[Game];
    *X = Place.X, *Y = Place.Y, *Z = Place.Z, *Zone = Place.Zone;
}

void VirtualAt(uint32_t, float X, float Y, float Z, float, SNDZone*, float* Out)
{
    GVirtual[0] = X, GVirtual[1] = Y, GVirtual[2] = Z;
    if (Out)
        Out[0] = X, Out[1] = Y, Out[2] = Z;
}

class FPropagation : public SndTest::FEventEngineFixture
{
protected:
    void SetUp() override
    {
        SndTest::FEventEngineFixture::SetUp();
        // The events the tests play on propagated objects: a sound of the
        // leaves' type, its inaudible distance set by a test.
        PlayedEvent = &Table->Sound(0x1234, Resource(0x20001234));
        SndSetPropagationThreadEnabled(false);
        ASSERT_EQ(RPSP_InitSoundPropagation(), 1);
        RPSP_SetMicroCallBack(MicroAt);
        SNDPropagatedTypeDescription Description;
        Description.Position = ObjectAt;
        Description.VirtualPosition = VirtualAt;
        Type = RPSP_CreateSoundObjectType(Description, nullptr);
        ASSERT_NE(Type, nullptr);
        GObjects.clear();
    }
    void TearDown() override
    {
        RPSP_DesinitSoundPropagation();
        SndSetPropagationThreadEnabled(true);
        SndTest::FEventEngineFixture::TearDown();
    }
    size_t Plays() const { return Leaves->Leaves.size(); }

    SNDPropagationManager& Manager() { return *SndGetPropagationManager(); }
    SNDZone* Add(const FZoneSpec& Spec) { return RPSP_AddZone(Spec.Description()); }
    SNDPortal* Portal(SNDZone* A, SNDZone* B, float X1, float Y1, float X2, float Y2, int32_t Door = 0,
                      float Bottom = 0.f, float Top = 3.f)
    {
        SNDPortalDescription D{A, B, X1, Y1, X2, Y2, Bottom, Top, Door};
        return RPSP_CreatePortal(D);
    }
    // A frame, a thread pass, and a frame (which plays what was deferred).
    void Step()
    {
        RPSP_Update();
        Manager().RunPassNow();
        RPSP_Update();
    }
    int32_t Play(uint32_t Game, FPlace Place)
    {
        GObjects[Game] = Place;
        const uint32_t Event = 0x1234;
        return RPSP_PlayObjectEvent(Game, Type, Event, 0, 0, 0, 1.f);
    }
    SNDSoundObject* Object(uint32_t Game) { return Manager().FindObject(Game, Type); }

    SNDPropagatedType* Type = nullptr;
    _SND_tdstBlockEvent* PlayedEvent = nullptr;
};

} // namespace

TEST_F(FPropagation, LifecycleAndDefaults)
{
    EXPECT_EQ(RPSP_InitSoundPropagation(), 0);
    EXPECT_NEAR(RPSP_SetUpdateFrequency(15.f), 10.0009f, 1e-3);
    EXPECT_EQ(Manager().Period, 4369);
    EXPECT_EQ(RPSP_IsObjectEventActive(77, Type), 0);
    RPSP_DesinitSoundPropagation();
    EXPECT_EQ(RPSP_IsObjectEventActive(77, Type), -1);
    EXPECT_EQ(RPSP_AddZone(Room(1, 0, 0, 1, 1).Description()), nullptr);
    EXPECT_EQ(RPSP_SetUpdateFrequency(15.f), 0.f);
    SetUp();
}

TEST_F(FPropagation, OpeningStatesAreClampedAndNaNIsClosed)
{
    SndTest::FReportRecorder Reports;
    FZoneSpec Spec = Room(1, 0, 0, 10, 10, {{true, 4, 6}});
    Spec.Openings.push_back({0, 5, 0.5f, 900, 1});
    SNDZone* Zone = Add(Spec);
    ASSERT_NE(Zone, nullptr);
    struct FCase
    {
        float Given, Stored;
        bool Reported;
    };
    for (const FCase& Case : {FCase{1.5f, 1.f, true}, FCase{-0.5f, 0.f, true}, FCase{0.25f, 0.25f, false},
                              FCase{std::nanf(""), 0.f, false}})
    {
        Reports.Clear();
        RPSP_SetDynamicOpeningState(Zone, 900, Case.Given);
        EXPECT_EQ(Zone->Openings[0].State, Case.Stored) << Case.Given;
        EXPECT_EQ(Reports.Has(SndErrWarning, "should be between 0 and 1"), Case.Reported) << Case.Given;
    }
    // The occluder id moves to the game's door handle; -1 is reported.
    EXPECT_EQ(RPSP_AddDynamicOpening(900, 0x00100005u), 1);
    EXPECT_EQ(Zone->Openings[0].OccluderId, 0x00100005);
    EXPECT_EQ(RPSP_SetDynamicOccluderId(900, 5), 0);
    RPSP_SetDynamicOccluderId(0x00100005, -1);
    EXPECT_TRUE(Reports.Has(SndErrFatal, "reserved Handle"));
}

TEST_F(FPropagation, BinaryZonesShareOneReceptionDistanceAndUniqueIds)
{
    SndTest::FReportRecorder Reports;
    FZoneSpec Lower = Room(1, 0, 0, 10, 10);
    Lower.Extern = 1;
    Lower.Above = 2;
    FZoneSpec Upper = Room(2, 0, 0, 10, 10);
    Upper.Extern = 1;
    Upper.Floor = 4.f;
    Upper.Ceiling = 8.f;
    const auto LowerBytes = Lower.Binary(50.f), UpperBytes = Upper.Binary(50.f), Other = Room(3, 0, 0, 1, 1).Binary(60.f);
    SNDZone* First = RPSP_AddBinaryZone(LowerBytes.data(), uint32_t(LowerBytes.size()));
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(Manager().ReceptionDistance, 50.f);
    EXPECT_EQ(RPSP_AddBinaryZone(Other.data(), uint32_t(Other.size())), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrFatal, "same listener reception distance"));
    // The zone above arrives later: both links are made then.
    EXPECT_EQ(First->ZoneAbove, nullptr);
    SNDZone* Second = RPSP_AddBinaryZone(UpperBytes.data(), uint32_t(UpperBytes.size()));
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(First->ZoneAbove, Second);
    EXPECT_EQ(Second->ZoneBelow, First);
    EXPECT_EQ(RPSP_AddBinaryZone(UpperBytes.data(), uint32_t(UpperBytes.size())), nullptr);
    EXPECT_TRUE(Reports.Has(SndErrFatal, "zone Id is already used"));
    EXPECT_EQ(First->ZoneAbove, Second); // the refused twin took no link
    EXPECT_EQ(RPSP_RemoveZone(Second), 1);
    EXPECT_EQ(First->ZoneAbove, nullptr);
    EXPECT_EQ(RPSP_RemoveZone(Second), 0);
}

// The worlds of the path table below.
namespace
{

struct FScene
{
    const char* Name;
    FPlace Object, Micro;
    size_t PathPoints;
    float Length1, Length2, Blend;
    float VirtualX, VirtualY;
    bool Obstructed;
};

} // namespace

TEST_F(FPropagation, HandBuiltWorldsGiveTheirPaths)
{
    // Room 1 with a pillar; room 2 beside it through a doorway at x = 10.
    FZoneSpec Pillar = Room(1, 0, 0, 10, 10, {{true, 4, 6}});
    Pillar.AddWall({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, true);
    SNDZone* Left = Add(Pillar);
    SNDZone* Right = Add(Room(2, 10, 0, 20, 10, {{false, 4, 6}}));
    ASSERT_TRUE(Left && Right);
    ASSERT_NE(Portal(Left, Right, 10, 4, 10, 6), nullptr);
    ASSERT_EQ(RPSP_BuildPortalGraph(), 1);

    const float Around = 2 * std::sqrt(10.f) + 2; // (1,5) round the pillar to (9,5)
    const FScene Scenes[] = {
        {"in view in one room", {1, 1, 1, Left}, {9, 1, 1, Left}, 2, 8.f, SndNoPath, 0.f, 1, 1, false},
        {"behind the pillar", {1, 5, 1, Left}, {9, 5, 1, Left}, 4, Around, SndNoPath, 0.f, 0, 0, true},
        {"through the doorway", {2, 8, 1, Left}, {18, 2, 1, Right}, 3, 2 * std::sqrt(73.f), SndNoPath, 0.f, 2, 8, false},
    };
    uint32_t Game = 10;
    for (const FScene& Scene : Scenes)
    {
        GMicro = Scene.Micro;
        ++Game;
        Play(Game, Scene.Object);
        Step();
        const SNDSoundObject* Sound = Object(Game);
        ASSERT_NE(Sound, nullptr) << Scene.Name;
        EXPECT_EQ(size_t(Sound->Path1.Points.Num()), Scene.PathPoints) << Scene.Name;
        EXPECT_NEAR(Sound->Path1.Length, Scene.Length1, 1e-3) << Scene.Name;
        EXPECT_EQ(Sound->Path2.Length, Scene.Length2) << Scene.Name;
        EXPECT_NEAR(Sound->Blend, Scene.Blend, 1e-5) << Scene.Name;
        EXPECT_EQ(Sound->Path1.Obstruction > 1e-3f, Scene.Obstructed) << Scene.Name;
        if (!Scene.Obstructed)
        {
            EXPECT_NEAR(Sound->Path1.VirtualX, Scene.VirtualX, 1e-3) << Scene.Name;
            EXPECT_NEAR(Sound->Path1.VirtualY, Scene.VirtualY, 1e-3) << Scene.Name;
        }
        RPSP_SetObjectEventParameter(Game, Type, 0.f, 0);
    }

    // Behind the pillar the virtual source lies toward the last corner, at
    // the distance travelled.
    GMicro = {9, 5, 1, Left};
    Play(50, {1, 5, 1, Left});
    Step();
    const SNDSoundObject* Hidden = Object(50);
    ASSERT_NE(Hidden, nullptr);
    const SNDNode& Corner = Hidden->Path1.Points[2];
    const float DX = Corner.X - 9, DY = Corner.Y - 5, D = std::sqrt(DX * DX + DY * DY);
    EXPECT_NEAR(Hidden->Path1.VirtualX, 9 + DX / D * Around, 1e-3);
    EXPECT_NEAR(Hidden->Path1.VirtualY, 5 + DY / D * Around, 1e-3);
}

TEST_F(FPropagation, ADoorInTheDoorwayIsReportedWithItsOpenness)
{
    FZoneSpec LeftSpec = Room(1, 0, 0, 10, 10, {{true, 4, 6}});
    LeftSpec.Openings.push_back({0, 5, 0.f, 700, 0x77}); // across the doorway
    SNDZone* Left = Add(LeftSpec);
    SNDZone* Right = Add(Room(2, 10, 0, 20, 10, {{false, 4, 6}}));
    ASSERT_NE(Portal(Left, Right, 10, 4, 10, 6, 700), nullptr);
    RPSP_BuildPortalGraph();
    GMicro = {18, 5, 1, Right};
    Play(3, {2, 2, 1, Left});
    Step();
    SNDSoundObject* Sound = Object(3);
    ASSERT_NE(Sound, nullptr);
    const SndObjectTypeCallbacks* Table = SndEventEngine::GetObjectTypeCallbacks(Type->TypeId);
    ASSERT_NE(Table, nullptr);
    for (float State : {0.f, 0.5f, 1.f})
    {
        RPSP_SetDynamicOpeningState(Left, 700, State);
        SNDPathOpenings Openings{};
        EXPECT_EQ(Table->Entries[6](Sound, reinterpret_cast<intptr_t>(&Openings), 0, 0, 0, 0), 1);
        EXPECT_EQ(Openings.PathCount, 1u);
        ASSERT_EQ(Openings.Count1, 1u) << State;
        EXPECT_EQ(Openings.Pairs1[0], 0x77u);
        float Reported;
        std::memcpy(&Reported, &Openings.Pairs1[1], sizeof(Reported));
        EXPECT_EQ(Reported, State);
        // The same through the game's query.
        float Length = 0, Obstruction = -1;
        uint32_t Pairs[6];
        EXPECT_EQ(RPSP_GetPathInfo(2, 2, Left, 18, 5, Right, &Length, &Obstruction, Pairs, 3), 1);
        EXPECT_EQ(Pairs[0], 0x77u);
        EXPECT_EQ(Pairs[2], 0u);
    }
    // An object standing in its own door never lists it.
    RPSP_SetDynamicOccluderId(700, 3);
    SNDPathOpenings Own{};
    Table->Entries[6](Sound, reinterpret_cast<intptr_t>(&Own), 0, 0, 0, 0);
    EXPECT_EQ(Own.Count1, 0u);
}

TEST_F(FPropagation, TwoRoutesOfTenAndTwelvePointFourBlend)
{
    // Four zones without walls: the long route through 3 and 4 is made
    // first, so the short one replaces it as the best and it stays second.
    FZoneSpec Spec;
    SNDZone* Zones[4];
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        Spec.Id = Index + 1;
        Zones[Index] = Add(Spec);
        ASSERT_NE(Zones[Index], nullptr);
    }
    const float H = std::sqrt(7.4f * 7.4f - 25.f);
    Portal(Zones[0], Zones[3], 5, H - 1, 5, H + 1);
    Portal(Zones[3], Zones[1], 15, H - 1, 15, H + 1);
    Portal(Zones[0], Zones[2], 5, -1, 5, 1);
    Portal(Zones[2], Zones[1], 15, -1, 15, 1);
    RPSP_BuildPortalGraph();
    GMicro = {20, 0, 1, Zones[1]};
    Play(8, {0, 0, 1, Zones[0]});
    Step();
    const SNDSoundObject* Sound = Object(8);
    ASSERT_NE(Sound, nullptr);
    EXPECT_NEAR(Sound->Path1.Length, 20.f, 1e-4);
    EXPECT_NEAR(Sound->Path2.Length, 24.8f, 1e-3);
    EXPECT_NEAR(Sound->Blend, (20.f / 24.8f - 0.8f) * 2.5000002f, 1e-4);
    EXPECT_NEAR(Sound->Blend, 0.0161f, 1e-4);
    ASSERT_EQ(Sound->Path1.Points.Num(), 4);
    EXPECT_EQ(Sound->Path1.Points[1].X, 5.f);
    EXPECT_EQ(Sound->Path1.Points[2].X, 15.f);
    EXPECT_EQ(Sound->Path1.Points[2].Y, 0.f);
    EXPECT_NEAR(Sound->Path1.VirtualX, 0.f, 1e-4);
    EXPECT_NEAR(Sound->Path1.VirtualY, 0.f, 1e-4);
    EXPECT_EQ(Sound->PortalHeights, 1);
    EXPECT_EQ(Sound->Path1.Height, 1.f); // heard through the opening at the object's height
}

TEST_F(FPropagation, StackedRoomsLeakThroughTheFloor)
{
    FZoneSpec Lower = Room(1, 0, 0, 10, 10);
    Lower.Extern = 1;
    FZoneSpec Upper = Room(2, 0, 0, 10, 10);
    Upper.AddWall({{5, 1}, {5, 9}}, false); // a partition upstairs
    Upper.Extern = 1;
    Upper.Floor = 4.f;
    Upper.Ceiling = 8.f;
    Upper.Below = 1;
    SNDZone* Down = Add(Lower);
    SNDZone* Up = Add(Upper);
    ASSERT_TRUE(Down && Up);
    ASSERT_EQ(Up->ZoneBelow, Down);
    // Same zone upstairs, behind the partition, the microphone 0.6 above
    // the floor: a second path through the room below, blend 0.2.
    GMicro = {8, 5, 4.6f, Up};
    Play(4, {2, 5, 5, Up});
    Step();
    const SNDSoundObject* Sound = Object(4);
    ASSERT_NE(Sound, nullptr);
    EXPECT_GT(Sound->Path1.Points.Num(), 2);
    EXPECT_NEAR(Sound->Path2.Length, 6.f, 1e-4);
    EXPECT_NEAR(Sound->Blend, 0.2f, 1e-5);
    // The object downstairs: stacked paths, the partition is in the upper zone.
    GObjects[4] = {2, 5, 1, Down};
    Step();
    Sound = Object(4);
    ASSERT_NE(Sound, nullptr);
    EXPECT_GT(Sound->Path1.Length, 6.f);
    EXPECT_NEAR(Sound->Path2.Length, 6.f, 1e-4);
    EXPECT_NEAR(Sound->Blend, 0.2f, 1e-5);
}

TEST_F(FPropagation, ObjectsBeyondTheirInaudibilityDistanceTakeTheStraightPath)
{
    FZoneSpec Pillar = Room(1, 0, 0, 10, 10);
    Pillar.AddWall({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, true);
    SNDZone* Zone = Add(Pillar);
    // The event's own roll-off makes it inaudible beyond 3 m.
    Table->SetReal(*PlayedEvent, 28, 1.f);
    Table->SetReal(*PlayedEvent, 36, 2.f);
    Table->SetReal(*PlayedEvent, 40, 3.f);
    GMicro = {9, 5, 1, Zone};
    Play(6, {1, 5, 1, Zone});
    Step();
    Step(); // the play record's distance bounds the next computation
    GObjects[6] = {1, 4.9f, 1, Zone};
    GObjects[6].X = 1.6f;
    Step();
    const SNDSoundObject* Sound = Object(6);
    ASSERT_NE(Sound, nullptr);
    EXPECT_EQ(Sound->InaudibleDistance2, 9.f);
    EXPECT_EQ(Sound->Path1.Points.Num(), 2);
}

TEST_F(FPropagation, DeferredCommandsPlayOnceAPathIsKnown)
{
    SNDZone* Zone = Add(Room(1, 0, 0, 10, 10));
    GMicro = {9, 9, 1, Zone};
    const int32_t PlayId = Play(1, {1, 1, 1, Zone});
    EXPECT_EQ(PlayId, 1);
    EXPECT_EQ(RPSP_IsInstanceActive(PlayId), 1);
    RPSP_SetInstanceParameter(PlayId, -4.f, 0);
    RPSP_PauseObjectEvent(1, Type, 0.f, 0);
    EXPECT_EQ(Plays(), 0u);
    EXPECT_EQ(RPSP_IsObjectEventActive(1, Type), 1);
    Step();
    // The deferred play, its parameter (the object's level) and its pause
    // reached the sound, in order.
    ASSERT_EQ(Plays(), 1u);
    SNDSoundObject* Sound = Object(1);
    ASSERT_NE(Sound, nullptr);
    EXPECT_EQ(SndEventEngine::GetObjectVolume(Sound, Type->TypeId), -4.f);
    EXPECT_TRUE(Leaves->Last().Paused);
    // With a path, the next play goes straight to the engine.
    EXPECT_EQ(Play(1, {1, 1, 1, Zone}), 2);
    EXPECT_EQ(Plays(), 2u);

    // When every instance has ended, the next frame drops the object; a
    // later play makes a new one, deferred again.
    SndEventEngine::StopObjectEventsNow(Sound, Type->TypeId);
    EXPECT_EQ(RPSP_IsInstanceActive(PlayId), 0);
    RPSP_Update();
    EXPECT_EQ(Object(1), nullptr);
    EXPECT_EQ(Play(1, {1, 1, 1, Zone}), 3);
    EXPECT_EQ(Plays(), 2u);

    // A zero parameter releases the object and drops what was deferred.
    RPSP_SetObjectEventParameter(1, Type, 0.f, 0);
    EXPECT_EQ(Object(1), nullptr);
    Step();
    EXPECT_EQ(Plays(), 2u);
}

TEST_F(FPropagation, PlayIdsSkipMinusOneAndZeroWhenTheyWrap)
{
    struct FCase
    {
        int32_t Counter, Expected;
    };
    for (const FCase& Case : {FCase{0, 1}, FCase{41, 42}, FCase{INT32_MAX, INT32_MIN}, FCase{-3, -2}, FCase{-2, 1}})
    {
        Manager().PlayIdCounter = Case.Counter;
        EXPECT_EQ(Manager().NextPlayId(), Case.Expected) << Case.Counter;
    }
}

TEST_F(FPropagation, UnreachableObjectsAreMutedOnceAndRestoredOnce)
{
    SNDZone* Here = Add(Room(1, 0, 0, 10, 10, {{true, 4, 6}}));
    SNDZone* Island = Add(Room(2, 20, 0, 30, 10, {{false, 4, 6}})); // no portal reaches it yet
    RPSP_BuildPortalGraph();
    GMicro = {5, 5, 1, Here};
    Play(2, {25, 5, 1, Island});
    Step();
    SNDSoundObject* Sound = Object(2);
    ASSERT_NE(Sound, nullptr);
    EXPECT_EQ(Sound->Muted, 1);
    GObjects[2].X = 26;
    Step();
    // Muted before its deferred play reached the sound.
    EXPECT_EQ(SndEventEngine::GetObjectVolume(Sound, Type->TypeId), -96.f);
    ASSERT_EQ(Plays(), 1u);
    EXPECT_EQ(Leaves->Last().Volume, SndSilenceDb);
    // A portal reaches it: the saved volume comes back once.
    Portal(Here, Island, 15, 4, 15, 6); // between the two doorways
    RPSP_BuildPortalGraph();
    GObjects[2].X = 25;
    Step();
    EXPECT_EQ(Object(2)->Muted, 0);
    EXPECT_EQ(SndEventEngine::GetObjectVolume(Sound, Type->TypeId), 0.f);
    // Restored once: a level set meanwhile stays.
    SndEventEngine::SetObjectVolume(Sound, Type->TypeId, -3.f, 0.f, 0);
    Step();
    EXPECT_EQ(SndEventEngine::GetObjectVolume(Sound, Type->TypeId), -3.f);
}

TEST_F(FPropagation, AReleaseDuringAComputeIsNeverWrittenBack)
{
    SNDZone* Zone = Add(Room(1, 0, 0, 10, 10));
    GMicro = {9, 9, 1, Zone};
    Play(5, {1, 1, 1, Zone});
    RPSP_Update();
    SNDPropagationManager& M = Manager();
    if (!M.Working)
        M.Working = new SNDSoundObject;
    ASSERT_FALSE(M.TakeNextObject());
    // The game releases the object while the thread computes its copy.
    RPSP_SetObjectEventParameter(5, Type, 0.f, 0);
    ASSERT_EQ(Object(5), nullptr);
    Play(6, {2, 2, 1, Zone}); // may take the released object's memory
    M.ComputeObject(*M.Working);
    M.ComputeOutputs(*M.Working);
    M.SyncObject();
    EXPECT_EQ(Object(6)->Path1.Points.Num(), 0);
    EXPECT_EQ(Object(6)->UpToDate, 0);
}

TEST_F(FPropagation, CallbacksForwardToTheGameAndSmoothPositions)
{
    SNDZone* Zone = Add(Room(1, 0, 0, 10, 10));
    GMicro = {9, 9, 1, Zone};
    Play(9, {1, 1, 2, Zone});
    Step();
    SNDSoundObject* Sound = Object(9);
    ASSERT_NE(Sound, nullptr);
    const SndObjectTypeCallbacks* Table = SndEventEngine::GetObjectTypeCallbacks(Type->TypeId);
    float Out[3] = {};
    EXPECT_EQ(Table->Entries[0](Sound, reinterpret_cast<intptr_t>(Out), 0, 0, 0, 0), 1);
    EXPECT_EQ(Out[0], 1.f); // blend 0: path 1's virtual position, exact the first time
    EXPECT_EQ(Out[1], 1.f);
    EXPECT_EQ(Out[2], 2.f);
    // A jump glides: the weight drops to 0.01.
    Sound->Path1.VirtualX = 3.f;
    Table->Entries[0](Sound, reinterpret_cast<intptr_t>(Out), 0, 0, 0, 0);
    EXPECT_NEAR(Out[0], 1.02f, 1e-5);
    char Name[32];
    Table->Entries[12](Sound, reinterpret_cast<intptr_t>(Name), 5, 0, 0, 0);
    EXPECT_EQ(std::string(Name, 3), "[0x"); // cut to the length, zero-terminated
    EXPECT_EQ(std::strlen(Name), 4u);
    SndObjectBatchEntry8 Batch[2] = {{reinterpret_cast<uintptr_t>(Sound), 1}, {reinterpret_cast<uintptr_t>(Sound), 2}};
    Table->Entries[14](Sound, reinterpret_cast<intptr_t>(Batch), 2, 0, 0, 0);
    EXPECT_EQ(Batch[0].Object, 9u);
    EXPECT_EQ(Batch[1].Object, 9u);
}

TEST_F(FPropagation, PathInfoListsTheDoorsAlongACorridor)
{
    FZoneSpec Corridor;
    Corridor.Id = 1;
    Corridor.AddWall({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false); // nodes 0-3
    Corridor.AddWall({{0, 2}, {10, 2}, {20, 2}, {30, 2}}, false); // nodes 4-7
    Corridor.Openings = {{2, 6, 0.5f, 302, 3}, {1, 5, 0.25f, 301, 1}, {0, 4, 1.f, 300, 0}};
    SNDZone* Zone = Add(Corridor);
    ASSERT_NE(Zone, nullptr);
    struct FCase
    {
        uint32_t Count;
        std::vector<uint32_t> Values;
    };
    for (const FCase& Case : {FCase{3, {3, 1}}, FCase{1, {3}}, FCase{4, {3, 1}}})
    {
        float Length = 0, Obstruction = -1;
        uint32_t Pairs[8];
        std::memset(Pairs, 0xEE, sizeof(Pairs));
        EXPECT_EQ(RPSP_GetPathInfo(5, 1, Zone, 29, 1, Zone, &Length, &Obstruction, Pairs, Case.Count), 1);
        EXPECT_FLOAT_EQ(Length, 24.f);
        EXPECT_EQ(Obstruction, 0.f);
        // The doors the segment crosses, in the zone's order; the rest zeroed.
        for (uint32_t Index = 0; Index < Case.Count; ++Index)
            EXPECT_EQ(Pairs[Index * 2], Index < Case.Values.size() ? Case.Values[Index] : 0u) << Case.Count;
        if (Case.Count * 2 < 8)
        {
            EXPECT_EQ(Pairs[Case.Count * 2], 0xEEEEEEEEu); // nothing past the count
        }
    }
}
