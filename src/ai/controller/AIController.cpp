// The AI controller's game-thread half.

#include "ai/controller/AIController.h"
#include "ai/perception/AIPerception.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/controller/NPCPawn.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/AIMessages.h"
#include "ai/knowledge/AreaAlerts.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgePopulation.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "ai/perception/SightRefresh.h"
#include "controller/core/StateMachine.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace
{
// The AI's per-level data: the navigation mesh it plans on.
struct FLevelAIData
{
    // Never null in a stored entry, because SetLevelNavMesh erases the entry when it is given no
    // mesh.
    UNavMesh* NavMesh = nullptr;
};
// Guards LevelData. It is not recursive, so GetLevelNavMesh lets go of it before calling
// SetLevelNavMesh, which takes it again.
std::mutex LevelDataMutex;
std::unordered_map<const ULevel*, FLevelAIData> LevelData;

// A uniform value in [0, 1) from the low 23 bits of the global generator.
float UniformFromRandom()
{
    // The exponent of 1.0 with 23 random mantissa bits reads as a float in [1, 2), and taking 1
    // away gives the result. Random bits 0x400000 read as 1.5 and return 0.5.
    const uint32_t Bits = (NextPseudoRandom() & 0x7FFFFFu) | 0x3F800000u;
    float Value = 0.0f;
    static_assert(sizeof(Value) == sizeof(Bits));
    std::memcpy(&Value, &Bits, sizeof(Value));
    return Value - 1.0f;
}

UAIKnowledgeBase* MakeKnowledgeBase(AAIController& Controller, int32_t Secondary)
{
    auto* Kb = static_cast<UAIKnowledgeBase*>(
        UObject::MakeObject(UAIKnowledgeBase::StaticClass(), GetTransientPackage(), FName(), 0));
    Kb->Controller = &Controller;
    Kb->IsSecondary = Secondary;
    // The mesh bound at this moment, or null when the level has none.
    Kb->NavMesh = GetLevelNavMesh(Controller.OwningLevel);
    return Kb;
}

} // namespace

void UpdatePawnNavTriangle(AAIController& Controller)
{
    APawn* Pawn = Controller.Pawn;
    UNavMesh* Mesh = Controller.KnowledgeBase ? Controller.KnowledgeBase->NavMesh : nullptr;
    // InitAIController and TickAIController both hold the order lock here. With a dead pawn or no
    // triangles to search, NavTriangle and the cost level keep their last values.
    if (!Pawn || Pawn->Health <= 0 || !Mesh || Mesh->NumTriangles() == 0)
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector& At = Pawn->msPosition.Location;
    int32_t Triangle = -1;
    if (Mesh->IsValidTriangle(Controller.NavTriangle))
    {
        int32_t Nearest = -1;
        // The cheap case: a walking pawn is usually still close to its last triangle. If the
        // nearby search finds none under the pawn, the one left in Nearest is used, and only a -1
        // there leads on to the search of the whole mesh.
        Triangle = FindTriangleNearby(*Mesh, Controller.NavTriangle, At, 500.0f, Nearest);
        if (Triangle < 0)
            Triangle = Nearest;
    }
    if (Triangle < 0)
        Triangle = FindTriangle(*Mesh, At, -1);
    if (Triangle < 0)
    {
        FVector OnMesh;
        Triangle = FindNearestPointOnMesh(*Mesh, At, -1, 0.0f, 0, false, OnMesh);
    }
    const int32_t Previous = Controller.NavTriangle;
    Controller.NavTriangle = Triangle;
    // The cost level under the pawn, from the published cost map: rebuilt
    // with its zones, read, and put back.
    FNavCostMap& Published = Controller.KnowledgeBase->PublishedCostMap;
    // Reading the level takes two builds of the map, so it is skipped while the pawn stays on its
    // triangle. The level must be read between the two, while the map built with false is in
    // place.
    if (Published.BuiltFor != Mesh || (Triangle != Previous && Mesh->IsValidTriangle(Triangle)))
    {
        BuildCostMap(*Mesh, Published, Published.BuiltMode, false);
        Controller.NavCellState = NavCostLevel(Published.Levels, Triangle);
        BuildCostMap(*Mesh, Published, Published.BuiltMode, true);
    }
}
float EvaluateSkillCurve(const std::vector<float>& Samples, float Skill, float Current)
{
    const int32_t N = int32_t(Samples.size());
    // One sample has no slope (the step would divide by zero) and none has
    // no value: the sample, or the value as it was.
    if (N == 0)
        return Current;
    if (N == 1)
        return Samples[0];
    // Skill is cut to one of four steps, 0 to 3, so the result moves in jumps. With four samples,
    // a Skill of 0.5 gives K = 2, I = 1 and J = 2; the factor is (2/3 - 1/3) / (1/3) = 1 and the
    // result is exactly sample 2. With two samples the same Skill gives a point two thirds of the
    // way between them.
    const float K = float(std::min(int32_t(4.0f * Skill), 3));
    // The clamp and the minimum keep both indices inside the samples. At Skill 1 they meet on the
    // last one, the difference is 0 and the last sample comes back.
    const int32_t I = std::clamp(int32_t(float(N - 1) * Skill), 0, N - 1);
    const int32_t J = std::min(I + 1, N - 1);
    const float Step = 1.0f / float(N - 1);
    return Samples[size_t(I)] + (K / 3.0f - float(I) * Step) / Step * (Samples[size_t(J)] - Samples[size_t(I)]);
}

