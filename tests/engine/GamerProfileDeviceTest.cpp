// The gamer profile device: selection, cached data, refresh and report, and
// the five-second limit of a busy storage operation.

#include "EngineTestSupport.h"

#include "core/TaggedNew.h"
#include "engine/GamerProfileDevice.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/Clock.h"

#include <string>
#include <vector>

namespace
{

// Records the backend calls; answers what the test sets.
class FRecordingStorage final : public FPCProfileStorage
{
public:
    // The list is borrowed and even the destructor appends to it, so it must outlive the storage.
    explicit FRecordingStorage(std::vector<std::string>* InCalls) : Calls(InCalls) {}
    ~FRecordingStorage() override { Calls->push_back("Destroyed"); }
    void SetMode(int32_t Mode) override { Calls->push_back("SetMode " + std::to_string(Mode)); }
    void Close() override { Calls->push_back("Close"); }
    void SelectProfile(int32_t Index) override { Calls->push_back("Select " + std::to_string(Index)); }
    int32_t BeginOperation() override
    {
        Calls->push_back("Begin");
        return 1;
    }
    uint8_t Refresh() override
    {
        Calls->push_back("Refresh");
        return 1;
    }
    // Not recorded, so polling leaves the call list as it was. Ready starts at 0: unless a test
    // changes it, this storage never reports ready.
    uint8_t ReportReady() override { return Ready; }

    uint8_t Ready = 0;

private:
    std::vector<std::string>* Calls;
};

class FCountedCache final : public FProfileCacheObject
{
public:
    // The counter is borrowed and must outlive the cache object.
    explicit FCountedCache(int32_t* InDeleted) : Deleted(InDeleted) {}
    ~FCountedCache() override { ++*Deleted; }

private:
    int32_t* Deleted;
};

class GamerProfileDeviceTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Time now moves only when a test advances it, so the five-second limit can be checked
        // without waiting.
        plat::SetClock(&Clock);
        Device = static_cast<UGamerProfileDevice*>(
            UObject::MakeObject(UGamerProfileDevice::StaticClass(), GetTransientPackage(), FName(), 0));
        ASSERT_NE(Device, nullptr);
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture and must be uninstalled before the
        // fixture is destroyed.
        plat::ResetClock();
        EngineTest::TearDown();
    }

    // Hands the device a recording storage and returns a plain pointer for setting answers. The
    // device owns the storage and frees it, so the caller must not. StartStorage is not used, so
    // the call list begins empty.
    FRecordingStorage* InstallStorage()
    {
        auto* Storage = NewTagged<FRecordingStorage>(u"new", &Calls);
        Device->SetStorage(Storage);
        return Storage;
    }

    plat::ManualClock Clock{1'000'000'000};
    UGamerProfileDevice* Device = nullptr;
    std::vector<std::string> Calls;
};

} // namespace

TEST_F(GamerProfileDeviceTest, StartUpMakesThePlatformStorageInModeTwo)
{
    // All three flags are raised first, so the zeros below prove that StartStorage clears them.
    Device->bActive = Device->bHasCache = Device->bBusy = 1;
    Device->StartStorage();
    ASSERT_NE(Device->Storage, nullptr);
    EXPECT_EQ(Device->bActive, 0);
    EXPECT_EQ(Device->bHasCache, 0);
    EXPECT_EQ(Device->bBusy, 0);
    // The platform storage accepts everything at once.
    EXPECT_EQ(Device->Storage->BeginOperation(), 1);
    EXPECT_EQ(Device->Storage->Refresh(), 1);
    EXPECT_EQ(Device->Storage->ReportReady(), 1);
}

TEST_F(GamerProfileDeviceTest, ThePlatformStorageGivesEachSlotItsFixedAnswer)
{
    FPCProfileStorage Storage;
    // A started operation (slot 15) reports success, and its poll (slot 17)
    // completion on the first call.
    EXPECT_EQ(Storage.BeginOperation(), 1);
    EXPECT_EQ(Storage.ReportReady(), 1);
    // The other answers, slot by slot.
    EXPECT_EQ(Storage.Slot4(0), 1);
    EXPECT_EQ(Storage.Refresh(), 1);
    EXPECT_EQ(Storage.Slot6(), 0);
    EXPECT_EQ(Storage.Slot7(0), 5);
    EXPECT_EQ(Storage.Slot8(0), 0);
    EXPECT_EQ(Storage.Slot9(0), 0);
    EXPECT_EQ(Storage.Slot10(0), 0);
    EXPECT_EQ(Storage.Slot11(0), 0.0);
    EXPECT_EQ(Storage.Slot12(0), 0.0f);
    EXPECT_EQ(Storage.Slot13(0) + Storage.Slot14(0), 0);
    // These slots share the answer 1 and are gathered so that one loop can check them.
    const uint8_t Successes[] = {Storage.Slot16(),        Storage.Slot18(0),       Storage.Slot19(0, 0),
                                 Storage.Slot20(0, 0, 0), Storage.Slot21(0, 0, 0), Storage.Slot22(0, 0),
                                 Storage.Slot23(0, 0, 0), Storage.Slot24(),        Storage.Slot25()};
    for (uint8_t Answer : Successes)
        EXPECT_EQ(Answer, 1);
}

