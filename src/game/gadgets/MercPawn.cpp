/*
 * Adds the mercenary's own work to the pawn tick: the motion tracker, steadiness and zone
 * statistics for the body the local player controls, state skins for the others, and torch
 * replication for the computer-controlled one. After each pawn tick the hook object sorts the pawn
 * into one of these cases. The state lives mostly in script members looked up by name, and a
 * missing member usually just switches its feature off. The skins follow the action state and lamp
 * through "applied" copies, so they are set again only on a change. InstallMercPawnTick must run
 * before any of the tick work or the torch flicker handling takes effect.
 */
#include "game/gadgets/MercPawn.h"

#include "controller/player/RemoteCameras.h"
#include "core/math/Coords.h"
#include "core/math/MathUtil.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/EngineSubsystems.h"
#include "engine/level/Level.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/TorchLight.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/InventoryManager.h"
#include "game/versus/PawnTickAddition.h"
#include "object/objects/Property.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnClasses.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnReset.h"
#include "mesh_anim/Mesh.h"

#include <algorithm>
#include <cmath>

namespace
{
// The mercenary's members its script class declares.
constexpr const char16_t* ActionStateMember = u"ActionState";
// The applied copies hold the values the skins were last set for; RefreshMercStateSkins compares
// against them and does nothing while they match.
constexpr const char16_t* ActionStateAppliedMember = u"ActionStateApplied";
constexpr const char16_t* LampMember = u"LampState";
constexpr const char16_t* LampAppliedMember = u"LampStateApplied";
constexpr const char16_t* LocalTimeMember = u"fLocalTime";
constexpr const char16_t* LastDetectionMember = u"fLastDetectionTime";
constexpr const char16_t* HoldTimeMember = u"fDetectionHoldTime";
constexpr const char16_t* DetectionSoundMember = u"DetectionSound";
constexpr const char16_t* MercFlagsMember = u"MercFlags";
constexpr const char16_t* DisturbValueMember = u"DisturbValue";
// The level info's disturbance display and the controller's disturbance value.
constexpr const char16_t* LevelDisturbanceMember = u"DisturbanceDisplay";
constexpr const char16_t* ControllerDisturbMember = u"DisturbValue";
constexpr uint8_t DisturbanceShown = 255;
// The two controller values the mercenary's speed drives.
constexpr const char16_t* ControllerSteadyMember = u"MercSteadiness";
constexpr const char16_t* ControllerExertMember = u"MercExertion";
// The exertion's rate, either way.
constexpr float ExertRate = 0.1f;
// The viewpoint of the tracker above the mercenary's feet.
constexpr float TrackerEyeLift = 100.0f;
// Moving actors: a pawn by its own test, anything else this fast.
constexpr float TrackedSpeed = 300.0f;
constexpr int32_t TrackedPawnThreshold = 60;
// A spy marked by the tracker counts in the mercenary's statistics (stat 1 of group E).
constexpr int32_t TrackedSpyStat = 1;
constexpr uint32_t TrackerTraceFlags = 0x10;
constexpr int32_t DetectionSoundSlot = 0;

// A missing member reads as 0, so callers can't tell it from a member that holds 0.
uint8_t ByteOr0(UObject* Object, const char16_t* Name)
{
    const uint8_t* Value = ByteMemberOf(Object, Name);
    return Value ? *Value : 0;
}

float FloatOr(UObject* Object, const char16_t* Name, float Default)
{
    const float* Value = ScriptMembers::FloatMember(Object, Name);
    return Value ? *Value : Default;
}

UObject* ObjectOr0(UObject* Object, const char16_t* Name)
{
    UObject** Value = ScriptMembers::ObjectMember(Object, Name);
    return Value ? *Value : nullptr;
}

FMercStateSkins StateSkinsOf(UObject* Pawn)
{
    return {ObjectOr0(Pawn, u"StateSkinDefault"), ObjectOr0(Pawn, u"StateSkinAmp"),
            ObjectOr0(Pawn, u"StateSkinPercent"), ObjectOr0(Pawn, u"StateSkinLamp")};
}

FMercSteadiness SteadinessOf(UObject* Pawn)
{
    // The limits start at the struct's own defaults, and each one is replaced only when the pawn
    // has that member.
    FMercSteadiness Limits;
    Limits.SteadyMax = FloatOr(Pawn, u"fSteadyMax", Limits.SteadyMax);
    Limits.SteadyMin = FloatOr(Pawn, u"fSteadyMin", Limits.SteadyMin);
    Limits.SteadyFallRate = FloatOr(Pawn, u"fSteadyFallRate", Limits.SteadyFallRate);
    Limits.SteadyRiseRate = FloatOr(Pawn, u"fSteadyRiseRate", Limits.SteadyRiseRate);
    Limits.ExertMax = FloatOr(Pawn, u"fExertMax", Limits.ExertMax);
    Limits.ExertMin = FloatOr(Pawn, u"fExertMin", Limits.ExertMin);
    return Limits;
}

// The tracker's viewpoint: the drone's camera while the mercenary pilots
// one, else above his feet.
FVector TrackerViewpoint(APawn& Merc, APlayerController* Player)
{
    // When the state matches but no camera actor is found, this falls through to the mercenary's
    // own viewpoint.
    if (Player && Player->IsInStateNamed(FName(u"DronePilot", FNAME_Add)))
        if (auto* Camera = Cast<AActor>(RemoteCameras::RemoteCameraOf(Player)))
            return Camera->msPosition.Location;
    return Merc.msPosition.Location + FVector(0.0f, 0.0f, TrackerEyeLift);
}

// The local mercenary's tracker marks (one local player per program).
std::vector<FMotionTrackerMark> GLocalTrackerMarks;

constexpr const char16_t* LastZoneTagMember = u"LastZoneTag";
constexpr const char16_t* TimeInZoneMember = u"fTimeInZone";
constexpr const char16_t* ZoneFlagsMember = u"ZoneFlags";

// The zone statistics of the local mercenary (when his controller keeps them).
void TickMercZoneStay(APawn& Merc, float DeltaSeconds)
{
    int32_t* LastTag = ScriptMembers::IntMember(&Merc, LastZoneTagMember);
    float* Time = ScriptMembers::FloatMember(&Merc, TimeInZoneMember);
    int32_t* Flags = ScriptMembers::IntMember(&Merc, ZoneFlagsMember);
    // All three members and the evolution manager are needed; without one of them the stay time
    // doesn't advance either.
    if (!LastTag || !Time || !Flags || !EvolutionManagerOf(Merc.Controller))
        return;
    const AZoneInfo* Zone = Merc.msPosition.ZoneRegion.Zone;
    FMercZoneStay Stay{*LastTag, *Time, uint32_t(*Flags)};
    // No zone counts as tag index 0. A result of 0 means there is nothing to count, so only a
    // non-zero statistic is passed on.
    if (const int32_t Stat = UpdateMercZoneStay(Zone ? Zone->Tag.GetIndex() : 0, DeltaSeconds, Stay))
        CountGadgetStat(Merc.Controller, Stat, EStatCounter::E);
    *LastTag = Stay.LastZoneTag;
    *Time = Stay.TimeInZone;
    *Flags = int32_t(Stay.ZoneFlags);
}

void TickLocalMerc(APawn& Merc, APlayerController& Player, float DeltaSeconds)
{
    // The marks are moved out of the global and moved back after the tick, so the global list is
    // empty while TickMotionTracker runs. The three times come from script members and are written
    // back below, which keeps them across ticks.
    FMotionTrackerState State{FloatOr(&Merc, LocalTimeMember, 0.0f), FloatOr(&Merc, LastDetectionMember, 0.0f),
                              FloatOr(&Merc, HoldTimeMember, 0.0f), std::move(GLocalTrackerMarks)};
    TickMotionTracker(Merc, MotionTrackerViewOf(Merc, TrackerViewpoint(Merc, &Player), &Player), DeltaSeconds, State);
    GLocalTrackerMarks = std::move(State.Marks);
    if (float* Time = ScriptMembers::FloatMember(&Merc, LocalTimeMember))
        *Time = State.LocalTime;
    if (float* Last = ScriptMembers::FloatMember(&Merc, LastDetectionMember))
        *Last = State.LastDetectionTime;

    float* Steady = ScriptMembers::FloatMember(&Player, ControllerSteadyMember);
    float* Exert = ScriptMembers::FloatMember(&Player, ControllerExertMember);
    // Both controller values are updated together or not at all.
    if (Steady && Exert)
        UpdateMercSteadiness(Merc.msPhysics.Velocity.SizeSquared(), DeltaSeconds, SteadinessOf(&Merc), *Steady,
                             *Exert);
    TickMercZoneStay(Merc, DeltaSeconds);
}

// The computer-controlled mercenary's body: on the server its torch flag
// follows its controller's torch (a change is sent at once), and its state
// skins follow its action state and lamp.
void TickNPCMerc(APawn& Merc)
{
    // Only the server decides the flag; elsewhere it is left alone and only the skins are
    // refreshed. A controller that is not an AAIController leaves the flag as it is.
    if (Merc.msNetwork.Role == ROLE_Authority)
        if (auto* Controller = Cast<AAIController>(Merc.Controller))
            SetMercTorchLightUse(Merc, (Controller->AIOptions & AIOption_TorchOn) != 0);
    RefreshMercStateSkins(Merc);
}

class FMercTickHooks final : public FPawnTickAddition
{
public:
    int32_t* BuildReplicationList(APawn* Pawn, const uint8_t* Recent, int32_t* Cursor,
                                  FRepReferenceContext* Context) override
    {
        int32_t* End = FPawnTickAddition::BuildReplicationList(Pawn, Recent, Cursor, Context);
        // When the chained call gives no list, the actor's own builder is used. The qualified name
        // bypasses virtual dispatch, so the pawn's override is not entered again.
        if (!End)
            End = Pawn->AActor::BuildReplicationList(Recent, Cursor, Context);
        // The torch flag can only be compared when there is a record of recent values, so a null
        // Recent adds nothing.
        if (Recent && IsMercBody(Pawn) && Pawn->msNetwork.Role == ROLE_Authority)
            AddNamedPropertyIfChanged(Pawn->GetClass(), MercTorchLightUseMember, Pawn, Recent, End, Context);
        return End;
    }

protected:
    void AfterTick(APawn* Pawn, float DeltaSeconds) override
    {
        // The pawn may already be marked for deletion when this runs; none of the work below is
        // done on such a pawn.
        if (Pawn->IsBeingDeleted())
            return;
        if (IsNPCMercBody(Pawn))
        {
            TickNPCMerc(*Pawn);
            return;
        }
        if (!Pawn->IsA(APawnMerc::StaticClass()))
            return;
        // The locally controlled mercenary gets no skin refresh here, because ApplyMercStateSkins
        // would overwrite the slots FirstPersonSkins has set. Every other APawnMerc gets only the
        // refresh.
        APlayerController* Local = LocalPlayerOfLevel(Pawn);
        if (Local && Pawn->Controller == Local)
            TickLocalMerc(*Pawn, *Local, DeltaSeconds);
        else
            RefreshMercStateSkins(*Pawn);
    }
};
FMercTickHooks GMercTickHooks;
} // namespace

