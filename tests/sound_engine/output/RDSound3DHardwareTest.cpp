// The renderer's hardware voices: stream tools fed by nodes, voice
// instances of resident samples behind handles, prepared resources and the
// sample-data transfers.

#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/output/SndVoiceInstances.h"
#include "sound_engine/resources/SndResource.h"

#include <cstring>

using namespace SndTest;

namespace
{

// A source that answers one result code for every read after its data.
class FScriptedSource : public SndSourceNode
{
public:
    FScriptedSource(uint32_t Channels, uint32_t Rate, uint32_t DataFrames, int32_t After)
        : Counting(Channels, Rate, DataFrames), After(After)
    {
        Format = SndFormat{1, 16, Channels, Rate};
    }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Counting.Read(Request, Produced);
        ++Reads;
        return Produced == Request.Frames ? SndReadData : After;
    }
    FCountingSource Counting;
    int32_t After;
    uint32_t Reads = 0;
};

class RDSound3DHardwareTest : public FOutputFixture
{
protected:
    void SetUp() override
    {
        FOutputFixture::SetUp();
        CHWStreamToolPC::ResetLeadState();
        MakeRenderer();
    }
    void TearDown() override
    {
        for (_tdstBlockResourceMem* Mem : Samples)
            RDSound3D::ReleaseSampleData(Mem);
        CHWStreamToolPC::ResetLeadState();
        FOutputFixture::TearDown();
    }

    // The samples of a tool's buffer at a byte offset (the buffer is locked and read back).
    std::vector<int16_t> BufferSamples(CHWStreamToolPC* Tool, uint32_t Offset, uint32_t Bytes)
    {
        void *A = nullptr, *B = nullptr;
        uint32_t NA = 0, NB = 0;
        EXPECT_EQ(Tool->Buffer->Buffer->Lock(Offset, Bytes, &A, &NA, &B, &NB, 0), ds8::DS_OK);
        std::vector<int16_t> Out(Bytes / 2);
        std::memcpy(Out.data(), A, NA);
        if (B)
            std::memcpy(reinterpret_cast<uint8_t*>(Out.data()) + NA, B, NB);
        Tool->Buffer->Buffer->Unlock(A, NA, B, NB);
        return Out;
    }

    _tdstBlockResourceMem* Sample(const std::vector<uint8_t>& Data, bool Loop, uint32_t LoopStart)
    {
        auto* Mem = new _tdstBlockResourceMem;
        Owned.emplace_back(Mem);
        Mem->Type = SndResSample;
        Mem->Sample.Format = {1, 16, 2, 44100};
        Mem->Sample.Present = 1;
        Mem->Sample.Hardware3D = 1;
        Mem->Sample.Loop = Loop ? 1 : 0;
        Mem->Sample.LoopStartBytes = LoopStart;
        Mem->Sample.PositionRate = 44100;
        Mem->Sample.Data.Data = Data.data();
        Mem->Sample.Data.LengthBytes = uint32_t(Data.size());
        Mem->Sample.Data.LengthPositions = uint32_t(Data.size() / 4);
        Samples.push_back(Mem);
        return Mem;
    }
    void Advance(uint32_t Frames) { ASSERT_EQ(RDSound3D::GetDSObject()->Advance(Frames), ds8::DS_OK); }

    std::vector<std::unique_ptr<_tdstBlockResourceMem>> Owned;
    std::vector<_tdstBlockResourceMem*> Samples;
};

std::vector<uint8_t> Bytes(size_t Count)
{
    std::vector<uint8_t> Out(Count);
    for (size_t I = 0; I < Count; ++I)
        Out[I] = uint8_t(I * 7 + 3);
    return Out;
}

} // namespace

