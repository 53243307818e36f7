// The AI controller's set-up native, its skill curves read from the
// mercenary's body, its tick (eye, navigation triangle, the request to
// think), the level-start reset and the durations the body gives its
// memory and alerts.

#include "AILevelTest.h"

#include "ai/controller/AICombat.h"
#include "ai/controller/AIControllerTick.h"
#include "ai/controller/NPCPawn.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMeshQueries.h"
#include "core/Random.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ScriptMembers.h"
#include "render_base/curves/Curve.h"

#include <cmath>
#include <set>
#include <string>

namespace
{
// Drives an AI controller through a small level with two rooms on a navigation mesh and checks the
// fields it leaves behind. A test first shapes the pawn or the level, then builds the controller,
// because set-up reads both, and after that runs a tick, a reset, a skill change or a native.
// Natives are found by index in the table from GetAINativeBodies and called with the controller as
// their object, so a missing row also fails a test. What the controller learns lands in its
// knowledge base, whose lists the tests read, fill and clear directly. The random generator and
// the controller hooks are globals shared beyond one test.
class AIControllerTest : public AILevelTest
{
protected:
    // The health matters: the tick does not update the navigation triangle of a pawn with zero
    // health, so a test that expects tracking needs a living body. The pawn comes without a
    // controller; MakeMerc or the test itself links the two.
    ANPCPawn* MakeNPC(const FVector& At)
    {
        auto* Pawn = static_cast<ANPCPawn*>(Spawn(ANPCPawn::StaticClass(), nullptr, At));
        Pawn->Health = 100;
        return Pawn;
    }
};
} // namespace