void ApplyMercStateSkins(AActor& Pawn, uint8_t ActionState, bool bLampOn, const FMercStateSkins& Skins)
{
    // Slots 0 and 2 are written below, so the list must hold at least three entries first; added
    // slots start out null.
    while (Pawn.GetSkinCount() < 3)
        Pawn.AddSkin(nullptr);
    if (ActionState == MercActionPercent)
        Pawn.SetSkin(2, Skins.Percent);
    else if (ActionState == MercActionAmp)
        Pawn.SetSkin(2, Skins.Amp);
    else
        Pawn.SetSkin(0, Skins.Default);
    // This comes after the action state so that the lamp skin replaces the default one in slot 0.
    // The percent and amp skins sit in slot 2 and stay visible beside it.
    if (bLampOn)
        Pawn.SetSkin(0, Skins.Lamp);
    Pawn.NoteChange();
}

// Applies the skins only when the action state or the lamp differs from its applied copy, and
// returns true only then. All four members must exist, since without the copies a change could not
// be recognised.
bool RefreshMercStateSkins(APawn& Pawn)
{
    uint8_t* Action = ByteMemberOf(&Pawn, ActionStateMember);
    uint8_t* ActionApplied = ByteMemberOf(&Pawn, ActionStateAppliedMember);
    uint8_t* Lamp = ByteMemberOf(&Pawn, LampMember);
    uint8_t* LampApplied = ByteMemberOf(&Pawn, LampAppliedMember);
    if (!Action || !ActionApplied || !Lamp || !LampApplied)
        return false;
    if (*Action == *ActionApplied && *Lamp == *LampApplied)
        return false;
    ApplyMercStateSkins(Pawn, *Action, *Lamp != 0, StateSkinsOf(&Pawn));
    *ActionApplied = *Action;
    *LampApplied = *Lamp;
    return true;
}

