/*
 * Turns what surrounds an AI controller into stimuli for its knowledge base. RunAIPerceptionPass
 * first weighs the flash and smoke around the eye, then walks the level's listed actors, testing
 * pawns bone by bone and other actors at their location, and hands what is noticed to the stimulus
 * intake. Occluders are aged last, because the sight tests of the same pass mark the smoke clouds
 * that ageing reports. Hearing, flashes and alerts come in through their own calls between passes
 * and write to the same knowledge base. Line checks, bone places and light go through the
 * replaceable CurrentWorld.
 */
#include "ai/perception/AIPerception.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/StimulusIntake.h"
#include "controller/core/ControllerMath.h"
#include "core/MemoryStack.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/collision/CheckHit.h"
#include "engine/level/Level.h"
#include "engine/level/LevelWorld.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"
#include "pawn/core/PawnMesh.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>

// The order matters: CoreBone is indexed in parallel, and SeePawnBones relies on index 0 being the
// reference point, on the first two being enough for a teammate, and on its light and give-up
// limits (5 and 6) counting into this table.
const char16_t* const SightBoneNames[SightBoneCount] = {
    u"Spine2",     u"Head",    u"L_Hand",  u"R_Hand",    u"R_Foot",    u"L_Foot", u"L_UpperArm",
    u"R_UpperArm", u"R_Thigh", u"L_Thigh", u"L_ForeArm", u"R_ForeArm", u"R_Calf", u"L_Calf"};

// Input outside the curve's time range takes the value at the nearer end, so the curve is not
// extrapolated.
float CurveAt(const UCurve* Curve, float Input, float Fallback)
{
    if (!Curve || Curve->Segments.Num() == 0)
        return Fallback;
    float Start = 0.0f, End = 0.0f;
    Curve->GetTimeRange(Start, End);
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(std::clamp(Input, Start, End), GridX, GridY);
}

