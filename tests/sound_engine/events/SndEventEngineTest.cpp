/*
 * Plays hand-made events on plain test objects and checks what the event engine starts, updates,
 * stops and reports. The objects answer the engine through callbacks registered as an object type,
 * and the results are read from the recorded leaf plays, the play ids and the error reports. Time
 * moves only when a test advances the manual clock; frame work such as ending a finished fade or
 * following a switch is then done by Synchronize, so the two are called in that order. A few tests
 * reach into the engine's internal state where the public calls do not show enough.
 */
#include "sound_engine/events/EventTestSupport.h"
#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/events/SndEventEngineLocal.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/objects/SndNotifications.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{

using namespace SndTest;

// The game objects of the tests: where they are and what they answer.
struct FGameObject
{
    float Position[3] = {};
    int32_t Parameter = 0;
    float Extra = 1.f;
    // Counts the position callback's runs, which lets a test see how often a frame pass asks this
    // object.
    int32_t PositionCalls = 0;
    // Runs inside the position callback, so a test can call back into the engine in the middle of
    // a pass. Left empty, it does nothing.
    std::function<void()> OnPosition;
};

FGameObject* Game(void* Object)
{
    return static_cast<FGameObject*>(Object);
}

// Out carries the address of three floats as an integer. The hook runs last, after the position is
// written, because it may make the engine forget this object.
intptr_t ObjectPosition(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    FGameObject* O = Game(Object);
    ++O->PositionCalls;
    float* V = reinterpret_cast<float*>(Out);
    V[0] = O->Position[0], V[1] = O->Position[1], V[2] = O->Position[2];
    if (O->OnPosition)
        O->OnPosition();
    return 1;
}

intptr_t ObjectParameter(void* Object, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return Game(Object)->Parameter;
}

// The three arguments are addresses of floats, and one that is 0 is skipped. The same Extra value
// goes into each slot given, so one field serves the pitch, volume and pan events.
intptr_t ObjectExtra(void* Object, intptr_t, intptr_t Pitch, intptr_t Pan, intptr_t Volume, intptr_t)
{
    for (intptr_t Slot : {Pitch, Pan, Volume})
        if (Slot)
            *reinterpret_cast<float*>(Slot) = Game(Object)->Extra;
    return 1;
}

// Fills three slots and leaves the others null. Registration puts defaults into empty slots, apart
// from those that may stay null, as the first test checks.
SndObjectTypeCallbacks GameTable()
{
    SndObjectTypeCallbacks Table{};
    Table.Entries[SndSlotPosition] = ObjectPosition;
    Table.Entries[SndSlotExtraValues] = ObjectExtra;
    Table.Entries[SndSlotParameter] = ObjectParameter;
    return Table;
}

// Adds an object type and one ready object to the base fixture, which supplies the running engine,
// the event table, the leaves and the clock.
class SndEventEngineTest : public FEventEngineFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it starts the engine that the type is then registered
        // with.
        FEventEngineFixture::SetUp();
        TypeId = SndEventEngine::RegisterObjectType(GameTable(), nullptr);
    }
    // Returns the play id, or -1 when nothing could be played. Compare with -1 rather than testing
    // the sign, because ids near the wrap are negative as int32_t.
    int32_t Play(uint32_t EventId, FGameObject& Object, float FadeIn = 0.f)
    {
        return SndEventEngine::PlayObjectEvent(&Object, TypeId, EventId, 0, FadeIn, 0, 0);
    }
    // The resource id is the event id with 0x20000000 set, so a leaf's Id tells which event
    // started it: event 22 gives 0x20000000 + 22.
    const _SND_tdstBlockEvent& Sound(uint32_t Id) { return Table->Sound(Id, Resource(0x20000000 | Id)); }
    size_t Running() const { return Leaves->Running(); }
    FReportRecorder Reports;
    int32_t TypeId = 0;
    FGameObject Actor;
};

TEST_F(SndEventEngineTest, TypeIdsSkipOneAndUnknownTypesChangeNothing)
{
    // The default type is 0 and this fixture's the second: 2.
    EXPECT_EQ(TypeId, 2);
    // The ids continue from the fixture's 2, so id 1 is the one passed over.
    EXPECT_EQ(SndEventEngine::RegisterObjectType(SndObjectTypeCallbacks{}, nullptr), 3);
    EXPECT_EQ(SndEventEngine::RegisterObjectType(SndObjectTypeCallbacks{}, nullptr), 4);

    // Empty slots answer their defaults: heard by every listener, switch 0.
    const SndObjectTypeCallbacks* Table = SndEventEngine::GetObjectTypeCallbacks(3);
    ASSERT_NE(Table, nullptr);
    EXPECT_EQ(Table->Entries[SndSlotAudible](&Actor, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Table->Entries[SndSlotParameter](&Actor, 7, 0, 0, 0, 0), 0);
    // These two slots get no default and stay null, so whoever reads them from the table has to
    // check before calling.
    EXPECT_EQ(Table->Entries[SndSlotExtraWord], nullptr);
    EXPECT_EQ(Table->Entries[SndSlotEffectSends], nullptr);
    float Axis[3] = {};
    Table->Entries[SndSlotAxisY](&Actor, reinterpret_cast<intptr_t>(Axis), 0, 0, 0, 0);
    EXPECT_EQ(Axis[1], 1.f);

    // Type 0 exists, yet this setter refuses it just as it refuses the unregistered 77, giving two
    // warnings in all.
    SND_fn_vSetRetRollOffSoundObjectType(0, ObjectParameter);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "SND_fn_vSetRetRollOffSoundObjectType has been called with invalid type id."));
    SND_fn_vSetRetRollOffSoundObjectType(77, ObjectParameter);
    EXPECT_EQ(Reports.Count(SndErrWarning), 2u);
    // Clearing the recorder makes the count of seven below cover just the seven calls that follow.
    // The two getters come after the count and are checked by their answers alone.
    Reports.Clear();
    SndEventEngine::SetTypeVolumeNow(77, -10.f);
    SndEventEngine::SetObjectVolume(&Actor, 77, -10.f, 0.f, 0);
    SndEventEngine::SetObjectTypeUserValue(77, 5);
    // Event 1 exists, so the -1 below can only come from the unknown type.
    Sound(1);
    EXPECT_EQ(SndEventEngine::PlayObjectEvent(&Actor, 77, 1, 0, 0.f, 0, 0), -1);
    SndEventEngine::StopTypeEvents(77, 0.f, 0);
    SndEventEngine::PauseObjectEvent(&Actor, 77, 0.f, 0);
    SndEventEngine::ResumeTypeEvents(77);
    EXPECT_EQ(Reports.Count(SndErrWarning), 7u) << "every type operation reports an unknown id";
    EXPECT_EQ(SndEventEngine::GetObjectVolume(&Actor, 77), 0.f);
    EXPECT_EQ(SndEventEngine::GetObjectTypeCallbacks(77), nullptr);
}

