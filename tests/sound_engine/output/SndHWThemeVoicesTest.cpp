#include "sound_engine/output/SndHWThemeVoices.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/output/CHWStreamToolPC.h"
#include "sound_engine/output/HWStreamCapture.h"
#include "sound_engine/output/OutputTestSupport.h"
#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/streams/SndPartSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace SndTest;

namespace
{

class SndHWThemeVoicesTest : public FOutputFixture
{
protected:
    void SetUp() override
    {
        FOutputFixture::SetUp();
        CHWStreamToolPC::ResetLeadState();
        MakeRenderer();
        SndHWThemeManager::Create(&SndHWThemeVoiceOps());
    }
    void TearDown() override
    {
        SndHWThemeManager::Destroy();
        SndStopHWThemeVoices();
        CHWStreamToolPC::ResetLeadState();
        FOutputFixture::TearDown();
    }

    // An in-memory stereo part at 44,100 Hz whose every sample is Value.
    _tdstBlockResourceMem* Part(int16_t Value, uint32_t Frames)
    {
        auto& Data = Pcm.emplace_back(Frames * 2, Value);
        auto& Mem = Records.emplace_back(std::make_unique<_tdstBlockResourceMem>());
        Mem->Id = uint32_t(Value);
        Mem->Type = SndResSample;
        Mem->Loaded = 1;
        Mem->Sample.Format = {1, 16, 2, 44100};
        Mem->Sample.Present = 1;
        Mem->Sample.Hardware3D = 1;
        Mem->Sample.PositionRate = 44100;
        Mem->Sample.Data.Data = reinterpret_cast<const uint8_t*>(Data.data());
        Mem->Sample.Data.LengthBytes = Frames * 4;
        Mem->Sample.Data.LengthPositions = Frames;
        return Mem.get();
    }
    SndSequenceTheme Theme(const std::vector<_tdstBlockResourceMem*>& Resources, uint32_t LoopStart, uint32_t Repeat)
    {
        auto& Parts = PartSets.emplace_back(Resources.size());
        for (size_t Index = 0; Index < Resources.size(); ++Index)
            Parts[Index].Resource = Resources[Index];
        SndSequenceTheme Out;
        Out.Parts = Parts.data();
        Out.PartCount = uint32_t(Parts.size());
        Out.LoopStart = LoopStart;
        Out.RepeatCount = Repeat;
        return Out;
    }

    // Runs the game thread's update and the mixer for Passes passes of
    // 10 ms, keeping every frame the voice's tool wrote (left channel) and
    // the theme manager's frame step after each pass.
    void Play(int32_t Voice, int Passes)
    {
        RunHWStreamPasses(
            *Renderer, Passes, Capture, [Voice] { return SndHWThemeVoiceTool(Voice); },
            []
            {
                EnterCriticalSectionTool_();
                SndThemeFrameUpdate();
                QuitCriticalSectionTool();
            });
    }
    std::vector<std::pair<int16_t, uint32_t>> Runs() const { return Capture.Runs(); }

    std::vector<std::vector<int16_t>> Pcm;
    std::vector<std::unique_ptr<_tdstBlockResourceMem>> Records;
    std::vector<std::vector<SndSequencePart>> PartSets;
    FHWStreamCapture Capture;
};

using FRuns = std::vector<std::pair<int16_t, uint32_t>>;

} // namespace

TEST_F(SndHWThemeVoicesTest, AThemePlaysItsPartsGapFreeInAStreamBufferAndLoops)
{
    // Intro, then a loop of two parts from the second.
    SndSequenceTheme Music = Theme({Part(100, 1323), Part(200, 2205), Part(300, 1764)}, 1, 0);
    _SoundParam Params;
    EnterCriticalSectionTool_();
    const int32_t Element = SndHWThemeManager::StartTheme(3, &Music, &Params, SndThemeElement::NoLoopIndex);
    QuitCriticalSectionTool();
    ASSERT_NE(Element, -1);
    const int32_t Voice = SndHWThemeManager::FindChannel(Element)->GetVoice();
    ASSERT_NE(SndHWThemeVoiceTool(Voice), nullptr);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 1u);

    Play(Voice, 40);
    FRuns Got = Runs();
    ASSERT_GE(Got.size(), 6u);
    Got.resize(6);
    EXPECT_EQ(Got, (FRuns{{100, 1323}, {200, 2205}, {300, 1764}, {200, 2205}, {300, 1764}, {200, Got[5].second}}));
    EXPECT_GE(SndHWThemeVoiceNode(Voice)->Transitions(), 4u);
    EXPECT_GE(SndHWThemeManager::GetPosition(Element), 0.0f);

    // Paused, the buffer keeps playing silence; resumed, the part goes on.
    EnterCriticalSectionTool_();
    SndHWThemeManager::Pause(Element);
    QuitCriticalSectionTool();
    Capture.Heard.clear();
    Play(Voice, 5);
    EXPECT_EQ(Runs().back().first, 0);
    EnterCriticalSectionTool_();
    SndHWThemeManager::Resume(Element);
    QuitCriticalSectionTool();
    Capture.Heard.clear();
    Play(Voice, 10);
    EXPECT_NE(Runs().back().first, 0);

    // Stopped: the buffer drains and the renderer lets it go.
    EnterCriticalSectionTool_();
    SndHWThemeManager::StopTheme(Element);
    QuitCriticalSectionTool();
    Play(Voice, 3);
    EXPECT_EQ(SndHWThemeVoiceCount(), 0u);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
}