namespace
{
constexpr float YawUnitsPerRadian = 10430.06f;
constexpr float MinProximityRange = 500.0f;
constexpr float MaxProximityRange = 1500.0f;
constexpr float FlashOccluderRadius = 650.0f;
constexpr float NonPawnSightRange = 1000.0f;
// 3000 units squared, compared with squared distances to spare a square root.
constexpr float MotionNoticeRangeSquared = 9000000.0f;
constexpr float CamouflageStep = 0.0025490194f;
// A pawn moving at least this fast is noticed by its movement.
constexpr float MovementNoticeSpeed = 60.0f;
// Bones that make a best point final: "Spine2", "Head", the upper arms, the thighs.
constexpr bool CoreBone[SightBoneCount] = {true, true, false, false, false, false, true,
                                           true, true, true,  false, false, false, false};

// The level's list of actors the AI listens to (actor flag 0x8).
constexpr int32_t ActorList_AIListened = 4;

// A team index from the replication info wins when it is not negative; without one the pawn falls
// back to bIsSpy, 0 for a spy and 1 for the rest.
int32_t TeamOf(const APawn& Pawn)
{
    if (Pawn.PlayerReplicationInfo && Pawn.PlayerReplicationInfo->TeamIndex >= 0)
        return Pawn.PlayerReplicationInfo->TeamIndex;
    return Pawn.bIsSpy ? 0 : 1;
}

class FGameWorld final : public FAIPerceptionWorld
{
public:
    bool IsSightLineClear(ULevel* Level, const FVector& Start, const FVector& End, AActor* IgnoreA,
                          AActor* IgnoreB) override
    {
        // Without a level there is nothing to block, so the line counts as clear.
        if (!Level)
            return true;
        // The hits are allocated on GMemoryStack and released when Mark goes out of scope, so no
        // hit may be kept past the return.
        FMemoryStackMark Mark(GMemoryStack);
        ALevelInfo* Info = Level->GetLevelInfoActor();
        for (const FCheckHit* Hit = Level->MultiLineCheck(GMemoryStack, Start, End, FVector(), Info,
                                                          Trace_Level | Trace_Actors | Trace_WorldGeometry, IgnoreA);
             Hit; Hit = Hit->Next)
        {
            AActor* Actor = Hit->Actor;
            // IgnoreA is left out by the line check itself, which takes a single actor; IgnoreB
            // has to be skipped by hand here.
            if (Actor && Actor == IgnoreB)
                continue;
            // A hit on the level info or without an actor is level geometry and blocks. Other
            // actors block when they are world geometry or stop actors or players; hits on the
            // rest are looked past.
            if (Actor == Info || !Actor || Actor->IsWorldGeometry() || Actor->GetBlockActors() ||
                Actor->GetBlockPlayers())
                return false;
        }
        return true;
    }
    bool TraceFirstContact(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                           uint32_t Flags, AActor* Source, AActor* Ignore, FAITraceContact& Out) override
    {
        FAITraceContact Contacts[8];
        // With FirstBlocking set the count is 0 or 1, so the answer is in the first slot.
        const int32_t Count = CollectContacts(Level, Start, End, Extent, Flags, Source, Ignore, Contacts, 8, true);
        if (Count == 0)
            return false;
        Out = Contacts[0];
        return true;
    }
    int32_t TraceContacts(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                          uint32_t Flags, AActor* Source, FAITraceContact* Out, int32_t Max) override
    {
        // The null Ignore matches no hit, since a hit without an actor is kept before the
        // comparison counts.
        return CollectContacts(Level, Start, End, Extent, Flags, Source, nullptr, Out, Max, false);
    }
    FVector SightBonePoint(APawn& Pawn, int32_t Bone) override
    {
        // The pawn's location is the answer for a pawn without a skeletal instance, an index
        // outside the table, or a bone the skeleton lacks.
        FVector Point = Pawn.msPosition.Location;
        USkeletalMeshInstance* Instance = PawnSkeletalInstance(&Pawn);
        if (!Instance || Bone < 0 || Bone >= SightBoneCount)
            return Point;
        const int32_t Index = Instance->BoneIndexByName(FName(SightBoneNames[Bone]));
        // A failed lookup returns the pawn's location afresh, so whatever the call may have left
        // in Point is not used.
        if (Index < 0 || !Instance->BoneLocation(Index, Point, true))
            return Pawn.msPosition.Location;
        return Point;
    }
    float LightAt(const FVector& Point, AActor* Viewer) override
    {
        // Without the physics service each point reads as dark, and a pawn with no light on it is
        // not reported by sight.
        return GEngineServices.Physics ? GEngineServices.Physics->LightLevelAt(Point, Viewer) : 0.0f;
    }

private:
    // The contacts of the level's line check in order (only the first
    // blocking one when FirstBlocking), pass-through contacts left out.
    static int32_t CollectContacts(ULevel* Level, const FVector& Start, const FVector& End, const FVector& Extent,
                                   uint32_t Flags, AActor* Source, AActor* Ignore, FAITraceContact* Out, int32_t Max,
                                   bool FirstBlocking)
    {
        if (!Level || Max <= 0)
            return 0;
        FMemoryStackMark Mark(GMemoryStack);
        ALevelInfo* Info = Level->GetLevelInfoActor();
        int32_t Count = 0;
        // The level info stands for the level's geometry and is passed when the caller's flags ask
        // for it.
        for (const FCheckHit* Hit = Level->MultiLineCheck(GMemoryStack, Start, End, Extent,
                                                          (Flags & Trace_Level) ? Info : nullptr, Flags, Source);
             Hit && Count < Max; Hit = Hit->Next)
        {
            AActor* Actor = Hit->Actor;
            if (Hit->PassThrough || (Actor && Actor == Ignore))
                continue;
            // The slot is filled before Count moves. When a contact turns out not to block in
            // FirstBlocking mode, Count stays and the next hit overwrites the same slot.
            FAITraceContact& Contact = Out[Count];
            Contact.Location = Hit->Location;
            // Callers get null for level geometry whether the hit named the level info or no actor
            // at all.
            Contact.Actor = Actor == Info ? nullptr : Actor;
            Contact.Blocks = !Actor || Actor == Info || Actor->IsWorldGeometry() || Actor->GetBlockActors() ||
                             Actor->GetBlockPlayers();
            if (FirstBlocking && !Contact.Blocks)
                continue;
            ++Count;
            if (FirstBlocking)
                break;
        }
        return Count;
    }
};

FGameWorld GameWorld;
// Not owned. A world installed through SetAIPerceptionWorld must outlive its use here, until
// another one or null is set.
FAIPerceptionWorld* CurrentWorld = &GameWorld;

// The light at a point as the senses weigh it: percent to 0..1.
float LightFraction(const FVector& Point, AActor* Viewer)
{
    // Light above 100 is capped, so 40 gives 0.4 and 250 gives 1.
    return std::min(1.0f, CurrentWorld->LightAt(Point, Viewer) * 0.01f);
}

// Whether the segment from Start to End enters the sphere: the along-ray
// distance of the entry point over the segment length lies in [0, 1].
bool SegmentEntersSphere(const FVector& Start, const FVector& End, const FVector& Centre, float Radius)
{
    const FVector Ray = End - Start;
    const float Length = Ray.Length();
    // A segment without length has no direction to divide by, so the test becomes whether its one
    // point lies in the sphere.
    if (Length <= 0.0f)
        return (Centre - Start).SizeSquared() <= Radius * Radius;
    const FVector Dir = Ray * (1.0f / Length);
    const FVector ToCentre = Centre - Start;
    const float Along = Dir | ToCentre;
    // Squared distance from the centre to the ray's line, by Pythagoras; beyond the radius the
    // line misses the sphere, and the square root below would get a negative number.
    const float MissSquared = ToCentre.SizeSquared() - Along * Along;
    if (MissSquared > Radius * Radius)
        return false;
    // For a 1000 unit segment with a sphere of radius 100 centred 600 ahead, entry is (600 - 100)
    // / 1000 = 0.5, a hit. Cut to 400 units it is 1.25, a miss. A start inside the sphere gives a
    // negative entry and also counts as no hit; PrepareOccluders deals with an eye inside a
    // sphere.
    const float Entry = (Along - std::sqrt(Radius * Radius - MissSquared)) / Length;
    return Entry >= 0.0f && Entry <= 1.0f;
}

// The offset is relative to the eye's direction, so the sphere turns and moves with the view
// instead of staying at a place in the level.
FVector OccluderCentre(const AAIController& Controller, const FAIViewOccluder& Occluder)
{
    const FRotator Turned = Controller.EyeDirection.ToRotator() + Occluder.Offset;
    return Controller.EyeLocation + RotatorToDirection(Turned) * Occluder.Distance;
}

// Null when the controller has no pawn or its pawn is not an NPC; callers then use neutral
// defaults for the body's curves and rates.
const ANPCPawn* OwnBody(const AAIController& Controller)
{
    return Cast<ANPCPawn>(Controller.Pawn);
}

bool IsLookedAt(const AAIController& Controller, const AActor* Actor)
{
    const UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    return Kb && Kb->Order.LookAt && Kb->Order.LookAt->GetObject() == Actor;
}

// Occluder preparation: the flash occluders around the eye dim sight (0:
// none this pass); an eye inside a smoke cloud sees nothing but the cloud.
float PrepareOccluders(AAIController& Controller, UAIKnowledgeBase& Kb)
{
    // The flag belongs to one pass. It is cleared here and may be set again below or by
    // AgeSightOccluders at the end of the pass.
    Controller.AIOptions &= ~AIOption_SmokeSeen;
    const ANPCPawn* Body = OwnBody(Controller);
    // Once the body's FlashEffect is back at 0, the remaining flashes are dropped at once,
    // whatever their age.
    if (Body && Body->FlashEffect == 0)
        Kb.ViewOccluders.clear();
    float Factor = 1.0f;
    // Spheres that contain the eye multiply: two at 0.5 leave 0.25, and one still at 0 blinds
    // completely.
    for (const FAIViewOccluder& Occluder : Kb.ViewOccluders)
        if ((OccluderCentre(Controller, Occluder) - Controller.EyeLocation).SizeSquared() <=
            Occluder.Radius * Occluder.Radius)
            Factor *= Occluder.Factor;
    if (Factor == 0.0f)
        return 0.0f;
    for (const FAISmokeOccluder& Smoke : Kb.SmokeOccluders)
        if ((Smoke.Centre - Controller.EyeLocation).SizeSquared() <= Smoke.Radius * Smoke.Radius)
        {
            // The cloud itself is the sighting, placed at its emitter if there is one and at its
            // centre otherwise. The first cloud found around the eye ends the search.
            TakeStimulus(Kb, Smoke.Emitter, Smoke.Emitter ? Smoke.Emitter->msPosition.Location : Smoke.Centre, 1.0f,
                         StimulusFlag_Sight, nullptr);
            Controller.AIOptions |= AIOption_SmokeSeen;
            return 0.0f;
        }
    return Factor;
}

// The sighting handed to the intake, blurred while the controller is flashed.
void ReportSighting(AAIController& Controller, UAIKnowledgeBase& Kb, AActor& Actor, const FVector& Point,
                    float Visibility, bool NeedsLight, float Transparency, float SightFactor)
{
    // No pawn wears camouflage yet: its byte would lower the base by
    // CamouflageStep a unit.
    const int32_t Camouflage = 0;
    const float Base = Visibility * (1.0f - float(Camouflage) * CamouflageStep);
    // Nothing visible, as for an actor seen through smoke alone, makes no stimulus.
    if (Base <= 0.0f)
        return;
    const ANPCPawn* Body = OwnBody(Controller);
    const FVector Eye = Controller.EyeLocation;
    const float Distance = (Point - Eye).Length();
    // These values stand for actors that need no light: full intensity and no report curve.
    float Intensity = 1.0f, Value = 0.0f;
    const UCurve* Curve = nullptr;
    if (NeedsLight)
    {
        // Brightness, distance, transparency and flash multiply, so any of them at 0 silences the
        // sighting. Without a brightness curve the visibility itself is used; without a distance
        // curve distance does not weaken it.
        Intensity = CurveAt(Body ? Body->SightIntensityCurve : nullptr, Base, Base) *
                    CurveAt(Body ? Body->SightDistanceCurve : nullptr, Distance, 1.0f) * Transparency * SightFactor;
        // The curve input grows with distance and is full at half the sight range: with a range of
        // 3000, a point 750 away gives 0.5 and anything from 1500 on gives 1, before ReportScale.
        // A zero range counts as full rather than dividing by zero.
        const float HalfRange = float(Controller.SightRange) * 0.5f;
        Value = (Body ? Body->ReportScale : 1.0f) * (HalfRange > 0.0f ? std::min(1.0f, Distance / HalfRange) : 1.0f);
        Curve = Body ? Body->ReportValueCurve : nullptr;
    }
    TakeStimulus(Kb, &Actor, Point, Intensity, StimulusFlag_Sight, nullptr, Curve, Value);
}

void MeasureLookedAtLight(UAIKnowledgeBase& Kb, const FVector& Point, AActor* Viewer)
{
    Kb.LightLevel = LightFraction(Point, Viewer);
}
} // namespace