TEST_F(AIControllerTest, SkillCurvesOfTheBodyGiveItsTunedValuesAndAimBound)
{
    ANPCPawn* Pawn = MakeNPC(RoomA);
    FAISkillCurves& Curves = Pawn->SkillCurves;
    // Whether a value is cut to an integer depends on its place in the table, not on the samples:
    // at skill 2/3 both of these curves reach 16.667, yet the first is stored as 16 and the second
    // keeps its fraction.
    Curves.Curves[0] = {10.0f, 20.0f};  // integer
    Curves.Curves[1] = {10.0f, 20.0f};  // float
    Curves.Curves[9] = {0.5f, 1.0f};    // the knowledge's first skill value
    Curves.Curves[11] = {0.0f, 300.0f}; // the aim error bound
    Curves.Curves[15] = {42.0f};        // one sample: taken as it is
    Curves.Curves[21] = {4.0f, 8.0f};   // the knowledge's integer skill value
    // Curve 3 gets no samples, so this value must come through ApplyAISkill unchanged. It is set
    // to a number that no other curve in the test yields.
    Pawn->Tuning.Values[2] = 7.0f;      // no samples: kept
    AAIController* AI = MakeMerc(RoomA, Pawn);

    ApplyAISkill(*AI, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(AI->Skill, 2.0f / 3.0f);
    const struct
    {
        // Order counts from 1 while the arrays count from 0, so order 12 is Curves[11]: 0 + 2/3 *
        // 300 = 200. Order 22 is Curves[21]: 4 + 2/3 * 4 = 6.667, cut to 6.
        int32_t Order;
        float Expected;
    } Cases[] = {{1, 16.0f}, {2, 16.666666f}, {3, 7.0f}, {16, 42.0f}, {12, 200.0f}, {22, 6.0f}};
    for (const auto& Case : Cases)
        EXPECT_NEAR(Pawn->Tuning.Values[Case.Order - 1], Case.Expected, 1e-3f) << "curve " << Case.Order;
    // The same curve result is stored twice, as a tuning value and as the pawn's aim bound, and
    // the two must agree.
    EXPECT_EQ(Pawn->AimErrorMax, 200);
    EXPECT_NEAR(AI->KnowledgeBase->SkillValues[0], 0.8333333f, 1e-4f);
    EXPECT_FLOAT_EQ(AI->KnowledgeBase->SkillValues[2], 6.0f);
    // Only the bound is checked, as the error drawn inside it may have either sign. The third
    // component takes no error at all.
    EXPECT_LE(std::abs(AI->AimError[1]), 200);
    EXPECT_LE(std::abs(AI->AimError[0]), 200);
    EXPECT_EQ(AI->AimError[2], 0);

    // A body without an aim curve keeps its bound; full amplitude reaches it.
    Curves.Curves[11].clear();
    // With curve 12 empty the bound belongs to the body. 120 differs from the 200 set before, so a
    // value left over from the first call would show.
    Pawn->AimErrorMax = 120;
    ApplyAISkill(*AI, 1.0f);
    EXPECT_EQ(Pawn->AimErrorMax, 120);
    AI->EyeLocation = RoomA;
    AI->Orders->LookPoint = RoomA + FVector(100, 0, 0); // near: no distance falloff
    AI->Orders->LookVelocity = FVector(100, 0, 0);
    ComputeAimError(*AI, true);
    // The sign is left open, so the size alone is compared: both components have to land exactly
    // on the bound of 120, not merely inside it.
    EXPECT_EQ(std::abs(AI->AimError[1]), 120);
    EXPECT_EQ(std::abs(AI->AimError[0]), 120);
}

namespace
{
// A decision-side behaviour that needs a given skill level.
class FTestBehaviour : public FAIBehaviour
{
public:
    explicit FTestBehaviour(int32_t InLevel) : Level(InLevel) {}
    // ApplyAISkill compares this level with the controller's and writes the outcome to Enabled in
    // the base class. The mesh is noted so that the test can tell which one was passed in.
    int32_t MinimumSkillLevel(const UNavMesh* Mesh) const override
    {
        AskedMesh = Mesh;
        return Level;
    }
    int32_t Level;
    // Mutable because MinimumSkillLevel is const and still has to note its argument. It stays null
    // until the behaviour is first asked.
    mutable const UNavMesh* AskedMesh = nullptr;
};
} // namespace

// The level is the skill times 4, cut to an integer and held to at most 3, and a behaviour is
// enabled when its minimum is not above that level. The cases run upwards, so each behaviour is
// seen both off and on.
TEST_F(AIControllerTest, SkillEnablesTheBehavioursItsLevelReaches)
{
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    FTestBehaviour Easy(0), Middle(2), Hard(3);
    Kb.BehaviourLists[0] = {&Easy};
    Kb.BehaviourLists[2] = {&Middle};
    // The behaviours sit in different lists and one list ends in a null entry, so the walk has to
    // visit more than the first list and step over empty places.
    Kb.BehaviourLists[4] = {&Hard, nullptr};
    const struct
    {
        float Skill;
        bool Easy, Middle, Hard;
    } Cases[] = {
        {0.0f, true, false, false},   // level 0
        {0.49f, true, false, false},  // trunc(1.96) = 1
        {0.5f, true, true, false},    // level 2
        {0.75f, true, true, true},    // level 3
        {1.0f, true, true, true},     // 4 is capped at 3
    };
    for (const auto& Case : Cases)
    {
        ApplyAISkill(*AI, Case.Skill);
        EXPECT_EQ(Easy.Enabled, Case.Easy ? 1 : 0) << Case.Skill;
        EXPECT_EQ(Middle.Enabled, Case.Middle ? 1 : 0) << Case.Skill;
        EXPECT_EQ(Hard.Enabled, Case.Hard ? 1 : 0) << Case.Skill;
    }
    EXPECT_EQ(Middle.AskedMesh, Kb.NavMesh) << "asked for the level's navigation mesh";
    ASSERT_NE(Kb.NavMesh, nullptr);

    // A negative skill only takes and releases the lock.
    ApplyAISkill(*AI, -1.0f);
    // Both values are still those of the last case, skill 1.0, so the negative skill was neither
    // stored nor used to choose behaviours.
    EXPECT_EQ(Hard.Enabled, 1);
    EXPECT_FLOAT_EQ(AI->Skill, 1.0f);
    // TryEnter succeeds only if the lock can be taken here, and a successful call holds it, hence
    // the matching Leave.
    EXPECT_TRUE(Kb.ThinkLock->TryEnter());
    Kb.ThinkLock->Leave();
    // The lists hold the addresses of behaviours that live on this function's stack. They must be
    // emptied before the function returns, since the knowledge base outlives them.
    for (auto& List : Kb.BehaviourLists)
        List.clear();
}

TEST_F(AIControllerTest, SetUpNativeIsOfferedAndBuildsTheKnowledge)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetAINativeBodies(Count);
    const FNativeFunctionRow* Init = nullptr;
    for (int32_t I = 0; I < Count; ++I)
        if (Rows[I].NativeIndex == 1424)
            Init = &Rows[I];
    ASSERT_NE(Init, nullptr);
    EXPECT_EQ(std::u16string(Init->FunctionName), u"execInitAIController");

    auto* AI = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    ANPCPawn* Pawn = MakeNPC(RoomB);
    // At skill 0 a curve gives its first sample, so tuning value 2 must come out as 1.0. That
    // shows set-up applied the skill to the body and did not just store it.
    Pawn->SkillCurves.Curves[1] = {1.0f, 5.0f};
    AI->Pawn = Pawn;
    Pawn->Controller = AI;
    AI->Skill = 0.5f;
    // A value other than 0 is planted here, and a skill of 0.5 above, so that the zeros expected
    // later can only come from set-up.
    AI->ThinkState.store(3);
    Init->Entry(AI, nullptr, nullptr, nullptr);
    Mercs.push_back(AI);
    ASSERT_NE(AI->KnowledgeBase, nullptr);
    ASSERT_NE(AI->ShadowKnowledgeBase, nullptr);
    // Orders points into the knowledge base and is no separate object, so it is usable only once
    // the knowledge exists and only as long as it lives.
    EXPECT_EQ(AI->Orders, &AI->KnowledgeBase->Order);
    EXPECT_EQ(AI->ThinkState.load(), 0);
    EXPECT_EQ(AI->NavTriangle, FindTriangle(*Mesh, RoomB, -1)) << "placed on the mesh at set-up";
    // No game info holds a difficulty here: the lowest skill.
    EXPECT_FLOAT_EQ(AI->Skill, 0.0f);
    EXPECT_FLOAT_EQ(Pawn->Tuning.Values[1], 1.0f);
    // A bot's set-up through the engine's service is the same.
    auto* Bot = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    // This controller has no pawn, so set-up must also build both knowledge bases when there is no
    // body to read curves from or to place on the mesh.
    GEngineServices.AI->InitAIController(Bot);
    Mercs.push_back(Bot);
    EXPECT_NE(Bot->KnowledgeBase, nullptr);
    EXPECT_NE(Bot->ShadowKnowledgeBase, nullptr);
}