TEST_F(SndEventEngineTest, OneListenerWhoseDegenerateAxesAreReplaced)
{
    void* Listener = SndEventEngine::CreateListener();
    ASSERT_NE(Listener, reinterpret_cast<void*>(intptr_t(-1)));
    // Failure is the pointer value -1, not null, so a null check would take a refused listener for
    // a good one.
    EXPECT_EQ(SndEventEngine::CreateListener(), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(SndEventEngine::CreateListener(), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(SndEventEngine::ListenerCount(), 1);

    // Static storage lets the captureless lambda below read it without a capture.
    static _SND_tdstVectorFloat Front;
    Front = {0.f, 0.f, 0.f};
    const SndListenerCallback Callbacks[4] = {nullptr, nullptr, [](void*, _SND_tdstVectorFloat* Out) { *Out = Front; },
                                              [](void*, _SND_tdstVectorFloat* Out) { *Out = {0.f, 0.f, 2.f}; }};
    SndEventEngine::SetListenerCallbacks(Callbacks);
    // The microphone is checked after a pass, which is when the listener's callbacks have been
    // asked for their axes.
    SndEventEngine::Synchronize();
    const SndMicrophone* Mic = SndFirstMicrophone();
    ASSERT_NE(Mic, nullptr);
    // A zero front becomes (65536, 0, 0) and is brought back to length 1;
    // a top of length 2 is divided by its pseudo-norm.
    EXPECT_FLOAT_EQ(Mic->Front.X, 1.f);
    EXPECT_FLOAT_EQ(Mic->Side.Z, 1.f);
    SndEventEngine::DestroyListeners();
    EXPECT_EQ(SndEventEngine::ListenerCount(), 0);
}

// A plain TEST, with no fixture to start the engine. The starting values of -1 show that all three
// outputs are written.
TEST(SndEventEngineVersion, IsTwentyFourSixZero)
{
    int32_t Major = -1, Minor = -1, Patch = -1;
    EXPECT_EQ(SndEventEngine::GetVersion(Major, Minor, Patch), 0);
    EXPECT_EQ(Major, 24);
    EXPECT_EQ(Minor, 6);
    EXPECT_EQ(Patch, 0);
}

TEST(SndEventEngineRollOff, ChecksInOrder)
{
    struct FCase
    {
        _SND_tdstRollOffParam RollOff;
        const char* Message;
    };
    // The four distances are DistSatur, BackGround, TransitLinear and DistInaudible, with -1
    // switching one off. The rows depend on the order of the checks: {6, -1, 5, 20} passes the
    // inaudible check, as 20 is above 5, and only then fails because the saturation of 6 lies
    // beyond 5.
    const FCase Cases[] = {
        {{1, 0.5f, -1, -1}, "RollOff's BackGround must be greater than Saturation"},
        {{1, -1, 10, -1}, "RollOff's Transition and inaudible distances are not in phase."},
        {{1, -1, -1, 10}, "RollOff's Transition and inaudible distances are not in phase."},
        {{5, -1, 5, 20}, ""},
        {{1, -1, 20, 10}, "RollOff's DistInaudible must be greater than TransitLinear."},
        {{-1, -1, -1, -1}, "RollOff's DistSatur cannot be disabled."},
        {{0, -1, -1, -1}, "RollOff's DistSatur must be greater than 0.0"},
        {{6, -1, 5, 20}, "RollOff's distances must respect"},
        {{1, 2, 3, 4}, ""},
    };
    // rfind with position 0 gives 0 only when the answer begins with Message, so a row need hold
    // just the start of a long text.
    for (const FCase& Case : Cases)
        EXPECT_EQ(std::string(SndEventEngine::CheckRollOff(Case.RollOff)).rfind(Case.Message, 0), 0u)
            << Case.RollOff.DistSatur << " " << Case.RollOff.TransitLinear;
}

TEST_F(SndEventEngineTest, ObjectRollOffYieldsToTheEventsOwnAndGivesTheInaudibleDistance)
{
    // The callback reads this when it is called, so assigning new values changes the object's
    // answer without registering anything again.
    static _SND_tdstRollOffParam Given;
    Given = {5, -1, 5, 20}; // valid, but TransitLinear is not above DistSatur
    SND_fn_vSetRetRollOffSoundObjectType(TypeId, [](void*, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t) {
        *reinterpret_cast<_SND_tdstRollOffParam*>(Out) = Given;
        return intptr_t(1);
    });
    // Its roll-off words keep their defaults, which is what lets the object's callback decide.
    _SND_tdstBlockEvent& Plain = Table->Sound(1, Resource(0x20000001));
    // The object's roll-off keeps DistSatur and disables the two others.
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(&Actor, TypeId, 1), -1.f);
    // Here 10 is above the saturation distance of 1, so the other distances are kept and 30 comes
    // back.
    Given = {1, -1, 10, 30};
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(&Actor, TypeId, 1), 30.f);
    _SND_tdstRollOffParam Static{};
    EXPECT_EQ(SND_fn_bGetRollOffStaticParameter(1, &Static), 0) << "an event of default roll-off has none";
    // The event's own roll-off replaces the object's.
    Table->SetReal(Plain, 28, 2.f);
    Table->SetWord(Plain, 32, uint32_t(SndRollOffNone));
    Table->SetReal(Plain, 36, 4.f);
    Table->SetReal(Plain, 40, 8.f);
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(&Actor, TypeId, 1), 8.f);
    ASSERT_EQ(SND_fn_bGetRollOffStaticParameter(1, &Static), 1);
    EXPECT_EQ(Static.DistSatur, 2.f);
    EXPECT_EQ(Static.BackGround, -1.f);
    // Event id 0 names no event, and the answer is the same -1 as for a disabled distance.
    EXPECT_EQ(SND_fn_bGetInaudibleDistance(&Actor, TypeId, 0), -1.f);
}