TEST_F(GamerProfileDeviceTest, SelectDropsTheCacheAndTracksTheActiveProfile)
{
    FRecordingStorage* Storage = InstallStorage();
    int32_t Deleted = 0;
    // The device takes ownership of both objects, which is why the counter reaches 2 after Select.
    Device->SetCache(NewTagged<FCountedCache>(u"new", &Deleted), NewTagged<FCountedCache>(u"new", &Deleted));
    EXPECT_EQ(Device->bHasCache, 1);

    Device->Select(2);
    EXPECT_EQ(Deleted, 2);
    EXPECT_EQ(Device->CachedA, nullptr);
    EXPECT_EQ(Device->bActive, 1);
    EXPECT_EQ(Device->bHasCache, 0);
    // The order matters: the storage is told the new profile before it is closed.
    EXPECT_EQ(Calls, (std::vector<std::string>{"Select 2", "Close"}));

    // Refresh needs cached data; Report asks the storage while a profile is selected.
    Device->Refresh();
    // Still the two calls from Select: without cached data, Refresh never reached the storage.
    EXPECT_EQ(Calls.size(), 2u);
    // One cache object is enough to raise the cache mark, so the next Refresh goes through.
    Device->SetCache(NewTagged<FCountedCache>(u"new", &Deleted), nullptr);
    Device->Refresh();
    EXPECT_EQ(Calls.back(), "Refresh");
    Storage->Ready = 0;
    // With a profile selected, the answer is the storage's own Ready value.
    EXPECT_EQ(Device->Report(), 0);

    // -1 selects nothing: the device is inactive and reports ready.
    Device->Select(-1);
    // Only one cache object was set this time, so the count goes from 2 to 3.
    EXPECT_EQ(Deleted, 3);
    EXPECT_EQ(Device->bActive, 0);
    // Ready is still 0 in the storage, so this 1 comes from the device itself.
    EXPECT_EQ(Device->Report(), 1);
}

TEST_F(GamerProfileDeviceTest, ABusyOperationEndsAfterFiveSeconds)
{
    InstallStorage();
    // With no operation begun, the device reports done at once.
    EXPECT_EQ(Device->OperationDone(), 1);
    Device->BeginOperation();
    EXPECT_EQ(Calls.back(), "Begin");
    EXPECT_EQ(Device->bBusy, 1);
    // The storage's Ready stays 0 in this test, so only the clock can end the operation: 4900 ms
    // is still inside the limit, and the further 200 ms makes 5100, just past it.
    Clock.AdvanceMilliseconds(4900);
    EXPECT_EQ(Device->OperationDone(), 0);
    EXPECT_EQ(Device->bBusy, 1);
    Clock.AdvanceMilliseconds(200);
    EXPECT_EQ(Device->OperationDone(), 1);
    EXPECT_EQ(Device->bBusy, 0);
    // The limit cleared the busy mark, so asking again gives the same answer.
    EXPECT_EQ(Device->OperationDone(), 1);
}

TEST_F(GamerProfileDeviceTest, TearDownClosesAndFreesTheStorageAndTheCache)
{
    InstallStorage();
    int32_t Deleted = 0;
    Device->SetCache(NewTagged<FCountedCache>(u"new", &Deleted), NewTagged<FCountedCache>(u"new", &Deleted));
    // Deleted directly to run the destructor here, while the counter and the call list are still
    // alive to be read.
    delete Device;
    Device = nullptr;
    EXPECT_EQ(Deleted, 2);
    // The storage is closed before it is freed, and each happens once.
    EXPECT_EQ(Calls, (std::vector<std::string>{"Close", "Destroyed"}));
}
