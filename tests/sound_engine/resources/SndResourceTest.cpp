/*
 * Checks how sound resources are loaded, queried and unloaded, using records built in memory. A
 * record is a 120-byte header followed by its data block; the header is read into a disk block,
 * and a conversion turns that and the data into the memory block the queries work on. Broken
 * tables, types that do not load and failed allocations must show in the result. Later tests cover
 * multitrack queries, notifications that wait in a registry until delivered, and marker names with
 * their own storage.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndResult.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/resources/SndResourceQueries.h"

namespace
{

using namespace SndTest;

class SndResourceTest : public FSoundEngineFixture
{
};

TEST_F(SndResourceTest, ASampleLoadsThroughItsTransferAndAnswersItsQueries)
{
    FSampleSpec Spec;
    Spec.Rate = 22050;
    Spec.Channels = 2;
    // 22050 frames of two channels at 22050 Hz last 1 second, and the loop start 11025 lies at
    // half of that. The duration and the SndRealOne / 2 expected below come from these numbers.
    Spec.Pcm = std::vector<int16_t>(22050 * 2, 1);
    Spec.Loop = true;
    Spec.LoopStart = 11025;
    Spec.Markers = {{"go", 0.5f}};
    const std::vector<uint8_t> Bytes = BuildSampleRecord(Spec);
    _tdstBlockResourceDisk Disk;
    ASSERT_TRUE(SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk));
    EXPECT_EQ(Disk.Id, Spec.Id);
    _tdstBlockResourceMem Mem;
    const SndDataBlock Block{Bytes.data() + 120, uint32_t(Bytes.size() - 120)};
    const SndConversionTicket Ticket = SndStartResourceConversion(&Disk, &Mem, nullptr, Block);
    ASSERT_NE(Ticket, -1);
    EXPECT_EQ(Mem.Loaded, 0u) << "a sample completes only when its transfer does";
    EXPECT_EQ(SndPollResourceConversion(Ticket), 3);
    EXPECT_EQ(Mem.Loaded, 1u);
    EXPECT_FLOAT_EQ(SndResourceGetDuration(&Mem), 1.0f);
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 2);
    EXPECT_EQ(SndResource::GetKind(&Mem), 2);
    EXPECT_EQ(SndGetLoopStartTime(&Mem), SndRealOne / 2);
    EXPECT_EQ(SndGetVoiceCost(&Mem), 1u);
    // Cleared again before each later query, so that bits left by the last one cannot satisfy the
    // next check.
    uint32_t Bits = 0;
    SndResourceGetStatusBits(&Mem, Bits);
    EXPECT_EQ(Bits, 4u) << "held in memory";
    ASSERT_EQ(Mem.MarkerCount, 1u);
    EXPECT_STREQ(Mem.Markers[0].Name, "go");
    EXPECT_EQ(SndDiskResourceIsStreamed(&Disk), 0u);

    // Recording starts after the load, so the count of report 20 covers just the unload and the
    // status queries.
    FReportRecorder Reports;
    SND_fn_vUnLoadResBinarySnd(&Mem);
    EXPECT_EQ(Mem.Type, SndResUnloaded);
    Bits = 0;
    SndResourceGetStatusBits(&Mem, Bits);
    EXPECT_EQ(Bits, 0x80000000u);
    Bits = 0;
    SndGetSampleStatus(&Mem, Bits);
    EXPECT_EQ(Bits, 0x80000000u);
    EXPECT_EQ(Reports.Count(20), 1u);
    EXPECT_EQ(SndResourceGetLoopKind(&Mem), 0);
}

TEST_F(SndResourceTest, TypesWithoutAConverterAndUnknownTypesDoNotLoad)
{
    FReportRecorder Reports;
    std::vector<uint8_t> Bytes(120, 0);
    // Offset 4 holds the resource type; the same word is set to SndResSequence further down.
    PutLittle32(Bytes, 4, 10);
    _tdstBlockResourceDisk Disk;
    ASSERT_TRUE(SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk));
    _tdstBlockResourceMem Mem;
    EXPECT_FALSE(SND_fn_bLoadResBinarySnd(&Disk, &Mem, nullptr, SndDataBlock{}));
    EXPECT_EQ(Mem.Loaded, 0u);
    EXPECT_EQ(Reports.Count(24), 1u);
    PutLittle32(Bytes, 4, SndResSequence);
    SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk);
    EXPECT_FALSE(SND_fn_bLoadResBinarySnd(&Disk, &Mem, nullptr, SndDataBlock{}));
    EXPECT_FALSE(SndReadResourceDisk(Bytes.data(), 119, Disk));
    EXPECT_EQ(SndPollResourceConversion(-1), 0);
}

TEST_F(SndResourceTest, TablesOutsideTheirBlockAreRefused)
{
    FSampleSpec Spec;
    Spec.Pcm = std::vector<int16_t>(100, 0);
    Spec.Markers = {{"x", 0.0f}};
    struct FCase
    {
        const char* What;
        uint32_t Offset;
        uint32_t Value;
    };
    const std::vector<uint8_t> Good = BuildSampleRecord(Spec);
    const uint32_t DataSize = uint32_t(Good.size() - 120);
    // Offsets count from the start of the record. The 100 samples take 200 bytes, so the marker
    // entry starts at 120 + 200. A marker table at DataSize - 4 has 4 bytes left, and a data
    // offset of 0xFFFFFFF0 wraps past zero once 16 or more is added in 32 bits.
    for (const FCase& Case : {FCase{"marker table", 88, DataSize - 4}, FCase{"marker count", 92, 0x20000000},
                              FCase{"sound data", 68, DataSize + 2}, FCase{"data offset", 56, 0xFFFFFFF0},
                              FCase{"marker name", 120 + 200, 0xFFFF}})
    {
        SCOPED_TRACE(Case.What);
        std::vector<uint8_t> Bytes = Good;
        PutLittle32(Bytes, Case.Offset, Case.Value);
        FReportRecorder Reports;
        FLoadedResource Loaded(Bytes);
        EXPECT_EQ(Loaded.Result, SndE_FAIL);
        EXPECT_EQ(Reports.Count(13), 1u);
    }
    // The unchanged record loads, so the refusals above come from the changed word alone.
    FLoadedResource Loaded(Good);
    EXPECT_EQ(Loaded.Result, 0);

    std::vector<uint8_t> Multi = BuildMultitrackRecord(0x20000009, false, {FTrackSpec{}, FTrackSpec{}});
    PutLittle32(Multi, 24, 3); // three tracks claimed, two stored
    FReportRecorder Reports;
    FLoadedResource Short(Multi);
    EXPECT_EQ(Short.Result, SndE_FAIL);
    EXPECT_EQ(Reports.Count(13), 1u);
}

TEST_F(SndResourceTest, MultitrackQueries)
{
    // Three tracks have 1 as their third value and three have 0 as their fourth, but just two have
    // both, which fits the hardware track count of 2. The channels add up to 7, so the voice
    // channel count of 6 is not their sum; it equals the track count.
    FLoadedResource Routed(BuildMultitrackRecord(
        0x20000002, true,
        {FTrackSpec{22050, 1, 1, 0}, FTrackSpec{44100, 2, 1, 3}, FTrackSpec{44100, 1, 1, 0}, FTrackSpec{22050, 1, 0, 0},
         FTrackSpec{22050, 1, 0, 3}, FTrackSpec{22050, 1, 0, 1}}));
    ASSERT_EQ(Routed.Result, 0);
    const _tdstBlockResourceMem* Mem = Routed.Mem();
    EXPECT_TRUE(SndIsRoutedMultitrack(Mem));
    EXPECT_EQ(SndGetTrackCount(Mem), 6u);
    EXPECT_EQ(SndGetVoiceChannelCount(Mem), 6u);
    EXPECT_EQ(SndGetHardwareTrackCount(Mem), 2u);
    EXPECT_EQ(SndGetVoiceCost(Mem), 2u);
    uint32_t Bits = 0, Channels = 0, Frequency = 0;
    SndGetMaxFormat(Mem, Bits, Channels, Frequency);
    EXPECT_EQ(Frequency, 44100u);
    EXPECT_EQ(Channels, 2u);
    // Two queries with similar names differ here: one answers -1 for this multitrack, the other 1
    // second. They cannot be swapped.
    EXPECT_EQ(SndGetResourceDuration(Mem), -1.0f);
    EXPECT_FLOAT_EQ(SndResourceGetDuration(Mem), 1.0f);
    uint32_t Status = 0;
    SndGetMultitrackStatus(Mem, Status);
    EXPECT_EQ(Status, 1u) << "streamed";
    FLoadedResource Disabled(BuildMultitrackRecord(0x20000003, false, {FTrackSpec{44100, 1, 1, 3}}));
    EXPECT_FALSE(SndIsRoutedMultitrack(Disabled.Mem()));
    EXPECT_EQ(SndGetVoiceChannelCount(Disabled.Mem()), 1u);
}

TEST_F(SndResourceTest, AResourceBlockFailsCleanlyWithoutMemory)
{
    FSampleSpec Spec;
    Spec.Pcm = std::vector<int16_t>(10, 0);
    const std::vector<uint8_t> Bytes = BuildSampleRecord(Spec);
    // Armed after the record is built, because building it allocates as well.
    FailAllocationsAfter(0);
    // A non-null start value shows that the call itself clears Block when it fails. Kind is still
    // filled in.
    SndResourceBlock* Block = reinterpret_cast<SndResourceBlock*>(1);
    uint32_t Kind = 0;
    EXPECT_EQ(SndCreateResourceBlock(Bytes.data(), uint32_t(Bytes.size()), &Block, &Kind), SndE_OUTOFMEMORY);
    FailAllocationsAfter(-1);
    EXPECT_EQ(Block, nullptr);
    EXPECT_EQ(Kind, 0x20000000u);
}

struct FNoticeLog final : SndNotificationListener<SndResourceNotice>
{
    void OnNotifications(uint32_t, const SndNotificationList<SndResourceNotice>& List) override
    {
        for (int32_t Index = 0; Index < List.Items.Num(); ++Index)
            Notices.push_back(List.Items[Index]);
    }
    std::vector<SndResourceNotice> Notices;
};

TEST_F(SndResourceTest, NotifyingSamplesQueueTheirRecordForThePlaysKey)
{
    FSampleSpec Spec;
    Spec.Pcm = std::vector<int16_t>(10, 0);
    Spec.NotifyValue = 77;
    FLoadedResource Notifying(BuildSampleRecord(Spec));
    Spec.NotifyValue = 0;
    FLoadedResource Quiet(BuildSampleRecord(Spec));
    FNoticeLog Log;
    SndResourceNotificationRegistry* Registry = SndGetResourceNotificationRegistry();
    Registry->AddListener(12, &Log);
    const uint32_t Caller[3] = {1, 2, 3};
    SndQueueResourceNotification(Notifying.Mem(), 12, Caller);
    SndQueueResourceNotification(Quiet.Mem(), 12, Caller);
    FReportRecorder Reports;
    // Key 13 has no listener, so a report is made. The quiet sample queued nothing, which leaves
    // one notice to deliver.
    SndQueueResourceNotification(Notifying.Mem(), 13, Caller);
    EXPECT_TRUE(Reports.Has(8, "Notifying resource found but no Resource Notification callback defined."));
    Registry->Deliver(Registry->Collect());
    ASSERT_EQ(Log.Notices.size(), 1u);
    EXPECT_EQ(Log.Notices[0].Words[0], Spec.Id);
    EXPECT_EQ(Log.Notices[0].Words[3], 3u);
    EXPECT_EQ(Log.Notices[0].Words[4], 77u);
    // The registry was given the address of the local Log, so it must let go before the test ends.
    Registry->RemoveListener(12, &Log);
}

TEST_F(SndResourceTest, WaveMarkerElementsOwnTheirNames)
{
    SndWaveMarkerElement Element(5, "step");
    SndWaveMarkerElement Copy(Element);
    // With a shared pointer, both elements would own one string.
    EXPECT_NE(Copy.Name, Element.Name);
    EXPECT_STREQ(Copy.Name, "step");
    EXPECT_EQ(Copy.SetName(nullptr), 1);
    EXPECT_EQ(Copy.Name, nullptr);
    FReportRecorder Reports;
    FailAllocationsAfter(0);
    EXPECT_EQ(Element.SetName("other"), 0);
    FailAllocationsAfter(-1);
    // After a failed allocation the old name is gone too: Name is null, not "step".
    EXPECT_EQ(Element.Name, nullptr);
    EXPECT_TRUE(Reports.Has(0, "Wave Marker Element Name other : Memory Allocation Failed"));
}

} // namespace
