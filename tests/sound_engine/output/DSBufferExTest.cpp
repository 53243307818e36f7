// Buffer tools: parameter conversion, occlusion, the asynchronous write and
// the attack/loop buffers.

#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/output/DSBufferEx.h"
#include "sound_engine/output/SndOutputSeams.h"

#include "platform/win32/Clock.h"

#include <cstring>

using namespace SndTest;

namespace
{

// Make takes the device from RDSound3D::GetDSObject(), so SetUp creates the renderer before a test
// can call it. Each test owns the tools it makes and deletes them.
class DSBufferExTest : public FOutputFixture
{
protected:
    void SetUp() override
    {
        FOutputFixture::SetUp();
        MakeRenderer();
    }
    // A tool over a new buffer of the device.
    DSBufferEx* Make(uint32_t Bytes, bool Spatial, uint16_t Channels = 1, uint32_t Rate = 44100)
    {
        const ds8::WaveFormat Wave = ds8::MakePcmFormat(Channels, Rate);
        ds8::BufferDesc Desc;
        // DirectSound does not allow pan control and 3D control on one buffer, so Spatial picks
        // one of them.
        Desc.Flags = ds8::DSBCAPS_CTRLVOLUME | ds8::DSBCAPS_CTRLFREQUENCY |
                     (Spatial ? ds8::DSBCAPS_CTRL3D : ds8::DSBCAPS_CTRLPAN);
        Desc.BufferBytes = Bytes;
        Desc.Format = &Wave;
        ds8::SoundBuffer* Plain = nullptr;
        EXPECT_EQ(RDSound3D::GetDSObject()->CreateSoundBuffer(Desc, &Plain, nullptr), ds8::DS_OK);
        auto* Tool = new DSBufferEx;
        EXPECT_EQ(Tool->Attach(Plain, Spatial, true), 1);
        // The tool goes on using the buffer, so it must hold its own reference by now; this gives
        // up the one from creation.
        Plain->Release();
        return Tool;
    }
};

int32_t VolumeOf(DSBufferEx* Tool)
{
    // DirectSound volumes run from -10000 to 0, so 1 shows a read that failed.
    int32_t Volume = 1;
    Tool->Buffer->GetVolume(Volume);
    return Volume;
}

uint32_t FrequencyOf(DSBufferEx* Tool)
{
    uint32_t Frequency = 0;
    Tool->Buffer->GetFrequency(Frequency);
    return Frequency;
}

// The second value is the level and the third the low-frequency ratio: material 1 at full weight
// gives an occlusion of -2000 and a ratio of 0.5.
const SndOcclusionMaterial Materials[] = {{1, -2000, 0.5f, 1.0f, 1.0f}, {2, -6000, 0.25f, 2.0f, 0.5f}};
const SndOcclusionMaterial* FindMaterial(int32_t Id)
{
    for (const auto& Material : Materials)
        if (Material.Id == Id)
            return &Material;
    return nullptr;
}
bool Ratio(float& Out)
{
    Out = 0.25f;
    return true;
}

} // namespace

TEST_F(DSBufferExTest, PanTableAndTwoDimensionalParameters)
{
    // The sign gives the side and the value the attenuation of the other channel in hundredths of
    // a decibel: pan 32 is half of the centre value 64, and 20 * log10(0.5) is about -6.02 dB, so
    // -602. Pan 96 mirrors it, and the ends use the DirectSound limits.
    EXPECT_EQ(SndPanToMilliBels(0), -10000);
    EXPECT_EQ(SndPanToMilliBels(1), -3612);
    EXPECT_EQ(SndPanToMilliBels(32), -602);
    EXPECT_EQ(SndPanToMilliBels(64), 0);
    EXPECT_EQ(SndPanToMilliBels(96), 602);
    EXPECT_EQ(SndPanToMilliBels(128), 10000);

    DSBufferEx* Tool = Make(4096, false);
    struct FCase
    {
        uint8_t Pan;
        int32_t Expected;
    };
    for (const FCase Case : {FCase{0, -10000}, FCase{64, 0}, FCase{128, 10000}})
    {
        _SoundParam Params;
        Params.Pan = Case.Pan;
        DSBufferEx::SetParam(Tool, &Params, 44100);
        int32_t Pan = 1;
        Tool->Buffer->GetPan(Pan);
        EXPECT_EQ(Pan, Case.Expected) << int(Case.Pan);
    }
    _SoundParam Quiet;
    // -120 dB would be -12000 in hundredths of a decibel, below the DirectSound minimum, so -10000
    // is expected.
    Quiet.Volume = SndRealFromInt(-120);
    DSBufferEx::SetParam(Tool, &Quiet, 44100);
    EXPECT_EQ(VolumeOf(Tool), -10000);
    delete Tool;
}