TEST_F(RDSound3DHardwareTest, StreamToolBlocksFollowTheSourceFormat)
{
    struct FCase
    {
        uint32_t Channels, Rate, Block, Buffer;
    };
    _tdstBlockResourceMem Resource;
    for (const FCase& Case : {FCase{2, 44100, 7056, 35280}, FCase{1, 22050, 1764, 8820}, FCase{2, 48000, 7680, 38400}})
    {
        FCountingSource Source(Case.Channels, Case.Rate);
        CHWStreamToolPC* Tool = nullptr;
        ASSERT_EQ(Renderer->CreateHardwareStreamTool(&Source, &Resource, 0, 0, &Tool), 0);
        EXPECT_EQ(Tool->BlockBytes, Case.Block);
        EXPECT_EQ(Tool->BufferBytes, Case.Buffer);
        EXPECT_EQ(Renderer->ReleaseHardwareStreamTool(Tool), 1);
        Renderer->Update();
        EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    }
    // No source, no resource, or a format the buffer cannot take: no tool.
    FCountingSource Good(2, 44100);
    EXPECT_EQ(Renderer->CreateHardwareStreamTool(nullptr, &Resource, 0, 0), -1);
    EXPECT_EQ(Renderer->CreateHardwareStreamTool(&Good, nullptr, 0, 0), -1);
    FCountingSource Surround(4, 44100);
    EXPECT_EQ(Renderer->CreateHardwareStreamTool(&Surround, &Resource, 0, 0), -1);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
}

TEST_F(RDSound3DHardwareTest, StreamToolPlaysGapFreeFedByTheMixerThenDrainsAndGoes)
{
    _tdstBlockResourceMem Resource;
    FCountingSource Source(2, 44100);
    CHWStreamToolPC* Tool = nullptr;
    ASSERT_EQ(Renderer->CreateHardwareStreamTool(&Source, &Resource, 0, 0, &Tool), 0);
    _SoundParam Params;
    EXPECT_EQ(Renderer->SetHardwareStreamToolParam(Tool, &Params), 1);
    EXPECT_TRUE(Tool->Prepared);
    // The game thread's update writes the first block and starts the buffer.
    Renderer->Update();
    ASSERT_EQ(Tool->State, CHWStreamToolPC::Streaming);
    EXPECT_TRUE(Tool->Buffer->IsPlaying());
    EXPECT_EQ(Source.Next, 1764u);
    EXPECT_EQ(Tool->WritePosition, 7056u);
    // The mixer keeps it fed: every byte written holds the next frames of
    // the source, around the buffer's wrap, and the writer stays ahead of
    // the play cursor.
    uint64_t Checked = 0;
    uint32_t CheckedAt = 0;
    for (int Pass = 0; Pass < 200; ++Pass)
    {
        Step(441 + (Pass % 3) * 100);
        while (Checked < Source.Next)
        {
            const auto Frame = BufferSamples(Tool, CheckedAt, 4);
            ASSERT_EQ(Frame[0], CountingValue(Checked)) << "frame " << Checked;
            ASSERT_EQ(Frame[1], CountingValue(Checked));
            ++Checked;
            CheckedAt = (CheckedAt + 4) % Tool->BufferBytes;
        }
        uint32_t Play = 0, Write = 0;
        Tool->Buffer->GetCurrentPosition(&Play, &Write);
        const uint32_t Ahead = (Tool->WritePosition + Tool->BufferBytes - Play) % Tool->BufferBytes;
        ASSERT_GT(Ahead, 0u) << "pass " << Pass;
    }
    EXPECT_GT(Source.Next, 44100u);
    EXPECT_GE(CHWStreamToolPC::TargetLeadMs(), 40.0f);
    // Released: one silent block, then stopped and deleted by a service.
    EXPECT_EQ(Renderer->ReleaseHardwareStreamTool(Tool), 1);
    const uint64_t Read = Source.Next;
    Step(441);
    EXPECT_EQ(Source.Next, Read);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    EXPECT_EQ(Renderer->ReleaseHardwareStreamTool(Tool), 0);
}

TEST_F(RDSound3DHardwareTest, StreamToolReleasedBeforeItStartsIsNeverPlayed)
{
    _tdstBlockResourceMem Resource;
    FCountingSource Source(2, 44100);
    CHWStreamToolPC* Tool = nullptr;
    ASSERT_EQ(Renderer->CreateHardwareStreamTool(&Source, &Resource, 0, 0, &Tool), 0);
    // The mixer services only streaming tools: a created one waits for Update.
    Step(441);
    EXPECT_EQ(Source.Next, 0u);
    EXPECT_EQ(Renderer->ReleaseHardwareStreamTool(Tool), 1);
    Renderer->Update();
    EXPECT_EQ(Source.Next, 0u);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
}

