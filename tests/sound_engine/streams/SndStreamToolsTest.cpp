/*
 * Plays two voice tools by pulling frames from their output node and checks the samples and the
 * codes the reads return. The silence tool is read in small blocks to pin down when its early
 * notice and its end arrive. The stream tool plays 16-bit PCM straight from memory, so its output
 * can be compared with a known ramp. Both tests then switch to a second resource and check that
 * its audio follows.
 */
#include "sound_engine/streams/SndStreamTools.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/SndChainTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace SndTest;

namespace
{
// The ramp restarts every 1,000 samples, which keeps it within 16 bits: Start 100 and Step 3 reach
// at most 100 + 999 * 3 = 3,097.
std::vector<int16_t> Ramp(size_t Count, int16_t Start, int16_t Step)
{
    std::vector<int16_t> Out(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Out[Index] = int16_t(Start + int32_t(Index % 1000) * Step);
    return Out;
}

// The descriptor points into Pcm, so the vector must outlive whatever reads the range. Size is in
// bytes, two per sample.
SndStreamDesc MemoryRange(const std::vector<int16_t>& Pcm, uint32_t BytesPerSecond)
{
    SndStreamDesc Desc;
    Desc.NameOrData = Pcm.data();
    Desc.Size = uint32_t(Pcm.size() * 2);
    Desc.BytesPerSecond = BytesPerSecond;
    return Desc;
}

// Collects frames until a read returns something other than data or an end notice. The frames of
// that last read are kept too, since they are appended before its code is checked. The cap of
// 10,000 reads stops a node that never ends.
std::vector<int16_t> Drain(SndNode& Node, uint32_t Channels, uint32_t Chunk, int32_t& Last)
{
    std::vector<int16_t> Out;
    std::vector<int16_t> Buffer(Chunk * Channels);
    for (int Read = 0; Read < 10000; ++Read)
    {
        uint32_t Got = 0;
        Last = Node.Read({Chunk, Buffer.data()}, Got);
        Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Got * Channels);
        if (Last != SndReadData && Last != SndReadEndNear && Last != SndReadEndNotice)
            break;
    }
    return Out;
}
} // namespace

TEST(CSilenceTool, PlaysItsLengthWithAnEarlyNotice)
{
    // A block of 441 frames lasts 0.01 s. With 0.6 s, ten reads use up 0.1 s and the eleventh
    // brings the notice, 8. With 0.05 s, five reads take the 2,205 frames and the sixth returns
    // the end, 7.
    struct FCase
    {
        const char* Name;
        float Seconds;
        std::vector<int32_t> Codes; // read by read, 441 frames each at 44,100 Hz
    } Cases[] = {
        {"0.05 s: notice at once, ends in the sixth read", 0.05f, {8, 3, 3, 3, 3, 7}},
        {"0.25 s: notice on the first read", 0.25f, {8, 3, 3}},
        {"0.6 s: notice once 0.5 s are left", 0.6f, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 8, 3}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        _tdstBlockResourceMem Resource;
        Resource.Type = SndResSilence;
        Resource.Silence.Duration = Case.Seconds;
        const SndFormat Formats[1] = {{1, 16, 2, 44100}};
        CSndVoiceTool* Tool = nullptr;
        ASSERT_EQ(SndCreateSilenceTool(&Tool, Formats, &Resource, nullptr), 0);
        SndNode* Out = Tool->OutputNode(0);
        // Starts at 5, so the zeros checked below must have been written by the node.
        std::vector<int16_t> Buffer(441 * 2, 5);
        uint64_t Frames = 0;
        for (size_t Read = 0; Read < Case.Codes.size(); ++Read)
        {
            uint32_t Got = 0;
            EXPECT_EQ(Out->Read({441, Buffer.data()}, Got), Case.Codes[Read]) << Read;
            Frames += Got;
        }
        EXPECT_EQ(Buffer, std::vector<int16_t>(441 * 2, 0));
        if (Case.Codes.back() == SndReadTransitionNoData)
        {
            EXPECT_TRUE(Tool->HasFinished());
            EXPECT_EQ(Tool->PlayTime(), -2.0f);
            EXPECT_NEAR(double(Frames), Case.Seconds * 44100.0, 8.0);
        }
        else
            EXPECT_NEAR(Tool->PlayTime(), Case.Codes.size() * 0.01f, 0.001f);
        delete Tool;
    }

    // A length that rounds to no frame makes no tool; nor does no resource.
    _tdstBlockResourceMem Tiny;
    Tiny.Type = SndResSilence;
    Tiny.Silence.Duration = 0.00001f;
    const SndFormat Formats[1] = {{1, 16, 1, 22050}};
    CSndVoiceTool* Tool = nullptr;
    EXPECT_EQ(SndCreateSilenceTool(&Tool, Formats, &Tiny, nullptr), -1);
    EXPECT_EQ(SndCreateSilenceTool(&Tool, Formats, nullptr, nullptr), -1);
    EXPECT_EQ(Tool, nullptr);

    // A switch plays the next resource's silence.
    _tdstBlockResourceMem First, Second;
    // The switch comes before the first read, so none of the 1 s is played. 0.02 s at 22,050 Hz is
    // 441 frames: four reads of 100, and a fifth that brings the rest with the end code.
    First.Silence.Duration = 1.0f;
    Second.Silence.Duration = 0.02f;
    ASSERT_EQ(SndCreateSilenceTool(&Tool, Formats, &First, nullptr), 0);
    auto* Silence = static_cast<CSilenceTool*>(Tool);
    EXPECT_EQ(Silence->PrepareNext(), 1);
    ASSERT_EQ(Silence->SwitchToNext(&Second), 1);
    std::vector<int16_t> Buffer(100);
    std::vector<int32_t> Codes;
    uint32_t Frames = 0;
    while (!Tool->HasFinished() && Codes.size() < 100)
    {
        uint32_t Got = 0;
        Codes.push_back(Tool->OutputNode(0)->Read({100, Buffer.data()}, Got));
        Frames += Got;
    }
    EXPECT_EQ(Codes, (std::vector<int32_t>{8, 3, 3, 3, 7}));
    EXPECT_NEAR(Frames, 441u, 2u);
    delete Tool;
}