TEST_F(SndHWThemeVoicesTest, ASecondThemeTakesOverAtAPartBoundaryAndAOnceOnlyThemeEnds)
{
    SndSequenceTheme First = Theme({Part(100, 1323), Part(200, 2205)}, 0, 0);
    SndSequenceTheme Second = Theme({Part(400, 882), Part(500, 1000)}, 0, 1);
    _SoundParam Params;
    EnterCriticalSectionTool_();
    const int32_t One = SndHWThemeManager::StartTheme(4, &First, &Params, SndThemeElement::NoLoopIndex);
    QuitCriticalSectionTool();
    ASSERT_NE(One, -1);
    const int32_t Voice = SndHWThemeManager::FindChannel(One)->GetVoice();
    Play(Voice, 2);
    EnterCriticalSectionTool_();
    const int32_t Two = SndHWThemeManager::StartTheme(4, &Second, &Params, SndThemeElement::NoLoopIndex);
    QuitCriticalSectionTool();
    ASSERT_NE(Two, -1);
    Play(Voice, 40);
    // The first theme's parts play whole until the channel switches; the
    // second theme follows on the same buffer without a gap, plays once
    // and the voice ends.
    FRuns Got = Runs();
    while (!Got.empty() && Got.back().first == 0)
        Got.pop_back();
    ASSERT_GE(Got.size(), 3u);
    const FRuns Tail(Got.end() - 2, Got.end());
    EXPECT_EQ(Tail, (FRuns{{400, 882}, {500, 1000}}));
    for (size_t Index = 0; Index + 2 < Got.size(); ++Index)
        EXPECT_EQ(Got[Index], Index % 2 ? std::make_pair(int16_t(200), 2205u) : std::make_pair(int16_t(100), 1323u))
            << Index;
    EXPECT_EQ(SndHWThemeVoiceCount(), 0u);
    EXPECT_EQ(Renderer->HardwareStreamToolCount(), 0u);
    EXPECT_EQ(SndHWThemeManager::GetPosition(Two), -1.0f);
}

// The buffer is a 3D buffer: it places the theme and sets its level
// itself. The parts reach it as they are, not placed, attenuated and
// panned once more on the way.
TEST_F(SndHWThemeVoicesTest, APlacedThemeReachesItsBufferAtThePartsOwnLevel)
{
    const SndMicrophoneData Ear{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    SndMicrophone* Microphone = SndCreateMicrophone(&Ear);
    ASSERT_NE(Microphone, nullptr);
    // Ten metres to the right, saturating at one metre: about -20 dB and
    // panned hard right, were the parts placed in software.
    _SoundParam Params;
    Params.Flags = SndParamOwnRollOff;
    Params.Position = {10.0f, 0.0f, 0.0f};
    Params.Link = {Microphone, 1};
    Params.RollOff = _RollOffParam{SndRealOne, SndRollOffNone, SndRollOffNone, SndRollOffNone};
    SndSequenceTheme Music = Theme({Part(1000, 4410), Part(2000, 8820)}, 0, 1);
    EnterCriticalSectionTool_();
    const int32_t Element = SndHWThemeManager::StartTheme(5, &Music, &Params, SndThemeElement::NoLoopIndex);
    QuitCriticalSectionTool();
    ASSERT_NE(Element, -1);
    const int32_t Voice = SndHWThemeManager::FindChannel(Element)->GetVoice();
    // Moved while it plays: the parts still come as they are.
    Play(Voice, 2);
    Params.Position = {-10.0f, 5.0f, 0.0f};
    EnterCriticalSectionTool_();
    EXPECT_NE(SndHWThemeManager::Command(Element, &Params, nullptr), 0);
    QuitCriticalSectionTool();
    Play(Voice, 40);
    FRuns Got = Runs();
    ASSERT_GE(Got.size(), 2u);
    Got.resize(2);
    EXPECT_EQ(Got, (FRuns{{1000, 4410}, {2000, 8820}}));
    EXPECT_EQ(SndHWThemeVoiceCount(), 0u) << "played once";
    SndDeleteMicrophone(Microphone);
}

namespace
{
// A part of Frames frames of Value, which says its end is near 50 frames ahead.
class FConstantSource final : public SndSourceNode
{
public:
    FConstantSource(int16_t InValue, uint32_t InFrames) : Value(InValue), Left(InFrames) {}
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = std::min(Request.Frames, Left);
        std::fill_n(static_cast<int16_t*>(Request.Buffer), Produced, Value);
        Left -= Produced;
        if (Left == 0)
        {
            State = SndNodeEnded;
            return SndReadEnd;
        }
        return Left < 50 ? SndReadEndNear : SndReadData;
    }
    int16_t Value;
    uint32_t Left;
};

class FConstantTool final : public CSndVoiceTool
{
public:
    FConstantTool(int16_t Value, uint32_t Frames, uint32_t Rate = 22050) : CSndVoiceTool(1), Source(Value, Frames)
    {
        Source.SetFormat({1, 16, 1, Rate});
    }
    void Pause() override { Source.Pause(); }
    void Resume() override { Source.Resume(); }
    void Seek(SndReal) override {}
    void Fade(SndReal, int32_t, SndReal) override {}
    void SetFadeRecord(const int32_t*) override {}
    float PlayTime() const override { return float(Source.Left); }
    void GetGains(SndReal& Left, SndReal& Right) const override { Left = Right = SndRealOne; }
    SndNode* OutputNode(uint32_t Index) const override { return Index ? nullptr : const_cast<FConstantSource*>(&Source); }
    void SetParameters(const _SoundParam&, uint32_t) override {}
    void GetLevelRecord(int32_t*) const override {}
    void SetLevelRecord(const int32_t*) override {}
    FConstantSource Source;
};

struct FEvents
{
    SndPartSequenceNode* Node = nullptr;
    std::vector<int16_t> Queue; // the parts handed over when asked
    int Asked = 0;
    int Switched = 0;
};
} // namespace