TEST_F(AIControllerTest, TickAimsTheEyeTracksTheTriangleAndAsksToThinkOnlyWithAPawn)
{
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    auto* Idle = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    AI->msPosition.Rotation = FRotator(0, 8192, 0);
    // The eye's direction takes the controller's rotation plus this offset. A full turn is 65536
    // units, so 8192 + 8192 = 16384 is a quarter turn, which changes +X into +Y; either part alone
    // would give only 45 degrees.
    AI->ViewRotationOffset = FRotator(0, 8192, 0);
    AI->LastAIUpdateTime = Info->TimeSeconds; // not due for the game-thread half yet
    Tick(0.05f);
    EXPECT_EQ(AI->ThinkState.load(), 1);
    EXPECT_EQ(Idle->ThinkState.load(), 0) << "no pawn, no request";
    EXPECT_NEAR(AI->EyeDirection.X, 0.0f, 1e-3f);
    EXPECT_NEAR(AI->EyeDirection.Y, 1.0f, 1e-3f);
    EXPECT_EQ(AI->EyeLocation, AI->Pawn->msPosition.Location) << "no skeleton: the body's location";
    EXPECT_EQ(AI->NavTriangle, FindTriangle(*Mesh, RoomA, -1));

    // The pawn walks to the other room: the triangle follows.
    AI->Pawn->msPosition.Location = RoomB;
    // Set again before each tick, because the level's clock moves on and the game-thread half
    // would otherwise come due.
    AI->LastAIUpdateTime = Info->TimeSeconds;
    Tick(0.05f);
    EXPECT_EQ(AI->NavTriangle, FindTriangle(*Mesh, RoomB, -1));
    // A dead pawn keeps its last triangle.
    AI->Pawn->Health = 0;
    // The dead pawn is moved away on purpose: had it stayed in RoomB, a tick that still tracked it
    // would give the same triangle and prove nothing.
    AI->Pawn->msPosition.Location = RoomA;
    AI->LastAIUpdateTime = Info->TimeSeconds;
    Tick(0.05f);
    EXPECT_EQ(AI->NavTriangle, FindTriangle(*Mesh, RoomB, -1));
}