// Moves both values by rate times time, then limits them. Above the run speed steadiness falls and
// exertion rises; at exactly that speed or below, the reverse. With a rate of 0.1, half a second
// of running adds 0.05 to the exertion.
void UpdateMercSteadiness(float SpeedSquared, float DeltaSeconds, const FMercSteadiness& Limits, float& Steady,
                          float& Exert)
{
    if (SpeedSquared > MercRunSpeedSquared)
    {
        Steady -= Limits.SteadyFallRate * DeltaSeconds;
        Exert += ExertRate * DeltaSeconds;
    }
    else
    {
        Steady += Limits.SteadyRiseRate * DeltaSeconds;
        Exert -= ExertRate * DeltaSeconds;
    }
    // Limits given the wrong way round hold the value at the lower one.
    Steady = std::max(std::min(Steady, Limits.SteadyMax), Limits.SteadyMin);
    // The minimum is applied last and so wins over a smaller maximum. std::clamp would be
    // undefined for such limits.
    Exert = std::max(std::min(Exert, Limits.ExertMax), Limits.ExertMin);
}

bool IsTrackedMoving(AActor* Actor)
{
    if (auto* Pawn = Cast<APawn>(Actor))
        return IsMovingFasterThan(*Pawn, TrackedPawnThreshold, true);
    // Comparing squares avoids a square root. A velocity of (180, 240, 0) gives 32400 + 57600 =
    // 90000, which equals 300 squared and still counts as moving.
    return Actor && Actor->msPhysics.Velocity.SizeSquared() >= TrackedSpeed * TrackedSpeed;
}