TEST_F(SndEventEngineTest, TypeAndObjectVolumesFadeAlongTheirCurves)
{
    SndEventEngine::SetTypeVolume(TypeId, -20.f, 2.f, 0);
    EXPECT_NEAR(SndEventEngine::GetTypeVolume(TypeId), 0.f, 0.01f) << "the fade starts from the old target";
    Advance(1.f);
    // Half way through, only the bounds are checked, because the exact level depends on the shape
    // of the curve.
    const float Middle = SndEventEngine::GetTypeVolume(TypeId);
    EXPECT_LT(Middle, 0.f);
    EXPECT_GT(Middle, -20.f);
    Advance(1.f);
    EXPECT_EQ(SndEventEngine::GetTypeVolume(TypeId), -20.f);
    // An immediate change during a fade ends the fade at the new value.
    SndEventEngine::SetTypeVolume(TypeId, 0.f, 4.f, 0);
    Advance(1.f);
    SndEventEngine::SetTypeVolumeNow(TypeId, -6.f);
    // 1 s plus 5 s goes past the end of the 4 s fade. If that fade had survived the immediate
    // change, the volume would now read 0 instead of -6.
    Advance(5.f);
    EXPECT_EQ(SndEventEngine::GetTypeVolume(TypeId), -6.f);

    // Asked twice for the same fade, an object takes the level at once.
    SndEventEngine::SetObjectVolume(&Actor, TypeId, -10.f, 3.f, 0);
    SndEventEngine::SetObjectVolume(&Actor, TypeId, -10.f, 3.f, 0);
    // The clock has not moved since the requests, so a 3 s fade still running would read near 0.
    // SndReal is scaled by SndRealOne, which makes -10 dB equal to -10 * SndRealOne.
    EXPECT_EQ(SndEv::CurrentObjectVolume(*SndEv::FindType(TypeId), &Actor), -10 * SndRealOne);
    // A fade back to 0 dB removes the change once it ends.
    SndEventEngine::SetObjectVolume(&Actor, TypeId, 0.f, 1.f, 0);
    Advance(1.5f);
    // No Synchronize runs after the clock moves, so neither the level nor the removal may depend
    // on a frame pass.
    EXPECT_EQ(SndEv::CurrentObjectVolume(*SndEv::FindType(TypeId), &Actor), 0);
    EXPECT_FALSE(SndEv::HasObjectVolume(*SndEv::FindType(TypeId), &Actor));
    EXPECT_EQ(SndEventEngine::GetObjectVolume(&Actor, TypeId), 0.f);

    // Volume groups add to every sound of their types.
    float* Group = SndEventEngine::CreateVolumeGroup();
    SndEventEngine::SetVolumeGroup(Group, -12.f);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Group), -12.f);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(nullptr), 0.f);
    // The group is attached when the type is registered, so this needs a type of its own; the
    // fixture's type was given no group.
    const int32_t Grouped = SndEventEngine::RegisterObjectType(GameTable(), Group);
    Sound(1);
    SndEventEngine::SetTypeVolumeNow(Grouped, -90.f);
    ASSERT_GT(SndEventEngine::PlayObjectEvent(&Actor, Grouped, 1, 0, 0.f, 0, 0), 0);
    EXPECT_EQ(Leaves->Last().Volume, SndSilenceDb) << "-12 - 90 is clamped at -96 dB";
}