TEST_F(AIControllerTest, LevelResetStartsTheTimersAndCopiesTheViewCone)
{
    ANPCPawn* Pawn = MakeNPC(RoomA);
    Pawn->ViewHalfYaw = 1000;
    Pawn->ViewHalfPitch = 500;
    auto* Sight = static_cast<UCurve*>(UObject::MakeObject(UCurve::StaticClass(), GetTransientPackage(), FName(), 0));
    FCurveSegment Piece;
    Piece.Start = {0.0f, 1.0f};
    // The curve's last input is where sight ends, and the range is kept as an integer: 2500.7
    // becomes 2500.
    Piece.End = {2500.7f, 0.0f};
    Sight->Segments.AddItem(Piece);
    Pawn->SightDistanceCurve = Sight;
    AAIController* AI = MakeMerc(RoomA, Pawn);
    auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    AI->PlayerReplicationInfo = Replication;
    // These ticks put time on the level's clock, so that a timer set to a bare 5 could not pass
    // for the present time plus 5.
    for (int32_t I = 0; I < 4; ++I)
        Tick(0.5f);
    ResetAIControllerForLevel(*AI);
    EXPECT_EQ(Pawn->PlayerReplicationInfo, Replication);
    EXPECT_TRUE(AI->ControlledByServer());
    EXPECT_FLOAT_EQ(AI->EngageTime, Info->TimeSeconds + 5.0f);
    EXPECT_FLOAT_EQ(AI->ModeChangeTime2, Info->TimeSeconds + 5.0f);
    EXPECT_EQ(AI->ViewHalfYaw, 1000);
    EXPECT_EQ(AI->ViewHalfPitch, 500);
    EXPECT_EQ(AI->SightRange, 2500);
    // A second reset does not duplicate the lasting entries.
    const size_t Routes = AI->KnowledgeBase->Rows[AIKB_RoutePoint].size();
    EXPECT_EQ(Routes, size_t(Mesh->RoutePoints.Num()));
    ResetAIControllerForLevel(*AI);
    EXPECT_EQ(AI->KnowledgeBase->Rows[AIKB_RoutePoint].size(), Routes);

    // The ninth AI is named like the first; the eight before differ.
    std::set<std::u16string> Labels;
    for (int32_t I = 0; I < 8; ++I)
        Labels.insert(AIPlayerLabel(I));
    EXPECT_EQ(Labels.size(), 8u);
    // One side is made a string so that the characters are compared; two plain character pointers
    // would be compared by address.
    EXPECT_EQ(std::u16string(AIPlayerLabel(8)), AIPlayerLabel(0));
}

TEST_F(AIControllerTest, MemoryAndAlertsLastAsLongAsTheBodySays)
{
    ANPCPawn* Pawn = MakeNPC(RoomA);
    Pawn->MemoryDuration = 10;
    // The table is indexed by alert kind, and a kind past its end takes the last entry. Kind 0
    // therefore lasts 2 seconds, while kinds 1 and 2 both last 30.
    Pawn->AlertDurations = {2.0f, 30.0f};
    AAIController* NPC = MakeMerc(RoomA, Pawn);
    AAIController* Plain = MakeMerc(RoomB);
    EXPECT_FLOAT_EQ(NPC->KnowledgeBase->MemoryDuration(), 10.0f);
    EXPECT_FLOAT_EQ(Plain->KnowledgeBase->MemoryDuration(), 20.0f);
    EXPECT_FLOAT_EQ(AlertDurationOf(Pawn, 7), 30.0f) << "past the table: its last value";
    EXPECT_FLOAT_EQ(AlertDurationOf(Plain->Pawn, 0), 10.0f);

    AActor* Subjects[3] = {Spawn(APawn::StaticClass()), Spawn(APawn::StaticClass()), Spawn(APawn::StaticClass())};
    UAIKnowledgeBase& Kb = *NPC->KnowledgeBase;
    for (int32_t Kind = 0; Kind < 3; ++Kind)
    {
        FAIKBAlertRecord Alert;
        Alert.Subject = Subjects[Kind];
        Alert.Kind = Kind;
        Alert.Time = 0.0f;
        Kb.ActiveAlerts.push_back(Alert);
    }
    // The alerts date from time 0. At 5 only kind 0 has outlived its 2 seconds; at 31 the other
    // two have passed their 30.
    Kb.SynchroniseKnowledge(5.0f);
    ASSERT_EQ(Kb.ExpiredAlerts.size(), 1u);
    EXPECT_EQ(Kb.ExpiredAlerts[0].Subject, Subjects[0]);
    EXPECT_EQ(Kb.ActiveAlerts.size(), 2u);
    Kb.SynchroniseKnowledge(31.0f);
    EXPECT_TRUE(Kb.ActiveAlerts.empty());
    // Expired alerts add up over the calls: the one from the first pass is still listed beside the
    // two from the second.
    EXPECT_EQ(Kb.ExpiredAlerts.size(), 3u);
}