float SkillForDifficulty(int32_t Difficulty)
{
    // Difficulties 0, 1, 2 and 3 give 0, 0.33, 0.67 and 1, which ApplyAISkill turns into the
    // levels 0, 1, 2 and 3. Values outside that range end at 0 or 1.
    return std::min(std::max(float(Difficulty) * 0.33333334f, 0.0f), 1.0f);
}

void ApplyAISkill(AAIController& Controller, float Skill, const FAISkillCurves& Curves, FAINPCTuning& Tuning)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb)
        return;
    // The thread only holds the lock for a step: spin without sleeping.
    while (!Kb->ThinkLock->TryEnter())
    {
    }
    if (Skill >= 0.0f)
    {
        Controller.Skill = Skill;
        for (int32_t Order = 0; Order < 22; ++Order)
        {
            // The present value goes in as the fallback, so an order without samples keeps what
            // Tuning already holds.
            float Value = EvaluateSkillCurve(Curves.Curves[Order], Skill, Tuning.Values[Order]);
            // Order counts from 0, so these are curves 1, 12 and 16 to 22. They are cut towards
            // zero, not rounded: 7.9 becomes 7.
            const bool Integer = Order == 0 || Order == 11 || Order >= 15;
            if (Integer)
                Value = std::trunc(Value);
            Tuning.Values[Order] = Value;
        }
        Kb->SkillValues[0] = Tuning.Values[9];
        Kb->SkillValues[1] = Tuning.Values[10];
        Kb->SkillValues[2] = Tuning.Values[21];
        // Only the pawn's own record may change its aim error bound; another record passed in
        // leaves the pawn alone.
        if (auto* NPC = Cast<ANPCPawn>(Controller.Pawn); NPC && &Tuning == &NPC->Tuning)
            NPC->AimErrorMax = int32_t(Tuning.Values[11]);
        // Cleared first because ComputeAimError usually holds a new error within 100 units of the
        // previous one, and an old large error would linger. It also returns at once for a bound
        // of 0, so this line is what removes the error then.
        Controller.AimError[0] = Controller.AimError[1] = Controller.AimError[2] = 0;
        ComputeAimError(Controller, false, int32_t(Tuning.Values[11]));
        // The decision side's behaviours that need more skill than the
        // mercenary's level (0..3) are switched off.
        const int32_t Level = std::min(int32_t(4.0f * Skill), 3);
        // Each behaviour is set anew, so a later rise in skill switches it on again. At Skill 0.67
        // the level is 2: a behaviour that asks for 2 runs and one that asks for 3 does not.
        for (const auto& List : Kb->BehaviourLists)
            for (FAIBehaviour* Behaviour : List)
                if (Behaviour)
                    Behaviour->Enabled = Behaviour->MinimumSkillLevel(Kb->NavMesh) <= Level ? 1 : 0;
    }
    Kb->ThinkLock->Leave();
}

void ApplyAISkill(AAIController& Controller, float Skill)
{
    auto* NPC = Cast<ANPCPawn>(Controller.Pawn);
    if (!NPC)
    {
        // With empty curves and a zeroed record, the three skill values of the knowledge become 0
        // and so does the aim error. Skill and the enabled behaviours are still set.
        const FAISkillCurves NoCurves;
        FAINPCTuning Tuning;
        ApplyAISkill(Controller, Skill, NoCurves, Tuning);
        return;
    }
    // An empty curve 12 keeps the bound the pawn has.
    NPC->Tuning.Values[11] = float(NPC->AimErrorMax);
    ApplyAISkill(Controller, Skill, NPC->SkillCurves, NPC->Tuning);
}

