/*
 * Runs voices from loaded records through the voice manager and checks what comes out: sample
 * values, play times, markers, notifications, track levels and the voice pool. The fixture has the
 * manager started, and most tests play a record, advance the renderer by some milliseconds and
 * compare the collected PCM or the voice's state with worked values. Two tests drive the output
 * device's own clock instead. Marker notices go through a registry and reach a listener when they
 * are collected and delivered. Tests that need other options or another speaker mode shut the
 * manager down first, because a second Init on a running manager is refused.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/mix/SndNode.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/output/RDSound3D.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace SndTest;

// The amplitudes (16.16) the pan law gives a level and a pan.
void PanGains(SndReal Volume, uint8_t Pan, double& Left, double& Right)
{
    SndReal LeftDb = 0, RightDb = 0;
    // The pan law works in decibels, so the level is first split into one level for each side,
    // then each is converted to an amplitude. Level 0 with pan 0 gives a left gain of 1.0.
    SND_fn_vVolPanToVolLR(Volume, Pan, &LeftDb, &RightDb);
    Left = SndPiecewiseLinearConvert(LeftDb) / 65536.0;
    Right = SndPiecewiseLinearConvert(RightDb) / 65536.0;
}

class SndVoiceManagerTest : public FVoiceFixture
{
};

// A voice's chain rounds in three stages (resampler, level, pan) and
// applies its gains in Q14 steps: two LSBs plus one step of gain times
// the sample.
double GainTolerance(double Source)
{
    // For a source value of 16,000 this allows 2 + 0.98, just under 3 LSBs.
    return 2.0 + std::abs(Source) / 16384.0;
}

TEST_F(SndVoiceManagerTest, ASineSamplePlaysThroughTheMainBusResampledWithThePanLaw)
{
    struct FCase
    {
        uint8_t Pan;
        SndReal Volume;
    };
    // Pan 64 is the centre, 0 is hard left, and 100 lies to the right, here combined with a lower
    // level.
    for (const FCase& Case : {FCase{64, 0}, FCase{0, 0}, FCase{100, -6 * SndRealOne}})
    {
        SCOPED_TRACE(int(Case.Pan));
        FSampleSpec Spec;
        Spec.Rate = 22050;
        Spec.Pcm = Sine(22050, 1000.0f, 16000.0f, 2205);
        FLoadedResource Resource(BuildSampleRecord(Spec));
        ASSERT_EQ(Resource.Result, 0);
        const _SoundParam Params = FlatParams(Case.Volume, Case.Pan);
        SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
        ASSERT_NE(Voice, nullptr);
        EXPECT_EQ(g_SndVoiceManager.GetPool().Num(), 0u) << "a software voice needs no pool entry";
        // 120 ms are 12 blocks of 441 frames, or 5292 frames, while the sound fills 4409, so the
        // check also covers the silence after its end.
        Renderer().Advance(120);
        const std::vector<int16_t> Pcm = Renderer().TakePcm();
        ASSERT_EQ(Pcm.size(), 12u * 441 * 2);

        double Left = 0, Right = 0;
        PanGains(Case.Volume, Case.Pan, Left, Right);
        // 22,050 to 44,100 Hz: twice the frames, each second one halfway;
        // the last input frame has no successor, so no halfway frame follows it.
        const uint32_t Expected = 2 * 2205 - 1;
        for (uint32_t Frame = 0; Frame < 12 * 441; ++Frame)
        {
            double Source = 0;
            if (Frame < Expected)
            {
                // Output frame 4 is input frame 2 itself; output frame 5 is the mean of input
                // frames 2 and 3.
                const uint32_t At = Frame / 2;
                // The bounds test keeps the last input frame, 2204, from reading past the vector.
                // Its only output frame, 4408, is even and does not use Next.
                const double Next = At + 1 < Spec.Pcm.size() ? Spec.Pcm[At + 1] : 0.0;
                Source = Frame % 2 ? (Spec.Pcm[At] + Next) / 2 : Spec.Pcm[At];
            }
            ASSERT_NEAR(Pcm[Frame * 2], Source * Left, GainTolerance(Source)) << Frame;
            ASSERT_NEAR(Pcm[Frame * 2 + 1], Source * Right, GainTolerance(Source)) << Frame;
        }
        EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 0) << "the voice ends with its data";
        EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
        // The next case starts on a fresh output, so its frames line up.
        g_SndVoiceManager.Shutdown();
        ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    }
}

TEST_F(SndVoiceManagerTest, AVoiceReachesTheDeviceThroughTheRenderersOwnMixerAfterItsLead)
{
    // Never zero, so the first frame of the voice shows in the device's output.
    FSampleSpec Spec;
    // One second of samples is more than the 0.6 s the device plays, so the sound cannot run out
    // and the comparison below stays inside the vector.
    Spec.Pcm.resize(44100);
    // The values climb from 1000 to 1996 and then start again, so output shifted by some frames
    // would not match for long.
    for (size_t Frame = 0; Frame < Spec.Pcm.size(); ++Frame)
        Spec.Pcm[Frame] = int16_t(1000 + Frame % 997);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    ASSERT_EQ(Resource.Result, 0);
    const _SoundParam Params = FlatParams(-6 * SndRealOne, 100);
    ASSERT_NE(g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr), nullptr);
    // The device's clock moves 10 ms, then the renderer's mixer runs its pass.
    for (int Pass = 0; Pass < 60; ++Pass)
    {
        // The clock has to move first: the mixer pass then finds room freed by the play cursor and
        // fills it.
        ASSERT_EQ(RDSound3D::GetDSObject()->Advance(441), ds8::DS_OK);
        RDSound3D::Current->MixerPass();
    }
    const std::basic_string<int16_t> Out = Sink->Take();
    ASSERT_EQ(Out.size(), 60u * 441 * 2);
    size_t First = 0;
    // A frame counts as silence only if both sides are zero. The lead is searched for instead of
    // assumed, and the comparison below starts from the frame found.
    while (First < Out.size() / 2 && Out[First * 2] == 0 && Out[First * 2 + 1] == 0)
        ++First;
    EXPECT_GT(First, 441u * 5) << "the mixer writes ahead of the play cursor: silence plays first";
    // Without this lower limit the comparison below could run over few frames, or none, and still
    // pass.
    ASSERT_GE(Out.size() / 2 - First, 4410u) << "at least 0.1 s of the voice has been heard";
    double Left = 0, Right = 0;
    PanGains(-6 * SndRealOne, 100, Left, Right);
    for (size_t Frame = 0; First + Frame < Out.size() / 2; ++Frame)
    {
        ASSERT_NEAR(Out[(First + Frame) * 2], Spec.Pcm[Frame] * Left, GainTolerance(Spec.Pcm[Frame])) << Frame;
        ASSERT_NEAR(Out[(First + Frame) * 2 + 1], Spec.Pcm[Frame] * Right, GainTolerance(Spec.Pcm[Frame])) << Frame;
    }
}

TEST_F(SndVoiceManagerTest, TwoFullScaleVoicesSaturateAndNeverWrap)
{
    FSampleSpec Spec;
    Spec.Pcm = Sine(44100, 441.0f, 32767.0f, 4410);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    // With pan 0 the left side has gain 1, so two equal voices double each sample there: a peak of
    // 32767 + 32767 = 65534 has to be held at 32767.
    const _SoundParam Params = FlatParams(0, 0); // all to the left, at full gain
    SndVoice* First = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    SndVoice* Second = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_TRUE(First && Second);
    Renderer().Advance(100);
    const std::vector<int16_t> Pcm = Renderer().TakePcm();
    int16_t Highest = 0, Lowest = 0;
    for (size_t Frame = 0; Frame < 4410; ++Frame)
    {
        const int16_t Out = Pcm[Frame * 2];
        const int16_t In = Spec.Pcm[Frame];
        // Wrapping shows as a change of sign: 30,000 + 30,000 = 60,000 would become -5536 in 16
        // bits. Samples within 200 of zero are not judged by their sign.
        if (In > 200)
        {
            ASSERT_GT(Out, 0) << Frame;
        }
        if (In < -200)
        {
            ASSERT_LT(Out, 0) << Frame;
        }
        Highest = std::max(Highest, Out);
        Lowest = std::min(Lowest, Out);
    }
    // Reaching both limits exactly proves that the sum really saturated; voices that were merely
    // turned down would pass the sign checks.
    EXPECT_EQ(Highest, 32767);
    EXPECT_EQ(Lowest, -32768);
    g_SndVoiceManager.Stop(First);
    g_SndVoiceManager.Stop(Second);
}

TEST_F(SndVoiceManagerTest, PausedVoicesKeepTheirPositionAndStopEndsThem)
{
    FSampleSpec Spec;
    Spec.Pcm = Sine(44100, 300.0f, 8000.0f, 44100);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    Renderer().Advance(100);
    // Play time is in seconds: 100 ms of output is 0.1, with 2 ms allowed either way.
    const float Before = g_SndVoiceManager.GetPlayTime(Voice);
    EXPECT_NEAR(Before, 0.1f, 0.002f);
    g_SndVoiceManager.Pause(Voice);
    // What was heard before the pause is dropped, so the next take holds only the paused stretch.
    Renderer().TakePcm();
    Renderer().Advance(200);
    EXPECT_EQ(g_SndVoiceManager.GetPlayTime(Voice), Before);
    const std::vector<int16_t> Silent = Renderer().TakePcm();
    // The first 8 values, four stereo frames, are left out of the silence check.
    EXPECT_TRUE(std::all_of(Silent.begin() + 8, Silent.end(), [](int16_t S) { return S == 0; }));
    // A paused voice still counts as playing; only Stop or the end of its data finishes it.
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    g_SndVoiceManager.Resume(Voice);
    Renderer().Advance(100);
    // The 200 ms spent paused do not count: 0.1 s before plus 0.1 s after gives 0.2.
    EXPECT_NEAR(g_SndVoiceManager.GetPlayTime(Voice), 0.2f, 0.002f);
    g_SndVoiceManager.Stop(Voice);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
    // Stopping must also disconnect the voice from the bus; otherwise inputs would pile up there.
    EXPECT_EQ(g_SndVoiceManager.GetMainMixBus()->NumInputs(), 0u);
}

TEST_F(SndVoiceManagerTest, ALoopingSampleRestartsAtItsLoopStartAndCountsOn)
{
    FSampleSpec Spec;
    Spec.Rate = 44100;
    Spec.Pcm = Sine(44100, 200.0f, 8000.0f, 4410 * 2); // 0.2 s
    Spec.Loop = true;
    Spec.LoopStart = 4410; // 0.1 s
    FLoadedResource Resource(BuildSampleRecord(Spec));
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    // 250 ms are 11,025 frames: 8820 for the whole sound, then 2205 from the loop start.
    Renderer().Advance(250); // past the end once
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    const float Time = g_SndVoiceManager.GetPlayTime(Voice);
    EXPECT_NEAR(Time, 0.15f, 0.002f) << "0.1 s loop start plus 0.05 s into the loop";
    // 2205 frames follow the jump back, so the 2000 compared below all lie in the second pass, and
    // output frame 8820 must equal sample 4410.
    const std::vector<int16_t> Pcm = Renderer().TakePcm();
    double Left = 0, Right = 0;
    PanGains(0, 64, Left, Right);
    // After the end the loop section follows again without a gap.
    for (uint32_t Frame = 0; Frame < 2000; ++Frame)
        ASSERT_NEAR(Pcm[(8820 + Frame) * 2], Spec.Pcm[4410 + Frame] * Left, 1.0) << Frame;
    g_SndVoiceManager.Stop(Voice);
}

TEST_F(SndVoiceManagerTest, StartsOnceKeepsTheSpeakerModeAndReportsAZeroVoiceCount)
{
    // The fixture has already started the manager, so this second start must be refused.
    EXPECT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), -1);
    EXPECT_EQ(SndVoiceManager::GetPositionFormat(), SndPositionPan);
    g_SndVoiceManager.Shutdown();
    EXPECT_EQ(g_SndVoiceManager.GetPlayTime(nullptr), -65536.0f);

    // A renderer that exists before Init is kept, and its speaker mode then decides the position
    // format.
    RDSound3D* Made = nullptr;
    ASSERT_EQ(RDSound3D::Create(&Made, SndFormat{1, 16, 2, 44100}, nullptr), 0);
    ASSERT_EQ(Made->SetRenderMode(3), 1);
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    EXPECT_EQ(SndVoiceManager::GetPositionFormat(), SndPositionAngle);
    g_SndVoiceManager.Shutdown();

    // The options are read during Init, so the file is written while the manager is down. A count
    // of zero is reported, yet Init still succeeds.
    FReportRecorder Reports;
    WriteOptions("[Sound Manager Options]\r\nNB_AUDIBLE_VOICES=0\r\n");
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    EXPECT_TRUE(Reports.Has(8, "Number of voices is set to \"0\" in your .ini file!"));
}

TEST_F(SndVoiceManagerTest, AMissingVoiceCountIsWrittenAsTwenty)
{
    g_SndVoiceManager.Shutdown();
    // The options file has no section for the voice count, so Init has to use its default and
    // write that back to the file.
    WriteOptions("[Options]\r\n");
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    EXPECT_EQ(RDSound3D::GetVoiceCount(), 20u);
    EXPECT_NE(Folder.Read("RIVO.INI").find("NB_AUDIBLE_VOICES=20"), std::string::npos);
}

// Collects marker notices for the tests: the first word is the value the caller passed in, the
// second a handle to the marker's name.
struct FMarkerLog final : SndNotificationListener<SndWaveMarkerNotice>
{
    void OnNotifications(uint32_t, const SndNotificationList<SndWaveMarkerNotice>& List) override
    {
        for (int32_t Index = 0; Index < List.Items.Num(); ++Index)
        {
            Values.push_back(List.Items[Index].Words[0]);
            const char* Name = SndResolveMarkerName(List.Items[Index].Words[1]);
            // The name is copied into a string before its handle is released, since the pointer
            // may not be valid afterwards.
            Names.push_back(Name ? Name : "?");
            // The handle is released once for each notice, even when no name was found for it.
            SndReleaseMarkerName(List.Items[Index].Words[1]);
        }
    }
    std::vector<std::string> Names;
    std::vector<uint32_t> Values;
};

TEST_F(SndVoiceManagerTest, MarkersReachTheCallbackInOrderOnceEach)
{
    FSampleSpec Spec;
    Spec.Pcm = Sine(44100, 100.0f, 1000.0f, 44100 / 2);
    // The times cover the edge cases: a marker at the very start, two at the same moment, which
    // must keep their order, and one exactly at the end of the 0.5 s sound.
    Spec.Markers = {{"start", 0.0f}, {"step", 0.1f}, {"step2", 0.1f}, {"mid", 0.25f}, {"last", 0.5f}};
    FLoadedResource Resource(BuildSampleRecord(Spec));
    ASSERT_EQ(Resource.Result, 0);
    FMarkerLog Log;
    SndWaveMarkerRegistry* Registry = SndGetWaveMarkerRegistry();
    ASSERT_TRUE(Registry->AddListener(7, &Log));
    _SoundParam Params = FlatParams();
    // The id must match the one the listener was added under; the value is passed back unchanged
    // in each notice.
    Params.MarkerId = 7;
    Params.MarkerValue = 0xBEEF;
    SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    bool Playing = true;
    // Steps of 70 ms fall between the markers: both 0.1 s markers come in the second step, and the
    // sound ends within the eighth. The marker at 0.5 s has to be reported as the voice ends.
    for (int Frame = 0; Frame < 10 && Playing; ++Frame)
    {
        Renderer().Advance(70);
        // A zero result means the voice has ended, so the loop stops and the pointer is not used
        // again.
        Playing = g_SndVoiceManager.Update(Voice, &Params, nullptr) != 0;
        Registry->Deliver(Registry->Collect());
    }
    if (Playing)
    {
        EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{7, 0xBEEF}), 0);
    }
    // The IsPlaying call above may have posted the last marker, so the registry is emptied once
    // more before the check.
    Registry->Deliver(Registry->Collect());
    EXPECT_EQ(Log.Names, (std::vector<std::string>{"start", "step", "step2", "mid", "last"}));
    EXPECT_TRUE(std::all_of(Log.Values.begin(), Log.Values.end(), [](uint32_t V) { return V == 0xBEEF; }));
    // The log is a local object, so it has to leave the registry before it goes out of scope.
    Registry->RemoveListener(7, &Log);
}

TEST_F(SndVoiceManagerTest, MarkerScansFollowTheirRangesAndLoops)
{
    FSampleSpec Spec;
    // The samples are silent because only the times matter: the scans below are given their time
    // directly instead of taking it from the output.
    Spec.Pcm = std::vector<int16_t>(44100 * 10, 0);
    Spec.Loop = true;
    Spec.Markers = {{"a", 0.25f}, {"b", 1.0f}, {"c", 2.0f}, {"d", 9.75f}};
    FLoadedResource Looping(BuildSampleRecord(Spec));
    Spec.Loop = false;
    FLoadedResource OneShot(BuildSampleRecord(Spec));
    FMarkerLog Log;
    SndWaveMarkerRegistry* Registry = SndGetWaveMarkerRegistry();
    Registry->AddListener(3, &Log);
    const SndMarkerRequest Request{3, 1};
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(Looping.Mem(), &Params, 0, 0, nullptr);
    uint32_t Count = 0;
    const SndMarker* Markers = g_SndVoiceManager.GetMarkerTable(Voice, Count);
    // A scan reports the markers between the voice's last marker position and the given time, then
    // moves the position there. Delivering at once puts the names in the log before the caller
    // checks it.
    auto Scan = [&](SndVoice* V, float Time) {
        const int32_t Result = g_SndVoiceManager.ScanMarkers(V, Time, Request, Markers, Count);
        Registry->Deliver(Registry->Collect());
        return Result;
    };
    EXPECT_EQ(Scan(Voice, 1.0f), 1);
    EXPECT_EQ(Log.Names, (std::vector<std::string>{"a"})) << "the upper end is not included";
    // The range from 1.0 to 2.0 includes its lower end, so marker b, left out by the scan before,
    // comes now. Each marker is thus reported once when scans follow one another.
    EXPECT_EQ(Scan(Voice, 2.0f), 1);
    EXPECT_EQ(Log.Names, (std::vector<std::string>{"a", "b"}));
    Log.Names.clear();
    EXPECT_EQ(Scan(Voice, 9.5f), 1);
    // Going from 9.5 back to 0.5 in a loop covers 9.5 to the end, which holds d, and then 0 to
    // 0.5, which holds a. Marker c came from the scan before it.
    EXPECT_EQ(Scan(Voice, 0.5f), 1) << "looped back";
    EXPECT_EQ(Log.Names, (std::vector<std::string>{"c", "d", "a"}));
    Log.Names.clear();
    // A negative time on a looping voice puts the position back to zero and reports no markers.
    EXPECT_EQ(Scan(Voice, -1.0f), 1);
    EXPECT_EQ(g_SndVoiceManager.GetMarkerPosition(Voice), 0);
    EXPECT_TRUE(Log.Names.empty());

    SndVoice* Once = g_SndVoiceManager.Play(OneShot.Mem(), &Params, 0, 0, nullptr);
    FReportRecorder Reports;
    EXPECT_EQ(Scan(Once, 9.5f), 1);
    Log.Names.clear();
    EXPECT_EQ(Scan(Once, 0.5f), 0) << "a one-shot sound cannot go back";
    EXPECT_EQ(Reports.Count(0), 1u);
    EXPECT_TRUE(Log.Names.empty());
    // A negative time on a one-shot voice scans on to the end of the sound. The refused scan still
    // moved the position to 0.5, so b is reported again.
    EXPECT_EQ(Scan(Once, -2.0f), 1);
    EXPECT_EQ(Log.Names, (std::vector<std::string>{"b", "c", "d"})) << "the position became 0.5 s";

    Reports.Clear();
    // The limits are 16.16 seconds, so 0 to 20 covers the whole table. Id 99 has no listener, and
    // the call still succeeds; id -1 below returns 0 instead.
    EXPECT_EQ(g_SndVoiceManager.ScanRange(Markers, Count, 0, 20 * SndRealOne, 1, SndMarkerRequest{99, 0}), 1);
    EXPECT_EQ(Reports.Count(8), 4u) << "no callback under that id: each marker reported";
    EXPECT_EQ(g_SndVoiceManager.ScanRange(Markers, Count, 0, 20 * SndRealOne, 1, SndMarkerRequest{-1, 0}), 0);
    Registry->RemoveListener(3, &Log);
    g_SndVoiceManager.Stop(Voice);
    g_SndVoiceManager.Stop(Once);
}

TEST(SndMarkerRangeTest, ModesIncludeAndExcludeTheirEnds)
{
    struct FCase
    {
        int32_t Mode;
        bool AtFrom, Inside, AtTo;
    };
    // Written as intervals from 1 to 2, mode 1 is [1, 2], mode 2 is (1, 2), mode 3 is (1, 2] and
    // mode 4 is [1, 2).
    for (const FCase& Case : {FCase{1, true, true, true}, FCase{2, false, true, false}, FCase{3, false, true, true},
                              FCase{4, true, true, false}})
    {
        SndMarkerRange Range;
        // Valid starts with the opposite of the expected answer, here and below, so Init has to
        // write it in both cases.
        bool Valid = false;
        Range.Init(1.0f, 2.0f, Case.Mode, Valid);
        EXPECT_TRUE(Valid);
        EXPECT_EQ(Range.Contains(1.0f), Case.AtFrom) << Case.Mode;
        EXPECT_EQ(Range.Contains(1.5f), Case.Inside) << Case.Mode;
        EXPECT_EQ(Range.Contains(2.0f), Case.AtTo) << Case.Mode;
        EXPECT_FALSE(Range.Contains(2.5f));
    }
    SndMarkerRange Range;
    bool Valid = true;
    // A range whose start lies after its end is not valid.
    Range.Init(2.0f, 1.0f, 1, Valid);
    EXPECT_FALSE(Valid);
}

// The queue calls a plain function with a single integer, so the values it receives are kept in a
// variable outside the test.
std::vector<int> GPumped;
// Value 2 pushes another entry from inside the callback, so the queue must accept a push while it
// is being pumped.
void Record(uintptr_t Value)
{
    GPumped.push_back(int(Value));
    if (Value == 2)
        SndNotifyQueue::Push(&Record, 9); // delivered in the same pump
}

TEST_F(SndVoiceManagerTest, TheNotificationQueuePumpsOldestFirstAndPurgesByValue)
{
    // The list is shared by the whole file, so it is emptied first. Pumping an empty queue must
    // then call nothing.
    GPumped.clear();
    SndNotifyQueue::Pump();
    EXPECT_TRUE(GPumped.empty());
    SndNotifyQueue::Push(&Record, 1);
    SndNotifyQueue::Push(&Record, 5);
    SndNotifyQueue::Push(&Record, 2);
    SndNotifyQueue::Push(&Record, 5);
    // Purging goes by value and removes both entries with 5, leaving 1 and 2 in their old order.
    SndNotifyQueue::Purge(5);
    EXPECT_EQ(SndNotifyQueue::Num(), 2u);
    Renderer().Advance(10); // the mixer pumps after its pass
    EXPECT_EQ(GPumped, (std::vector<int>{1, 2, 9}));
    EXPECT_EQ(SndNotifyQueue::Num(), 0u);
}

SndLevelTable GTable;
// Resolves group 4 to the one table of this test; any other group gets null.
SndLevelTable* FindTable(uint32_t Key)
{
    return Key == 4 ? &GTable : nullptr;
}

TEST_F(SndVoiceManagerTest, TrackLevelTablesGrowWithZerosAndKeepTheirLevelsWhenMemoryFails)
{
    SndSetTrackLevelGroupLookup(&FindTable);
    GTable = SndLevelTable{};
    EXPECT_EQ(g_SndVoiceManager.SetTrackLevel(-3 * SndRealOne, 0, 0, 1, 4), 1);
    // The table grows to the highest track used: setting track 4 after track 1 gives five entries,
    // and tracks 0, 2 and 3 read as 0.
    EXPECT_EQ(g_SndVoiceManager.SetTrackLevel(-6 * SndRealOne, 0, 0, 4, 4), 1);
    ASSERT_EQ(GTable.Count, 5u);
    EXPECT_EQ(std::vector<int32_t>(GTable.Levels, GTable.Levels + 5),
              (std::vector<int32_t>{0, -3 * SndRealOne, 0, 0, -6 * SndRealOne}));
    EXPECT_EQ(g_SndVoiceManager.SetTrackLevel(-1, 0, 0, 2, 99), 1) << "an unknown group stores nothing";
    {
        FReportRecorder Reports;
        // Track 40 needs a larger table, so with allocations failing from the first one on, the
        // call must return 0 and report it once.
        FailAllocationsAfter(0);
        EXPECT_EQ(g_SndVoiceManager.SetTrackLevel(-9 * SndRealOne, 0, 0, 40, 4), 0);
        // Allocations are allowed again straight after the one call under test, so nothing later
        // fails by accident.
        FailAllocationsAfter(-1);
        EXPECT_EQ(Reports.Count(10), 1u);
    }
    EXPECT_EQ(GTable.Count, 5u) << "the old table stays";
    EXPECT_EQ(GTable.Levels[4], -6 * SndRealOne);
    // The table belongs to the test, so its levels are freed here and the pointer must come back
    // null.
    SndVoiceManager::FreeLevelTable(&GTable);
    EXPECT_EQ(GTable.Levels, nullptr);
    // The lookup is a process-wide setting and is taken out again so that later tests do not reach
    // this table.
    SndSetTrackLevelGroupLookup(nullptr);
}

TEST_F(SndVoiceManagerTest, SilencesPlayForTheirDurationAndTheBridgeForwards)
{
    FLoadedResource Silence(BuildSilenceRecord(0x20000005, 0.05f));
    ASSERT_EQ(Silence.Result, 0);
    EXPECT_FLOAT_EQ(SndResourceGetDuration(Silence.Mem()), 0.05f);
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = SndVmPlay(Silence.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    EXPECT_EQ(SndVmIsPlaying(Voice, SndMarkerRequest{}), 1);
    // 60 ms is just past the 0.05 s of silence; a voice without any samples must still end by its
    // duration.
    Renderer().Advance(60);
    EXPECT_EQ(SndVmIsPlaying(Voice, SndMarkerRequest{}), 0);
    EXPECT_EQ(SndVmLoops(Silence.Mem()), 1);
    SndVmFrameUpdate();
    EXPECT_EQ(Renderer().CommittedFrames, 1u);
}

TEST_F(SndVoiceManagerTest, VoicesOfTypesWithoutAVoiceFormOrWithoutData)
{
    _tdstBlockResourceMem Sequence;
    Sequence.Type = SndResSequence;
    // The block is marked as loaded, so the refusal must come from its type and not from missing
    // data.
    Sequence.Loaded = 1;
    const _SoundParam Params = FlatParams();
    EXPECT_EQ(g_SndVoiceManager.Play(&Sequence, &Params, 0, 0, nullptr), nullptr);
}

TEST_F(SndVoiceManagerTest, SamplesOutsideTheSoftwareMixPlayOnTheDevicesOwnBuffers)
{
    const _SoundParam Params = FlatParams();
    FSampleSpec Spec;
    Spec.Pcm = Sine(44100, 100, 100, 4410);
    Spec.Software = false; // a renderer voice: a device buffer of its own
    FLoadedResource Hardware(BuildSampleRecord(Spec));
    SndVoice* Voice = g_SndVoiceManager.Play(Hardware.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    // Unlike a software voice, this one takes a pool entry, which it holds until a frame update
    // after its end.
    EXPECT_EQ(g_SndVoiceManager.GetPool().Num(), 1u);
    // The frame update has to come before the check, since the device buffer is started there.
    g_SndVoiceManager.FrameUpdate(); // the renderer voice starts
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    // Past its 0.1 s the device buffer has stopped: the voice ends.
    ASSERT_EQ(RDSound3D::GetDSObject()->Advance(8820), ds8::DS_OK);
    // 8820 frames are 0.2 s, twice the length of the sound. This query notices the end, and the
    // frame update after it gives the pool entry back.
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 0);
    g_SndVoiceManager.FrameUpdate();
    EXPECT_EQ(g_SndVoiceManager.GetPool().Num(), 0u);
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
}

TEST_F(SndVoiceManagerTest, ShutdownStopsWhatStillPlaysAndLeavesNoMemory)
{
    FSampleSpec Spec;
    // One second of sound and no Advance call means that all three voices are still running at the
    // shutdown.
    Spec.Pcm = Sine(44100, 100, 100, 44100);
    FLoadedResource Resource(BuildSampleRecord(Spec));
    const _SoundParam Params = FlatParams();
    for (int Index = 0; Index < 3; ++Index)
        ASSERT_NE(g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr), nullptr);
    // An entry is left waiting in the queue, so the shutdown also has to cope with a notification
    // that was not delivered.
    SndNotifyQueue::Push(&Record, 4);
    g_SndVoiceManager.Shutdown();
    EXPECT_EQ(g_SndVoiceManager.NumVoices(), 0u);
    EXPECT_EQ(RDSound3D::Current, nullptr);
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0) << "it starts again";
}

} // namespace