TEST_F(RDSound3DHardwareTest, StreamToolFillsWhatTheSourceDidNotDeliverWithSilence)
{
    struct FCase
    {
        int32_t After;
        uint32_t DataFrames;
        uint32_t Kept; // frames of the second block kept
    };
    _tdstBlockResourceMem Resource;
    // Silence (no data) zeroes whole blocks and the buffer plays on; an end
    // zeroes after what was delivered.
    for (const FCase& Case : {FCase{SndReadNoData, 1764, 0}, FCase{SndReadEnd, 1764 + 100, 100},
                              FCase{SndReadTransitionNoData, 1764, 0}})
    {
        FScriptedSource Source(2, 44100, Case.DataFrames, Case.After);
        CHWStreamToolPC* Tool = nullptr;
        ASSERT_EQ(Renderer->CreateHardwareStreamTool(&Source, &Resource, 0, 0, &Tool), 0);
        // Stale bytes where the second block goes.
        {
            void *A = nullptr, *B = nullptr;
            uint32_t NA = 0, NB = 0;
            ASSERT_EQ(Tool->Buffer->Buffer->Lock(7056, 7056, &A, &NA, &B, &NB, 0), ds8::DS_OK);
            std::memset(A, 0x55, NA);
            Tool->Buffer->Buffer->Unlock(A, NA, B, NB);
        }
        Renderer->Update();
        for (int Pass = 0; Pass < 8 && Tool->WritePosition < 14112; ++Pass)
            Step(441);
        ASSERT_GE(Tool->WritePosition, 14112u);
        const auto Second = BufferSamples(Tool, 7056, 7056);
        for (uint32_t Frame = 0; Frame < 1764; ++Frame)
            ASSERT_EQ(Second[Frame * 2], Frame < Case.Kept ? CountingValue(1764 + Frame) : 0) << Frame;
        EXPECT_TRUE(Tool->Buffer->IsPlaying());
        Renderer->ReleaseHardwareStreamTool(Tool);
        Step(441);
        Step(441);
        EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    }
}

TEST_F(RDSound3DHardwareTest, NodeFedHardwareVoicesGoThroughHandles)
{
    _tdstBlockResourceMem Resource;
    FCountingSource Source(1, 22050);
    const int32_t Handle = Renderer->CreateHardwareVoice(&Source, &Resource, 0, 0);
    ASSERT_NE(Handle, -1);
    _SoundParam Params;
    EXPECT_EQ(Renderer->UpdateVoice(Handle, Params), 1);
    Renderer->Update();
    EXPECT_EQ(Source.Next, 882u);
    EXPECT_EQ(Renderer->ReleaseVoice(Handle), 1);
    // The handle is gone at once; the tool drains on the next service.
    EXPECT_EQ(Renderer->ReleaseVoice(Handle), 0);
    EXPECT_EQ(Renderer->UpdateVoice(Handle, Params), 0);
    Step(441);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    EXPECT_EQ(Renderer->CreateHardwareVoice(nullptr, &Resource, 0, 0), -1);
}

TEST_F(RDSound3DHardwareTest, SampleVoicesPlayThroughHandlesUntilTheyEnd)
{
    const auto Data = Bytes(4410 * 4);
    _tdstBlockResourceMem* Mem = Sample(Data, false, 0);
    EXPECT_EQ(RDSound3D::CanPlayInHardware(Mem), 1u);
    _SoundParam Params;
    const int32_t Handle = Renderer->PlayVoice(Mem, &Params, 0, 0, nullptr);
    ASSERT_NE(Handle, -1);
    Renderer->Update();
    EXPECT_EQ(Renderer->IsVoicePlaying(Handle), 1);
    Advance(2205);
    EXPECT_NEAR(Renderer->GetVoicePlayTime(Handle), 0.05f, 1e-4f);
    Renderer->PauseVoice(Handle);
    Advance(1000);
    EXPECT_NEAR(Renderer->GetVoicePlayTime(Handle), 0.05f, 1e-4f);
    Renderer->ResumeVoice(Handle);
    EXPECT_EQ(Renderer->UpdateVoiceParams(Handle, &Params, nullptr), 1);
    Advance(3000);
    // Ended: released at the question, its pair cached, its handle gone.
    EXPECT_EQ(Renderer->IsVoicePlaying(Handle), 0);
    EXPECT_EQ(Renderer->Cache()->Count(), 1u);
    EXPECT_FLOAT_EQ(Renderer->GetVoicePlayTime(Handle), -1.0f);
    EXPECT_EQ(Renderer->UpdateVoiceParams(Handle, &Params, nullptr), 0);
    Renderer->StopVoice(Handle);

    // A looping sample plays until stopped.
    _tdstBlockResourceMem* Looping = Sample(Data, true, 0);
    const int32_t Loop = Renderer->PlayVoice(Looping, &Params, 0, 0, nullptr);
    ASSERT_NE(Loop, -1);
    Renderer->Update();
    Advance(44100);
    EXPECT_EQ(Renderer->IsVoicePlaying(Loop), 1);
    Renderer->StopVoice(Loop);
    EXPECT_EQ(Renderer->IsVoicePlaying(Loop), 0);
    EXPECT_EQ(Renderer->Instances(), nullptr);

    // Not marked for hardware, streamed or absent: no hardware voice.
    Mem->Sample.Hardware3D = 0;
    EXPECT_EQ(RDSound3D::CanPlayInHardware(Mem), 0u);
    _tdstBlockResourceMem Streamed;
    Streamed.Type = SndResSample;
    Streamed.Sample.Data.Streamed = 1;
    EXPECT_EQ(Renderer->PlayVoice(&Streamed, &Params, 0, 0, nullptr), -1);
    EXPECT_EQ(Renderer->PlayVoice(nullptr, &Params, 0, 0, nullptr), -1);
}

