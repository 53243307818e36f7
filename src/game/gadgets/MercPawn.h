#pragma once
// The mercenary's body as the game sees it: its state skins (a lamp, the
// "%" and "&" states), the steadiness and exertion its speed drives on the
// local player's controller, and the motion tracker that marks moving
// actors in front of the local mercenary. The values its record lacks
// natively are members its script class declares, each named below once.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/NativeTables.h"

#include <cstdint>
#include <vector>

class AActor;
class APawn;
class APlayerController;
class UObject;

// The pawn's action state values with a skin of their own.
inline constexpr uint8_t MercActionPercent = 37; // '%'
inline constexpr uint8_t MercActionAmp = 38;     // '&'

// The four state skins of a mercenary class.
struct FMercStateSkins
{
    UObject* Default = nullptr;
    UObject* Amp = nullptr;
    UObject* Percent = nullptr;
    UObject* Lamp = nullptr;
};

// Puts the skins for the action state and the lamp into the pawn's skin
// list (grown to three entries when shorter) and refreshes its display.
void ApplyMercStateSkins(AActor& Pawn, uint8_t ActionState, bool bLampOn, const FMercStateSkins& Skins);
// The pawn's own state skins, action state and lamp (its script members),
// applied when either changed since the last time; true when applied.
bool RefreshMercStateSkins(APawn& Pawn);

// SkinFlags: bit 0, the first-person skins are on.
inline constexpr uint32_t MercSkin_FirstPerson = 0x1;
// The mercenary's skins from scratch for the local player's view (nothing
// without a local player on a team, or for a pawn whose player has none):
// the mesh's own materials, then the first-person set when it was on (the
// head and gear hidden), else the third-person one (the mesh's own for the
// local player's body, the state skins for the others). True when done.
bool ResetMercSkins(APawn& Merc);

// The limits and rates of the two values a mercenary's speed drives.
struct FMercSteadiness
{
    float SteadyMax = 1.0f;
    float SteadyMin = 0.0f;
    float SteadyFallRate = 0.0f;
    float SteadyRiseRate = 0.0f;
    float ExertMax = 1.0f;
    float ExertMin = 0.0f;
};
// Above this squared speed (200 units a second) the mercenary runs.
inline constexpr float MercRunSpeedSquared = 40000.0f;
// Running lowers the steadiness and raises the exertion; standing or
// walking does the reverse; both stay inside their limits.
void UpdateMercSteadiness(float SpeedSquared, float DeltaSeconds, const FMercSteadiness& Limits, float& Steady,
                          float& Exert);

// What the motion tracker sees through: the viewpoint, the view's turn, the
// horizontal field of view (degrees) and the viewport's width over height.
struct FMotionTrackerView
{
    FVector Viewpoint;
    FRotator Rotation;
    float FovDegrees = 90.0f;
    float Aspect = 4.0f / 3.0f;
};
// A tracked actor's mark on the local screen: its projected centre (0 to 1
// across and down the viewport) and a size of half its larger projected
// extent. The actor only tells the marks apart: it may be gone by the time
// the mark is read.
struct FMotionTrackerMark
{
    const AActor* Actor = nullptr;
    float X = 0.0f;
    float Y = 0.0f;
    float Size = 0.0f;
};
// The projected cylinder of an actor is never smaller than this (units).
inline constexpr float MotionTrackerMinExtent = 30.0f;
inline constexpr float MotionTrackerMinMarkSize = 0.05f;
inline constexpr float MotionTrackerMaxMarkSize = 5.0f;
// The actor's collision cylinder (radius and height at least the minimum)
// projected into the view: false when its centre is behind the viewpoint or
// outside the viewport, else its mark.
bool ProjectMotionTrackerMark(const FMotionTrackerView& View, const AActor& Actor, FMotionTrackerMark& Mark);