// Out is reset first, so the contact at End names no actor and counts as blocking.
bool FAIPerceptionWorld::TraceFirstContact(ULevel* Level, const FVector& Start, const FVector& End, const FVector&,
                                           uint32_t, AActor* Source, AActor* Ignore, FAITraceContact& Out)
{
    if (IsSightLineClear(Level, Start, End, Source, Ignore))
        return false;
    Out = FAITraceContact();
    Out.Location = End;
    return true;
}

int32_t FAIPerceptionWorld::TraceContacts(ULevel* Level, const FVector& Start, const FVector& End,
                                          const FVector& Extent, uint32_t Flags, AActor* Source,
                                          FAITraceContact* Out, int32_t Max)
{
    // Max is checked before Out[0] is touched, so a caller may pass no room at all.
    return Max > 0 && TraceFirstContact(Level, Start, End, Extent, Flags, Source, nullptr, Out[0]) ? 1 : 0;
}

FAIPerceptionWorld& GetAIPerceptionWorld()
{
    return *CurrentWorld;
}

void SetAIPerceptionWorld(FAIPerceptionWorld* World)
{
    CurrentWorld = World ? World : &GameWorld;
}

bool IsInSightCone(const AAIController& Controller, const FVector& Point, int32_t Range, int32_t HalfYaw,
                   int32_t HalfPitch)
{
    const FVector Delta = Point - Controller.EyeLocation;
    const FRotator Eye = Controller.EyeDirection.ToRotator();
    const FRotator To = Delta.ToRotator();
    // The cast to 16 bits wraps the difference into half a turn either way. With the eye at yaw
    // 65000 and the point at 200, the raw difference is -64800 and wraps to 736, a small turn
    // across zero. Without it such a point would fall outside the cone.
    const int32_t DYaw = std::abs(int32_t(int16_t(To.Yaw - Eye.Yaw)));
    const int32_t DPitch = std::abs(int32_t(int16_t(To.Pitch - Eye.Pitch)));
    // The limits are exclusive, so a half angle of 0 sees nothing, not even straight ahead.
    if (DYaw >= HalfYaw || DPitch >= HalfPitch)
        return false;
    // The range squared in 64 bits: a sight range above 46,340 would wrap in 32.
    const int64_t RangeSquared = int64_t(Range) * int64_t(Range);
    return double(Delta.SizeSquared()) < double(RangeSquared);
}