// Projects the actor's centre onto the view by measuring it along the view's forward, right and up
// axes. Mark is written only on success, so a caller must ignore it when this returns false.
bool ProjectMotionTrackerMark(const FMotionTrackerView& View, const AActor& Actor, FMotionTrackerMark& Mark)
{
    const FCoords Frame = UnitCoords.RotatedBy(View.Rotation);
    const FVector To = Actor.msPosition.Location - View.Viewpoint;
    const float Depth = To | Frame.XAxis;
    // Anything beside or behind the viewpoint is rejected before the divisions by Depth. Written
    // as a negation, the test also rejects a NaN.
    if (!(Depth > 0.0f))
        return false;
    // Dividing by 360 instead of 180 takes half the angle: 90 degrees becomes a quarter of pi,
    // whose tangent is 1. The clamp keeps the tangent positive and finite.
    const float HalfWidthTan = std::tan(std::clamp(View.FovDegrees, 1.0f, 179.0f) * kPi / 360.0f);
    const float Aspect = View.Aspect > 0.0f ? View.Aspect : 4.0f / 3.0f;
    const float HalfHeightTan = HalfWidthTan / Aspect;
    // The screen runs from 0 to 1, left to right and top to bottom.
    const float X = 0.5f + 0.5f * (To | Frame.YAxis) / (Depth * HalfWidthTan);
    // Up is positive in the view frame but the screen counts downwards, hence the minus. With a 90
    // degree view and a 4:3 aspect HalfHeightTan is 0.75, so a target 300 units up at depth 1000
    // lands at 0.5 - 0.5 * 300 / 750 = 0.3.
    const float Y = 0.5f - 0.5f * (To | Frame.ZAxis) / (Depth * HalfHeightTan);
    // Only the centre is tested, so an actor whose centre is just off the screen gets no mark even
    // if its body reaches into view.
    if (X < 0.0f || X > 1.0f || Y < 0.0f || Y > 1.0f)
        return false;
    const float Radius = std::max(Actor.msCollision.CollisionRadius, MotionTrackerMinExtent);
    const float Height = std::max(Actor.msCollision.CollisionHeight, MotionTrackerMinExtent);
    const float Width = Radius / (Depth * HalfWidthTan);   // 2 radii over the view's 2 half-widths
    const float Tall = Height / (Depth * HalfHeightTan);   // 2 half-heights likewise
    Mark.Actor = &Actor;
    Mark.X = X;
    Mark.Y = Y;
    // Half the larger share of the screen is the mark's size. In the same view at depth 1000, a
    // radius of 50 gives a width of 0.05 and a height of 75 gives 0.1, so the size is 0.05 before
    // the clamp.
    Mark.Size = std::clamp(0.5f * std::max(Width, Tall), MotionTrackerMinMarkSize, MotionTrackerMaxMarkSize);
    return true;
}

