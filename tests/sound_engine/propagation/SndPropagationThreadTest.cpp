// The propagation thread on a test clock (its sleeps move the clock), and
// cell streaming through a test's cell query hook.
#include "platform/win32/Clock.h"
#include "platform/win32/Threads.h"
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/EventTestSupport.h"
#include "sound_engine/propagation/PropagationTestWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace PropTest;

namespace
{

plat::ManualClock* GClock = nullptr;
std::mutex GSleepsMutex;
std::condition_variable GSleepsChanged;
std::vector<uint32_t> GSleeps;
// While held, the thread parks inside its sleep, so the test can change the
// objects at a known point of a pass instead of racing the thread.
bool GHold = false;
bool GParked = false;
SNDZone* GRoom = nullptr;
std::atomic<float> GObjectX{1.f};

// Bounds every wait of the test on the thread (a hang fails, never blocks).
constexpr auto GWaitBound = std::chrono::seconds(20);

void SleepOnClock(uint32_t Milliseconds)
{
    GClock->AdvanceMilliseconds(Milliseconds);
    {
        std::unique_lock<std::mutex> Lock(GSleepsMutex);
        GSleeps.push_back(Milliseconds);
        GParked = GHold;
        GSleepsChanged.notify_all();
        GSleepsChanged.wait_for(Lock, GWaitBound, [] { return !GHold; });
        GParked = false;
    }
    plat::SleepMilliseconds(1);
}

void SetHold(bool Hold)
{
    std::lock_guard<std::mutex> Lock(GSleepsMutex);
    GHold = Hold;
    GSleepsChanged.notify_all();
}

// Waits until the thread is parked (held) or has slept at least Count times.
bool WaitForSleeps(size_t Count, bool Parked)
{
    std::unique_lock<std::mutex> Lock(GSleepsMutex);
    return GSleepsChanged.wait_for(Lock, GWaitBound,
                                   [&] { return GSleeps.size() >= Count && (!Parked || GParked); });
}

void MicroInRoom(float* XY, float* Z, SNDZone** Zone)
{
    XY[0] = 9, XY[1] = 9, *Z = 1, *Zone = GRoom;
}

void ObjectInRoom(uint32_t Game, float* X, float* Y, float* Z, SNDZone** Zone)
{
    *X = GObjectX.load() + float(Game), *Y = 1, *Z = 1, *Zone = GRoom;
}

std::vector<uint32_t> Sleeps()
{
    std::lock_guard<std::mutex> Lock(GSleepsMutex);
    return GSleeps;
}

// The thread records its sleeps while the test clears them.
void ClearSleeps()
{
    std::lock_guard<std::mutex> Lock(GSleepsMutex);
    GSleeps.clear();
}

} // namespace