// The cheap cone and range test comes first, then the occluders, and the line check last. Out also
// carries results on failure, which callers read apart from the return value.
bool CanSeePoint(AAIController& Controller, int32_t Range, const FVector& Point, AActor* Target, int32_t HalfYaw,
                 int32_t HalfPitch, bool SwitchOffTarget, FAISightTest& Out)
{
    Out.BehindSmoke = false;
    Out.Transparency = 1.0f;
    if (!IsInSightCone(Controller, Point, Range, HalfYaw, HalfPitch))
    {
        Out.InCone = false;
        return false;
    }
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    const FVector Eye = Controller.EyeLocation;
    if (Kb)
    {
        for (const FAIViewOccluder& Occluder : Kb->ViewOccluders)
            if (SegmentEntersSphere(Eye, Point, OccluderCentre(Controller, Occluder), Occluder.Radius))
            {
                // Each flash on the way multiplies in. At 0 the point is hidden and the line check
                // is skipped; InCone is then left as the caller passed it, which is false for the
                // fresh tests used here.
                Out.Transparency *= Occluder.Factor;
                if (Out.Transparency == 0.0f)
                    return false;
            }
        // Smoke does not make the test fail; it sets BehindSmoke and leaves the decision to the
        // caller. The loop has no early exit, because each cloud crossed must be marked for
        // AgeSightOccluders, even if the line check then fails.
        for (FAISmokeOccluder& Smoke : Kb->SmokeOccluders)
            if (SegmentEntersSphere(Eye, Point, Smoke.Centre, Smoke.Radius))
            {
                Smoke.Hit = 1;
                Out.BehindSmoke = true;
            }
    }
    Out.InCone = true;
    // With SwitchOffTarget the target is left out of the line check, so its own collision cannot
    // hide its location from the eye.
    return CurrentWorld->IsSightLineClear(Controller.Level ? Controller.Level->OwningLevel : nullptr, Eye, Point,
                                          Controller.Pawn, SwitchOffTarget ? Target : nullptr);
}