TEST_F(AIControllerTest, ThinkingThreadDrawsFromItsOwnStreamSeededWhenItTakesTheLevel)
{
    AIThinkingThread& Thread = GetAIThinkingThread();
    const uint32_t SavedValue = GRandomValue, SavedStep = GRandomStep;
    // Each call takes the level anew, which reseeds the thread's stream from the game thread's
    // generator, and then draws eight numbers from that stream only.
    const auto Draw = [&]
    {
        GEngineServices.AI->SetThinkingLevel(Info);
        std::vector<uint32_t> Numbers;
        for (int32_t I = 0; I < 8; ++I)
            Numbers.push_back(Thread.NextRandom());
        return Numbers;
    };
    const std::vector<uint32_t> First = Draw();
    const uint32_t AfterFirst = GRandomValue;
    // Value and step together make up the generator's state, so both go back before the draw is
    // repeated.
    GRandomValue = SavedValue;
    GRandomStep = SavedStep;
    EXPECT_EQ(Draw(), First) << "the same game-thread seed gives the same thinking";
    EXPECT_EQ(GRandomValue, AfterFirst) << "taking the level drew one number; thinking drew none";
    // Nothing is put back before this third draw. The seed taken by the second has moved the
    // generator on, and so the stream differs.
    EXPECT_NE(Draw(), First) << "the next level gets a new stream";
    EXPECT_EQ(std::set<uint32_t>(First.begin(), First.end()).size(), First.size());
    const float Unit = Thread.NextRandomUnit();
    EXPECT_GE(Unit, 0.0f);
    EXPECT_LT(Unit, 1.0f);
}

TEST_F(AIControllerTest, StateNativesMarkLedgeEventsAndDeathAndRespawnAfterTenSeconds)
{
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetAINativeBodies(Count);
    // Returns whether a row with this index exists, not what the native did. The comma runs the
    // entry, drops its outcome and yields true.
    const auto Run = [&](int32_t Index)
    {
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == Index)
                return Rows[I].Entry(AI, nullptr, nullptr, nullptr), true;
        return false;
    };
    const FVector At = AI->Pawn->msPosition.Location;
    ASSERT_TRUE(Run(3481)); // ledge catch begins
    EXPECT_EQ(AI->CatchMarkLocation, At);
    EXPECT_EQ(AI->LedgeEventState, 1);
    ASSERT_TRUE(Run(3486)); // and ends
    // A null vector stands for no mark, so ending the catch clears the place as well as changing
    // the state.
    EXPECT_TRUE(AI->CatchMarkLocation.IsNullVector());
    EXPECT_EQ(AI->LedgeEventState, 3);
    ASSERT_TRUE(Run(3479)); // grabbed: as a catch
    EXPECT_EQ(AI->LedgeEventState, 1);
    ASSERT_TRUE(Run(3480));
    EXPECT_EQ(AI->LedgeEventState, 3);

    // Death: halted, no order, the place handed over once (a fall mark
    // already there stays).
    AI->FallMarkLocation = FVector(1, 2, 3);
    AI->Orders->Path.push_back(4);
    Tick(1.0f);
    ASSERT_TRUE(Run(1906));
    EXPECT_EQ(AI->AIFlags & 1u, 1u);
    EXPECT_TRUE(AI->Orders->Path.empty());
    EXPECT_EQ(AI->FallMarkLocation, FVector(1, 2, 3));
    // A null mark counts as free. The second death can therefore write the pawn's place, which the
    // first one had to leave alone.
    AI->FallMarkLocation = FVector();
    ASSERT_TRUE(Run(1906));
    EXPECT_EQ(AI->FallMarkLocation, At);

    // No respawn without AutoRespawn; with it, only after ten seconds.
    for (int32_t I = 0; I < 11; ++I)
        Tick(1.0f);
    // Eleven seconds have been ticked, more than the ten-second wait, so it is not the wait that
    // holds the respawn back here.
    ASSERT_TRUE(Run(1613));
    EXPECT_EQ(AI->RespawnCount, 0);
    AI->AIOptions |= 1;
    AI->msNetwork.Role = ROLE_Authority;
    // The comparison is strict: an age of exactly 10 seconds is refused, while 10.5 below is
    // accepted and also clears the halted bit.
    AI->DeathTime = Info->TimeSeconds - 10.0f;
    ASSERT_TRUE(Run(1613));
    EXPECT_EQ(AI->RespawnCount, 0) << "ten seconds exactly: not yet";
    AI->DeathTime = Info->TimeSeconds - 10.5f;
    ASSERT_TRUE(Run(1613));
    EXPECT_EQ(AI->RespawnCount, 1);
    EXPECT_EQ(AI->AIFlags & 1u, 0u);
}