TEST(SndPropagationThread, RecomputesChangedObjectsAcrossItsPeriodAndStops)
{
    SND_fn_vInitErrorSnd();
    SndTest::FReportRecorder Reports;
    plat::ManualClock Clock(1'000'000'000);
    GClock = &Clock;
    plat::SetClock(&Clock);
    SndSetPropagationSleep(SleepOnClock);
    // The event engine alone, its plays recorded as leaves.
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    SndResetPlaySlots();
    SndEventEngine::Reset(true);
    SndTest::FLeafPlays Leaves(SndResSilence);
    SndTest::FEventTable Events;
    const _tdstBlockResourceMem Silence = SndTest::HandMade(0x20000001, SndResSilence);
    Events.Sound(1, &Silence);
    struct FEngineOnExit
    {
        ~FEngineOnExit()
        {
            SndEventEngine::Reset(false);
            for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
                SndResourcePlayStop(Slot);
            SndResetPlaySlots();
            SND_fn_vDesInitThreadSnd();
        }
    } EngineOnExit;
    ClearSleeps();
    SetHold(true);
    struct FReleaseOnExit
    {
        ~FReleaseOnExit() { SetHold(false); }
    } ReleaseOnExit;

    ASSERT_EQ(RPSP_InitSoundPropagation(), 1);
    RPSP_SetMicroCallBack(MicroInRoom);
    SNDPropagatedTypeDescription Description;
    Description.Position = ObjectInRoom;
    SNDPropagatedType* Type = RPSP_CreateSoundObjectType(Description, nullptr);
    GRoom = RPSP_AddZone(Room(1, 0, 0, 10, 10).Description());
    ASSERT_NE(GRoom, nullptr);

    // Idle: a whole period per pass (0.0999908 s). The thread parks in that
    // sleep while the four objects come, so its next pass starts with all four.
    ASSERT_TRUE(WaitForSleeps(1, true));
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{99});

    const uint32_t Event = 1;
    for (uint32_t Game = 0; Game < 4; ++Game)
        EXPECT_GT(RPSP_PlayObjectEvent(Game, Type, Event, 0, 0, 0, 1.f), 0);
    ClearSleeps();
    SetHold(false);

    // The steps of a pass share what is left of the period among the four
    // objects (the clock moves only by the sleeps), and the pass sleeps the
    // rest: the sleeps of a pass add up to the period.
    ASSERT_TRUE(WaitForSleeps(5, false)) << ::testing::PrintToString(Sleeps());
    const std::vector<uint32_t> Pass = Sleeps();
    EXPECT_EQ(std::vector<uint32_t>(Pass.begin(), Pass.begin() + 5), (std::vector<uint32_t>{24, 18, 14, 10, 33}))
        << ::testing::PrintToString(Pass);

    // The game thread's updates then send the plays of the computed objects.
    for (int Frame = 0; Frame < 5000 && Leaves.Leaves.size() < 4; ++Frame)
    {
        RPSP_Update();
        plat::SleepMilliseconds(1);
    }
    EXPECT_EQ(Leaves.Leaves.size(), 4u);

    // One object moves: only it is recomputed, in one step.
    ClearSleeps();
    {
        plat::ScopeLock Guard(*SndGetPropagationLock());
        for (SNDSoundObject* Object : SndGetPropagationManager()->Objects)
            Object->UpToDate = 1;
    }
    GObjectX.store(1.6f);
    for (int Frame = 0; Frame < 20; ++Frame)
        RPSP_Update();
    for (int Wait = 0; Wait < 5000; ++Wait)
    {
        bool AllDone = true;
        {
            plat::ScopeLock Guard(*SndGetPropagationLock());
            for (SNDSoundObject* Object : SndGetPropagationManager()->Objects)
                AllDone = AllDone && Object->UpToDate;
        }
        if (AllDone)
            break;
        plat::SleepMilliseconds(1);
    }
    {
        plat::ScopeLock Guard(*SndGetPropagationLock());
        for (SNDSoundObject* Object : SndGetPropagationManager()->Objects)
        {
            EXPECT_EQ(Object->UpToDate, 1);
            EXPECT_NEAR(Object->Path1.Points[0].X, 1.6f + float(Object->GameHandle), 1e-5);
        }
    }

    RPSP_DesinitSoundPropagation();
    EXPECT_EQ(SndGetPropagationManager(), nullptr);
    EXPECT_FALSE(Reports.Has(SndErrWarning, "to stop"));
    SndSetPropagationSleep(nullptr);
    plat::ResetClock();
}

// ---------------------------------------------------------------------------
// Cells

namespace
{

struct FCellRequest
{
    int32_t Want = 0;
    std::vector<std::vector<uint8_t>> Add;
    std::vector<int32_t> Remove;
    // What the hook hands out.
    std::vector<uint32_t> Sizes;
    std::vector<const uint8_t*> Pointers;
};
FCellRequest GRequest;
int32_t GAfterUpdates = 0;

void CellQuery(SNDZone*, int32_t* Want, uint32_t* AddCount, const uint32_t** Sizes, const uint8_t* const** Descriptions,
               uint32_t* RemoveCount, const int32_t** RemoveIds)
{
    FCellRequest& R = GRequest;
    R.Sizes.clear();
    R.Pointers.clear();
    for (const auto& Bytes : R.Add)
        R.Sizes.push_back(uint32_t(Bytes.size())), R.Pointers.push_back(Bytes.data());
    *Want = R.Want;
    *AddCount = uint32_t(R.Add.size());
    *Sizes = R.Sizes.data();
    *Descriptions = R.Pointers.data();
    *RemoveCount = uint32_t(R.Remove.size());
    *RemoveIds = R.Remove.data();
    R.Want = 0; // once
}

void AfterUpdate(SNDZone*)
{
    ++GAfterUpdates;
}

// A cell of the streamed zone: a wall over nodes with the given ids.
std::vector<uint8_t> Cell(int32_t CellId, std::vector<int32_t> NodeIds, float X, int32_t DoorId = 0)
{
    FZoneSpec Spec;
    Spec.Id = 1;
    Spec.Extern = 1;
    for (size_t Index = 0; Index < NodeIds.size(); ++Index)
        Spec.Nodes.push_back({NodeIds[Index], X + float(NodeIds[Index]), float(Index % 2) * 3, 0, 0});
    Spec.Walls.push_back({CellId * 10, 0, NodeIds[0], uint32_t(NodeIds.size())});
    if (DoorId)
        Spec.Openings.push_back({NodeIds[0], NodeIds[1], 1.f, DoorId, 0});
    return Spec.Binary(SndNoPath, CellId, false);
}

} // namespace