// One loop does two jobs over the same bones: finding the best visible point and measuring light
// until there is enough. Either may finish first, and the loop runs on for the other.
FAIPawnSighting SeePawnBones(AAIController& Controller, APawn& Pawn, int32_t HalfYaw, int32_t HalfPitch, int32_t Range)
{
    FAIPawnSighting Result;
    const bool Teammate = Cast<ANPCPawn>(&Pawn) && Controller.Pawn && TeamOf(Pawn) == TeamOf(*Controller.Pawn);
    // For a teammate "Spine2" and "Head" suffice, which saves up to twelve line checks.
    const int32_t Count = Teammate ? 2 : SightBoneCount;
    const FVector Own = Controller.Pawn ? Controller.Pawn->msPosition.Location : Controller.EyeLocation;
    // Within 2000 units (4000000 squared) bones 0 to 6 are tried before giving up; farther away a
    // hidden "Spine2" ends the search at once. This bounds the line checks spent on hidden pawns.
    const int32_t GiveUp = int64_t((Pawn.msPosition.Location - Own).SizeSquared()) <= 4000000 ? 6 : 0;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    // Measuring stops once the light reaches this value, so LightLevel can be less than the
    // brightest bone's light. It needs to be enough, not exact.
    const float Threshold = (Kb ? Kb->SkillValues[0] : 0.0f) + 0.05f;
    const float CacheNow = Kb ? Kb->Now : 0.0f;

    float Light = 0.0f;
    // The cache is looked up by pawn and time, without the controller, so a light level found
    // there spares the measuring below.
    bool Cached = LookupLevelCache(&Pawn, CacheNow, Light);
    int32_t MeasureUpTo = -1; // the last bone still measured
    if (!Cached)
    {
        Light = 0.0f;
        // Bones 0 to 5 are measured: "Spine2", "Head", the hands and the feet.
        MeasureUpTo = 5;
        APlayerController* Player = AActor::GetOwningPlayerController(&Pawn);
        if (Player && Player->IsLocalController())
        {
            // A local player already carries a visibility level in percent. It is the starting
            // value, and just "Spine2" is still measured if it falls short of the threshold.
            Light = std::min(1.0f, float(Player->VisibilityLevel) * 0.01f);
            MeasureUpTo = 0;
        }
    }
    bool Measuring = !Cached && Light < Threshold;
    bool Final = false;
    bool HaveBest = false;
    const FVector Spine = CurrentWorld->SightBonePoint(Pawn, 0);
    for (int32_t Bone = 0; Bone < Count; ++Bone)
    {
        if (Bone > MeasureUpTo)
            Measuring = false;
        const FVector Point = Bone == 0 ? Spine : CurrentWorld->SightBonePoint(Pawn, Bone);
        if (Measuring)
        {
            Light = std::max(Light, LightFraction(Point, &Pawn));
            if (Light >= Threshold)
                Measuring = false;
        }
        // A core bone has settled the point and no light is wanted any more. While light is still
        // being measured, the loop goes on without further sight tests.
        if (Final && !Measuring)
            break;
        if (!Final)
        {
            FAISightTest Test;
            const bool Visible = CanSeePoint(Controller, Range, Point, &Pawn, HalfYaw, HalfPitch, false, Test);
            Result.AnyInCone = Result.AnyInCone || Test.InCone;
            // A single bone seen clear of smoke is enough to clear this. It stays true when no
            // bone is visible, so it has meaning only together with Seen.
            if (Visible && !Test.BehindSmoke)
                Result.AllBehindSmoke = false;
            // The bone nearest to "Spine2" wins. A hand 40 units away gives way to an upper arm 25
            // away, and as that is a core bone the search ends there. A core bone farther than the
            // current best does not replace it and does not end the search.
            if (Visible && (!HaveBest || (Point - Spine).SizeSquared() < (Result.BestPoint - Spine).SizeSquared()))
            {
                Result.BestPoint = Point;
                HaveBest = true;
                Final = CoreBone[Bone];
            }
        }
        // Giving up also ends the measuring, so the light cached below may come from fewer bones
        // than planned.
        if (Bone == GiveUp && !HaveBest)
            break;
    }
    if (!Cached)
        AddLevelCache(&Pawn, Light, CacheNow);
    Result.LightLevel = Light;
    Result.Seen = HaveBest;
    return Result;
}

