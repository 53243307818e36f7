// The listener reverb: ranges, interpolation and the fades between presets.

#include "sound_engine/output/OutputTestSupport.h"

#include "sound_engine/output/SndOutputSeams.h"

#include "platform/win32/Clock.h"

using namespace SndTest;

namespace
{

// Checks the listener reverb at two levels: the functions that convert, range-check and
// interpolate property sets, and the renderer that fades from one preset to the next. The fixture
// puts a hand-driven clock and a preset lookup in place before the renderer is made, so fades
// advance only as far as a test moves the time. Tests read the property set back from the
// renderer's listener and compare it with CurrentReverb, because the two differ while a fade runs
// or the reverb is disabled.
SndReverbPreset MakePreset(int32_t Id, int32_t Room, float Decay)
{
    SndReverbPreset P{};
    P.Id = Id;
    P.Room = Room;
    P.RoomHF = -100;
    P.RoomLF = 0;
    P.DecayTime = Decay;
    P.DecayHFRatio = P.DecayLFRatio = 1.0f;
    P.Reflections = -1000;
    P.ReflectionsDelay = 0.01f;
    P.Reverb = 0;
    P.ReverbDelay = 0.02f;
    P.EnvironmentSize = 7.5f;
    P.EnvironmentDiffusion = 1.0f;
    P.EchoTime = 0.25f;
    P.ModulationTime = 0.25f;
    P.HFReference = 5000.0f;
    P.LFReference = 250.0f;
    P.AirAbsorptionHF = -5.0f;
    P.Flags = 0x3F;
    return P;
}

// Preset 9 is found by the lookup like the others, but its decay of 50 fails the range check, so
// it tests a refusal that an unknown id cannot reach.
const SndReverbPreset Presets[] = {MakePreset(7, -1000, 1.0f), MakePreset(8, -2000, 4.0f),
                                   MakePreset(9, -1000, 50.0f)};
const SndReverbPreset* FindPreset(int32_t Id)
{
    for (const auto& Preset : Presets)
        if (Preset.Id == Id)
            return &Preset;
    return nullptr;
}

class SndReverbTest : public FOutputFixture
{
protected:
    void SetUp() override
    {
        FOutputFixture::SetUp();
        plat::SetClock(&Clock);
        Project.FindReverbPreset = &FindPreset;
        SndSetOutputProject(&Project);
        MakeRenderer();
    }
    void TearDown() override
    {
        FOutputFixture::TearDown();
        // The installed clock is a member of this fixture, so it has to be taken out before the
        // fixture is destroyed.
        plat::ResetClock();
    }
    ds8::ReverbProperties Sent()
    {
        ds8::ReverbProperties Out{};
        uint32_t Returned = 0;
        Renderer->GetReverbListenerSet()->Get(ds8::EPropertySet::ReverbListener, ds8::ReverbListenerAllParameters, &Out,
                                              sizeof(Out), Returned);
        return Out;
    }
    // Frames of the engine 20 ms apart until the fade ends.
    std::vector<int32_t> RunFade()
    {
        std::vector<int32_t> Rooms;
        // The bound of 100 frames, 2 seconds of clock time, keeps a fade that never ends from
        // hanging the test.
        for (int Frame = 0; Frame < 100 && Renderer->ReverbTransitionPending(); ++Frame)
        {
            const int32_t Before = Sent().Room;
            Renderer->Update();
            // The first frame is recorded even if Room has not moved, so index 0 holds the first
            // value seen and later entries are changes only.
            if (Sent().Room != Before || Rooms.empty())
                Rooms.push_back(Sent().Room);
            Clock.AdvanceMilliseconds(20);
        }
        return Rooms;
    }
    plat::ManualClock Clock;
    SndOutputProject Project;
};

} // namespace