TEST_F(AIControllerTest, BinocularStatesRaiseAndLowerThePawnsBinoculars)
{
    // The flag is a script member looked up by name, so the test builds a pawn class that declares
    // it.
    UClass* Body = MakeActorClass(
        u"BinocularBody", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UBoolProperty>(u"bInBinocular"); },
        APawn::StaticClass());
    auto* Pawn = static_cast<APawn*>(Spawn(Body, nullptr, RoomA));
    Pawn->Health = 100;
    AAIController* AI = MakeMerc(RoomA, Pawn);
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetAINativeBodies(Count);
    const auto Run = [&](int32_t Index)
    {
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == Index)
                return Rows[I].Entry(AI, nullptr, nullptr, nullptr), true;
        return false;
    };
    ASSERT_TRUE(Run(2564)); // begin
    EXPECT_TRUE(ScriptMembers::BoolMember(Pawn, u"bInBinocular"));
    ASSERT_TRUE(Run(2582)); // end
    EXPECT_FALSE(ScriptMembers::BoolMember(Pawn, u"bInBinocular"));

    // Without a body nothing is touched.
    AI->Pawn = nullptr;
    // Run is still true because the row exists. The flag was lowered just before, so a native that
    // reached the old pawn would have raised it again.
    EXPECT_TRUE(Run(2564));
    EXPECT_FALSE(ScriptMembers::BoolMember(Pawn, u"bInBinocular"));
    AI->Pawn = Pawn;
}