// Starts from the view struct's defaults and overrides the field of view and the aspect only with
// positive values, so a missing player or viewport still yields a usable view.
FMotionTrackerView MotionTrackerViewOf(const APawn& Merc, const FVector& Viewpoint, const APlayerController* Player)
{
    FMotionTrackerView View;
    View.Viewpoint = Viewpoint;
    View.Rotation = Merc.msPosition.Rotation;
    if (Player && Player->FieldOfView > 0.0f)
        View.FovDegrees = Player->FieldOfView;
    if (const auto* Viewport = Player ? Cast<UViewport>(Player->Player) : nullptr;
        Viewport && Viewport->SizeX > 0 && Viewport->SizeY > 0)
        View.Aspect = float(Viewport->SizeX) / float(Viewport->SizeY);
    return View;
}

// Scans the level for moving actors once a period, not each tick, and returns how many were newly
// detected. Between scans it returns 0 and leaves the marks as they were. Each actor's own
// detection value remembers whether it is detected, with 1 meaning yes.
int32_t TickMotionTracker(APawn& Merc, const FMotionTrackerView& View, float DeltaSeconds, FMotionTrackerState& State)
{
    State.LocalTime += DeltaSeconds;
    if (!(State.LocalTime > MotionTrackerPeriod))
        return 0;
    // The timer restarts from zero and drops any excess. It does so before the checks below, so a
    // mercenary who can't scan now tries again only after another full period.
    State.LocalTime = 0.0f;
    ULevel* Level = Merc.OwningLevel;
    const float Now = Merc.Level ? Merc.Level->TimeSeconds : 0.0f;
    const int32_t* MercFlags = ScriptMembers::IntMember(&Merc, MercFlagsMember);
    // A dead, amp-state or disturbed mercenary doesn't scan. His earlier marks and the actors'
    // detection values stay untouched.
    if (!Level || Merc.Health <= 0 || ByteOr0(&Merc, ActionStateMember) == MercActionAmp ||
        (MercFlags && (uint32_t(*MercFlags) & MercFlag_Disturbed)))
        return 0;
    // This is decided once before the loop, so a detection made in this scan doesn't alter it.
    // With a hold time of 2 and a last detection at 10, the hold still applies at 12 but not at
    // 12.5.
    const bool bHold = !(Now - State.LastDetectionTime > State.HoldTime);
    std::vector<FMotionTrackerMark> Marks;
    int32_t NewDetections = 0;
    const FLevelActorList& List = Level->Actors.Lists[0];
    // Entries before StaticEnd are skipped and never tracked.
    for (int32_t Index = Level->Actors.StaticEnd; Index < List.Actors.Num(); ++Index)
    {
        AActor* Actor = List.Actors[Index];
        float* Value = Actor ? ScriptMembers::FloatMember(Actor, DetectionValueMember) : nullptr;
        // Only actors that have the detection value member can be tracked, because the result is
        // stored on the actor itself. A skipped actor keeps its value but gets no mark in this
        // scan.
        if (!Value || Actor == &Merc || Actor->IsBeingDeleted() || (Actor->ActorFlags & AF_Hidden) ||
            !ScriptMembers::BoolMember(Actor, TrackableMember) || ByteOr0(Actor, TrackerOffMember))
            continue;
        const FVector To = Actor->msPosition.Location - View.Viewpoint;
        FMotionTrackerMark Mark;
        // The motion, range and projection tests come first so that the line check below runs only
        // for actors that could get a mark.
        bool bReached = IsTrackedMoving(Actor) && To.SizeSquared() < MotionTrackerRangeSquared &&
                        ProjectMotionTrackerMark(View, *Actor, Mark);
        if (bReached && Level->CollisionHash)
        {
            FCheckHit Hit;
            InitCheckHit(Hit, nullptr, 1.0f);
            // A result of 0 counts as a clear line, and so does a hit on the tracked actor itself.
            // Without a collision hash the projection alone decides.
            bReached = Level->CollisionHash->LineCheck(&Merc, Hit, 1, View.Viewpoint, To, TrackerTraceFlags, 0, 1) ==
                           0 ||
                       Hit.Actor == Actor;
        }
        // A reached actor gets value 1 and a fresh mark. One not reached drops to 0 once the hold
        // is over; during the hold it keeps its value and, if detected, its old mark.
        if (bReached)
        {
            // The statistic, the sound and the detection time belong to the change to 1 only. An
            // actor that stays in view is therefore not counted again and doesn't extend the hold.
            if (*Value != 1.0f)
            {
                ++NewDetections;
                if (Actor->IsA(APawnSpy::StaticClass()))
                    CountGadgetStat(Merc.Controller, TrackedSpyStat, EStatCounter::E);
                PlayActorSound(&Merc, DetectionSoundSlot, ObjectOr0(&Merc, DetectionSoundMember));
                State.LastDetectionTime = Now;
            }
            *Value = 1.0f;
            Marks.push_back(Mark);
        }
        else if (!bHold)
            *Value = 0.0f;
        else if (*Value == 1.0f)
        {
            // A held detection keeps the mark it had.
            for (const FMotionTrackerMark& Kept : State.Marks)
                if (Kept.Actor == Actor)
                {
                    Marks.push_back(Kept);
                    break;
                }
        }
    }
    // The old list is replaced only now because the loop copies held marks from it. Marks of
    // actors that were skipped or have left the level's list disappear here.
    State.Marks = std::move(Marks);
    return NewDetections;
}