void UpdateProximityRange(AAIController& Controller, float DeltaTime)
{
    const ANPCPawn* Body = OwnBody(Controller);
    const bool Fast = Controller.Pawn && Controller.Pawn->GetVelocity().SizeSquared() > 40000.0f;
    if (Fast)
    {
        // Without an NPC body the rates are 0 and the range stays put, though it is still clamped
        // below.
        Controller.ProximityRange -= (Body ? Body->ProximityShrinkRate : 0.0f) * DeltaTime;
        // The blend moves 0.1 a second inside [0.1, 0.8], up when fast and down when slow, so
        // going from one end to the other takes seven seconds.
        Controller.ProximityBlend = std::max(0.1f, Controller.ProximityBlend + 0.1f * DeltaTime);
    }
    else
    {
        Controller.ProximityRange += (Body ? Body->ProximityGrowRate : 0.0f) * DeltaTime;
        Controller.ProximityBlend = std::max(0.1f, Controller.ProximityBlend - 0.1f * DeltaTime);
    }
    Controller.ProximityRange = std::clamp(Controller.ProximityRange, MinProximityRange, MaxProximityRange);
    Controller.ProximityBlend = std::min(Controller.ProximityBlend, 0.8f);
}

void AgeSightOccluders(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb)
        return;
    const ANPCPawn* Body = OwnBody(Controller);
    const float Hold = Body ? Body->FlashHoldTime : 0.0f;
    // A missing or zero fade time becomes one second, which keeps the division below valid.
    const float Fade = Body && Body->FlashFadeTime > 0.0f ? Body->FlashFadeTime : 1.0f;
    // With a hold of 2 seconds and a fade of 4, a flash stays at 0 for 2 seconds, then gains 0.025
    // per 0.1 second pass and is gone about 6 seconds after it went off.
    for (FAIViewOccluder& Occluder : Kb->ViewOccluders)
        if (Kb->Now - Occluder.Time > Hold)
            Occluder.Factor += Kb->DeltaTime / Fade;
    std::erase_if(Kb->ViewOccluders, [](const FAIViewOccluder& O) { return O.Factor >= 1.0f; });
    for (FAISmokeOccluder& Smoke : Kb->SmokeOccluders)
        if (Smoke.Hit)
        {
            TakeStimulus(*Kb, Smoke.Emitter, Smoke.Emitter ? Smoke.Emitter->msPosition.Location : Smoke.Centre, 1.0f,
                         StimulusFlag_Sight, nullptr);
            // Set after the actors were walked, so it does not affect this pass; it stands until
            // the next PrepareOccluders clears it.
            Controller.AIOptions |= AIOption_SmokeSeen;
        }
}

bool GAISeesPlayers = true;

namespace
{
// A body a player steers, left alone while the AI is told not to see players.
bool IgnoredPlayer(const AActor* Actor)
{
    if (GAISeesPlayers)
        return false;
    const auto* Pawn = Cast<APawn>(Actor);
    // A pawn that no player controller holds is still perceived, even if a player steered it
    // before.
    return Pawn && Pawn->Controller && Cast<APlayerController>(Pawn->Controller);
}
} // namespace