TEST_F(AIControllerTest, BumpsTellTheKnowledgeWhatWasBumpedInto)
{
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetAINativeBodies(Count);
    // Runs the bump native with Other as its parameter; its result word.
    const auto Bump = [&](int32_t Index, AActor* Other)
    {
        Kb.PendingStimuli.clear();
        UObject* Params[1] = {Other};
        // 7 is a result the other cases never give. When it comes back, the native left the result
        // word unwritten, as it does for something the pawn's own body carries.
        uint32_t Result = 7; // unset
        for (int32_t I = 0; I < Count; ++I)
            if (Rows[I].NativeIndex == Index)
                Rows[I].Entry(AI, Params, &Result, nullptr);
        return Result;
    };
    AActor* Crate = Spawn(AActor::StaticClass(), nullptr, RoomA + FVector(30, 0, 0));
    APawn* Spy = MakePawn(RoomA + FVector(0, 30, 0), true);
    // The pawn is passed as the owner, and that link is what sets this actor apart from the crate,
    // although both are of the same class.
    AActor* Carried = Spawn(AActor::StaticClass(), AI->Pawn, RoomA);
    // The cast gives the list a single element type, which a braced list in a range-for needs.
    for (AActor* Listened : {Crate, static_cast<AActor*>(Spy), Carried})
        Listened->ActorFlags3 |= AF3_AIListened;

    struct FCase
    {
        const char* What;
        int32_t Native;
        AActor* Other;
        uint32_t Result;
        // The flags depend on the native and on what was hit: only a pawn met while sprinting or
        // in a rotative attack gives 64, whereas a crate hit by the sprint native gives 4 like a
        // plain bump.
        int32_t Flags; // of the posted stimulus; 0: none posted
    };
    const FCase Cases[] = {
        {"a thing, plain bump", 1946, Crate, 1, 4},
        {"a pawn, plain bump", 1946, Spy, 1, 4},
        {"a pawn, sprinting", 2278, Spy, 1, 64},
        {"a pawn, rotative attack", 2274, Spy, 1, 64},
        {"a thing, sprinting", 2278, Crate, 1, 4},
        {"what the own body carries", 1946, Carried, 7, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(Bump(Case.Native, Case.Other), Case.Result);
        if (Case.Flags == 0)
        {
            EXPECT_TRUE(Kb.PendingStimuli.empty());
            continue;
        }
        ASSERT_EQ(Kb.PendingStimuli.size(), 1u);
        EXPECT_EQ(Kb.PendingStimuli[0].Source, Case.Other);
        EXPECT_EQ(Kb.PendingStimuli[0].Location, Case.Other->msPosition.Location);
        EXPECT_FLOAT_EQ(Kb.PendingStimuli[0].Intensity, 1.0f);
        EXPECT_EQ(Kb.PendingStimuli[0].Flags, Case.Flags);
    }

    // Something the AI does not listen for is bumped without a word.
    Crate->ActorFlags3 &= ~AF3_AIListened;
    // The result is still 1: it says that the bump was handled, not that the knowledge was told.
    EXPECT_EQ(Bump(1946, Crate), 1u);
    EXPECT_TRUE(Kb.PendingStimuli.empty());
}

// The controller work's side as a test sees it: it records the damage and
// the interaction ends it is asked for, and holds one interaction.
class FRecordingControllerHooks final : public FControllerHooks
{
public:
    // State changes and player ticks are handed on to the hooks that were installed before, so the
    // controller keeps working while this object stands in for them.
    int32_t EnterStateAtLabel(AController* C, FName State, FName Label, bool Keep) override
    {
        return Previous ? Previous->EnterStateAtLabel(C, State, Label, Keep) : 0;
    }
    void TickPlayer(APlayerController* C, float Dt) override
    {
        if (Previous)
            Previous->TickPlayer(C, Dt);
    }
    // Damage is recorded and goes no further, so no pawn is hurt and the cases of the test do not
    // affect one another.
    bool TakeDamage(AController*, int32_t Damage, APawn* By, const FVector&, const FVector&, uint8_t Kind, uint8_t,
                    uint8_t, AActor*) override
    {
        Damages.push_back({Damage, By, Kind});
        return true;
    }
    // Answers whether an interaction was held and lets go of it. Ends counts the calls, including
    // those that find nothing held.
    bool EndInteraction(AController*) override
    {
        const bool Held = Holding;
        Holding = false;
        ++Ends;
        return Held;
    }
    struct FDamage
    {
        int32_t Damage;
        APawn* By;
        uint8_t Kind;
    };
    // Not owned. It has to be set before this object is installed, as a null here turns the two
    // forwarding calls into no-ops.
    FControllerHooks* Previous = nullptr;
    std::vector<FDamage> Damages;
    bool Holding = true;
    int32_t Ends = 0;
};

// Damage reaches the controller's processing after the knowledge hears of
// the pawn that caused it; halting and ending an interaction go through
// the controller's operations.
TEST_F(AIControllerTest, DamageHaltAndInteractionAbortGoThroughTheControllersOperations)
{
    FRecordingControllerHooks Hooks;
    Hooks.Previous = GControllerHooks;
    GControllerHooks = &Hooks;
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    APawn* Spy = MakePawn(RoomB, true);
    APawn* Quiet = MakePawn(RoomB, true);
    Spy->ActorFlags3 |= AF3_AIListened;
    // The controller's own pawn is marked as listened for, so its case can stay silent only
    // because the controller leaves its own body out, not because the flag is missing.
    AI->Pawn->ActorFlags3 |= AF3_AIListened;

    struct
    {
        const char* What;
        APawn* By;
        bool Posted;
    } Cases[] = {{"a listened pawn", Spy, true},
                 {"a pawn the AI does not listen for", Quiet, false},
                 {"its own pawn", AI->Pawn, false},
                 {"no instigator", nullptr, false}};
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Kb.PendingStimuli.clear();
        Hooks.Damages.clear();
        // The call goes through the base type, so the test also shows that the AI's version is
        // reached by virtual dispatch.
        AController* Base = AI; // called through the controller's operation
        Base->TakeDamage(25, Case.By, RoomA, FVector(), 3, 1);
        ASSERT_EQ(Hooks.Damages.size(), 1u) << "the controller's processing always runs";
        EXPECT_EQ(Hooks.Damages[0].Damage, 25);
        EXPECT_EQ(Hooks.Damages[0].By, Case.By);
        EXPECT_EQ(Hooks.Damages[0].Kind, 3);
        ASSERT_EQ(Kb.PendingStimuli.size(), Case.Posted ? 1u : 0u);
        if (Case.Posted)
        {
            EXPECT_EQ(Kb.PendingStimuli[0].Source, Spy);
            // The stimulus carries the place of the pawn that caused the damage, in RoomB, and not
            // the RoomA point passed to TakeDamage.
            EXPECT_EQ(Kb.PendingStimuli[0].Location, Spy->msPosition.Location);
            EXPECT_FLOAT_EQ(Kb.PendingStimuli[0].Intensity, 1.0f);
            EXPECT_EQ(Kb.PendingStimuli[0].Flags, 4);
        }
    }

    AController* Base = AI;
    Base->SetHalted(true);
    EXPECT_TRUE(AI->AIFlags & AIFlag_Halted);
    Base->SetHalted(false);
    EXPECT_FALSE(AI->AIFlags & AIFlag_Halted);

    AI->AbortInteraction();
    EXPECT_EQ(Hooks.Ends, 1);
    EXPECT_FALSE(Hooks.Holding);
    // An interaction order ends the held interaction from the combat tick.
    Hooks.Holding = true;
    AI->Orders->Mode = 14;
    AI->Orders->ModeDone = 0;
    CombatTick(*AI);
    EXPECT_EQ(Hooks.Ends, 2);
    EXPECT_EQ(AI->Orders->ModeDone, 1);
    // Hooks lives on this function's stack, so the global must point back to the earlier hooks
    // before the function returns.
    GControllerHooks = Hooks.Previous;
}

