/*
 * Checks how sound parameters in a listener's space become the volume, pan, Dolby, angle and pitch
 * of an output. Each test builds a _SoundParam linked to a microphone, converts it and compares
 * the result with values worked out from the geometry. Volumes are fixed point, so the tests
 * divide by 65536 to read them in decibels. The last tests cover microphones, speaker positions
 * and occlusion, whose material lookup is global state that the fixture clears again.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/params/SndSoundParam.h"

#include <cmath>

namespace
{

using namespace SndTest;

class SndSoundParamTest : public FSoundEngineFixture
{
protected:
    // The base fixture comes up first and goes down last, with the parameter module inside it.
    void SetUp() override
    {
        FSoundEngineFixture::SetUp();
        SndParamInit();
        SndResetVolume3D();
    }
    void TearDown() override
    {
        SndParamShutdown();
        // The lookup is a global function pointer, so clearing it here keeps one test's materials
        // out of the next.
        SndSetOcclusionMaterialLookup(nullptr);
        FSoundEngineFixture::TearDown();
    }

    // A listener at the origin looking along +Y with +X to its side.
    SndMicrophone* Listener()
    {
        const SndMicrophoneData Data{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        return SndCreateMicrophone(&Data);
    }

    // Params carries its own roll-off and an enabled link to Mic. With it a source at distance 10
    // comes out near -20 dB, as an inverse distance law gives: 20 * log10(1 / 10).
    _SoundParam At(SndMicrophone* Mic, _SND_tdstVectorFloat Position)
    {
        _SoundParam Params;
        Params.Flags = SndParamOwnRollOff;
        Params.Position = Position;
        Params.Link = {Mic, 1};
        Params.RollOff = _RollOffParam{SndRealOne, SndRollOffNone, SndRollOffNone, SndRollOffNone};
        return Params;
    }
};

TEST_F(SndSoundParamTest, PositionedSoundsConvertToEachOutputFormat)
{
    SndMicrophone* Mic = Listener();
    struct FCase
    {
        _SND_tdstVectorFloat Position;
        uint8_t Pan, Dolby;
        int32_t Angle;
    };
    // The four sources stand ahead, at +X, behind and at -X, all at distance 10, so the volume
    // must stay the same. Pan gives 64 both ahead and behind, and Dolby gives 64 on both sides;
    // the angle alone tells all four apart, counting from straight ahead towards +X.
    for (const FCase& Case : {FCase{{0, 10, 0}, 64, 0, 0}, FCase{{10, 0, 0}, 128, 64, 90},
                              FCase{{0, -10, 0}, 64, 128, 180}, FCase{{-10, 0, 0}, 0, 64, 270}})
    {
        SCOPED_TRACE(testing::Message() << Case.Position.X << "," << Case.Position.Y);
        const _SoundParam Params = At(Mic, Case.Position);
        _PrivateSoundParam Pan, Dolby, Angle;
        SND_fn_vSndParToPrivSndPar(&Params, &Pan, SndPositionPan);
        SND_fn_vSndParToPrivSndPar(&Params, &Dolby, SndPositionPanDolby);
        SND_fn_vSndParToPrivSndPar(&Params, &Angle, SndPositionAngle);
        EXPECT_NEAR(Pan.Volume / 65536.0, -19.9, 0.3);
        EXPECT_EQ(Pan.Pan, Case.Pan);
        EXPECT_EQ(Dolby.Dolby, Case.Dolby);
        EXPECT_EQ(Angle.Angle, Case.Angle);
        EXPECT_EQ(Pan.Pitch, SndRealOne) << "neither side moves";
    }
    // Moving apart lowers the pitch, unless Doppler is off.
    _SoundParam Moving = At(Mic, {0, 10, 0});
    // The source is already ahead on +Y, so this velocity leads straight away from the listener.
    Moving.Velocity = {0, 30, 0};
    _PrivateSoundParam Out;
    SND_fn_vSndParToPrivSndPar(&Moving, &Out, SndPositionPan);
    EXPECT_LT(Out.Pitch, SndRealOne);
    Moving.Flags |= SndParamNoDoppler;
    // With Doppler off the sound's own pitch must pass through exactly, even though the velocity
    // is still set.
    Moving.Pitch = SndRealOne * 2;
    SND_fn_vSndParToPrivSndPar(&Moving, &Out, SndPositionPan);
    EXPECT_EQ(Out.Pitch, SndRealOne * 2);
    // A microphone not linked leaves the sound neutral and -96 for the pool.
    _SoundParam Unlinked = Moving;
    Unlinked.Link.Enabled = 0;
    EXPECT_EQ(SND_fn_rGetNormeSxd(&Unlinked), SndSilenceDb);
    EXPECT_NEAR(SND_fn_rGetNormeSxd(&Moving) / 65536.0, -19.9, 0.3);
}

TEST_F(SndSoundParamTest, WithoutAMicrophoneA3DSoundIsNeutralAndReportedOnce)
{
    FReportRecorder Reports;
    _SoundParam Params;
    // Flags of 0 leave SndParamNotPositioned unset, so the sound counts as 3D although no
    // microphone is there to hear it.
    Params.Flags = 0;
    Params.Volume = -5 * SndRealOne;
    _PrivateSoundParam Out;
    // A value that is neither the neutral 64 nor a likely default shows that the conversion writes
    // the pan itself. The -5 dB volume is likewise replaced, by 0.
    Out.Pan = 3;
    SND_fn_vSndParToPrivSndPar(&Params, &Out, SndPositionPan);
    SND_fn_vSndParToPrivSndPar(&Params, &Out, SndPositionPan);
    EXPECT_EQ(Out.Volume, 0);
    EXPECT_EQ(Out.Pan, 64);
    // The count may also be 0, because an earlier test in the same process can have used up the
    // single report.
    EXPECT_LE(Reports.Count(8), 1u) << "given once in the process";
    // Not positioned: taken as it stands.
    Params.Flags = SndParamNotPositioned;
    Params.Pan = 20;
    SND_fn_vSndParToPrivSndPar(&Params, &Out, SndPositionPanDolby);
    EXPECT_EQ(Out.Volume, -5 * SndRealOne);
    EXPECT_EQ(Out.Pan, 20);
    EXPECT_EQ(Out.Dolby, 0);
}

TEST_F(SndSoundParamTest, AStereoSampleAskedForAnAngleIsPannedAndCentred)
{
    FSampleSpec Spec;
    Spec.Channels = 2;
    Spec.Pcm = std::vector<int16_t>(20, 0);
    FLoadedResource Stereo(BuildSampleRecord(Spec));
    SndMicrophone* Mic = Listener();
    const _SoundParam Params = At(Mic, {10, 0, 0});
    _PrivateSoundParam Out;
    // The source is at +X, where a pan conversion gives 128 in the first test. For two channels
    // the angle falls back to pan and the position no longer moves it, hence 64.
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Params, &Out, SndPositionAngle, Stereo.Mem(), -1);
    EXPECT_EQ(Out.Format, SndPositionPan);
    EXPECT_EQ(Out.Pan, 64);
    _SoundParam Flat = FlatParams();
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Flat, &Out, SndPositionAngle, nullptr, -1);
    EXPECT_EQ(Out.Format, SndPositionPan) << "an angle needs a position";
}

TEST_F(SndSoundParamTest, MicrophonesAndSpeakerPositions)
{
    SndMicrophone* Placeholder = SndCreateMicrophone(nullptr);
    EXPECT_EQ(Placeholder->Placeholder, 1);
    const SndMicrophoneData Data{{1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    // Real data turns the placeholder into a full microphone in place; the pointer stays valid.
    SndUpdateMicrophone(Placeholder, &Data);
    EXPECT_EQ(Placeholder->Placeholder, 0);
    EXPECT_EQ(SndGetListenerPosition().Z, 3.0f);
    const _SND_tdstVectorFloat Centre = SndGetSpeakerPosition(0, 0);
    // The listener's Y is 2 and the speaker stands 10 ahead along +Y, so 12. The left and right
    // speakers below lie 10 to either side of the listener's X of 1.
    EXPECT_FLOAT_EQ(Centre.Y, 12.0f);
    const _SND_tdstVectorFloat Left = SndGetSpeakerPosition(3, 1);
    const _SND_tdstVectorFloat Right = SndGetSpeakerPosition(3, 2);
    EXPECT_NEAR(Left.X, 1 - 10, 1e-4);
    EXPECT_NEAR(Right.X, 1 + 10, 1e-4);
    // Speaker 9 yields an X of 0, not one derived from the listener's X of 1.
    EXPECT_EQ(SndGetSpeakerPosition(0, 9).X, 0.0f);
    SndDeleteMicrophone(Placeholder);
    EXPECT_EQ(SndFirstMicrophone(), nullptr);
    EXPECT_EQ(SndGetRoutingRecord()[0], 0xC0000);
}

// Knows one material, id 4 at -6 dB. For other ids it returns false and leaves Attenuation
// untouched.
bool Materials(int32_t Id, float& Attenuation)
{
    if (Id != 4)
        return false;
    Attenuation = -6.0f;
    return true;
}

TEST_F(SndSoundParamTest, OcclusionAttenuatesByPathsAndObstruction)
{
    SndSetOcclusionMaterialLookup(&Materials);
    SndOcclusionData Open;
    EXPECT_FLOAT_EQ(SndComputeOcclusion(Open), 0.0f);
    SndOcclusionData Closed;
    Closed.Obstruction = 1.0f;
    EXPECT_FLOAT_EQ(SndComputeOcclusion(Closed), -96.0f);
    SndOcclusionData Wall;
    Wall.PathCount = 1;
    Wall.Paths[0].Weight = 1.0f;
    Wall.Paths[0].MaterialCount = 1;
    // The material counts twice, so -6 dB * 2.0 gives the -12 dB expected on this one path of full
    // weight.
    Wall.Paths[0].Materials[0] = {4, 2.0f};
    EXPECT_NEAR(SndComputeOcclusion(Wall), -12.0f, 0.1f);
    FReportRecorder Reports;
    SndOcclusionData Unknown = Wall;
    // An unknown material is reported and adds no attenuation; it does not silence the path.
    Unknown.Paths[0].Materials[0].Id = 5;
    EXPECT_FLOAT_EQ(SndComputeOcclusion(Unknown), 0.0f);
    EXPECT_TRUE(Reports.Has(8, "Invalid occlusion material Id."));

    // The cache recomputes only when the data changes.
    SndOcclusionCache Cache;
    _SoundParam Params;
    Params.Flags = 0;
    Params.Occlusion = Wall;
    SndApplyOcclusion(Cache, Params);
    EXPECT_NEAR(Params.Volume / 65536.0, -12.0, 0.1);
    SndSetOcclusionMaterialLookup(nullptr);
    // The attenuation is added to the volume, so it must start from 0 again. With the lookup gone,
    // -12 dB can come only from the result kept in Cache.
    Params.Volume = 0;
    SndApplyOcclusion(Cache, Params);
    EXPECT_NEAR(Params.Volume / 65536.0, -12.0, 0.1) << "the cached attenuation";
    _SoundParam Flat = FlatParams();
    Flat.Occlusion = Closed;
    SndApplyOcclusion(Cache, Flat);
    EXPECT_EQ(Flat.Volume, 0) << "a sound not positioned is not occluded";
}

} // namespace
