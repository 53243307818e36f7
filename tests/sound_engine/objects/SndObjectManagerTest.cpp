/*
 * Tests the manager that keeps one counted record per object id and unloads the object when the
 * last reference goes. Handles, reference objects and raw lookups add to the count, and a test
 * must release them in turn; the binder's unload callback logs the id in a file-level vector to
 * show when the object went. Record 0 is the null record and counts as used, so an empty manager
 * reports one used info.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/objects/SndObjectFactory.h"
#include "sound_engine/objects/SndObjectManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<uint32_t> Unloaded;

// Frees with the sound allocator, so an object given this type must come from SND_fn_pvMallocSnd
// unless it is marked as kept.
void RecordUnload(uint32_t Id, void* Object, bool FreeMemory)
{
    Unloaded.push_back(Id);
    if (FreeMemory)
        SND_fn_vFreeSnd(Object);
}

class SndObjectManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        Unloaded.clear();
        SndObjectBinder Binder;
        Binder.Unload = RecordUnload;
        SndRegisterObjectBinder(SndObjectTypeResource, Binder);
        Manager = SndGetObjectManager();
        ASSERT_NE(Manager, nullptr);
    }
    void TearDown() override
    {
        // The manager goes while the binder is still registered. The load mode is put back too,
        // since one test switches it to atomic.
        SndDestroyObjectManager();
        SndResetObjectBinders();
        SndSetLoadMode(SndLoadModeUnset);
        SND_fn_vDesInitThreadSnd();
    }

    SndObjectManager* Manager = nullptr;
};

} // namespace

TEST_F(SndObjectManagerTest, HandlesCountReferencesAndFreedIndicesAreReused)
{
    const uint32_t Id = SndObjectTypeEvent | 0x123;
    UnionFriendlyObjectHandle First = Manager->AcquireHandle(Id, 0);
    ASSERT_FALSE(First.IsNull());
    EXPECT_EQ(Manager->GetInfo(First)->GetReferenceCount(), 1u);
    // The same id gives the same record with a higher count, not a second record.
    UnionFriendlyObjectHandle Second = Manager->AcquireHandle(Id, 0);
    EXPECT_EQ(Second.Index, First.Index);
    EXPECT_EQ(Manager->GetInfo(First)->GetReferenceCount(), 2u);
    EXPECT_EQ(Manager->NumUsedInfos(), 2u);

    Manager->ReleaseHandle(Second);
    EXPECT_TRUE(Second.IsNull());
    EXPECT_NE(Manager->FindInfo(Id), nullptr);
    // Saved first, because ReleaseHandle sets the handle it is given to null.
    const uint32_t Index = First.Index;
    Manager->ReleaseHandle(First);
    EXPECT_EQ(Manager->FindInfo(Id), nullptr); // removed with its last reference
    EXPECT_EQ(Manager->NumUsedInfos(), 1u);

    UnionFriendlyObjectHandle Next = Manager->AcquireHandle(SndObjectTypeEvent | 0x456, 0);
    EXPECT_EQ(Next.Index, Index); // the freed index, reused
    Manager->ReleaseHandle(Next);

    // Handle 0 is null and never changes record 0.
    EXPECT_TRUE(Manager->AcquireHandle(0, 7).IsNull());
    UnionFriendlyObjectHandle Null{0};
    Manager->AddReference(Null);
    Manager->ReleaseHandle(Null);
    EXPECT_EQ(Manager->GetInfo(Null)->GetReferenceCount(), 0u);
    EXPECT_EQ(Manager->GetInfo(Null)->Id, 0u);
    // An index beyond the records gives null, whereas the null handle gives record 0.
    EXPECT_EQ(Manager->GetInfo({999}), nullptr);
}

TEST_F(SndObjectManagerTest, TheLastReferenceUnloadsTheObjectThroughTheFactory)
{
    const uint32_t Id = SndObjectTypeResource | 0x77;
    SndObjectInfo Info;
    Info.Id = Id;
    Info.Object = SND_fn_pvMallocSnd(16);
    Info.LoadData = SndObjectTypeResource;
    UnionFriendlyObjectHandle Loaded = Manager->AddInfo(Info, true);
    {
        CObjectUFReference Reference = SndAtomicGetBinRes(Id);
        EXPECT_EQ(Reference.GetObject(), Info.Object);
        CObjectUFReference Copy = Reference;
        // Loaded, Reference and Copy hold one count each; the last two give theirs back at the end
        // of this block.
        EXPECT_EQ(Manager->FindInfo(Id)->GetReferenceCount(), 3u);
    }
    EXPECT_TRUE(Unloaded.empty());
    Manager->ReleaseHandle(Loaded);
    EXPECT_EQ(Unloaded, std::vector<uint32_t>{Id});
    EXPECT_EQ(Manager->FindInfo(Id), nullptr);

    // Kept objects (ownership 1) are neither unloaded nor freed.
    int Static = 0;
    // A local variable, so freeing it would be an error; the kept bit is what prevents that.
    Info.Object = &Static;
    Info.LoadData = SndObjectTypeResource | SndOwnershipKept;
    Loaded = Manager->AddInfo(Info, true);
    Manager->ReleaseHandle(Loaded);
    EXPECT_EQ(Unloaded.size(), 1u);
}

TEST_F(SndObjectManagerTest, ASecondObjectForOneIdRaisesTheAssertionAndReplacesIt)
{
    SndTest::FReportRecorder Reports;
    int A = 0, B = 0;
    SndObjectInfo Info;
    Info.Id = SndObjectTypeSoundData | 5;
    Info.Object = &A;
    // Kept, because both objects are locals that the manager must not free.
    Info.LoadData = SndObjectTypeSoundData | SndOwnershipKept;
    UnionFriendlyObjectHandle First = Manager->AddInfo(Info, true);
    Info.Object = &B;
    UnionFriendlyObjectHandle Second = Manager->AddInfo(Info, false);
    EXPECT_EQ(Manager->GetInfo(Second)->GetObjectInternal(), &B);
    ASSERT_EQ(Reports.Asserts().size(), 1u);
    EXPECT_NE(Reports.Asserts()[0].find("GetObjectInternal() == NULL"), std::string::npos);
    EXPECT_TRUE(Reports.Reports().empty()); // assertions report nothing
    // Each AddInfo gave a reference to the record, so both handles are released.
    Manager->ReleaseHandle(First);
    Manager->ReleaseHandle(Second);
}

TEST_F(SndObjectManagerTest, EditorIdsAreCheckedAndEventHandlesCarryTheEventId)
{
    SndTest::FReportRecorder Reports;
    SndSetLoadMode(SndLoadModeAtomic);
    EXPECT_EQ(SndAtomicGetSoundEventHandle(0xFFFFFFFFu), 0u);
    EXPECT_TRUE(Reports.Has(0, "Invalid Editor Id."));
    // Editor ids come without type bits, as the function adds them itself: 42 becomes
    // SndObjectTypeEvent | 42 below.
    EXPECT_EQ(SndAtomicGetSoundEventHandle(SndObjectTypeEvent | 4), 0u);
    EXPECT_TRUE(Reports.Has(0, "Editor Id shouldn't have SND_E_ADOT_MASK bits set."));

    EXPECT_EQ(SndAtomicGetSoundEventHandle(42), SndObjectTypeEvent | 42);
    EXPECT_EQ(Manager->NumUsedInfos(), 1u); // the temporary handle is gone again
    EXPECT_TRUE(Reports.Asserts().empty());

    EXPECT_EQ(SndAtomicGetResFromEdId(9), nullptr); // not registered
    int Resource = 0;
    SndObjectInfo Info;
    Info.Id = SndObjectTypeResource | 9;
    Info.Object = &Resource;
    Info.LoadData = SndObjectTypeResource | SndOwnershipKept;
    UnionFriendlyObjectHandle Held = Manager->AddInfo(Info, true);
    EXPECT_EQ(SndAtomicGetResFromEdId(9), &Resource);
    EXPECT_EQ(Manager->FindInfo(Info.Id)->GetReferenceCount(), 2u); // the lookup keeps one
    EXPECT_EQ(Manager->FindInfo(Info.Id)->LoadData, Info.LoadData);
    // Held goes first, leaving the count at 1, so FindInfo still has a record to return for the
    // last release.
    Manager->ReleaseHandle(Held);
    Manager->ReleaseReference(*Manager->FindInfo(Info.Id));

    int Data = 0;
    EXPECT_EQ(SND_fn_pGetBinSndData(SndObjectTypeSoundData | 1, &Data), &Data);
}

TEST_F(SndObjectManagerTest, DestroyingWithReferencesLeftReportsOnceAndFreesAll)
{
    SndTest::FReportRecorder Reports;
    // The returned handles are dropped on purpose, which leaves two records with a count of one
    // each.
    Manager->AcquireHandle(SndObjectTypeEvent | 1, 0);
    Manager->AcquireHandle(SndObjectTypeEvent | 2, 0);
    SndDestroyObjectManager();
    EXPECT_EQ(Reports.Count(0), 1u);
    EXPECT_TRUE(Reports.Has(0, "RefCount or LoadCount of some atomic objects is greater than zero!"));
    ASSERT_NE(SndGetObjectManager(), nullptr); // a fresh one
    EXPECT_EQ(SndGetObjectManager()->NumUsedInfos(), 1u);
}

namespace
{

// Starts true, so a false value later proves that the builder ran and its inner request got no
// object.
bool InnerLoadGotAnObject = true;

// An object whose building asks for itself (a ring of references).
void* BuildSelfReferring(uint32_t Id, const uint8_t*, size_t, SndResult& Result)
{
    SndObjectManager* Manager = SndGetObjectManager();
    // The id is still being built, so this adds a reference to its record but starts no second
    // build.
    UnionFriendlyObjectHandle Inner = Manager->AcquireLoadedHandle(Id);
    InnerLoadGotAnObject = Manager->GetInfo(Inner)->GetObjectInternal() != nullptr;
    // Without this release the count would be 2 when the outer load returns, and the last handle
    // would not unload the object.
    Manager->ReleaseHandle(Inner);
    Result = SndS_OK;
    return SND_fn_pvMallocSnd(16);
}

} // namespace

TEST_F(SndObjectManagerTest, AFirstHandleLoadsTheObjectOnceAndHeldObjectsStayUntilReleased)
{
    SndObjectBinder Binder;
    Binder.Build = BuildSelfReferring;
    Binder.Unload = RecordUnload;
    SndRegisterObjectBinder(SndObjectTypeSoundData, Binder);
    const uint32_t Id = SndObjectTypeSoundData | 0x31;
    // A 32-byte header and eight payload bytes, zero except for the type word: 0x30 in its top
    // byte makes 0x30000000.
    uint8_t Image[40] = {};
    Image[27] = 0x30; // the type word at 24, little-endian
    Manager->GetFactory().RegisterNextLoadData(Id, Image, sizeof(Image));

    UnionFriendlyObjectHandle Handle = Manager->AcquireLoadedHandle(Id);
    ASSERT_FALSE(Handle.IsNull());
    EXPECT_FALSE(InnerLoadGotAnObject) << "the ring is cut: the id being built is not built again";
    void* Object = Manager->GetInfo(Handle)->GetObjectInternal();
    ASSERT_NE(Object, nullptr);
    // No ownership bits, so the last release unloads and frees the object.
    EXPECT_EQ(Manager->GetInfo(Handle)->LoadData, SndObjectTypeSoundData);
    EXPECT_EQ(Manager->GetInfo(Handle)->GetReferenceCount(), 1u);

    // Held: one reference however often it is asked for.
    EXPECT_EQ(Manager->HoldObject(Id), Object);
    EXPECT_EQ(Manager->HoldObject(Id), Object);
    // One count for Handle and one for both HoldObject calls together.
    EXPECT_EQ(Manager->GetInfo(Handle)->GetReferenceCount(), 2u);
    Manager->ReleaseHandle(Handle);
    EXPECT_TRUE(Unloaded.empty());
    // Drops the held reference, the last one, and so the object is unloaded only now.
    Manager->ReleaseHeld();
    EXPECT_EQ(Unloaded, std::vector<uint32_t>{Id});
    EXPECT_EQ(Manager->NumUsedInfos(), 1u);

    // No image and no file: a record without object, gone with its handle;
    // nothing is held for it.
    EXPECT_EQ(Manager->HoldObject(SndObjectTypeSoundData | 0x32), nullptr);
    EXPECT_EQ(Manager->NumUsedInfos(), 1u);
}