void RunAIPerceptionPass(AAIController& Controller)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    ULevel* Level = Controller.Level ? Controller.Level->OwningLevel : nullptr;
    if (!Kb || !Level || !Controller.Pawn)
        return;
    float SightFactor = 1.0f;
    int32_t Senses = 0;
    // The mode bits choose the senses: 1 is sight by light, 2 is noticing movement and 4 keeps the
    // proximity range up to date. Bits 1 and 2 share the sight tests below.
    if (Kb->Mode & 1)
    {
        SightFactor = PrepareOccluders(Controller, *Kb);
        if (SightFactor > 0.0f && !(Controller.AIOptions & AIOption_SmokeSeen))
            Senses |= 1;
    }
    if (Kb->Mode & 2)
        Senses |= 2;
    if (Kb->Mode & 4)
    {
        UpdateProximityRange(Controller, Kb->DeltaTime);
        Senses |= 4;
    }

    const FVector Eye = Controller.EyeLocation;
    FLevelActorLists& Lists = Level->Actors;
    {
        // Held for the whole walk, since Listed refers to the live list and reporting runs other
        // code in between.
        FListIterationLock Guard(Lists, ActorList_AIListened);
        const TArray<AActor*>& Listed = Lists[ActorList_AIListened].Actors;
        for (int32_t Index = 0; Index < Listed.Num(); ++Index)
        {
            AActor* Actor = Listed[Index];
            // An actor must be in the listened list and also carry the perceivable flag. The
            // controller's own pawn and whatever the pawn or controller owns are skipped, so it
            // does not notice itself.
            if (!Actor || !(Actor->ActorFlags3 & AIActorFlag_Perceivable) || Actor == Controller.Pawn ||
                Actor->Owner == Controller.Pawn || Actor->Owner == &Controller || IgnoredPlayer(Actor))
                continue;
            const float Speed = Actor->GetVelocity().Length();
            bool Seen = false, NeedsLight = false, Noticed = false;
            float Visibility = 0.0f, Transparency = 1.0f;
            FVector Point = Actor->msPosition.Location;
            if (auto* Pawn = Cast<APawn>(Actor))
            {
                // With neither sight sense active the bone search would cost line checks for
                // nothing.
                if (!(Senses & 3))
                    continue;
                const FAIPawnSighting Sight = SeePawnBones(Controller, *Pawn, Controller.ViewHalfYaw,
                                                           Controller.ViewHalfPitch, Controller.SightRange);
                NeedsLight = true;
                Seen = Sight.Seen;
                if (Seen)
                    Point = Sight.BestPoint;
                // Speed makes a lit pawn easier to see: at 300 units a second the light counts
                // double, so 0.3 becomes 0.6, capped at 1. In full darkness the result stays 0 at
                // any speed.
                if (Seen && !Sight.AllBehindSmoke && (Senses & 1))
                    Visibility = std::min(1.0f, (1.0f + Speed * 0.0033333334f) * Sight.LightLevel);
                // Noticing movement asks for neither light nor a view clear of smoke, so a dark
                // pawn can still be noticed by moving within 3000 units.
                if (Seen && (Actor->ActorFlags3 & AIActorFlag_MovementNoticed) && (Senses & 2) &&
                    Speed >= MovementNoticeSpeed && (Point - Eye).SizeSquared() <= MotionNoticeRangeSquared)
                    Noticed = true;
            }
            else if (Senses & 3)
            {
                // Actors other than pawns are seen within 1000 units at most, or within the sight
                // range if that is shorter.
                const int32_t Range = std::min(Controller.SightRange, int32_t(NonPawnSightRange));
                FAISightTest Test;
                Seen = CanSeePoint(Controller, Range, Point, Actor, Controller.ViewHalfYaw, Controller.ViewHalfPitch,
                                   true, Test);
                Transparency = Test.Transparency;
                if (Seen && !Test.BehindSmoke && (Senses & 1))
                    Visibility = 1.0f;
                // The limit is on the squared speed, so about 17.3 units a second is enough here,
                // against 60 for a pawn.
                if (Seen && (Actor->ActorFlags3 & AIActorFlag_MovementNoticed) && (Senses & 2) &&
                    Speed * Speed >= 300.0f && (Point - Eye).SizeSquared() <= MotionNoticeRangeSquared)
                    Noticed = true;
            }
            // A pawn seen without any light on it is passed over here; other actors do not depend
            // on light.
            if (Seen && !(NeedsLight && Visibility <= 0.0f))
            {
                // A blinded eye reports nothing, but the light on a looked-at actor is still
                // measured below.
                if (Transparency * SightFactor != 0.0f)
                    ReportSighting(Controller, *Kb, *Actor, Point, Visibility, NeedsLight, Transparency, SightFactor);
                if (IsLookedAt(Controller, Actor))
                    MeasureLookedAtLight(*Kb, Point, Actor);
            }
            if (Noticed)
            {
                const ANPCPawn* Body = OwnBody(Controller);
                // Movement is its own stimulus, sent in addition to a sighting of the same actor,
                // and its strength depends on distance alone.
                TakeStimulus(*Kb, Actor, Point,
                             CurveAt(Body ? Body->SightDistanceCurve : nullptr, (Point - Eye).Length(), 1.0f),
                             StimulusFlag_Sight, nullptr);
                // Measured here only while the level still holds -1, so a value the sighting above
                // has just stored is not gathered twice.
                if (Kb->LightLevel == -1.0f && IsLookedAt(Controller, Actor))
                    MeasureLookedAtLight(*Kb, Point, Actor);
            }
        }
    }
    if (Kb->Mode & 1)
        AgeSightOccluders(Controller);
}