const std::vector<FMotionTrackerMark>& LocalMotionTrackerMarks()
{
    // This is a reference to the live list, which later ticks of the local mercenary replace; a
    // caller that needs the marks for longer must copy them.
    return GLocalTrackerMarks;
}

// Returns at most one statistic a call: one when the tag changes, and one when the stay passes its
// limit. The tick that changes the tag only resets the time; its own duration isn't added.
int32_t UpdateMercZoneStay(int32_t ZoneTag, float DeltaSeconds, FMercZoneStay& Stay)
{
    if (ZoneTag != Stay.LastZoneTag)
    {
        Stay.LastZoneTag = ZoneTag;
        Stay.TimeInZone = 0.0f;
        Stay.ZoneFlags |= MercZone_StayDue;
        return MercZoneEnteredStat;
    }
    Stay.TimeInZone += DeltaSeconds;
    // The due flag makes the stay count once per entry; without it every later tick in the zone
    // would return the statistic again.
    if (Stay.TimeInZone > MercZoneStaySeconds && (Stay.ZoneFlags & MercZone_StayDue))
    {
        Stay.ZoneFlags &= ~MercZone_StayDue;
        return MercZoneStayedStat;
    }
    return 0;
}

namespace
{
constexpr const char16_t* SkinFlagsMember = u"SkinFlags";
constexpr const char16_t* HiddenSkinMember = u"HiddenSkin";
// Skins 1 to 4 (head and gear) are hidden in the first-person view.
constexpr int32_t FirstPersonSkinCount = 5;
// A copy no action state matches: the next refresh applies the skins.
constexpr uint8_t NoActionStateApplied = 255;

void SetMemberBits(UObject* Object, const char16_t* Name, uint32_t Bits, bool bOn)
{
    // Only the given bits change and the rest of the word is kept. A missing member is ignored.
    if (int32_t* Word = ScriptMembers::IntMember(Object, Name))
        *Word = bOn ? int32_t(uint32_t(*Word) | Bits) : int32_t(uint32_t(*Word) & ~Bits);
}

void FirstPersonSkins(APawn& Merc)
{
    // Taking the current action state as applied leaves no old action change pending for a later
    // refresh.
    if (uint8_t* Applied = ByteMemberOf(&Merc, ActionStateAppliedMember))
        *Applied = ByteOr0(&Merc, ActionStateMember);
    while (Merc.GetSkinCount() < FirstPersonSkinCount)
        Merc.AddSkin(nullptr);
    UObject* Hidden = ObjectOr0(&Merc, HiddenSkinMember);
    // Slot 0 is cleared rather than given the hidden skin, unlike the slots after it.
    Merc.SetSkin(0, nullptr);
    for (int32_t Slot = 1; Slot < FirstPersonSkinCount; ++Slot)
        Merc.SetSkin(Slot, Hidden);
    Merc.NoteChange();
    // ResetMercSkins reads this bit to know which set of skins to restore.
    SetMemberBits(&Merc, SkinFlagsMember, MercSkin_FirstPerson, true);
}

void ThirdPersonSkins(APawn& Merc, APlayerController* Local)
{
    SetMemberBits(&Merc, SkinFlagsMember, MercSkin_FirstPerson, false);
    // The check for a null controller keeps an uncontrolled mercenary from matching a null Local.
    // The local player's own body ends up with no skin overrides, while any other gets its state
    // skins.
    if (Merc.Controller && Merc.Controller == Local)
        Merc.EmptySkins();
    else
    {
        const uint8_t Action = ByteOr0(&Merc, ActionStateMember);
        const uint8_t Lamp = ByteOr0(&Merc, LampMember);
        ApplyMercStateSkins(Merc, Action, Lamp != 0, StateSkinsOf(&Merc));
        // Both copies are brought up to date, so the next refresh stays idle until the action
        // state or the lamp really changes.
        if (uint8_t* Applied = ByteMemberOf(&Merc, ActionStateAppliedMember))
            *Applied = Action;
        if (uint8_t* Applied = ByteMemberOf(&Merc, LampAppliedMember))
            *Applied = Lamp;
    }
    Merc.NoteChange();
}

void execMercPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    auto* Merc = Cast<APawn>(Object);
    if (!Merc)
        return;
    PawnPostNetBeginPlay(Merc);
    // The copy is invalidated before the reset because ResetMercSkins can return without setting
    // anything while the team isn't known. A later RefreshMercStateSkins then still sees a
    // difference and applies the skins.
    if (uint8_t* Applied = ByteMemberOf(Merc, ActionStateAppliedMember))
        *Applied = NoActionStateApplied;
    ResetMercSkins(*Merc);
}