TEST_F(DSBufferExTest, FrequencyFromPitchKeepsTheLastValidFrequency)
{
    FReportRecorder Reports;
    DSBufferEx* Tool = Make(4096, true);
    _SoundParam Params;
    // Pitch is a factor with 65536 as 1, so 32768 gives 44100 * 0.5 = 22050 Hz.
    Params.Pitch = 32768;
    DSBufferEx::SetFrequencyFromPitch(Tool, &Params, 44100);
    EXPECT_EQ(FrequencyOf(Tool), 22050u);
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 0u);
    // 65 / 65536 * 44100 is about 43.7 Hz, reported as 44, and a factor of 5 gives 220,500 Hz.
    // Both are refused with one report each, and the buffer keeps 22050.
    for (const SndReal Pitch : {SndReal(65), SndReal(5 * 65536)})
    {
        Params.Pitch = Pitch; // 44 Hz, then 220,500 Hz
        DSBufferEx::SetFrequencyFromPitch(Tool, &Params, 44100);
        EXPECT_EQ(FrequencyOf(Tool), 22050u);
    }
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 2u);
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "frequency: 44 out of range for Direct Sound"));
    delete Tool;
}

TEST_F(DSBufferExTest, SpatialParametersGoToTheThreeDimensionalInterface)
{
    FReportRecorder Reports;
    DSBufferEx* Tool = Make(4096, true);
    _SoundParam Params;
    Params.Flags = SndParamOwnRollOff;
    Params.Position = {1, 2, 3};
    Params.Velocity = {4, 5, 6};
    Params.Volume = SndRealFromInt(-6);
    // With SndRollOffNone the minimum distance is 2 as given, while the maximum becomes 1.0e9, the
    // DirectSound default.
    Params.RollOff = {SndRealFromInt(2), 0, SndRollOffNone, SndRealFromInt(90)};
    DSBufferEx::SetParam(Tool, &Params, 44100);
    // 3D settings are deferred, so they can be read back only after a commit.
    Renderer->GetListener()->CommitDeferredSettings();
    ds8::Buffer3DParams Out;
    Tool->Buffer3D->GetAllParameters(Out);
    // Z changes sign on the way to DirectSound, for the velocity as well as for the position.
    EXPECT_EQ(Out.Position.z, -3.0f);
    EXPECT_EQ(Out.Velocity.z, -6.0f);
    EXPECT_EQ(Out.MinDistance, 2.0f);
    EXPECT_EQ(Out.MaxDistance, 1.0e9f);
    EXPECT_EQ(VolumeOf(Tool), -600);
    // Without a position: reported, and no position is set.
    Params.Flags = SndParamNotPositioned;
    // Values unlike the first position, so an x of 1 afterwards shows that it was left alone.
    Params.Position = {7, 7, 7};
    DSBufferEx::SetParam(Tool, &Params, 44100);
    Renderer->GetListener()->CommitDeferredSettings();
    Tool->Buffer3D->GetAllParameters(Out);
    EXPECT_EQ(Out.Position.x, 1.0f);
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "No position specified for a 3D buffer"));
    delete Tool;
}