TEST_F(RDSound3DHardwareTest, PreparedResourcesServeTheirVoicesAndAsyncPreparationSteps)
{
    const auto Data = Bytes(88200);
    _tdstBlockResourceMem* Mem = Sample(Data, true, 20000);
    ASSERT_EQ(Renderer->PrepareResource(Mem, 2), 1);
    _SoundParam Params;
    const int32_t First = Renderer->PlayVoice(Mem, &Params, 0, 0, nullptr);
    const int32_t Second = Renderer->PlayVoice(Mem, &Params, 0, 0, nullptr);
    ASSERT_NE(First, -1);
    ASSERT_NE(Second, -1);
    // Prepared pairs go back to their resource, not into the cache.
    Renderer->StopVoice(First);
    Renderer->StopVoice(Second);
    EXPECT_EQ(Renderer->Cache()->Count(), 0u);

    // The same preparation a step per poll: running until every pair is made.
    _tdstBlockResourceMem* Other = Sample(Data, true, 20000);
    const intptr_t Job = Renderer->BeginAsyncPrepare(Other, 3);
    ASSERT_NE(Job, -1);
    int32_t Status = 2;
    int Polls = 0;
    while (Status == 2 && Polls < 1000)
        Status = Renderer->PollAsyncPrepare(Job), ++Polls;
    EXPECT_EQ(Status, 3);
    EXPECT_GT(Polls, 3);
    // A finished job is gone.
    EXPECT_EQ(Renderer->PollAsyncPrepare(Job), 0);
    EXPECT_EQ(Renderer->PollAsyncPrepare(12345), 0);
    const int32_t Voice = Renderer->PlayVoice(Other, &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, -1);
    Renderer->StopVoice(Voice);
    EXPECT_EQ(Renderer->Cache()->Count(), 0u);

    // A streamed sample has nothing to prepare.
    _tdstBlockResourceMem Streamed;
    Streamed.Type = SndResSample;
    Streamed.Sample.Data.Streamed = 1;
    EXPECT_EQ(Renderer->PrepareResource(&Streamed, 2), 1);
    const intptr_t StreamedJob = Renderer->BeginAsyncPrepare(&Streamed, 2);
    EXPECT_EQ(Renderer->PollAsyncPrepare(StreamedJob), 3);

    // Released: its voices stop and its pairs go.
    const int32_t Last = Renderer->PlayVoice(Mem, &Params, 0, 0, nullptr);
    ASSERT_NE(Last, -1);
    Renderer->ReleaseResource(Mem);
    EXPECT_EQ(Renderer->IsVoicePlaying(Last), 0);
    EXPECT_EQ(Renderer->Instances(), nullptr);
}