TEST(CStreamTool, DecodesItsSourceToTheOutputAndSwitchesToThePreparedRange)
{
    FReportRecorder Reports;
    const std::vector<int16_t> First = Ramp(4410, 100, 3);
    const std::vector<int16_t> Second = Ramp(2205, -2000, 2);
    _tdstBlockResourceMem RecordA, RecordB;
    RecordA.Id = 0xA;
    RecordB.Id = 0xB;
    const SndStreamResource A{&RecordA, "a", SndCodingPcm, 22050, 1};
    const SndStreamResource B{&RecordB, "b", SndCodingPcm, 44100, 1};

    CSndVoiceTool* Made = nullptr;
    _SoundParam Params{};
    Params.Pitch = SndRealOne;
    Params.Pan = 64;
    Params.Flags = SndParamNotPositioned;
    ASSERT_EQ(SndCreateStreamTool(&Made, MemoryRange(First, 44100), {1, 16, 1, 44100}, A, &Params), 0);
    auto* Tool = static_cast<CStreamTool*>(Made);
    ASSERT_NE(Tool->OutputNode(0), nullptr);
    EXPECT_EQ(Tool->ChainLink, 0);
    // A step of 4,096 takes one source frame per output frame. Half the rate gives 2,048, and
    // pitch 1.5 raises that to 3,072.
    EXPECT_EQ(Tool->Chain->GetConverter()->GetStep(), 2048) << "22,050 Hz data at 44,100 Hz";

    // Pitch 1.5 on a range in memory is used as it is.
    Params.Pitch = SndRealOne * 3 / 2;
    Tool->SetParameters(Params, 0);
    EXPECT_EQ(Tool->Chain->GetConverter()->GetStep(), 3072);
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 0u);
    Params.Pitch = SndRealOne;
    Tool->SetParameters(Params, 0);

    // Read the first half, prepare and switch to the second range, read it all.
    std::vector<int16_t> Buffer(2205);
    uint32_t Got = 0;
    // The whole range lies within half a second of its end: its last data
    // are requested at once.
    ASSERT_EQ(Tool->OutputNode(0)->Read({2205, Buffer.data()}, Got), SndReadEndNear);
    EXPECT_EQ(Got, 2205u);
    // At step 2,048 the even output frames fall on source frame Frame / 2; the odd ones lie
    // between two source frames and are not compared.
    for (uint32_t Frame = 0; Frame < Got; Frame += 2)
        ASSERT_NEAR(Buffer[Frame], First[Frame / 2], 1) << Frame;
    ASSERT_EQ(Tool->PrepareNext(MemoryRange(Second, 88200), B), 1);
    EXPECT_NE(Tool->Next, nullptr) << "another resource opens a second source";
    ASSERT_EQ(Tool->SwitchToNext(MemoryRange(Second, 88200), B), 1);
    EXPECT_EQ(Tool->Next, nullptr);
    EXPECT_EQ(Tool->Chain->GetConverter()->GetStep(), 4096);
    int32_t Last = 0;
    // The first range still had frames left at the switch. Exactly 2,205 frames that match the
    // second ramp show that the rest was dropped.
    const std::vector<int16_t> Played = Drain(*Tool->OutputNode(0), 1, 441, Last);
    ASSERT_EQ(Played.size(), Second.size());
    for (size_t Index = 0; Index < Played.size(); ++Index)
        ASSERT_NEAR(Played[Index], Second[Index], 1) << Index;
    EXPECT_EQ(Last, SndReadTransition);
    EXPECT_TRUE(Tool->HasFinished());
    delete Tool;

    // Without a resource, no tool; a range that cannot be opened, no tool.
    EXPECT_EQ(SndCreateStreamTool(&Made, MemoryRange(First, 44100), {1, 16, 1, 44100}, {}, nullptr), -1);
    SndStreamDesc Empty;
    EXPECT_EQ(SndCreateStreamTool(&Made, Empty, {1, 16, 1, 44100}, A, nullptr), -1);
}