TEST_F(DSBufferExTest, OcclusionMixesMaterialsFadesAndRefusesOversizedDescriptions)
{
    plat::ManualClock Clock;
    // Fades are timed by this clock, so the test moves them by hand; it is taken out at the end,
    // before the local object dies.
    plat::SetClock(&Clock);
    SndOutputProject Project;
    Project.FindOcclusionMaterial = &FindMaterial;
    Project.ObstructionLFRatio = &Ratio;
    SndSetOutputProject(&Project);
    FReportRecorder Reports;
    DSBufferEx* Tool = Make(4096, true);

    SndOcclusionData D;
    D.PathCount = 1;
    D.Paths[0].Weight = 1.0f;
    D.Paths[0].MaterialCount = 1;
    D.Paths[0].Materials[0] = {1, 1.0f};
    D.Obstruction = 0.5f;
    Tool->UpdateOcclusion(&D);
    EXPECT_EQ(Tool->Occlusion, -2000);
    EXPECT_FLOAT_EQ(Tool->OcclusionLFRatio, 0.5f);
    EXPECT_TRUE(Tool->OcclusionChanged);
    EXPECT_TRUE(Tool->ObstructionChanged);
    ASSERT_EQ(Tool->ApplyObstructionOcclusion(false), 1);
    struct
    {
        int32_t Obstruction;
        float LF;
    } Sent{};
    uint32_t Returned = 0;
    ASSERT_EQ(Tool->ReverbBuffer->Get(ds8::EPropertySet::ReverbBuffer, ds8::ReverbBufferObstruction, &Sent,
                                      sizeof(Sent), Returned),
              ds8::DS_OK);
    EXPECT_EQ(Sent.Obstruction, -3250);
    EXPECT_FLOAT_EQ(Sent.LF, 0.25f);

    // A second material of the same total weight: a 0.25 s fade.
    D.Paths[0].MaterialCount = 2;
    // Half of -2000 and half of -6000 give the new target of -4000, while the total weight stays
    // 1.
    D.Paths[0].Materials[0] = {1, 0.5f};
    D.Paths[0].Materials[1] = {2, 0.5f};
    Tool->UpdateOcclusion(&D);
    EXPECT_EQ(Tool->Occlusion, -2000); // the fade starts where it was
    Clock.AdvanceMilliseconds(125);
    // 125 of 250 ms is halfway from -2000 to -4000.
    Tool->UpdateOcclusion(&D);
    EXPECT_EQ(Tool->Occlusion, -3000);
    Clock.AdvanceMilliseconds(200);
    // 325 ms have passed in all, longer than the fade, so the value stops at the target.
    Tool->UpdateOcclusion(&D);
    EXPECT_EQ(Tool->Occlusion, -4000);

    // Beyond two paths or five pairs: refused, nothing used.
    SndOcclusionData Bad = D;
    Bad.PathCount = 3;
    Tool->UpdateOcclusion(&Bad);
    Bad.PathCount = 1;
    Bad.Paths[0].MaterialCount = 6;
    Tool->UpdateOcclusion(&Bad);
    EXPECT_EQ(Reports.Count(SndErrWarning), 2u);
    EXPECT_EQ(Tool->Occlusion, -4000);
    // An unknown material stops the update.
    D.Paths[0].Materials[1] = {9, 0.5f};
    Tool->UpdateOcclusion(&D);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid occlusion material Id."));
    EXPECT_EQ(Tool->Occlusion, -4000);
    delete Tool;
    plat::ResetClock();
}