const FNativeFunctionRow MercRows[] = {
    {1216, &execMercPostNetBeginPlay, u"APawnMerc", u"execPostNetBeginPlay"},
};

// Keeps the level's display, the controller's value and the mercenary's flag in step. Each is
// written only if its owner and member exist. The flag also stops the motion tracker's scans.
void SetDisturbance(APawn& Merc, uint8_t Display, int32_t ControllerValue, bool bDisturbed)
{
    if (uint8_t* Shown = Merc.Level ? ByteMemberOf(Merc.Level, LevelDisturbanceMember) : nullptr)
        *Shown = Display;
    if (int32_t* Value = Merc.Controller ? ScriptMembers::IntMember(Merc.Controller, ControllerDisturbMember) : nullptr)
        *Value = ControllerValue;
    if (int32_t* Flags = ScriptMembers::IntMember(&Merc, MercFlagsMember))
        *Flags = bDisturbed ? int32_t(uint32_t(*Flags) | MercFlag_Disturbed)
                            : int32_t(uint32_t(*Flags) & ~MercFlag_Disturbed);
}

bool IsMerc(const APawn* Pawn)
{
    return Pawn && Pawn->IsA(APawnMerc::StaticClass()) && !Pawn->IsBeingDeleted();
}
} // namespace

// The first flicker sets the disturbed flag; later ones only keep it if it is still set, so they
// never bring back a flag that was cleared in between. The display and the controller's value are
// written each time.
void MercTorchFlicker(APawn* Pawn, bool bFirst)
{
    if (!IsMerc(Pawn))
        return;
    const int32_t* Disturb = ScriptMembers::IntMember(Pawn, DisturbValueMember);
    const int32_t* Flags = ScriptMembers::IntMember(Pawn, MercFlagsMember);
    const bool bWasDisturbed = Flags && (uint32_t(*Flags) & MercFlag_Disturbed);
    SetDisturbance(*Pawn, DisturbanceShown, Disturb ? *Disturb : 0, bFirst || bWasDisturbed);
}