void ComputeAimError(AAIController& Controller, bool FullAmplitude)
{
    if (const auto* NPC = Cast<ANPCPawn>(Controller.Pawn))
        ComputeAimError(Controller, FullAmplitude, NPC->AimErrorMax);
}

void ComputeAimError(AAIController& Controller, bool FullAmplitude, int32_t AimErrorMax)
{
    // A bound of 0 leaves the last error untouched; a caller that wants it gone clears it first.
    if (AimErrorMax == 0)
        return;
    const int32_t Previous[3] = {Controller.AimError[0], Controller.AimError[1], Controller.AimError[2]};
    // Without an order the look point is the eye itself. The distance is then 0 and the velocity
    // zero, which gives F = 1 and M = 0.7.
    FVector LookPoint = Controller.EyeLocation;
    FVector LookVelocity;
    if (Controller.Orders)
    {
        LookPoint = Controller.Orders->LookPoint;
        LookVelocity = Controller.Orders->LookVelocity;
    }
    const float Distance = (LookPoint - Controller.EyeLocation).Length();
    // Full size up to 300 units, then smaller with distance: 0.5 at 1800 units and the lowest
    // value, 0.25, from 2550 on.
    const float F = std::clamp(1.0f - (Distance - 300.0f) * 0.00066666666f * 0.5f, 0.25f, 1.0f);
    // A look point that is nearly still, at under about 7 units of speed, cuts the error to 70
    // percent.
    const float M = F * (LookVelocity.SizeSquared() < 50.0f ? 0.7f : 1.0f);
    // Yaw (index 1), then pitch (index 0); roll stays 0.
    for (int32_t Component : {1, 0})
    {
        // The square root favours large errors: a draw of 0.25 becomes 0.5. Full amplitude skips
        // this draw, but the side is still random.
        const float U = FullAmplitude ? 1.0f : std::sqrt(UniformFromRandom());
        NextPseudoRandom();
        const float Sign = UniformFromRandom() > 0.5f ? -1.0f : 1.0f;
        // With a bound of 400, U = 0.5 and M = 0.7 the error is 140 units to one side or the
        // other.
        Controller.AimError[Component] = int32_t(Sign * float(AimErrorMax) * U * M);
    }
    Controller.AimError[2] = 0;
    if (FullAmplitude)
        return;
    // One call in four ends here with the plain draw, held neither near the previous error nor
    // away from zero.
    if ((NextPseudoRandom() & 3) == 0)
        return;
    // The floor follows the distance but not the 0.7 for a still look point: a bound of 400 at
    // close range gives 120.
    int32_t Floor = int32_t(float(AimErrorMax) * F * 0.3f);
    if (Floor < 0)
        Floor = 0;
    for (int32_t Component : {1, 0})
    {
        int32_t Value =
            std::clamp(Controller.AimError[Component], Previous[Component] - 100, Previous[Component] + 100);
        // The floor comes after the step limit and can override it. With a floor of 120 and a
        // previous error of 120, a draw of -200 is first held to 20 and then raised to 120 again,
        // so the error stays on its side until a call takes the exit above.
        if (Value >= 0 && Value < Floor)
            Value = Floor;
        else if (Value < 0 && Value > -Floor)
            Value = -Floor;
        Controller.AimError[Component] = Value;
    }
}