TEST_F(DSBufferExTest, AsynchronousWriteCopiesBoundedPieces)
{
    DSBufferEx* Tool = Make(200000, false);
    std::vector<uint8_t> Source(200000);
    // The I / 251 term breaks the 256-byte period, so a piece copied to the wrong offset shows up
    // in the comparison.
    for (size_t I = 0; I < Source.size(); ++I)
        Source[I] = uint8_t(I * 7 + I / 251);
    SndDSBufferWriteJob* Job = Tool->BeginAsyncWrite(Source.data(), 200000);
    ASSERT_NE(Job, nullptr);
    const uint32_t Pieces[] = {66688, 66688, 66624};
    for (int Step = 0; Step < 3; ++Step)
    {
        Job->Step();
        EXPECT_EQ(Job->LastPiece(), Pieces[Step]);
        // 2 means more to do and 3 finished; 1, seen further down, is failure.
        EXPECT_EQ(Job->Status(), Step < 2 ? 2 : 3) << Step;
    }
    delete Job;
    void *A, *B;
    uint32_t NA, NB;
    ASSERT_EQ(Tool->Buffer->Lock(0, 200000, &A, &NA, &B, &NB, 0), ds8::DS_OK);
    EXPECT_EQ(std::memcmp(A, Source.data(), 200000), 0);
    Tool->Buffer->Unlock(A, NA, B, NB);

    FReportRecorder Reports;
    EXPECT_EQ(DSBufferEx::EndAsyncWrite(nullptr), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid async DirectSound buffer write data handle."));
    // A failed lock fails the job.
    ds8::InjectFailure(ds8::ECall::Lock, ds8::DSERR_GENERIC);
    EXPECT_EQ(DSBufferEx::EndAsyncWrite(Tool->BeginAsyncWrite(Source.data(), 1000)), 1);
    delete Tool;
}

TEST_F(DSBufferExTest, AttackAndLoopBuffersFollowTheLoop)
{
    std::vector<uint8_t> Data(88200); // 1 s of mono at 44,100 Hz
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = uint8_t(I);
    struct FCase
    {
        bool Loop;
        uint32_t Start, End;
        uint32_t AttackBuffer, LoopBuffer;
    };
    // 0.2 s at 88200 bytes a second is 17640 bytes. The 60000-byte loop is longer, so the attack
    // buffer ends at 37640; the 8820-byte loop is shorter, so the attack runs to the loop end at
    // 78820.
    const FCase Cases[] = {
        {false, 0, 0, 88200, 0},              // no loop: one attack buffer of the whole data
        {true, 0, 88200, 0, 88200},           // loop from the start: only a loop buffer
        {true, 20000, 80000, 20000 + 17640, 60000}, // attack carries the loop's first 0.2 s
        {true, 70000, 78820, 78820, 8820},    // a 0.1 s loop: attack + the whole loop
    };
    for (const FCase& Case : Cases)
    {
        SndAttackLoopSource Source;
        Source.Data = Data.data();
        Source.Size = uint32_t(Data.size());
        Source.Loop = Case.Loop;
        Source.LoopStart = Case.Start;
        Source.LoopEnd = Case.End;
        Source.BytesPerSecond = 88200;
        SndAttackLoopBuilder Builder(RDSound3D::GetDSObject(), Source);
        int Steps = 0;
        while (Builder.Status() == 2 && Steps < 20)
        {
            Builder.Step();
            ++Steps;
        }
        ASSERT_EQ(Builder.Status(), 3);
        DSBufferEx *Attack = nullptr, *Loop = nullptr;
        Builder.GetBuffers(&Attack, &Loop);
        EXPECT_EQ(Attack ? Attack->Buffer->GetBufferBytes() : 0u, Case.AttackBuffer) << Case.Start;
        EXPECT_EQ(Loop ? Loop->Buffer->GetBufferBytes() : 0u, Case.LoopBuffer) << Case.Start;
        if (Loop)
        {
            void *A, *B;
            uint32_t NA, NB;
            ASSERT_EQ(Loop->Buffer->Lock(0, 4, &A, &NA, &B, &NB, 0), ds8::DS_OK);
            // Each source byte holds its offset modulo 256, so the first byte tells where the loop
            // was cut: 20000 gives 32.
            EXPECT_EQ(static_cast<uint8_t*>(A)[0], uint8_t(Case.Start));
            Loop->Buffer->Unlock(A, NA, B, NB);
        }
        // GetBuffers hands over ownership; a null pointer is fine here when a case has no such
        // buffer.
        delete Attack;
        delete Loop;
    }
    // No data: failed at once, nothing handed out.
    SndAttackLoopBuilder Empty(RDSound3D::GetDSObject(), SndAttackLoopSource{});
    EXPECT_EQ(Empty.Status(), 1);
    // Not null on purpose, so the checks prove that GetBuffers writes both pointers even after a
    // failure.
    DSBufferEx *Attack = reinterpret_cast<DSBufferEx*>(1), *Loop = reinterpret_cast<DSBufferEx*>(1);
    Empty.GetBuffers(&Attack, &Loop);
    EXPECT_EQ(Attack, nullptr);
    EXPECT_EQ(Loop, nullptr);
}