// One row per event type: what a play answers and leaves behind.
TEST_F(SndEventEngineTest, EveryEventTypePlaysAsItsKindAsks)
{
    const _SND_tdstBlockEvent& Target = Sound(1);
    Table->Add(2, SndEvStopEvent).Events[0] = &Target;
    Table->Add(3, SndEvStopAll);
    _SND_tdstBlockEvent& StopNGo = Table->Add(4, SndEvStopNGo);
    StopNGo.Events[0] = &Target;
    StopNGo.Events[1] = &Sound(30);
    // The extra events use their type number as their event id, filling the ids 5, 6, 7 and 9 that
    // the rows below play.
    for (int32_t Type : {SndEvExtraPitch, SndEvExtraVolume, SndEvExtraPan, SndEvExtraAll})
    {
        _SND_tdstBlockEvent& Extra = Table->Sound(uint32_t(Type), Resource(0x20000100 + uint32_t(Type)), Type);
        // Word 12 multiplies the object's value. With 1 and the default Extra of 1 the resulting
        // pitch is 1, so the extra pitch event raises no warning here.
        Table->SetReal(Extra, 12, 1.f);
    }
    Table->Add(8, SndEvReverb);
    _SND_tdstBlockEvent& Volume = Table->Add(10, SndEvVolume);
    Table->SetReal(Volume, 12, -6.f);
    Table->SetWord(Volume, 24, 0xFFFFFFFFu);
    _SND_tdstBlockEvent& Switch = Table->Add(11, SndEvSwitch);
    // The only key is 0, which matches the actor's default Parameter; any other value would find
    // neither a case nor a default.
    Table->Cases(Switch, {{0, &Sound(31)}});
    _SND_tdstBlockEvent& List = Table->Add(12, SndEvList);
    Table->List(List, {&Sound(32), &Sound(33)});
    Table->Add(13, SndEvInvalid);

    struct FRow
    {
        uint32_t Event;
        bool Plays;     // a play id, not -1
        bool Remains;   // an instance stays in the list
        size_t NewLeaves;
    };
    // Events 2, 3, 8 and 10 do their work within the call: they answer an id but leave no
    // instance. Event 4 finds nothing to stop and so starts its go event at once, hence its one
    // leaf.
    const FRow Rows[] = {
        {1, true, true, 1},  {2, true, false, 0}, {3, true, false, 0}, {4, true, true, 1},  {5, true, true, 1},
        {6, true, true, 1},  {7, true, true, 1},  {8, true, false, 0}, {9, true, true, 1},  {10, true, false, 0},
        {11, true, true, 1}, {12, true, true, 2}, {13, false, false, 0},
    };
    for (const FRow& Row : Rows)
    {
        // Gives each row a silent object. Without it the StopNGo would find event 1 still playing
        // and could have to wait.
        SndEventEngine::StopObjectEventsNow(&Actor, TypeId);
        // Stopped leaves stay in the record, so the rows compare sizes rather than count what is
        // running.
        const size_t Before = Leaves->Leaves.size();
        const int32_t PlayId = Play(Row.Event, Actor);
        EXPECT_EQ(PlayId != -1, Row.Plays) << "event " << Row.Event;
        EXPECT_EQ(SndEventEngine::IsInstanceActive(PlayId), Row.Remains) << "event " << Row.Event;
        EXPECT_EQ(Leaves->Leaves.size() - Before, Row.NewLeaves) << "event " << Row.Event;
    }
    EXPECT_EQ(SndEventEngine::GetObjectVolume(&Actor, TypeId), 0.f) << "the stop dropped the volume event's change";
    EXPECT_EQ(Reports.Count(SndErrInvalidEventType), 1u);

    // A stop event stops its target on the object; stop all stops everything.
    const int32_t First = Play(1, Actor);
    Play(2, Actor);
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(First));
    Play(12, Actor);
    Play(1, Actor);
    // The list counts as one instance whatever it holds, so it and the single sound make two
    // although three leaves run.
    EXPECT_EQ(SndEventEngine::InstanceCount(), 2);
    Play(3, Actor);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
    EXPECT_EQ(Running(), 0u);
}

TEST_F(SndEventEngineTest, ExtraEventsFeedTheObjectsValuesIntoPitchVolumeAndPan)
{
    struct FCase
    {
        int32_t Type;
        float A, B, Value;
        SndReal Volume;
        bool PitchError;
    };
    // The value used is Value * A + B. For the volume rows, 3 is cut to 0 dB, -100 - 20 = -120 is
    // raised to the silence floor, and -5 * 2 = -10 passes unchanged. For the pitch row 1 * 0 + 0
    // = 0, which is reported but still plays.
    const FCase Cases[] = {
        {SndEvExtraPitch, 0.f, 0.f, 1.f, 0, true},
        {SndEvExtraVolume, 1.f, 0.f, 3.f, 0, false},
        {SndEvExtraVolume, 1.f, -20.f, -100.f, SndSilenceDb, false},
        {SndEvExtraVolume, 2.f, 0.f, -5.f, -10 * SndRealOne, false},
    };
    uint32_t Id = 40;
    for (const FCase& Case : Cases)
    {
        _SND_tdstBlockEvent& Event = Table->Sound(Id, Resource(0x20000000 + Id), Case.Type);
        Table->SetReal(Event, 12, Case.A);
        Table->SetReal(Event, 16, Case.B);
        Actor.Extra = Case.Value;
        // Drops the warnings of earlier rows, so that PitchError is judged on this play alone.
        Reports.Clear();
        ASSERT_GT(Play(Id++, Actor), 0);
        EXPECT_EQ(Leaves->Last().Volume, Case.Volume) << Case.Value;
        EXPECT_EQ(Reports.Has(SndErrWarning, "The resulting pitch of the Extra_Pitch event callback was below 0"),
                  Case.PitchError);
    }
    // The pan of an extra pan event is clamped to 0..128.
    _SND_tdstBlockEvent& Pan = Table->Sound(60, Resource(0x20000060), SndEvExtraPan);
    Table->SetReal(Pan, 12, 1.f);
    // The first pair is spelled out to fix the element type for the braced ones after it.
    for (const auto& [Value, Expected] : {std::pair{200.f, 128}, {-5.f, 0}, {40.f, 40}})
    {
        Actor.Extra = Value;
        // The instance is made by hand and never joins the engine's list. Build3D fills the
        // parameters from the object first, then ComputeParameters applies the event, the same
        // flags showing that the pan stands in for a position.
        SndEv::FInstance Instance;
        Instance.Event = &Pan;
        Instance.Object = &Actor;
        Instance.TypeId = TypeId;
        SndEventSoundParams Params;
        SndEv::Build3D(Params, &Actor, TypeId);
        SndEv::ComputeParameters(Params, Instance);
        EXPECT_EQ(Params.Sound.Pan, Expected) << Value;
        EXPECT_TRUE(Params.Sound.Flags & SndParamNotPositioned);
    }
}