void InitAIController(AAIController& Controller, int32_t BotDifficulty)
{
    Controller.AIFlags &= ~1u;
    Controller.LookAwayTime = 0.0f;
    Controller.ThinkState.store(0);
    Controller.LedgeEventState = 0;
    // The knowledge is made once. A later call keeps it and repeats only the resets and the skill.
    if (!Controller.KnowledgeBase)
    {
        UAIKnowledgeBase* Kb = MakeKnowledgeBase(Controller, 0);
        // Taken before the controller points at the new knowledge, so UpdateAIFromGameThread fails
        // to enter until everything is wired.
        plat::ScopeLock Own(*Kb->ThinkLock);
        Controller.KnowledgeBase = Kb;
        // Points into the knowledge base, so it is valid only as long as that object is.
        Controller.Orders = &Kb->Order;
        Controller.ShadowKnowledgeBase = MakeKnowledgeBase(Controller, 1);
        // The other mercenaries' thinking stays out while the record is wired.
        std::vector<UAIKnowledgeBase*> Others;
        ALevelInfo* Info = Controller.Level;
        int32_t Steps = 0;
        // The step limit ends the walk even if the controller list runs in a circle.
        for (AController* Other = Info ? Info->ControllerList : nullptr; Other && Steps < 65536;
             Other = Other->NextController, ++Steps)
        {
            auto* AI = Cast<AAIController>(Other);
            if (AI && AI != &Controller && AI->KnowledgeBase)
            {
                // Waits until that controller's thinking step is over. The locks pile up in Others
                // and are held together until the brain is built; each must be left again below.
                // The own controller is skipped because its lock is already held.
                AI->KnowledgeBase->ThinkLock->Enter();
                Others.push_back(AI->KnowledgeBase);
            }
        }
        ConstructAIBrain(*Kb, Controller.OwningLevel);
        for (UAIKnowledgeBase* Other : Others)
            Other->ThinkLock->Leave();
        {
            plat::ScopeLock Orders(*Kb->OrderLock);
            // Forgets the old triangle, so the search is not limited to its surroundings.
            Controller.NavTriangle = -1;
            UpdatePawnNavTriangle(Controller);
            ResetAIOrder(Kb->Order);
        }
    }
    Controller.CurrentSpeed = 0.0f;
    // Outside the block above because the reset takes the thinking lock itself.
    if (Controller.AIOptions & 1)
        ResetAIControllerForLevel(Controller);
    Controller.LastShotTime = Controller.LastTriggerTime = Controller.LastThrowTime = 0.0f;
    // Needs the knowledge base made above, without which it would return and set nothing.
    ApplyAISkill(Controller, SkillForDifficulty(BotDifficulty));
}

const char16_t* AIPlayerLabel(int32_t Counter)
{
    static const char16_t* const Labels[8] = {u"Alpha", u"Bravo",   u"Charlie", u"Delta",
                                              u"Echo",  u"Foxtrot", u"Golf",    u"Hotel"};
    // The second remainder keeps negative counts in range: -1 gives 7, the last label, and 8 gives
    // 0, the first.
    return Labels[((Counter % 8) + 8) % 8];
}

void ResetAIControllerForLevel(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb)
        return;
    if (APawn* Pawn = Controller.Pawn)
    {
        Pawn->PlayerReplicationInfo = Controller.PlayerReplicationInfo;
        Controller.StateFlags |= ControllerState_ControlledByServer;
        SendChangeAction(&Controller, 0, false);
        SendChangeState(&Controller, Pawn->bIsSpy ? u"SpyWalking" : u"MercWalking");
        if (!Pawn->bIsSpy)
        {
            SendChangeAction(&Controller, 380, true);
            Controller.AIFlags &= ~2u;
        }
    }
    if (AGameInfo* Game = Controller.Level ? Controller.Level->Game : nullptr)
        SendChangeTeamEvent(Game, &Controller, 1);
    // The names cycle through eight labels in the order the AIs reset
    // (game thread only).
    static int32_t NameCounter = 0;
    // Counts on even when no name can be written below, so a controller without a replication
    // record still uses up a label.
    const int32_t Counter = NameCounter++;
    if (APlayerReplicationInfo* Info = Controller.PlayerReplicationInfo)
        if (FString* Name = ScriptMembers::StringMember(Info, u"PlayerName"))
            *Name = FString(AIPlayerLabel(Counter));

    {
        plat::ScopeLock Lock(*Kb->ThinkLock);
        PopulateKnowledge(*Kb);
    }

    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    Controller.EngageTime = Controller.ModeChangeTime2 = Now + 5.0f;
    if (const auto* NPC = Cast<ANPCPawn>(Controller.Pawn))
    {
        Controller.ViewHalfYaw = NPC->ViewHalfYaw;
        Controller.ViewHalfPitch = NPC->ViewHalfPitch;
        // A body without the curve would otherwise keep a range of 0 and
        // see nothing at all.
        Controller.SightRange = NPC->SightRangeWithoutCurve;
        if (NPC->SightDistanceCurve)
        {
            float Start = 0.0f, End = 0.0f;
            NPC->SightDistanceCurve->GetTimeRange(Start, End);
            // The curve's time axis is distance, so its last key is how far the eye reaches. The
            // fraction is dropped.
            Controller.SightRange = int32_t(End);
        }
    }
}

