/*
 * Tests the loading, creating and unloading of sound objects through the factory, with images
 * built in memory or written to a temporary folder. Fake binders stand in for the type modules: a
 * build callback gets the payload behind the 32-byte header and returns a small block, and an
 * unload callback logs what it was asked to do. Both kinds write to file-level vectors, which the
 * fixture empties before each test. The fixture also compares the count of live blocks before and
 * after, so each test must unload what it loads.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/objects/SndObjectFactory.h"
#include "sound_engine/objects/SndObjectManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// What the fake project binder was given.
std::vector<uint8_t> ProjectSeen;
// Id and FreeMemory flag of each recorded unload, in call order; a call that the factory swallows
// leaves no entry.
std::vector<std::pair<uint32_t, bool>> Unloads;

void* BuildProject(uint32_t, const uint8_t* Payload, size_t Bytes, SndResult&)
{
    ProjectSeen.assign(Payload, Payload + Bytes);
    void* Object = SND_fn_pvMallocSnd(8);
    return Object;
}

// Keeps the id and payload size in the object, so a test can read back what the factory passed.
// The first byte is read without a size check, so the payload must not be empty.
void* BuildEvent(uint32_t Id, const uint8_t* Payload, size_t Bytes, SndResult& Result)
{
    if (Payload[0] == 0xEE)
    {
        Result = SndE_FAIL; // the event's own check refused it
        return nullptr;
    }
    auto* Object = static_cast<uint32_t*>(SND_fn_pvMallocSnd(8));
    Object[0] = Id;
    Object[1] = uint32_t(Bytes);
    return Object;
}

// Frees the block only on request; with FreeMemory false the caller still owns it and can unload
// it again.
void UnloadRecorded(uint32_t Id, void* Object, bool FreeMemory)
{
    Unloads.emplace_back(Id, FreeMemory);
    if (FreeMemory)
        SND_fn_vFreeSnd(Object);
}

// The data follows the header directly, whatever DataPosition says, so a larger position makes the
// loader move the data. The 0x11 filler makes header bytes differ from the zeros expected in a
// gap.
std::vector<uint8_t> ProjectPayload(uint32_t DataPosition, const std::vector<uint8_t>& Data)
{
    std::vector<uint8_t> Payload(SndStoredProjectHeaderBytes, 0x11);
    SndTest::PutLittle32(Payload, SndProjectDataPositionOffset, DataPosition);
    Payload.insert(Payload.end(), Data.begin(), Data.end());
    return Payload;
}

class SndObjectFactoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        SND_fn_vSetMasterDirectory((Folder.Path().string() + "/").c_str());
        SndTocInit();
        // Only 30000001.bao is listed, so a load of 0x30000002 finds neither an entry nor a file.
        const std::vector<uint8_t> Toc = SndTest::BuildSndToc({{"30000001.bao", false}});
        ASSERT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
        ProjectSeen.clear();
        Unloads.clear();
        // Counted last, so the blocks of the table of contents belong to the baseline and not to
        // the test.
        BlocksBefore = SndTest::LiveBlocks();
    }
    void TearDown() override
    {
        // Compared before the shutdown calls, which would release setup blocks and upset the
        // count.
        EXPECT_EQ(SndTest::LiveBlocks(), BlocksBefore);
        // Binders outlive the fixture; one left registered would break the test that expects
        // SndE_NOTIMPL for events.
        SndResetObjectBinders();
        SndTocShutdown();
        SND_fn_vDesInitSndData();
        SND_fn_vDesInitThreadSnd();
    }

    void WriteObject(uint32_t Id, const std::vector<uint8_t>& Bytes)
    {
        char Name[16];
        SndFormatObjectFileName(Id, Name);
        Folder.Write(Name, Bytes);
    }

    SndTest::FTempFolder Folder;
    RivoObjectFactory Factory;
    int64_t BlocksBefore = 0;
};

} // namespace

TEST_F(SndObjectFactoryTest, ObjectFilesAreNamedByTheirIdInLowerCaseHex)
{
    char Name[16];
    SndFormatObjectFileName(0x2000001Au, Name);
    EXPECT_STREQ(Name, "2000001a.bao");
    SndFormatObjectFileName(0, Name);
    EXPECT_STREQ(Name, "00000000.bao");
}

TEST_F(SndObjectFactoryTest, SoundDataLoadsFromItsFileOrFromARegisteredImageOnce)
{
    const uint32_t Id = 0x30000001u;
    const std::vector<uint8_t> OnDisk = SndTest::VariedBytes(300, 1);
    WriteObject(Id, SndTest::BuildObjectFile(SndObjectTypeSoundData, OnDisk));

    uint32_t Type = 0;
    SndResult Result = SndE_FAIL;
    void* Object = SndFactoryLoadObject(Factory, Id, Type, &Result);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Result, SndS_OK);
    EXPECT_EQ(Type, SndObjectTypeSoundData);
    EXPECT_EQ(std::memcmp(Object, OnDisk.data(), OnDisk.size()), 0);
    SndFactoryUnloadObject(Factory, Id, Object, Type);

    // A registered image stands in for the file of its id, for one load.
    std::vector<uint8_t> Image = SndTest::BuildObjectFile(SndObjectTypeSoundData, SndTest::VariedBytes(40, 2));
    Factory.RegisterNextLoadData(Id, Image.data(), uint32_t(Image.size()));
    Object = SndFactoryLoadObject(Factory, Id, Type);
    ASSERT_NE(Object, nullptr);
    // The object starts with the payload, so the comparison skips the 32 header bytes of the
    // image.
    EXPECT_EQ(std::memcmp(Object, Image.data() + 32, 40), 0);
    EXPECT_EQ(Factory.m_RegisteredData, nullptr);
    SndFactoryUnloadObject(Factory, Id, Object, Type);
    // The registration was used up by the load before, so the same id comes from disk again: the
    // 300 bytes, not the 40.
    Object = SndFactoryLoadObject(Factory, Id, Type);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(std::memcmp(Object, OnDisk.data(), OnDisk.size()), 0);
    SndFactoryUnloadObject(Factory, Id, Object, Type);

    EXPECT_EQ(SndFactoryLoadObject(Factory, 0x30000002u, Type, &Result), nullptr); // no file
    EXPECT_EQ(Result, SndE_FAIL);
}

TEST_F(SndObjectFactoryTest, TypesLoadThroughTheirBindersOnly)
{
    uint32_t Type = 0;
    SndResult Result = SndS_OK;
    // Twenty bytes beyond the fixed record, so the size seen by the binder shows that the variable
    // part is passed too.
    const std::vector<uint8_t> Event(SndStoredEventBytes + 20, 0x01);
    std::vector<uint8_t> Image = SndTest::BuildObjectFile(SndObjectTypeEvent, Event);
    Factory.RegisterNextLoadData(0x10000005u, Image.data(), uint32_t(Image.size()));
    EXPECT_EQ(SndFactoryLoadObject(Factory, 0x10000005u, Type, &Result), nullptr);
    EXPECT_EQ(Result, SndE_NOTIMPL); // no event module yet

    SndObjectBinder Events;
    Events.Build = BuildEvent;
    Events.Unload = UnloadRecorded;
    SndRegisterObjectBinder(SndObjectTypeEvent, Events);
    Factory.RegisterNextLoadData(0x10000005u, Image.data(), uint32_t(Image.size()));
    auto* Object = static_cast<uint32_t*>(SndFactoryLoadObject(Factory, 0x10000005u, Type, &Result));
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Object[0], 0x10000005u);
    EXPECT_EQ(Object[1], SndStoredEventBytes + 20);
    EXPECT_EQ(Type, SndObjectTypeEvent);

    // Ownership bits: 2 unloads without freeing, 1 does nothing, 0 both.
    SndFactoryUnloadObject(Factory, 0x10000005u, Object, SndObjectTypeEvent | SndOwnershipElsewhere);
    SndFactoryUnloadObject(Factory, 0x10000005u, Object, SndObjectTypeEvent | SndOwnershipKept);
    // Must come last: this call frees the object, and the two before it rely on it being alive.
    SndFactoryUnloadObject(Factory, 0x10000005u, Object, SndObjectTypeEvent);
    // Three calls but two entries: the kept object never reaches the callback.
    EXPECT_EQ(Unloads, (std::vector<std::pair<uint32_t, bool>>{{0x10000005u, false}, {0x10000005u, true}}));

    // Byte 32 is the first after the header, which BuildEvent sees as Payload[0].
    Image[32] = 0xEE; // the binder refuses this one
    Factory.RegisterNextLoadData(0x10000005u, Image.data(), uint32_t(Image.size()));
    EXPECT_EQ(SndFactoryLoadObject(Factory, 0x10000005u, Type, &Result), nullptr);
    EXPECT_EQ(Result, SndE_FAIL);

    // A type the factory does not know gives SndE_FAIL, unlike the known event type without a
    // binder, which gave SndE_NOTIMPL.
    std::vector<uint8_t> Odd = SndTest::BuildObjectFile(0x50000000u, Event);
    Factory.RegisterNextLoadData(0x50000000u, Odd.data(), uint32_t(Odd.size()));
    EXPECT_EQ(SndFactoryLoadObject(Factory, 0x50000000u, Type, &Result), nullptr);
    EXPECT_EQ(Result, SndE_FAIL);
}

TEST_F(SndObjectFactoryTest, FilesThatClaimMoreThanTheyHoldAreRefused)
{
    // Both types get a binder, so a refusal comes from the size checks and not from a missing
    // module.
    SndObjectBinder Projects;
    Projects.Build = BuildProject;
    SndRegisterObjectBinder(SndObjectTypeProject, Projects);
    SndObjectBinder Events;
    Events.Build = BuildEvent;
    SndRegisterObjectBinder(SndObjectTypeEvent, Events);

    const std::vector<uint8_t> Data = SndTest::VariedBytes(100, 4);
    const struct
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        const char* Text;
    } Cases[] = {
        {"shorter than its header", std::vector<uint8_t>(20, 0), "shorter than its header"},
        {"an event record cut short",
         SndTest::BuildObjectFile(SndObjectTypeEvent, std::vector<uint8_t>(SndStoredEventBytes - 1, 1)),
         "shorter than its record"},
        {"a project header cut short",
         SndTest::BuildObjectFile(SndObjectTypeProject, std::vector<uint8_t>(SndStoredProjectHeaderBytes - 4, 1)),
         "shorter than its record"},
        {"project data inside the header", SndTest::BuildObjectFile(SndObjectTypeProject, ProjectPayload(176, Data)),
         "data position"},
        {"project data past the file",
         SndTest::BuildObjectFile(SndObjectTypeProject, ProjectPayload(0x7FFFFFF0u, Data)), "data position"},
    };
    for (const auto& Case : Cases)
    {
        SndTest::FReportRecorder Reports;
        std::vector<uint8_t> Image = Case.Bytes;
        uint32_t Type = 0;
        SndResult Result = SndS_OK;
        Factory.RegisterNextLoadData(0x40000001u, Image.data(), uint32_t(Image.size()));
        EXPECT_EQ(SndFactoryLoadObject(Factory, 0x40000001u, Type, &Result), nullptr) << Case.What;
        EXPECT_EQ(Result, SndE_FAIL) << Case.What;
        EXPECT_TRUE(Reports.Has(13, Case.Text)) << Case.What;
        // Still empty, so for the project images the refusal came before the binder was called.
        EXPECT_TRUE(ProjectSeen.empty()) << Case.What;
    }

    // Data right after the header, and data further on (the gap zeroed).
    for (uint32_t Position : {SndStoredProjectHeaderBytes, SndStoredProjectHeaderBytes + 60})
    {
        // At 60 bytes past the header the stored data still lies right behind it, so the binder
        // must see a payload of header + 60 + 100 bytes with the data moved up.
        std::vector<uint8_t> Image = SndTest::BuildObjectFile(SndObjectTypeProject, ProjectPayload(Position, Data));
        uint32_t Type = 0;
        Factory.RegisterNextLoadData(0x40000001u, Image.data(), uint32_t(Image.size()));
        void* Project = SndFactoryLoadObject(Factory, 0x40000001u, Type);
        ASSERT_NE(Project, nullptr) << Position;
        ASSERT_EQ(ProjectSeen.size(), Position + Data.size());
        EXPECT_EQ(std::memcmp(ProjectSeen.data() + Position, Data.data(), Data.size()), 0);
        for (uint32_t Gap = SndStoredProjectHeaderBytes; Gap < Position; ++Gap)
            EXPECT_EQ(ProjectSeen[Gap], 0);
        SndFactoryUnloadObject(Factory, 0x40000001u, Project, Type);
        ProjectSeen.clear();
    }
}

TEST_F(SndObjectFactoryTest, OnlyEventsCanBeCreatedEmptyAndNothingReloadsInPlace)
{
    uint32_t Type = SndObjectTypeEvent;
    SndResult Result = SndE_FAIL;
    auto* Event = static_cast<uint8_t*>(SndFactoryCreateObject(Factory, Type, &Result));
    ASSERT_NE(Event, nullptr);
    EXPECT_EQ(Result, SndS_OK);
    for (uint32_t Index = 0; Index < SndStoredEventBytes; ++Index)
        EXPECT_EQ(Event[Index], 0);
    // No event binder is registered in this test, so creating and unloading an empty event must
    // work without one.
    SndFactoryUnloadObject(Factory, 1, Event, Type);

    Type = SndObjectTypeResource;
    EXPECT_EQ(SndFactoryCreateObject(Factory, Type, &Result), nullptr);
    EXPECT_EQ(Result, SndE_NOTIMPL);
    EXPECT_EQ(SndFactorySoftReloadObject(Factory, 1, nullptr, nullptr), SndE_FAIL);
}