// The motion tracker of the local mercenary.
struct FMotionTrackerState
{
    float LocalTime = 0.0f;         // since the last pass
    float LastDetectionTime = 0.0f; // level time of the last new detection
    float HoldTime = 0.0f;          // how long marks stay after it
    // The marks of the last pass: the actors reached, and those whose
    // detection holds with the mark they last had.
    std::vector<FMotionTrackerMark> Marks;
};
// A pass runs at most this often.
inline constexpr float MotionTrackerPeriod = 0.025f;
// Actors this far away or further are not tracked.
inline constexpr float MotionTrackerRangeSquared = 9000000.0f;
// An actor tracked by the motion tracker declares these members: whether it
// can be tracked, whether it hides from trackers, and its detection value.
inline constexpr const char16_t* TrackableMember = u"bMotionTrackable";
inline constexpr const char16_t* TrackerOffMember = u"MotionTrackerOff";
inline constexpr const char16_t* DetectionValueMember = u"MotionDetection";
// Whether the actor moves fast enough to be tracked.
bool IsTrackedMoving(AActor* Actor);
// The tracker's view for the mercenary from Viewpoint: his rotation, the
// player's field of view and his viewport's shape (90 degrees and 4:3
// without them).
FMotionTrackerView MotionTrackerViewOf(const APawn& Merc, const FVector& Viewpoint, const APlayerController* Player);
// One frame of the tracker: the time adds up and, once a period has passed,
// every trackable, visible, moving actor within range that projects into
// the view and whose line from the viewpoint is clear is marked; the number
// of new detections. Marks fade once the hold time after the last new
// detection has passed.
int32_t TickMotionTracker(APawn& Merc, const FMotionTrackerView& View, float DeltaSeconds, FMotionTrackerState& State);
// The marks of the local mercenary's tracker (none while there is none).
const std::vector<FMotionTrackerMark>& LocalMotionTrackerMarks();

// The local mercenary's stays in the level's zones, for his statistics:
// entering a zone of another tag counts once and makes a long stay due;
// staying longer than MercZoneStaySeconds then counts once.
struct FMercZoneStay
{
    int32_t LastZoneTag = 0;
    float TimeInZone = 0.0f;
    uint32_t ZoneFlags = 0;
};
inline constexpr uint32_t MercZone_StayDue = 0x1;
inline constexpr float MercZoneStaySeconds = 20.0f;
inline constexpr int32_t MercZoneEnteredStat = 13;
inline constexpr int32_t MercZoneStayedStat = 12;
// One frame in the zone of that tag; the statistic it counts (0: none).
int32_t UpdateMercZoneStay(int32_t ZoneTag, float DeltaSeconds, FMercZoneStay& Stay);

// MercFlags: bit 0, the mercenary's torch is disturbed (no tracking then).
inline constexpr uint32_t MercFlag_Disturbed = 0x1;
// A flicker step of the mercenary's disturbed torch: the level shows the
// disturbance, the controller takes the pawn's DisturbValue; the first kind
// marks the mercenary disturbed. Other pawns are left alone.
void MercTorchFlicker(APawn* Pawn, bool bFirst);
// The disturbance is over: the torch goes off and every mark is cleared.
void MercTorchFlickerEnd(APawn* Pawn);

// The computer-controlled mercenary's class (its record is the AI's pawn).
inline constexpr const char16_t* NPCMercClassName = u"NPCPawnMerc";
// The player's and the computer-controlled mercenary's bodies.
bool IsNPCMercBody(const APawn* Pawn);
bool IsMercBody(const APawn* Pawn);
// Whether the mercenary's torch is in use: a member its script class
// declares replicated; the server sends it to the clients when it changed.
inline constexpr const char16_t* MercTorchLightUseMember = u"bTorchLightUse";
// Sets the flag; a change marks the body for replication (true then).
bool SetMercTorchLightUse(APawn& Merc, bool bOn);

// Installs the mercenary's part of every pawn's tick and of the torch
// flicker (idempotent); removal gives the hooks before it back.
void InstallMercPawnTick();
const FNativeFunctionRow* GetMercPawnNativeRows(int32_t& Count);
void RemoveMercPawnTick();