void RequestThink(AAIController& Controller)
{
    if (!Controller.Pawn)
        return;
    // ThinkState bit 1 is the request and bit 2 says that the game-thread half is done. The
    // exchange works only from 0, so a request made while either bit is set is dropped and tried
    // again on a later tick.
    uint8_t Idle = 0;
    Controller.ThinkState.compare_exchange_strong(Idle, 1);
}

static void SenseAndMeasureLight(AAIController& Controller, UAIKnowledgeBase& Kb)
{
    const float Old = Kb.LightLevel;
    // -1 marks the level as not measured. If it is still there after the perception pass, the
    // light is sampled here instead.
    Kb.LightLevel = -1.0f;
    RunAIPerceptionPass(Controller);
    if (Kb.LightLevel == -1.0f)
    {
        // The way ahead: the second point of the path, else a step in front of the eye.
        const FVector Point = Kb.Order.PathPoints.size() > 1 ? Kb.Order.PathPoints[1]
                                                             : Controller.EyeLocation + Controller.EyeDirection * 50.0f;
        const float Measured = GetAIPerceptionWorld().LightAt(Point, Controller.Pawn);
        // Scaled to 0..1 with a cap: a measured 50 gives 0.5 and 250 gives 1.
        Kb.LightLevel = std::min(1.0f, Measured * 0.01f);
    }
    if (Old >= 0.0f)
    {
        const float T = Kb.DeltaTime;
        // Light rises by at most a third of DeltaTime and falls by at most all of it, so full
        // brightness takes three seconds to build and one to fade. With DeltaTime 0.3 and an old
        // level of 0.5, a measured 0.9 gives 0.6 and a measured 0.1 gives 0.2. A negative old
        // level has nothing to blend from, so the first measurement counts at once.
        Kb.LightLevel = Kb.LightLevel > Old ? Old + std::min(T * 0.33333334f, Kb.LightLevel - Old)
                                            : Old - std::min(T, Old - Kb.LightLevel);
    }
}

int32_t UpdateAIFromGameThread(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    // Never waits for the thinking thread, which would hold up the frame. The request bit stays
    // set and a later call picks it up.
    if (!Kb || !Kb->ThinkLock->TryEnter())
        return 0;
    // Leaves the lock on each of the returns below.
    struct FLeave
    {
        plat::CriticalSection& Lock;
        ~FLeave() { Lock.Leave(); }
    } Leave{*Kb->ThinkLock};

    const uint8_t State = Controller.ThinkState.load();
    if ((State & 2) || (Controller.ControllerFlags & 1))
        return 1;
    if (!(State & 1))
        return 0;
    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    Controller.LastAIUpdateTime = Now;
    DigestAIMessages(*Kb);
    Kb->SnapshotControllerStateLocked();
    Kb->SynchroniseKnowledge(Now);
    // Cleared once marked, so one catch makes one zone. The state 2 also keeps the death branch
    // below from marking the fall too.
    if (!Controller.CatchMarkLocation.IsNullVector())
    {
        MarkNoiseZone(*Kb, Controller.CatchMarkLocation, 90.0f);
        Controller.CatchMarkLocation = FVector();
        Controller.LedgeEventState = 2;
    }
    if (!Controller.Pawn || Controller.Pawn->Health <= 0)
    {
        // A fall is marked only when no catch or grab was noted since the last pass of a living
        // pawn. The location is cleared either way, so it is not marked later.
        if (!Controller.FallMarkLocation.IsNullVector() && Controller.LedgeEventState == 0)
            MarkNoiseZone(*Kb, Controller.FallMarkLocation, 60.0f);
        Controller.FallMarkLocation = FVector();
        Controller.ThinkState.fetch_or(2);
        return 1;
    }
    Controller.LedgeEventState = 0;
    // Which of the look-around directions the eye is on now.
    const FVector Body = Controller.MoveDirection.IsNullVector()
                             ? RotatorToDirection(Controller.Pawn->msPosition.Rotation)
                             : Controller.MoveDirection;
    // The cast to 16 bits takes the short way round a full turn of 65536 units: yaw 200 against
    // 65400 is -65200, which becomes 336.
    const int16_t DYaw = int16_t(Controller.EyeDirection.ToYaw() - Body.ToYaw());
    const int16_t DPitch = int16_t(Controller.EyeDirection.ToPitch() - Body.ToPitch());
    for (FAIKBLookDirection& Look : Kb->LookDirections)
    {
        if (std::abs(DYaw - Look.Yaw) < 3000 && std::abs(DPitch - Look.Pitch) < 3000)
        {
            // The timer keeps the moment the eye arrived in this direction, within 3000 units or
            // about 16 degrees, and is not moved while the eye rests there.
            if (Look.Count == 0)
                Look.Timer = Now;
            Look.Count = 1;
        }
        else
            Look.Count = 0;
    }
    Kb->DrainStimuli();
    SenseAndMeasureLight(Controller, *Kb);
    RefreshKnownStimuli(*Kb);
    SampleOpenSpace(*Kb);
    CountSpotters(*Kb);
    RaisePendingAlerts(*Kb);
    RefreshSightRoundRobin(*Kb, Kb->NavMesh);
    // Set last and still under the lock, so the bit appears only when the knowledge is complete.
    // RequestThink has no effect until the state is back at 0.
    Controller.ThinkState.fetch_or(2);
    return 1;
}