TEST(SndPropagationCells, CellsMergeAndDropAroundTheMicrophone)
{
    SND_fn_vInitErrorSnd();
    SndTest::FReportRecorder Reports;
    SndSetPropagationThreadEnabled(false);
    ASSERT_EQ(RPSP_InitSoundPropagation(), 1);
    SNDPropagationManager& Manager = *SndGetPropagationManager();
    Manager.CellQuery = CellQuery;
    Manager.AfterCellUpdate = AfterUpdate;
    // In dynamic loading mode only empty extern zones are taken.
    FZoneSpec Frame;
    Frame.Id = 1;
    EXPECT_EQ(RPSP_AddZone(Frame.Description()), nullptr);
    Frame.Extern = 1;
    SNDZone* Zone = RPSP_AddZone(Frame.Description());
    ASSERT_NE(Zone, nullptr);
    const uint32_t Generation = Zone->Generation;

    // Two cells sharing node 2; the second has a door on nodes 2 and 3.
    GRequest = {};
    GRequest.Want = 1;
    GRequest.Add = {Cell(1, {0, 1, 2}, 0), Cell(2, {2, 3, 4}, 0, 55)};
    Manager.QueryCells();
    EXPECT_EQ(GAfterUpdates, 1);
    EXPECT_EQ(Zone->Cells.Num(), 2);
    EXPECT_EQ(Zone->Nodes.Num(), 5);
    EXPECT_EQ(Zone->Walls.Num(), 2);
    EXPECT_EQ(Zone->Openings.Num(), 1);
    EXPECT_NE(Zone->Generation, Generation);
    EXPECT_FALSE(Zone->IsSegmentClear(0.5f, -1, 0.5f, 5)); // the first cell's wall stands

    // Loading a cell already loaded changes nothing and succeeds.
    EXPECT_TRUE(Zone->UpdateCells(1, GRequest.Sizes.data(), GRequest.Pointers.data(), 0, nullptr, true));
    EXPECT_EQ(Zone->Nodes.Num(), 5);

    // Dropping the second cell keeps the shared node; its door goes.
    GRequest.Want = 1;
    GRequest.Add.clear();
    GRequest.Remove = {2};
    Manager.QueryCells();
    EXPECT_EQ(Zone->Nodes.Num(), 3);
    EXPECT_EQ(Zone->FindNodeById(2), 2);
    EXPECT_EQ(Zone->Walls.Num(), 1);
    EXPECT_EQ(Zone->Openings.Num(), 0);

    // An unknown cell: reported, refused.
    const int32_t Unknown = 9;
    EXPECT_FALSE(Zone->UpdateCells(0, nullptr, nullptr, 1, &Unknown, true));
    EXPECT_TRUE(Reports.Has(SndErrFatal, "Cell not found"));
    // Nothing to do: success, untouched.
    EXPECT_TRUE(Zone->UpdateCells(0, nullptr, nullptr, 0, nullptr, true));
    // Removal needs the incremental mode.
    EXPECT_FALSE(Zone->UpdateCells(0, nullptr, nullptr, 1, &Unknown, false));

    const int32_t Last = 1;
    EXPECT_TRUE(Zone->UpdateCells(0, nullptr, nullptr, 1, &Last, true));
    EXPECT_EQ(Zone->Nodes.Num(), 0);
    EXPECT_TRUE(Zone->IsSegmentClear(0.5f, -1, 0.5f, 5));

    RPSP_DesinitSoundPropagation();
    SndSetPropagationThreadEnabled(true);
}