TEST_F(RDSound3DHardwareTest, SampleDataMovesIntoTheRenderersCopyThroughATransfer)
{
    const auto Data = Bytes(10000);
    _tdstBlockResourceMem* Mem = Sample(Data, false, 0);
    const uint32_t Live = SndTransferCount();
    const intptr_t Transfer = RDSound3D::FixSampleResource(nullptr, Mem);
    ASSERT_NE(Transfer, -1);
    EXPECT_EQ(SndTransferCount(), Live + 1);
    EXPECT_EQ(RDSound3D::EndTransfer(Transfer), 3);
    EXPECT_EQ(SndTransferCount(), Live);
    ASSERT_NE(Mem->Sample.Data.Data, Data.data());
    EXPECT_EQ(std::memcmp(Mem->Sample.Data.Data, Data.data(), Data.size()), 0);
    // Ended once: a second end is refused without touching the freed handle.
    EXPECT_EQ(RDSound3D::EndTransfer(Transfer), 1);
    EXPECT_EQ(RDSound3D::EndTransfer(0), 0);
    EXPECT_EQ(RDSound3D::EndTransfer(-1), 0);

    // A transfer dropped with its resource ends its handle.
    _tdstBlockResourceMem* Dropped = Sample(Data, false, 0);
    const intptr_t Pending = RDSound3D::FixSampleResource(nullptr, Dropped);
    ASSERT_NE(Pending, -1);
    RDSound3D::ReleaseTransfers(Dropped);
    EXPECT_EQ(SndTransferCount(), Live);
    EXPECT_EQ(RDSound3D::EndTransfer(Pending), 1);
    EXPECT_EQ(Dropped->Sample.Data.Data, Data.data());

    // A streamed sample moves nothing and completes at once.
    _tdstBlockResourceMem* Streamed = Sample(Data, false, 0);
    Streamed->Sample.Data.Streamed = 1;
    const intptr_t Nothing = RDSound3D::FixSampleResource(nullptr, Streamed);
    EXPECT_EQ(RDSound3D::EndTransfer(Nothing), 3);
    EXPECT_EQ(Streamed->Sample.Data.Data, Data.data());

    // The copy goes with the sample's data.
    RDSound3D::ReleaseSampleData(Mem);
    EXPECT_EQ(Mem->Sample.Data.Data, nullptr);
}

namespace
{
uint32_t InstanceCount(RDSound3D& Renderer)
{
    uint32_t Count = 0;
    for (const SndVoiceInstance* Each = Renderer.Instances(); Each; Each = Each->Next)
        ++Count;
    return Count;
}

_SoundParam AtLevel(int32_t Db)
{
    _SoundParam Params;
    Params.Volume = SndRealFromInt(Db);
    return Params;
}
} // namespace