TEST_F(SndEventEngineTest, PlayIdsWrapPastTheLastAndTheListHoldsTwoHundredFiftySix)
{
    Sound(1);
    // Starts the counter two below the top. The id 0xFFFFFFFE is still handed out; 0xFFFFFFFF
    // would read as the failure value -1, so it is passed over together with 0, and the next id is
    // 1.
    SndEv::Engine().NextPlayId = 0xFFFFFFFEu;
    EXPECT_EQ(uint32_t(Play(1, Actor)), 0xFFFFFFFEu);
    EXPECT_EQ(Play(1, Actor), 1);
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(-1));
    SndEventEngine::StopObjectEventsNow(&Actor, TypeId);

    // Empty lists hold the top-level places without taking play slots.
    Table->List(Table->Add(13, SndEvList), {});
    // One object per place plus one spare, so a single place can be freed later by stopping the
    // first object alone.
    std::vector<FGameObject> Objects(SndMaxTopInstances + 1);
    for (int32_t Index = 0; Index < SndMaxTopInstances; ++Index)
        ASSERT_GT(Play(13, Objects[size_t(Index)]), 0) << Index;
    EXPECT_EQ(Play(1, Objects.back()), -1);
    EXPECT_EQ(Reports.Count(SndErrTooManyEvents), 1u);
    // Children of a list do not count: one place frees for a list of two.
    _SND_tdstBlockEvent& List = Table->Add(12, SndEvList);
    Table->List(List, {Table->Find(1), Table->Find(1)});
    SndEventEngine::StopObjectEventsNow(&Objects[0], TypeId);
    // The list takes the freed place and its two children start beyond the limit: the count is
    // back at the maximum while two leaves run.
    EXPECT_GT(Play(12, Objects.back()), 0);
    EXPECT_EQ(SndEventEngine::InstanceCount(), SndMaxTopInstances);
    EXPECT_EQ(Running(), 2u);
}

// Two plays on one object share number 1 and another object gets 2. After the first object's
// instances begin to fade, its next play takes 3 instead of sharing 1 again.
TEST_F(SndEventEngineTest, NumberedInstancesShareTheNumberOfALiveOneOrTakeTheNext)
{
    _SND_tdstBlockEvent& Numbered = const_cast<_SND_tdstBlockEvent&>(Sound(1));
    // Word 64 turns numbering on for the event. The cast is valid because the table's record
    // itself is not const.
    Table->SetWord(Numbered, 64, 1);
    FGameObject Other;
    const int32_t First = Play(1, Actor);
    EXPECT_EQ(SndEventEngine::GetInstanceNumber(First), 1);
    const int32_t Second = Play(1, Actor);
    EXPECT_EQ(SndEventEngine::GetInstanceNumber(Second), 1);
    const int32_t Elsewhere = Play(1, Other);
    EXPECT_EQ(SndEventEngine::GetInstanceNumber(Elsewhere), 2);
    SndEventEngine::StopObjectEvents(&Actor, TypeId, 1.f, 0);
    EXPECT_EQ(SndEventEngine::GetInstanceNumber(Play(1, Actor)), 3) << "fading instances lend no number";
}

TEST_F(SndEventEngineTest, FadeOutsEndOnTimeAndAShorterStopShortensThem)
{
    Sound(1);
    const int32_t PlayId = Play(1, Actor);
    SndEventEngine::StopInstance(PlayId, 2.f, 0);
    Advance(1.f);
    // A finished fade releases its instance in a frame pass, so each step of the clock is followed
    // by one before the state is checked.
    SndEventEngine::Synchronize();
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(PlayId));
    EXPECT_LT(Leaves->Last().Volume, 0) << "half way down";
    EXPECT_GT(Leaves->Last().Volume, SndSilenceDb);
    Advance(1.f);
    SndEventEngine::Synchronize();
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(PlayId));
    EXPECT_TRUE(Leaves->Last().Stopped);

    // 4 s fade with 3 s to go, stopped with 1 s: duration 0.75 s, 0.25 s gone.
    const int32_t Long = Play(1, Actor);
    SndEventEngine::StopInstance(Long, 4.f, 0);
    Advance(1.f);
    SndEventEngine::StopInstance(Long, 1.f, 3);
    // The earlier instance has been released, so the first in the list is the long one.
    SndEv::FInstance* I = SndEv::Engine().Instances.First;
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(I->FadeOut.Duration, 3 * SndRealOne / 4);
    EXPECT_EQ(SndEv::FadeTime(I->FadeOut) - I->FadeOut.Offset, SndRealOne / 4);
    EXPECT_EQ(I->FadeOut.Curve, 3);
    // A longer stop only changes the curve.
    SndEventEngine::StopInstance(Long, 5.f, 4);
    EXPECT_EQ(I->FadeOut.Duration, 3 * SndRealOne / 4);
    EXPECT_EQ(I->FadeOut.Curve, 4);
    // With 0.25 s already gone, 0.4 s more makes 0.65 s, short of the 0.75 s duration. The next
    // 0.1 s reaches it exactly.
    Advance(0.4f);
    SndEventEngine::Synchronize();
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Long));
    Advance(0.1f);
    SndEventEngine::Synchronize();
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(Long));
}

TEST_F(SndEventEngineTest, FadeInsStartSilentAndPausesCountAndFade)
{
    Sound(1);
    const int32_t PlayId = Play(1, Actor, 0.5f);
    // The leaf has to start at silence; a first block at full volume would be heard before the
    // fade took hold.
    EXPECT_EQ(Leaves->Last().Volume, SndSilenceDb);
    Advance(0.6f);
    SndEventEngine::Synchronize();
    EXPECT_EQ(Leaves->Last().Volume, 0);

    // Two pauses and one resume leave it paused; updates stop meanwhile.
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    EXPECT_TRUE(Leaves->Last().Paused);
    // The number of updates is noted while paused, so that the pass after the first resume can be
    // shown to add none.
    const int32_t Updates = Leaves->Last().Updates;
    SndEventEngine::ResumeObjectEvent(&Actor, TypeId, 0.f, 0);
    SndEventEngine::Synchronize();
    EXPECT_TRUE(Leaves->Last().Paused);
    EXPECT_EQ(Leaves->Last().Updates, Updates);
    SndEventEngine::ResumeObjectEvent(&Actor, TypeId, 0.f, 0);
    SndEventEngine::Synchronize();
    EXPECT_FALSE(Leaves->Last().Paused);

    // A pause with a fade, reversed by a resume before it ends, never
    // pauses the voice.
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.5f, 0);
    Advance(0.2f);
    SndEventEngine::Synchronize();
    EXPECT_LT(Leaves->Last().Volume, 0);
    SndEventEngine::ResumeObjectEvent(&Actor, TypeId, 1.f, 0);
    // Ten frames of 0.1 s carry the clock past both the moment the 0.5 s pause would have ended
    // and the end of the 1 s resume, and each frame is checked for a pause.
    for (int Frame = 0; Frame < 10; ++Frame)
    {
        Advance(0.1f);
        SndEventEngine::Synchronize();
        EXPECT_FALSE(Leaves->Last().Paused) << Frame;
    }
    EXPECT_EQ(Leaves->Last().Volume, 0);

    // A paused instance is released at once by an object stop but fades out
    // under a type stop.
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    // No time passes between the two stops, so the first check sees an instance that is fading,
    // not one that has ended.
    SndEventEngine::StopTypeEvents(TypeId, 1.f, 0);
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(PlayId));
    SndEventEngine::StopObjectEvents(&Actor, TypeId, 1.f, 0);
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(PlayId));
}

