// Theme channels: the expansion of a theme into entries, the order in which
// a channel gives parts to its transition voice, the switch to a queued
// element (plain, through the end part, at the matching position), the
// element's clock, track muting, and the theme manager over the channels.

#include "sound_engine/output/SndHWThemeManager.h"
#include "sound_engine/streams/SndStreamSequencePlayer.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/resources/SndResource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace SndTest;

namespace
{

// A transition voice that records what the channel asks of it.
struct FVoiceScript
{
    int32_t NextVoice = 10;
    int32_t Live = -1;
    bool AcceptNext = true;
    int32_t ContinueAnswer = 1;
    float Position = 0.0f;
    std::vector<const _tdstBlockResourceMem*> Given; // first and next parts, in order
    std::map<const _tdstBlockResourceMem*, float> Lengths;
    std::vector<std::tuple<uint32_t, SndReal, float>> Levels;
    int32_t Finished = 0;
};
FVoiceScript* GScript = nullptr;

const SndTransitionVoiceOps ScriptedVoices{
    [](const _tdstBlockResourceMem* First, const _SoundParam*, int32_t) {
        GScript->Given.push_back(First);
        return GScript->Live = GScript->NextVoice++;
    },
    [](int32_t, const _SoundParam*) { return GScript->ContinueAnswer; },
    [](int32_t, const _tdstBlockResourceMem* Part) {
        if (!GScript->AcceptNext)
            return 0;
        GScript->Given.push_back(Part);
        return 1;
    },
    [](int32_t) { ++GScript->Finished; },
    nullptr,
    nullptr,
    [](int32_t) { return GScript->Position; },
    [](const _tdstBlockResourceMem* Part) {
        const auto At = GScript->Lengths.find(Part);
        return At == GScript->Lengths.end() ? -1.0f : At->second;
    },
    [](int32_t, uint32_t Track, SndReal Level, float Fade) { GScript->Levels.emplace_back(Track, Level, Fade); },
    nullptr,
};

class SndStreamSequencePlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GScript = &Script;
        for (int I = 0; I < 8; ++I)
        {
            Resources[I].Type = SndResSample;
            Resources[I].Id = uint32_t(I);
            Script.Lengths[&Resources[I]] = float(I + 1); // part i lasts i + 1 seconds
        }
    }
    void TearDown() override { GScript = nullptr; }

    // A theme over the first Count resources (part i plays resource i).
    SndSequenceTheme Theme(uint32_t Count, uint32_t LoopStart, uint32_t Repeat)
    {
        auto& Parts = PartSets.emplace_back(Count);
        for (uint32_t I = 0; I < Count; ++I)
            Parts[I].Resource = &Resources[I];
        SndSequenceTheme Out;
        Out.Parts = Parts.data();
        Out.PartCount = Count;
        Out.LoopStart = LoopStart;
        Out.RepeatCount = Repeat;
        return Out;
    }
    std::vector<uint32_t> Ids(const std::vector<const _tdstBlockResourceMem*>& Parts) const
    {
        std::vector<uint32_t> Out;
        for (const auto* Each : Parts)
            Out.push_back(Each ? Each->Id : 99);
        return Out;
    }
    // One part boundary: the voice asks for its next part and moves on.
    void Boundary(SndStreamSequencePlayer& Channel)
    {
        Channel.OnPartEnd();
        Channel.OnTransition();
    }

    FVoiceScript Script;
    _tdstBlockResourceMem Resources[8];
    std::vector<std::vector<SndSequencePart>> PartSets;
};

std::vector<uint32_t> Expand(const SndSequenceTheme& Theme)
{
    SndThemeElement Element(&Theme, 1);
    std::vector<uint32_t> Out;
    for (uint32_t I = 0; I < Element.EntryCount(); ++I)
        Out.push_back(Element.Entry(int32_t(I))->Resource->Id);
    return Out;
}

} // namespace