TEST_F(RDSound3DHardwareTest, RoutedVoicesShareTheirChannelsLimitByLevel)
{
    RDSound3D::SetAudibleVoiceCount(2);
    const auto Data = Bytes(44100 * 4);
    _tdstBlockResourceMem* Loop = Sample(Data, true, 0);
    Loop->Sample.StreamChannel = 3;
    ASSERT_EQ(Renderer->PrepareResource(Loop, 0), 1);

    _SoundParam Loud = AtLevel(0), Middle = AtLevel(-6), Quiet = AtLevel(-12), Inaudible = AtLevel(-60);
    const int32_t A = Renderer->PlayVoice(Loop, &Quiet, 0, 0, nullptr);
    const int32_t B = Renderer->PlayVoice(Loop, &Loud, 0, 0, nullptr);
    const int32_t C = Renderer->PlayVoice(Loop, &Middle, 0, 0, nullptr);
    ASSERT_TRUE(A != -1 && B != -1 && C != -1);
    // Nothing sounds before the frame's ranking; then the two loudest.
    EXPECT_EQ(InstanceCount(*Renderer), 0u);
    Renderer->Update();
    EXPECT_EQ(InstanceCount(*Renderer), 2u);
    for (const int32_t Each : {A, B, C})
        EXPECT_EQ(Renderer->IsVoicePlaying(Each), 1) << Each; // the quiet loop waits
    EXPECT_FLOAT_EQ(Renderer->GetVoicePlayTime(A), 0.0f);

    // The loudest fades below the cull level: it waits, the waiting one sounds.
    Advance(4410);
    EXPECT_EQ(Renderer->UpdateVoiceParams(B, &Inaudible, nullptr), 1);
    Renderer->Update();
    EXPECT_EQ(InstanceCount(*Renderer), 2u);
    EXPECT_NEAR(Renderer->GetVoicePlayTime(B), 0.1f, 1e-3f);
    EXPECT_EQ(Renderer->IsVoicePlaying(B), 1);
    Advance(4410);
    EXPECT_NEAR(Renderer->GetVoicePlayTime(A), 0.1f, 1e-3f);
    // A paused voice keeps its place out of the ranking.
    Renderer->PauseVoice(A);
    EXPECT_EQ(Renderer->UpdateVoiceParams(B, &Loud, nullptr), 1);
    Renderer->Update();
    EXPECT_EQ(InstanceCount(*Renderer), 3u);
    Renderer->ResumeVoice(A);
    Renderer->Update();
    EXPECT_EQ(InstanceCount(*Renderer), 2u);

    // A one-shot voice that is ranked out is over.
    const auto ShotData = Bytes(4410 * 4);
    _tdstBlockResourceMem* Shot = Sample(ShotData, false, 0);
    Shot->Sample.StreamChannel = 4;
    ASSERT_EQ(Renderer->PrepareResource(Shot, 1), 1);
    const int32_t Faint = Renderer->PlayVoice(Shot, &Inaudible, 0, 0, nullptr);
    const int32_t Heard = Renderer->PlayVoice(Shot, &Loud, 0, 0, nullptr);
    ASSERT_TRUE(Faint != -1 && Heard != -1);
    Renderer->Update();
    EXPECT_EQ(Renderer->IsVoicePlaying(Faint), 0);
    EXPECT_EQ(Renderer->UpdateVoiceParams(Faint, &Loud, nullptr), 0);
    EXPECT_EQ(Renderer->IsVoicePlaying(Heard), 1);
    Advance(4410 + 100);
    EXPECT_EQ(Renderer->IsVoicePlaying(Heard), 0);
    EXPECT_FLOAT_EQ(Renderer->GetVoicePlayTime(Heard), -1.0f);

    // Stopping a routed voice, and the resource's release, take every
    // routed voice down with the allocator.
    Renderer->StopVoice(C);
    EXPECT_EQ(Renderer->IsVoicePlaying(C), 0);
    Renderer->ReleaseResource(Loop);
    EXPECT_EQ(Renderer->IsVoicePlaying(A), 0);
    EXPECT_EQ(Renderer->IsVoicePlaying(B), 0);
    EXPECT_EQ(Renderer->Instances(), nullptr);
    // Without a stream channel a voice is an instance of its own at once.
    _tdstBlockResourceMem* Plain = Sample(Data, true, 0);
    const int32_t Own = Renderer->PlayVoice(Plain, &Inaudible, 0, 0, nullptr);
    EXPECT_EQ(InstanceCount(*Renderer), 1u);
    Renderer->StopVoice(Own);
    RDSound3D::SetAudibleVoiceCount(20);
}

TEST_F(RDSound3DHardwareTest, ResourceMemoryFlagsAndDuration)
{
    const auto Data = Bytes(88200);
    struct FCase
    {
        const uint8_t* Data;
        uint32_t Streamed;
        uint32_t Flags;
    } const Cases[] = {
        {Data.data(), 0, 1}, // resident
        {Data.data(), 1, 2}, // streamed from memory
        {nullptr, 1, 4},     // streamed from its file
        {nullptr, 0, 4},     // not loaded
    };
    for (const FCase& Case : Cases)
    {
        _tdstBlockResourceMem Mem;
        Mem.Type = SndResSample;
        Mem.Sample.Data.Data = Case.Data;
        Mem.Sample.Data.Streamed = Case.Streamed;
        uint32_t Flags = 0x100;
        GetResourceMemoryFlags(&Mem, Flags);
        EXPECT_EQ(Flags, 0x100u | Case.Flags);
    }
    uint32_t Untouched = 9;
    GetResourceMemoryFlags(nullptr, Untouched);
    EXPECT_EQ(Untouched, 9u);

    // 88,200 bytes of 44.1 kHz 16-bit stereo: half a second; no rate: 0.
    _tdstBlockResourceMem* Mem = Sample(Data, false, 0);
    EXPECT_EQ(SndResourceDuration(*Mem), SndRealOne / 2);
    Mem->Sample.Format.Frequency = 22050;
    EXPECT_EQ(SndResourceDuration(*Mem), SndRealOne);
    Mem->Sample.Format.Frequency = 0;
    EXPECT_EQ(SndResourceDuration(*Mem), 0);
    Mem->Sample.Format.Frequency = 44100;
    SndRendererResource Record;
    Record.Sound.Size = 44100;
    Record.BytesPerSecond = 176400;
    EXPECT_EQ(SndResourceDuration(Record), SndRealOne / 4);
}