// The object's stop and pause leave such an event alone, and it goes away only when its resource
// ends by itself.
TEST_F(SndEventEngineTest, AnUnstoppableEventPlaysToItsEndAndIgnoresPauses)
{
    _SND_tdstBlockEvent& Event = const_cast<_SND_tdstBlockEvent&>(Sound(1));
    // Word 52 holds the stoppable flag, which the table sets by default.
    Table->SetWord(Event, 52, 0);
    const int32_t PlayId = Play(1, Actor);
    SndEventEngine::StopObjectEvents(&Actor, TypeId, 1.f, 0);
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    EXPECT_FALSE(Leaves->Last().Paused);
    // Well past the 1 s stop, so a fade wrongly started would have ended the instance by now.
    Advance(5.f);
    SndEventEngine::Synchronize();
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(PlayId)) << "detached: it plays on";
    Leaves->EndCurrent();
    SndEventEngine::Synchronize();
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(PlayId));
}

TEST_F(SndEventEngineTest, StopNGoWaitsForTheFadesUnlessToldToGoAtOnce)
{
    Sound(1);
    Sound(2);
    _SND_tdstBlockEvent& StopNGo = Table->Add(4, SndEvStopNGo);
    StopNGo.Events[0] = Table->Find(1);
    StopNGo.Events[1] = Table->Find(2);
    // Word 16 is the fade given to the stopped sounds, here 1 s.
    Table->SetReal(StopNGo, 16, 1.f);
    // Two targets, so the go event has to wait for more than one fade.
    Play(1, Actor);
    Play(1, Actor);
    const size_t Before = Leaves->Leaves.size();
    const int32_t PlayId = Play(4, Actor);
    ASSERT_GT(PlayId, 0);
    EXPECT_EQ(Leaves->Leaves.size(), Before) << "the go event waits";
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    Advance(1.5f);
    // Two passes, so that a go event started one frame after the fades end would be caught as
    // well.
    SndEventEngine::Synchronize();
    SndEventEngine::Synchronize();
    EXPECT_EQ(Leaves->Leaves.size(), Before) << "paused: it still waits";
    SndEventEngine::ResumeObjectEvent(&Actor, TypeId, 0.f, 0);
    SndEventEngine::Synchronize();
    ASSERT_EQ(Leaves->Leaves.size(), Before + 1);
    EXPECT_EQ(Leaves->Last().Id, 0x20000002u);
    // The targets are gone and the go event runs as a child of the StopNGo, which alone is
    // counted.
    EXPECT_EQ(SndEventEngine::InstanceCount(), 1);

    // Go at once: the go event plays in the same call.
    Table->SetWord(StopNGo, 24, 1);
    SndEventEngine::StopObjectEventsNow(&Actor, TypeId);
    Play(1, Actor);
    Play(4, Actor);
    EXPECT_EQ(Leaves->Last().Id, 0x20000002u);
    // The target is still in its 1 s fade, so it is counted along with the StopNGo.
    EXPECT_EQ(SndEventEngine::InstanceCount(), 2);
    // Releasing a waiting StopNGo releases what it waits for.
    Table->SetWord(StopNGo, 24, 0);
    SndEventEngine::StopObjectEventsNow(&Actor, TypeId);
    Play(1, Actor);
    Play(1, Actor);
    const int32_t Waiting = Play(4, Actor);
    // Stopping the one waiting id brings the count from three to zero, the two fading targets
    // included.
    SndEventEngine::StopInstanceNow(Waiting);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
}

TEST_F(SndEventEngineTest, AGoEventThatStopsEverythingInTheFramePassLeavesTheListWhole)
{
    Sound(1);
    Sound(2);
    Table->Add(3, SndEvStopAll);
    _SND_tdstBlockEvent& StopNGo = Table->Add(4, SndEvStopNGo);
    StopNGo.Events[0] = Table->Find(1);
    // The go event here is itself a stop-all, so sounds are released from the list while the frame
    // pass is walking it.
    StopNGo.Events[1] = Table->Find(3);
    Table->SetReal(StopNGo, 16, 1.f);
    Play(1, Actor);
    const int32_t Waiting = Play(4, Actor);
    FGameObject Other;
    // Started after the StopNGo, so it comes later in the list and is removed ahead of the pass.
    // The same event on Other shows that stop-all reaches only its own object.
    Play(2, Actor);
    Play(2, Other);
    Advance(1.5f);
    // The fade ends, the go event stops the object's other sounds (those
    // after the StopNGo in the list too) but not the StopNGo itself.
    SndEventEngine::Synchronize();
    SndEventEngine::Synchronize();
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(Waiting));
    EXPECT_TRUE(SndEventEngine::IsObjectEventActive(&Other, TypeId));
}