TEST_F(SndStreamSequencePlayerTest, ThemesExpandIntoEntries)
{
    // Once through, then from the loop start for every further repetition.
    EXPECT_EQ(Expand(Theme(5, 2, 0)), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Expand(Theme(3, 1, 3)), (std::vector<uint32_t>{0, 1, 2, 1, 2, 1, 2}));
    // A part not loaded is left out.
    SndSequenceTheme Unloaded = Theme(3, 0, 1);
    Resources[1].Type = SndResUnloaded;
    EXPECT_EQ(Expand(Unloaded), (std::vector<uint32_t>{0, 2}));
    Resources[1].Type = SndResSample;
    // A looping grouped part repeats alone; a looping ungrouped one repeats
    // with the parts up to the next grouped one; a repeat below 1 adds nothing.
    SndSequenceTheme Alone = Theme(3, 0, 1);
    PartSets.back()[1] = {&Resources[1], 1, 1, 2};
    EXPECT_EQ(Expand(Alone), (std::vector<uint32_t>{0, 1, 1, 2}));
    SndSequenceTheme Run = Theme(4, 0, 1);
    PartSets.back()[1] = {&Resources[1], 1, 0, 2};
    PartSets.back()[2].Group = 1;
    EXPECT_EQ(Expand(Run), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
    SndSequenceTheme None = Theme(3, 0, 1);
    PartSets.back()[1] = {&Resources[1], 1, 1, 0};
    EXPECT_EQ(Expand(None), (std::vector<uint32_t>{0, 2}));

    // Walking: the n-th entry with the lengths before it; the loop back.
    SndSequenceTheme Looping = Theme(5, 2, 0);
    SndThemeElement Element(&Looping, 1);
    float Time = 0;
    EXPECT_EQ(Element.NthPart(3, Time, ScriptedVoices.PartLength), 3);
    EXPECT_FLOAT_EQ(Time, 1 + 2 + 3);
    EXPECT_EQ(Element.NthPart(9, Time, ScriptedVoices.PartLength), 0);
    EXPECT_EQ(Element.FindNext(3), 4);
    EXPECT_EQ(Element.FindNext(4), 2);
    SndSequenceTheme Once = Theme(2, 0, 1);
    EXPECT_EQ(SndThemeElement(&Once, 2).FindNext(1), SndStreamSequencePlayer::NoEntry);
}

TEST_F(SndStreamSequencePlayerTest, AChannelQueuesEachNextPartAndKeepsTheElementsClock)
{
    SndSequenceTheme Looping = Theme(4, 2, 0);
    SndStreamSequencePlayer Channel(7, true, &ScriptedVoices);
    Channel.AddElement(std::make_unique<SndThemeElement>(&Looping, 1), SndThemeElement::NoLoopIndex);
    ASSERT_EQ(Channel.Start(nullptr), 10);
    EXPECT_FLOAT_EQ(Channel.GetPosition(1), 0.0f);
    Script.Position = 0.5f;
    EXPECT_FLOAT_EQ(Channel.GetPosition(1), 0.5f);
    // Parts 0, 1, 2, 3, then 2 and 3 for ever.
    for (int I = 0; I < 7; ++I)
        Boundary(Channel);
    EXPECT_EQ(Ids(Script.Given), (std::vector<uint32_t>{0, 1, 2, 3, 2, 3, 2, 3}));
    EXPECT_EQ(Channel.GetState(), SndStreamSequencePlayer::Next);
    // Time: after the last entry the clock restarts at the loop start's
    // time (parts 0 and 1: 3 s), then grows by each part played.
    Script.Position = 0.0f;
    EXPECT_FLOAT_EQ(Channel.GetPosition(1), 3.0f + 3.0f);
    // A voice position past the part's length counts as the whole part.
    Script.Position = 100.0f;
    EXPECT_FLOAT_EQ(Channel.GetPosition(1), 3.0f + 3.0f + 3.0f);

    // A theme played once ends after its last part: the channel is done.
    SndSequenceTheme Once = Theme(2, 0, 1);
    SndStreamSequencePlayer Short(8, true, &ScriptedVoices);
    Short.AddElement(std::make_unique<SndThemeElement>(&Once, 2), SndThemeElement::NoLoopIndex);
    ASSERT_NE(Short.Start(nullptr), -1);
    Boundary(Short);
    Short.OnPartEnd();
    EXPECT_EQ(Short.GetState(), SndStreamSequencePlayer::Finished);
    Short.OnTransition();
    EXPECT_FALSE(Short.CurrentElement());
    Short.VoiceEnded();
    EXPECT_TRUE(Short.IsFinished());
    EXPECT_EQ(Short.Release(2), 0);
    EXPECT_TRUE(Short.IsIdle());

    // A voice that refuses the next part ends the channel.
    SndStreamSequencePlayer Refused(9, true, &ScriptedVoices);
    Refused.AddElement(std::make_unique<SndThemeElement>(&Looping, 3), SndThemeElement::NoLoopIndex);
    ASSERT_NE(Refused.Start(nullptr), -1);
    Script.AcceptNext = false;
    Refused.OnPartEnd();
    EXPECT_EQ(Refused.GetState(), SndStreamSequencePlayer::Finished);
}

TEST_F(SndStreamSequencePlayerTest, AQueuedElementTakesOverThroughTheEndPartOrAtOnce)
{
    // The playing theme has an end part (resource 7): a switch plays it first.
    SndSequenceTheme First = Theme(3, 0, 0);
    SndSequencePart End{&Resources[7], 0, 0, 1};
    First.EndPart = &End;
    SndSequenceTheme Second = Theme(2, 0, 0);
    SndStreamSequencePlayer Channel(1, true, &ScriptedVoices);
    Channel.AddElement(std::make_unique<SndThemeElement>(&First, 1), SndThemeElement::NoLoopIndex);
    ASSERT_NE(Channel.Start(nullptr), -1);
    Boundary(Channel); // 0 -> 1
    // Queuing a second element drops the first queued one.
    Channel.AddElement(std::make_unique<SndThemeElement>(&Second, 2), SndThemeElement::NoLoopIndex);
    Channel.AddElement(std::make_unique<SndThemeElement>(&Second, 3), SndThemeElement::NoLoopIndex);
    EXPECT_FLOAT_EQ(Channel.GetPosition(2), SndThemeElement::Stopped);
    EXPECT_EQ(Channel.QueuedElement()->GetId(), 3);
    Channel.OnPartEnd();
    EXPECT_EQ(Channel.GetState(), SndStreamSequencePlayer::EndPart);
    Channel.OnTransition(); // 1 -> end part
    EXPECT_EQ(Channel.PlayingElement()->GetId(), 1);
    Channel.OnPartEnd();
    EXPECT_EQ(Channel.GetState(), SndStreamSequencePlayer::Switch);
    EXPECT_EQ(Channel.CurrentElement()->GetId(), 3);
    // The old element still plays its end part until the voice moves on.
    EXPECT_EQ(Channel.PlayingElement()->GetId(), 1);
    Channel.OnTransition();
    EXPECT_EQ(Channel.PlayingElement()->GetId(), 3);
    EXPECT_FLOAT_EQ(Channel.GetPosition(1), SndThemeElement::Stopped);
    Script.Position = 0.25f;
    EXPECT_FLOAT_EQ(Channel.GetPosition(3), 0.25f);
    Boundary(Channel);
    EXPECT_EQ(Ids(Script.Given), (std::vector<uint32_t>{0, 1, 7, 0, 1}));
    // Finished elements are freed by their release.
    EXPECT_EQ(Channel.Release(1), 0);
    EXPECT_EQ(Channel.Release(2), 0);
    EXPECT_FALSE(Channel.Plays(1));
    EXPECT_EQ(Channel.Release(3), 1);
}

TEST_F(SndStreamSequencePlayerTest, AMatchingSwitchStartsAtTheNextPositionAndMutesTracks)
{
    SndSequenceTheme First = Theme(6, 0, 0);
    First.TransitionType = 3;
    First.TrackMask = 0b101;
    First.MuteFade = 0.5f;
    First.RestoreFade = 2.0f;
    for (auto& Each : Resources)
        Each.Type = SndResMultitrack, Each.Multitrack.TrackCount = 3;
    SndSequenceTheme Second = Theme(6, 0, 0);
    SndStreamSequencePlayer Channel(1, true, &ScriptedVoices);
    Channel.AddElement(std::make_unique<SndThemeElement>(&First, 1), SndThemeElement::NoLoopIndex);
    ASSERT_NE(Channel.Start(nullptr), -1);
    for (int I = 0; I < 3; ++I)
        Boundary(Channel); // now in part 3, loop position 3
    EXPECT_EQ(Channel.CurrentElement()->LoopPosition, 3u);
    // Part 3 lasts 4 s and 1 s has played: the mute waits for the fade time.
    Script.Position = 1.0f;
    Channel.AddElement(std::make_unique<SndThemeElement>(&Second, 2), SndThemeElement::NoLoopIndex);
    EXPECT_TRUE(Channel.MutePending());
    Channel.Frame();
    EXPECT_TRUE(Script.Levels.empty());
    Script.Position = 3.75f;
    Channel.Frame();
    ASSERT_EQ(Script.Levels.size(), 2u); // tracks 0 and 2, over the 0.25 s left
    EXPECT_EQ(Script.Levels[0], std::make_tuple(0u, SndReal(-0x600000), 0.25f));
    EXPECT_EQ(Script.Levels[1], std::make_tuple(2u, SndReal(-0x600000), 0.25f));
    // The queued element starts at its fifth entry (index 4) and its clock
    // at the lengths of the four before it.
    Channel.OnPartEnd();
    EXPECT_EQ(Channel.GetState(), SndStreamSequencePlayer::Matching);
    EXPECT_FLOAT_EQ(Channel.TimeOffset(), 1 + 2 + 3 + 4);
    EXPECT_EQ(Script.Given.back(), &Resources[4]);
    Script.Levels.clear();
    Channel.OnTransition();
    EXPECT_FLOAT_EQ(Channel.TimeOffset(), 0.0f);
    Script.Position = 0.0f;
    EXPECT_FLOAT_EQ(Channel.GetPosition(2), 10.0f);
    // The tracks come back: masked ones over the restore fade, others at once.
    EXPECT_EQ(Script.Levels, (std::vector<std::tuple<uint32_t, SndReal, float>>{{0, 0, 2.0f}, {1, 0, 0.0f}, {2, 0, 2.0f}}));

    // A part whose length is unknown makes the offset unknown, and the new
    // element's position with it.
    SndStreamSequencePlayer Other(2, true, &ScriptedVoices);
    Other.AddElement(std::make_unique<SndThemeElement>(&First, 3), SndThemeElement::NoLoopIndex);
    ASSERT_NE(Other.Start(nullptr), -1);
    Script.Lengths.erase(&Resources[0]);
    Other.AddElement(std::make_unique<SndThemeElement>(&Second, 4), 2);
    Other.OnPartEnd();
    EXPECT_FLOAT_EQ(Other.TimeOffset(), -1.0f);
    Other.OnTransition();
    EXPECT_FLOAT_EQ(Other.GetPosition(4), -1.0f);
}

TEST_F(SndStreamSequencePlayerTest, TheManagerStartsQueuesStopsAndRefusesThemes)
{
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    FReportRecorder Reports;
    SndHWThemeManager::Create(&ScriptedVoices);
    SndSequenceTheme Music = Theme(3, 1, 0);
    const int32_t First = SndHWThemeManager::StartTheme(5, &Music, nullptr, SndThemeElement::NoLoopIndex);
    ASSERT_NE(First, -1);
    EXPECT_EQ(SndHWThemeManager::ChannelCount(), 1u);
    // A second theme on the same channel is queued on it.
    const int32_t Second = SndHWThemeManager::StartTheme(5, &Music, nullptr, SndThemeElement::NoLoopIndex);
    ASSERT_NE(Second, -1);
    EXPECT_EQ(SndHWThemeManager::ChannelCount(), 1u);
    EXPECT_EQ(SndHWThemeManager::FindChannel(Second)->QueuedElement()->GetId(), Second);
    // The voice's callbacks reach the channel by the voice.
    SndHWThemeManager::OnPartEnd(Script.Live);
    SndHWThemeManager::OnTransition(Script.Live);
    EXPECT_EQ(SndHWThemeManager::FindChannel(Second)->PlayingElement()->GetId(), Second);
    EXPECT_EQ(SndHWThemeManager::Command(Second, nullptr, nullptr), 1);
    // A voice that ended takes its element with it.
    Script.ContinueAnswer = 0;
    EXPECT_EQ(SndHWThemeManager::Command(Second, nullptr, nullptr), 0);
    EXPECT_EQ(SndHWThemeManager::GetPosition(Second), -1.0f);
    Script.ContinueAnswer = 1;
    SndHWThemeManager::Purge();

    // Stopping ends the channel and it goes.
    const int32_t Third = SndHWThemeManager::StartTheme(6, &Music, nullptr, SndThemeElement::NoLoopIndex);
    ASSERT_NE(Third, -1);
    const int32_t Finishes = Script.Finished;
    SndHWThemeManager::StopTheme(Third);
    EXPECT_EQ(Script.Finished, Finishes + 1);
    EXPECT_EQ(SndHWThemeManager::FindChannel(Third), nullptr);

    // Refusals: a channel that is not linkable, a theme with nothing loaded.
    SndHWThemeManager::AddChannel(9, false);
    EXPECT_EQ(SndHWThemeManager::StartTheme(9, &Music, nullptr, SndThemeElement::NoLoopIndex), -1);
    EXPECT_TRUE(Reports.Has(29, "Hardware Stream Tool Themes are not linkable, new theme will not start"));
    SndSequenceTheme Empty = Theme(0, 0, 0);
    EXPECT_EQ(SndHWThemeManager::StartTheme(10, &Empty, nullptr, SndThemeElement::NoLoopIndex), -1);
    SndHWThemeManager::Destroy();
    EXPECT_EQ(SndHWThemeManager::StartTheme(5, &Music, nullptr, SndThemeElement::NoLoopIndex), -1);
    SND_fn_vDesInitThreadSnd();
}