// Works outside the perception pass and posts straight to the knowledge base. Nothing is traced,
// so walls between source and eye do not dampen the sound here.
void NotifyHeardSound(AAIController& Controller, AActor* Source, float Radius)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb || !Source || !(Source->ActorFlags3 & AIActorFlag_Listened) || Source == Controller.Pawn ||
        Radius <= 0.0f || IgnoredPlayer(Source))
        return;
    const float Distance = (Source->msPosition.Location - Controller.EyeLocation).Length();
    // 2 / ((d - R) / R + 1) is 2R / d; a source at the eye is as loud as it gets.
    float Loudness = Distance > 0.0f ? 2.0f * Radius / Distance : 2.0f;
    // Too faint to post; by the formula above that is from 200 radii away.
    if (Loudness <= 0.01f)
        return;
    if (auto* Pawn = Cast<APawn>(Source))
    {
        // A standing pawn makes no noise the AI hears.
        if (IsCrouched(Pawn))
            Loudness *= 0.5f;
        // Full noise from 300 units a second. A crouched pawn at 150 with a base loudness of 1
        // gives 1 * 0.5 * 0.5 = 0.25, and one that stands still gives 0 and is dropped below.
        Loudness *= std::min(1.0f, Pawn->GetVelocity().Length() * 0.0033333334f);
        if (Loudness <= 0.01f)
            return;
    }
    const ANPCPawn* Body = OwnBody(Controller);
    Kb->PostStimulus(Source, Source->msPosition.Location,
                     CurveAt(Body ? Body->HearingCurve : nullptr, Loudness, Loudness), StimulusFlag_Noise);
}

bool IsPointInViewCone(const AAIController& Controller, const FVector& Point)
{
    return IsInSightCone(Controller, Point, Controller.SightRange, Controller.ViewHalfYaw, Controller.ViewHalfPitch);
}

void AddFlashOccluder(AAIController& Controller, const FVector& Point)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb)
        return;
    const FVector Delta = Point - Controller.EyeLocation;
    FAIViewOccluder Occluder;
    // Stored relative to the view: a flash at yaw 18000 seen by an eye at 16000 keeps an offset of
    // 2000, and after the eye turns to 0 its sphere lies at yaw 2000.
    Occluder.Offset = Delta.ToRotator() - Controller.EyeDirection.ToRotator();
    Occluder.Distance = Delta.Length();
    // A flash no farther off than this radius puts the eye inside its sphere and blinds it in all
    // directions; a farther one hides just what lies behind it.
    Occluder.Radius = FlashOccluderRadius;
    Occluder.Factor = 0.0f;
    Occluder.Time = Kb->Now;
    Kb->ViewOccluders.push_back(Occluder);
}

void RaiseAlert(AActor* Detector, AAIController& Controller, AActor* Subject, int32_t Kind, float Value, float Time)
{
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Kb || !Controller.Pawn || Controller.Pawn->PawnState == 2)
        return;
    // A jammer entry for this detector in the knowledge base silences its report. Reports without
    // a detector skip the check.
    if (Detector && Kb->FindEntryFor(AIKB_Jammer, Detector))
        return;
    // A subject is either active or expired, so a new report takes it off the expired list first.
    std::erase_if(Kb->ExpiredAlerts, [Subject](const FAIKBAlertRecord& A) { return A.Subject == Subject; });
    auto Found = std::find_if(Kb->ActiveAlerts.begin(), Kb->ActiveAlerts.end(),
                              [Subject](const FAIKBAlertRecord& A) { return A.Subject == Subject; });
    if (Found == Kb->ActiveAlerts.end())
    {
        Kb->ActiveAlerts.emplace_back();
        // Adding may move the vector's storage, so the iterator is taken again rather than reused.
        Found = Kb->ActiveAlerts.end() - 1;
        Found->Subject = Subject;
    }
    // The place recorded is that of the controller's own pawn, not the subject's. A repeated
    // report overwrites the subject's record, leaving one per subject with the latest values.
    Found->Location = Controller.Pawn->msPosition.Location;
    Found->Time = Time;
    Found->Kind = Kind;
    Found->Value = Value;
    Found->Active = 1;
}

static_assert(AIActorFlag_Listened == AF3_AIListened && AIActorFlag_Perceivable == AF3_AIPerceivable,
              "the senses read the actor's own flag bits");