TEST_F(AIControllerTest, CellStateIsTheCostLevelUnderThePawn)
{
    AAIController* AI = MakeMerc(RoomA, MakeNPC(RoomA));
    EXPECT_EQ(AI->NavCellState, NavCostLevel(AI->KnowledgeBase->PublishedCostMap.Levels, AI->NavTriangle));
    // A zone of level 5 over room B's triangle: the pawn walks in.
    const int32_t Target = FindTriangle(*Mesh, RoomB, -1);
    FNavCostZone Zone;
    Zone.Triangles.AddItem(Target);
    Zone.Level = 5;
    // The zone lists triangles and one level and leaves the Levels array itself as it is. The tick
    // has to lay it over the levels, read the cell under the pawn and then undo it.
    AI->KnowledgeBase->PublishedCostMap.Zones.AddItem(Zone);
    AI->Pawn->msPosition.Location = RoomB;
    AI->LastAIUpdateTime = Info->TimeSeconds;
    Tick(0.05f);
    EXPECT_EQ(AI->NavTriangle, Target);
    EXPECT_EQ(AI->NavCellState, 5);
    EXPECT_NE(NavCostLevel(AI->KnowledgeBase->PublishedCostMap.Levels, Target), 5) << "the map is put back";
}

TEST_F(AIControllerTest, PopulationGivesTheLevelsLastingThingsPlacedOnTheMesh)
{
    UClass* Objective = MakeActorClass(u"Objective", {});
    // Derived from Objective, so a search for objectives by class alone would take it in as well;
    // the count of two below shows that it is left out.
    UClass* DropZone = MakeActorClass(u"Objective_FlagDropZone", {}, {}, Objective);
    // The actors, the spot and the zone are all placed before MakeMerc, because the knowledge is
    // filled from the level during set-up.
    AActor* Near = Spawn(Objective, nullptr, RoomA + FVector(0, 50, 0));
    AActor* Far = Spawn(Objective, nullptr, RoomB);
    Spawn(DropZone, nullptr, RoomB + FVector(0, 50, 0));
    FNavSpot Spot;
    Spot.Location = RoomB;
    Mesh->Spots18.AddItem(Spot);
    FNavZone Zone;
    Zone.Location = RoomA;
    Mesh->Zones.AddItem(Zone);

    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    ASSERT_EQ(Kb.Rows[AIKB_Objective].size(), 2u) << "the drop zone is no objective to approach";
    EXPECT_NE(Kb.FindEntryFor(AIKB_Objective, Near), nullptr);
    EXPECT_NE(Kb.FindEntryFor(AIKB_Objective, Far), nullptr);
    ASSERT_EQ(Kb.Rows[AIKB_Interactive].size(), 1u);
    EXPECT_EQ(Kb.Rows[AIKB_Interactive][0]->Object, nullptr);
    ASSERT_EQ(Kb.Rows[AIKB_RoutePoint].size(), 2u);
    for (int32_t I = 0; I < 2; ++I)
    {
        // The row holds entries by their base type. The cast gives null for an entry of another
        // kind, which the assertion below catches before RecordIndex is read.
        const auto* Route = dynamic_cast<const FAIKBTypedEntry*>(Kb.Rows[AIKB_RoutePoint][size_t(I)].get());
        ASSERT_NE(Route, nullptr);
        EXPECT_EQ(Route->RecordIndex, I);
        EXPECT_EQ(Mesh->RoutePoints[I].LastSeenTime, -99.0f);
    }
    ASSERT_EQ(Kb.Rows[AIKB_Spot18].size(), 1u);
    EXPECT_EQ(Kb.Rows[AIKB_Spot18][0]->Location, RoomB);
    ASSERT_EQ(Kb.Rows[AIKB_Zone].size(), 1u);

    // Placed on the mesh for good.
    const FAIPathInfo* Placed = Kb.FindEntryFor(AIKB_Objective, Far)->PathInfo.get();
    ASSERT_NE(Placed, nullptr);
    EXPECT_EQ(Placed->Located, 1);
    // The entry already has its triangle although no tick has run, so it was placed during
    // population.
    EXPECT_EQ(Placed->Triangle, FindTriangle(*Mesh, RoomB, -1));
    // The objectives' distance scale: one pair, measured both ways.
    EXPECT_GT(Kb.ObjectiveDistanceMin, (RoomB - RoomA).Length() * 0.8f);
    EXPECT_GE(Kb.ObjectiveDistanceMid, Kb.ObjectiveDistanceMin);

    // A second reset adds nothing.
    ResetAIControllerForLevel(*AI);
    EXPECT_EQ(Kb.Rows[AIKB_Objective].size(), 2u);
    EXPECT_EQ(Kb.Rows[AIKB_RoutePoint].size(), 2u);
}