TEST(SndReverbProperties, InterpolationAndRanges)
{
    const ds8::ReverbProperties A = SndReverbFromPreset(MakePreset(1, -1000, 1.0f));
    const ds8::ReverbProperties B = SndReverbFromPreset(MakePreset(2, -2000, 4.0f));
    ds8::ReverbProperties R{};
    ASSERT_EQ(EAXListenerInterpolate(A, B, 0.5f, R, true), 1);
    // The square root of 1 * 4 is 2, where a linear mean would give 2.5.
    EXPECT_FLOAT_EQ(R.DecayTime, 2.0f); // geometric
    EXPECT_EQ(R.Room, -1500);           // linear
    EXPECT_EQ(R.Environment, 26u);
    // A ratio above 1 is held at the target: extrapolating would give -2500, not -2000.
    ASSERT_EQ(EAXListenerInterpolate(A, B, 1.5f, R, true), 1);
    EXPECT_EQ(R.Room, -2000);
    EXPECT_EQ(EAXListenerCheck(SndReverbOffPreset()), 1);
    struct FBad
    {
        const char* Name;
        void (*Spoil)(ds8::ReverbProperties&);
    };
    // Each entry spoils one field of an otherwise valid set, so a refusal can only come from that
    // field.
    const FBad Bad[] = {
        {"room", [](ds8::ReverbProperties& P) { P.Room = 1; }},
        {"decay", [](ds8::ReverbProperties& P) { P.DecayTime = 20.5f; }},
        {"environment", [](ds8::ReverbProperties& P) { P.Environment = 27; }},
        {"reflections delay", [](ds8::ReverbProperties& P) { P.ReflectionsDelay = 0.31f; }},
        {"flags", [](ds8::ReverbProperties& P) { P.Flags = 256; }},
    };
    for (const FBad& Case : Bad)
    {
        ds8::ReverbProperties P = A;
        Case.Spoil(P);
        EXPECT_EQ(EAXListenerCheck(P), 0) << Case.Name;
        // Starting from B makes a stray write visible, since a blend of P and A would leave Room
        // far from -2000.
        ds8::ReverbProperties Untouched = B;
        EXPECT_EQ(EAXListenerInterpolate(P, A, 0.5f, Untouched, true), 0) << Case.Name;
        EXPECT_EQ(Untouched.Room, -2000) << Case.Name;
    }
    ds8::Vector3 Long{3, 0, 4};
    EAXVectorClampLength(Long);
    // The vector has length 5, so clamping it to 1 gives 3 / 5.
    EXPECT_FLOAT_EQ(Long.x, 0.6f);
}

TEST_F(SndReverbTest, PresetsFadeInTenStepsAndRefuseBadIds)
{
    ASSERT_TRUE(RDSound3D::IsEAXAvailable());
    ASSERT_EQ(Renderer->EnableEAX(1), 1);
    RunFade(); // the start-up's fade to the off preset
    EXPECT_EQ(Sent().Room, -10000);

    ASSERT_EQ(Renderer->SetReverbEffect(7), 1);
    const auto Rooms = RunFade();
    // Ratios 0.1 ... 1.0 from -10000 to -1000, then the target itself.
    ASSERT_GE(Rooms.size(), 10u);
    // One tenth of the way from -10000 to -1000 is -10000 + 900.
    EXPECT_EQ(Rooms[1], -9100);
    EXPECT_EQ(Sent().Room, -1000);
    EXPECT_EQ(Renderer->CurrentReverb().Room, -1000);

    // A new preset during a fade starts again from the properties reached
    // before that fade.
    ASSERT_EQ(Renderer->SetReverbEffect(8), 1);
    Renderer->Update();
    Clock.AdvanceMilliseconds(350);
    Renderer->Update();
    Renderer->Update();
    ASSERT_EQ(Renderer->SetReverbEffect(7), 1);
    // The interrupted fade to preset 8 never became current, so this still reads the set reached
    // before it, not a value part of the way to -2000.
    EXPECT_EQ(Renderer->CurrentReverb().Room, -1000);
    RunFade();
    EXPECT_EQ(Sent().Room, -1000);

    FReportRecorder Reports;
    EXPECT_EQ(Renderer->SetReverbEffect(42), 0);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid reverb effect Id."));
    EXPECT_EQ(Renderer->SetReverbEffect(9), 0); // a decay of 50 s is out of range
    EXPECT_FALSE(Renderer->ReverbTransitionPending());
    // Id 0 fades to the off preset.
    ASSERT_EQ(Renderer->SetReverbEffect(0), 1);
    RunFade();
    EXPECT_EQ(Sent().Room, -10000);
}

TEST_F(SndReverbTest, WithTheReverbDisabledAPresetTakesEffectWhenEnabled)
{
    RunFade();
    ASSERT_EQ(Renderer->SetReverbEffect(8), 1);
    // While disabled, the preset becomes current at once with no fade; enabling then sends it
    // whole, and disabling sends the off preset.
    EXPECT_EQ(Renderer->CurrentReverb().Room, -2000);
    EXPECT_FALSE(Renderer->ReverbTransitionPending());
    EXPECT_EQ(Renderer->EnableEAX(1), 1);
    EXPECT_EQ(Sent().Room, -2000);
    EXPECT_EQ(Renderer->EnableEAX(0), 0);
    EXPECT_EQ(Sent().Room, -10000);
}