TEST_F(SndEventEngineTest, SwitchesFollowTheirParameterAndListsFailWhole)
{
    _SND_tdstBlockEvent& Switch = Table->Add(11, SndEvSwitch);
    Table->SetWord(Switch, 8, 1); // dynamic
    Table->Cases(Switch, {{1, &Sound(21)}, {2, &Sound(22)}});
    Actor.Parameter = 5;
    EXPECT_EQ(Play(11, Actor), -1) << "no case and no default";
    // Events[0] is the default, used when no key matches the parameter, as with 5 here.
    Switch.Events[0] = &Sound(20);
    const int32_t PlayId = Play(11, Actor);
    EXPECT_EQ(Leaves->Last().Id, 0x20000000u + 20);
    Actor.Parameter = 2;
    // The pass asks for the parameter again, because the switch is dynamic, and 2 replaces the
    // default with event 22.
    SndEventEngine::Synchronize();
    EXPECT_EQ(Leaves->Last().Id, 0x20000000u + 22);
    EXPECT_TRUE(Leaves->Leaves[Leaves->Leaves.size() - 2].Stopped);
    // Paused, a changed value starts the new case only after the resume.
    SndEventEngine::PauseObjectEvent(&Actor, TypeId, 0.f, 0);
    Actor.Parameter = 1;
    SndEventEngine::Synchronize();
    EXPECT_NE(Leaves->Last().Id, 0x20000000u + 21);
    SndEventEngine::ResumeObjectEvent(&Actor, TypeId, 0.f, 0);
    SndEventEngine::Synchronize();
    EXPECT_EQ(Leaves->Last().Id, 0x20000000u + 21);
    // The play id belongs to the switch, not to its current sound, so it stays valid through every
    // change of case.
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(PlayId));
    SndEventEngine::StopObjectEventsNow(&Actor, TypeId);

    _SND_tdstBlockEvent& List = Table->Add(12, SndEvList);
    // The null entry comes last, so two children have already started when the list fails and have
    // to be undone.
    Table->List(List, {&Sound(31), &Sound(32), nullptr});
    EXPECT_EQ(Play(12, Actor), -1);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
    EXPECT_EQ(Running(), 0u) << "the two started children were stopped again";
    Table->List(List, {&Sound(31), &Sound(32)});
    const int32_t ListId = Play(12, Actor);
    // Ends one child's voice only; the list must outlive it until the second one ends too.
    Leaves->EndCurrent();
    SndEventEngine::Synchronize();
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(ListId));
    Leaves->EndCurrent();
    SndEventEngine::Synchronize();
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(ListId)) << "a list ends with its last child";
}

TEST_F(SndEventEngineTest, TheFramePassAsksEachObjectOnceAndSkipsFrozenTrees)
{
    Sound(1);
    _SND_tdstBlockEvent& Frozen = const_cast<_SND_tdstBlockEvent&>(Sound(2));
    // Word 56 is the dynamic flag. Cleared, it keeps the frame pass from recomputing the event's
    // parameters.
    Table->SetWord(Frozen, 56, 0);
    Play(1, Actor);
    Play(1, Actor);
    FGameObject Other;
    Play(2, Other);
    // Resets the counts after the plays, so that only calls made by the next pass are counted.
    Actor.PositionCalls = Other.PositionCalls = 0;
    SndEventEngine::Synchronize();
    // Both instances on the actor share the answer of a single call.
    EXPECT_EQ(Actor.PositionCalls, 1);
    EXPECT_EQ(Other.PositionCalls, 0) << "a tree that is not dynamic is only kept alive";
    EXPECT_EQ(SndEventEngine::InstanceCount(), 3);
    Leaves->EndCurrent(); // Other's voice
    SndEventEngine::Synchronize();
    EXPECT_EQ(SndEventEngine::InstanceCount(), 2);
}

TEST_F(SndEventEngineTest, ANotificationMayStopSoundsAndAForgottenObjectIsNeverCalledAgain)
{
    Sound(1);
    struct FStopper : SndResourceNotificationRegistry::Listener
    {
        FGameObject* Actor = nullptr;
        int32_t TypeId = 0;
        int32_t Calls = 0;
        // Called from within Synchronize, so the engine must stand having its instances released
        // in the middle of a pass.
        void OnNotifications(uint32_t, const SndNotificationList<SndResourceNotice>&) override
        {
            ++Calls;
            SndEventEngine::StopObjectEventsNow(Actor, TypeId);
        }
    } Stopper;
    Stopper.Actor = &Actor;
    Stopper.TypeId = TypeId;
    SndResourceNotificationRegistry* Registry = SndGetResourceNotificationRegistry();
    ASSERT_TRUE(Registry->AddListener(9, &Stopper));
    Play(1, Actor);
    ASSERT_TRUE(Registry->Push(9, SndResourceNotice{}));
    SndEventEngine::Synchronize();
    EXPECT_EQ(Stopper.Calls, 1);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
    // The listener is a local known to the registry by address, so it must be removed before it
    // goes out of scope.
    Registry->RemoveListener(9, &Stopper);

    // The game destroys an actor from a callback in the middle of a pass.
    FGameObject Doomed;
    // Two instances of the doomed object: the call made for the first removes both, and the pass
    // must not go on to the second. The actor's instance has to survive.
    Play(1, Doomed);
    Play(1, Doomed);
    Play(1, Actor);
    // Installed only after the plays, so the object is forgotten during the pass and not while it
    // is being started.
    Doomed.OnPosition = [&] { SndEventEngine::ForgetObject(&Doomed); };
    Doomed.PositionCalls = 0;
    SndEventEngine::SetObjectVolume(&Doomed, TypeId, -5.f, 0.f, 0);
    SndEventEngine::Synchronize();
    EXPECT_EQ(Doomed.PositionCalls, 1);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 1);
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Doomed, TypeId));
    // Forgetting the object drops its -5 dB change too, so a new object at the same address would
    // not inherit it.
    EXPECT_EQ(SndEventEngine::GetObjectVolume(&Doomed, TypeId), 0.f);
    SndEventEngine::Synchronize();
    EXPECT_EQ(Doomed.PositionCalls, 1);
}