void MercTorchFlickerEnd(APawn* Pawn)
{
    if (!IsMerc(Pawn))
        return;
    AInventoryManager* Manager = InventoryManagerOf(Pawn->Controller);
    // A missing inventory manager or torch only skips switching it off; the disturbance is cleared
    // in either case.
    if (auto* Torch = Manager ? Cast<ATorchLight>(Manager->myTorch) : nullptr)
        Torch->SetOn(false);
    SetDisturbance(*Pawn, 0, 0, false);
}

// Rebuilds the skins from the mesh's materials and then applies the first- or third-person set. It
// returns false with the skins untouched until the local player has a team; a mercenary whose own
// info has no team yet waits too, but one without any info does not.
bool ResetMercSkins(APawn& Merc)
{
    APlayerController* Local = LocalPlayerOfLevel(&Merc);
    const APlayerReplicationInfo* LocalInfo = Local ? Local->PlayerReplicationInfo : nullptr;
    if (!LocalInfo || LocalInfo->TeamIndex < 0)
        return false;
    if (Merc.PlayerReplicationInfo && Merc.PlayerReplicationInfo->TeamIndex < 0)
        return false;
    // The list must be emptied first because AddSkin appends; otherwise the mesh's materials would
    // land behind the old skins and in the wrong slots.
    Merc.EmptySkins();
    if (const auto* Mesh = Cast<ULodMesh>(Merc.GetMesh()))
        for (UObject* Material : Mesh->Materials)
            Merc.AddSkin(Material);
    const int32_t* Flags = ScriptMembers::IntMember(&Merc, SkinFlagsMember);
    if (Flags && (uint32_t(*Flags) & MercSkin_FirstPerson))
    {
        SetMemberBits(&Merc, SkinFlagsMember, MercSkin_FirstPerson, false);
        FirstPersonSkins(Merc);
    }
    else
        ThirdPersonSkins(Merc, Local);
    return true;
}

bool IsNPCMercBody(const APawn* Pawn)
{
    return Pawn && ScriptMembers::IsOfClassNamed(Pawn, FName(NPCMercClassName, FNAME_Add));
}

// Covers both the player's mercenary class and the computer-controlled body, which is recognised
// by its class name. IsMerc above tests for the first alone and also rejects pawns being deleted.
bool IsMercBody(const APawn* Pawn)
{
    return Pawn && (Pawn->IsA(APawnMerc::StaticClass()) || IsNPCMercBody(Pawn));
}

// Returns true only when the flag was really changed; an equal value or a class without the
// property returns false. TickNPCMerc calls this on every server tick, so the early return keeps
// the pawn from being marked dirty each time.
bool SetMercTorchLightUse(APawn& Merc, bool bOn)
{
    if (ScriptMembers::BoolMember(&Merc, MercTorchLightUseMember) == bOn ||
        !FindNamedProperty(Merc.GetClass(), MercTorchLightUseMember))
        return false;
    ScriptMembers::SetBoolMember(&Merc, MercTorchLightUseMember, bOn);
    Merc.msNetwork.NetFlags |= NF_NetDirty;
    return true;
}

const FNativeFunctionRow* GetMercPawnNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(MercRows) / sizeof(MercRows[0]));
    return MercRows;
}

void InstallMercPawnTick()
{
    GMercTickHooks.Install();
    // The torch's flicker calls reach this code only through these two pointers, which replace
    // whatever was set before.
    GTorchFlickerHooks.Flicker = &MercTorchFlicker;
    GTorchFlickerHooks.FlickerEnd = &MercTorchFlickerEnd;
}

void RemoveMercPawnTick()
{
    GMercTickHooks.Remove();
    // The hooks are cleared only while Flicker still points here, so a handler installed later by
    // other code is left in place. The reset clears both pointers together.
    if (GTorchFlickerHooks.Flicker == &MercTorchFlicker)
        GTorchFlickerHooks = FTorchFlickerHooks{};
}