TEST(SndPartSequenceNode, JoinsPartsOnTheSampleAndEndsWithoutANextPart)
{
    SndPartSequenceNode* Node = nullptr;
    EXPECT_EQ(SndCreatePartSequenceNode(&Node, {1, 8, 1, 22050}), -1);
    ASSERT_EQ(SndCreatePartSequenceNode(&Node, {1, 16, 1, 22050}), 0);
    std::vector<int16_t> Buffer(64);
    uint32_t Got = 0;
    EXPECT_EQ(Node->Read({64, Buffer.data()}, Got), SndReadEnd) << "nothing to play";
    EXPECT_EQ(Node->PlayTime(), -1.0f);

    FEvents Events;
    Events.Node = Node;
    Events.Queue = {2, 3};
    Node->SetEvents(
        [](void* Data) {
            auto* E = static_cast<FEvents*>(Data);
            ++E->Asked;
            if (!E->Queue.empty())
            {
                E->Node->SetNext(new FConstantTool(E->Queue.front(), 100));
                E->Queue.erase(E->Queue.begin());
            }
        },
        [](void* Data) { ++static_cast<FEvents*>(Data)->Switched; }, &Events);
    ASSERT_EQ(Node->SetCurrent(new FConstantTool(1, 100)), 1);
    EXPECT_EQ(Node->SetNext(new FConstantTool(9, 10, 44100)), 0) << "another rate is refused";

    std::vector<int16_t> Heard;
    int32_t Code = SndReadData;
    for (int Read = 0; Read < 20 && Code != SndReadEnd; ++Read)
    {
        Code = Node->Read({64, Buffer.data()}, Got);
        Heard.insert(Heard.end(), Buffer.begin(), Buffer.begin() + Got);
        if (Read == 2)
        {
            // Paused: nothing is read and the time stands.
            Node->Pause();
            EXPECT_EQ(Node->Read({64, Buffer.data()}, Got), SndReadDataToo);
            EXPECT_EQ(Got, 0u);
            Node->Resume();
        }
    }
    // 100 frames of each part, back to back, then the end (zeros after it).
    std::vector<int16_t> Want;
    for (int16_t Value : {1, 2, 3})
        Want.insert(Want.end(), 100, Value);
    ASSERT_GE(Heard.size(), Want.size());
    EXPECT_EQ(std::vector<int16_t>(Heard.begin(), Heard.begin() + 300), Want);
    EXPECT_EQ(std::vector<int16_t>(Heard.begin() + 300, Heard.end()), std::vector<int16_t>(Heard.size() - 300, 0));
    EXPECT_EQ(Code, SndReadEnd);
    EXPECT_TRUE(Node->HasEnded());
    // Asked once near each part's end (three parts), switched twice.
    EXPECT_EQ(Events.Asked, 3);
    EXPECT_EQ(Events.Switched, 2);
    EXPECT_EQ(Node->Transitions(), 2u);
    delete Node;
}