TEST_F(SndEventEngineTest, AnEventBeingUnloadedIsStoppedWithItsWarning)
{
    const _SND_tdstBlockEvent& Event = Sound(1);
    Sound(2);
    const int32_t Doomed = Play(1, Actor);
    const int32_t Kept = Play(2, Actor);
    {
        // The scope closes before the checks, so the queries below run without this lock held.
        SndSoundLockScope Lock; // the unloader holds it
        SndEventEngine::StopUnloadedEvent(&Event);
    }
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(Doomed));
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Kept));
    EXPECT_TRUE(Reports.Has(SndErrWarning, "WARNING: Event 0x1 needed to be stopped because it is being unloaded."));
}

TEST_F(SndEventEngineTest, SynthEventsNeedTheirTypesCallbacks)
{
    _SND_tdstBlockEvent& Synth = const_cast<_SND_tdstBlockEvent&>(Sound(1));
    // Word 80 makes the event a synth one, and the fixture's type has no synth callbacks.
    Table->SetWord(Synth, 80, 1);
    // The fifth argument chooses the synth action: 1 looks for the impact callback and 3 for the
    // scraping one.
    EXPECT_EQ(SndEventEngine::PlayObjectEventFull(&Actor, TypeId, 1, 0, 1, 0.f, 0), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid Synth Impact Callback."));
    EXPECT_EQ(SndEventEngine::PlayObjectEventFull(&Actor, TypeId, 1, 0, 3, 0.f, 0), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Invalid Synth Scraping Callback."));
    // Ends of rolling and scraping succeed with nothing to end.
    EXPECT_GT(SndEventEngine::PlayObjectEventFull(&Actor, TypeId, 1, 0, 4, 0.f, 0), 0);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
    EXPECT_EQ(SndEventEngine::PlayObjectEventFull(&Actor, TypeId, 1, 0, 7, 0.f, 0), -1);
}

TEST_F(SndEventEngineTest, NothingPlaysWhenStoppedOrWithoutAProject)
{
    Sound(1);
    // Event 1 is in the table, so it is the project not being ready that refuses the play.
    Table->ProjectReady = false;
    EXPECT_EQ(Play(1, Actor), -1);
    Table->ProjectReady = true;
    EXPECT_EQ(SndEventEngine::PlayObjectEvent(&Actor, TypeId, 0, 0, 0.f, 0, 0), -1) << "empty handle";
    EXPECT_EQ(Play(99, Actor), -1);
    EXPECT_TRUE(Reports.Has(SndErrWarning, "Sound3D cannot play event 0x0; event is not loaded."));
    EXPECT_GT(Play(1, Actor), 0);
    // From here on the engine is stopped: plays answer -1, the pause and stop calls find nothing
    // to act on, and the count is 0.
    SndEventEngine::Reset(false);
    EXPECT_EQ(Play(1, Actor), -1);
    SndEventEngine::PauseTypeEvents(TypeId);
    SndEventEngine::StopAllEvents(0.f, 0);
    EXPECT_EQ(SndEventEngine::InstanceCount(), 0);
}

TEST_F(SndEventEngineTest, DopplerOffMarksEveryObjectSoundUntilAFactorIsSetAgain)
{
    SndEventSoundParams Params;
    SndEv::Build3D(Params, &Actor, TypeId);
    EXPECT_FALSE(Params.Sound.Flags & SndParamNoDoppler);
    SndEventEngine::SetDopplerFactor(0.f);
    // Params is reused without being cleared, so Build3D has to write the flags afresh each time;
    // otherwise the Doppler flag could not disappear again after the factor goes back to 1.
    SndEv::Build3D(Params, &Actor, TypeId);
    EXPECT_TRUE(Params.Sound.Flags & SndParamNoDoppler);
    SndEventEngine::SetDopplerFactor(1.f);
    SndEv::Build3D(Params, &Actor, TypeId);
    EXPECT_FALSE(Params.Sound.Flags & SndParamNoDoppler);
    SndEv::Build3D(Params, SndNoObject(), TypeId);
    // A sound without an object has no position, so it carries both flags even though the Doppler
    // factor is on. The comparison is exact: no other flag may be set.
    EXPECT_EQ(Params.Sound.Flags, SndParamNotPositioned | SndParamNoDoppler);
}

} // namespace

TEST_F(SndEventEngineTest, TheLiveQueriesFollowEveryStartAndEndOfATopInstance)
{
    Sound(1);
    _SND_tdstBlockEvent& List = Table->Add(12, SndEvList);
    // The list holds the same event twice, which starts two separate children.
    Table->List(List, {Table->Find(1), Table->Find(1)});
    FGameObject Other;
    const int32_t First = Play(1, Actor);
    const int32_t Second = Play(1, Actor);
    const int32_t Elsewhere = Play(12, Other);
    ASSERT_GT(First, 0);
    ASSERT_GT(Second, 0);
    ASSERT_GT(Elsewhere, 0);
    EXPECT_TRUE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    // The actor is sounding, but the query matches object and type together, so the next type id
    // finds nothing.
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Actor, TypeId + 1)) << "another type";
    // One of the object's two ends: the object still sounds.
    SndEventEngine::StopInstanceNow(First);
    EXPECT_FALSE(SndEventEngine::IsInstanceActive(First));
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Second));
    EXPECT_TRUE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    SndEventEngine::StopInstanceNow(Second);
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    // A list's children are not top instances; the list is.
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Elsewhere));
    EXPECT_TRUE(SndEventEngine::IsObjectEventActive(&Other, TypeId));
    // The same object plays again after it fell silent.
    const int32_t Again = Play(1, Actor);
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Again));
    EXPECT_TRUE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    // Everything stopped: nothing is found any more.
    SndEventEngine::StopAllEvents(0.f, 0);
    SndEventEngine::Synchronize();
    // Both objects are covered, the list on Other included, since StopAllEvents is not limited to
    // one object or type.
    for (const int32_t PlayId : {Again, Elsewhere})
        EXPECT_FALSE(SndEventEngine::IsInstanceActive(PlayId)) << PlayId;
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Actor, TypeId));
    EXPECT_FALSE(SndEventEngine::IsObjectEventActive(&Other, TypeId));
}