void SetLevelNavMesh(ULevel* Level, UNavMesh* Mesh)
{
    std::lock_guard<std::mutex> Lock(LevelDataMutex);
    if (Mesh)
        LevelData[Level].NavMesh = Mesh;
    else
        LevelData.erase(Level);
}

UNavMesh* GetLevelNavMesh(const ULevel* Level)
{
    {
        // The lock ends with this block, before the searches below store what they find.
        std::lock_guard<std::mutex> Lock(LevelDataMutex);
        auto Found = LevelData.find(Level);
        if (Found != LevelData.end())
            return Found->second.NavMesh;
    }
    if (!Level)
        return nullptr;
    // A stored mesh without triangles is passed over, and the search goes on in the package.
    if (auto* Stored = Cast<UNavMesh>(Level->LevelObjects[LevelObjectSlot_NavMesh]);
        Stored && Stored->NumTriangles() > 0)
    {
        Stored->Level = const_cast<ULevel*>(Level);
        SetLevelNavMesh(const_cast<ULevel*>(Level), Stored);
        return Stored;
    }
    // A map package carries its level's mesh beside the level: the first
    // mesh with triangles in the level's package is bound for good.
    const UObject* Package = Level;
    while (Package->GetOuter())
        Package = Package->GetOuter();
    for (TObjectIterator<UNavMesh> It; It; ++It)
    {
        const UObject* Outer = *It;
        while (Outer->GetOuter())
            Outer = Outer->GetOuter();
        if (Outer == Package && It->NumTriangles() > 0)
        {
            It->Level = const_cast<ULevel*>(Level);
            SetLevelNavMesh(const_cast<ULevel*>(Level), *It);
            return *It;
        }
    }
    // A failure is not remembered, so each call for a level without a mesh walks the live meshes
    // again.
    return nullptr;
}

void KeepOnlyLevelAIData(const ULevel* Level)
{
    // A new level can take the address of the level it replaced: its entry
    // is kept only while the mesh it names is still a live mesh of this
    // level's package (looked up by address among the live meshes, never
    // read through the entry).
    const UObject* Package = Level;
    while (Package && Package->GetOuter())
        Package = Package->GetOuter();
    std::lock_guard<std::mutex> Lock(LevelDataMutex);
    for (auto It = LevelData.begin(); It != LevelData.end();)
    {
        // With a null Level nothing is kept and the table ends up empty.
        bool bKeep = false;
        if (Level && It->first == Level)
            for (TObjectIterator<UNavMesh> Mesh; Mesh && !bKeep; ++Mesh)
            {
                if (*Mesh != It->second.NavMesh)
                    continue;
                const UObject* Outer = *Mesh;
                while (Outer->GetOuter())
                    Outer = Outer->GetOuter();
                bKeep = Outer == Package;
            }
        // Erasing returns the next entry; stepping on from an erased one would be invalid.
        It = bKeep ? std::next(It) : LevelData.erase(It);
    }
}

void ReleaseLevelAIData(ULevel* Level)
{
    EmptyLevelCache();
    ReleaseLevelStimulusNetwork(Level);
    // Only the binding goes; the mesh object itself is not destroyed here.
    SetLevelNavMesh(Level, nullptr);
}
