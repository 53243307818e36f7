#pragma once
// The player camera's modes and their parameter sets. Each of the 29 modes
// has one set, read from the camera parameter file ("TarnwickSettings", an
// ini file of the settings store) whose sections are named after the modes;
// a section may name a parent mode whose set it starts from.

#include "core/math/Vector.h"

#include <cstdint>

inline constexpr int32_t CameraModeCount = 29;
// The mode a name that is no mode's gives.
inline constexpr int32_t CameraModeUnknown = 29;
inline constexpr const char16_t* CameraParameterFile = u"TarnwickSettings";

// The modes the camera code names.
namespace CamMode
{
inline constexpr uint8_t Walking = 0;
inline constexpr uint8_t WalkingCr = 1;
inline constexpr uint8_t SecondPerson = 2;
inline constexpr uint8_t SecondPersonCr = 3;
inline constexpr uint8_t OnPipeH = 4;
inline constexpr uint8_t OnPipeH4P = 5;
inline constexpr uint8_t OnPipeH4PFire = 6;
inline constexpr uint8_t OnPipeHFire = 7;
inline constexpr uint8_t SmoothTransitionCentered = 13;
inline constexpr uint8_t HyperCrouch = 16;
inline constexpr uint8_t NoMoveTargetPawn = 17;
inline constexpr uint8_t GhostMode = 18;
inline constexpr uint8_t NoMoveTargetPawnCut = 19;
inline constexpr uint8_t TopLedgeRail = 21;
inline constexpr uint8_t RailToLedge = 22;
inline constexpr uint8_t HCEscape = 23;
inline constexpr uint8_t RailEscape = 25;
inline constexpr uint8_t HighEscape = 26;
inline constexpr uint8_t LowEscape = 27;
inline constexpr uint8_t Dead = 28;
} // namespace CamMode

class AActor;

// The parameter set of one mode (ini keys in the comments).
struct ECamParam
{
    FVector OffsetN, OffsetS, OffsetT, OffsetM; // "offset": nx.. mz
    float Distance[4] = {};                      // "Distance": n, s, t, m
    int32_t minYaw = 0;
    int32_t maxYaw = 0;
    int32_t minPitch = 0;
    int32_t maxPitch = 0;
    int32_t MaxPitchNotUsed = 0;
    float interSpeed = 0.0f;
    float targetZSpeed = 0.0f;
    float offsetSpeed = 0.0f;
    float targetZSmoothUpSpeed = 0.0f;
    float targetZSmoothDownSpeed = 0.0f;
    float SpeedForAddPitch = 0.0f;
    float MaxTimeNotSeen = 0.0f;
    float SpeedLimit = 0.0f;
    float LimitRadialSpeed = 0.0f;
    float closeUpHeight = 0.0f;
    int32_t useSpeedLimit = 0;
    int32_t usePitchCurve = 0;
    int32_t useAutoAngleOffset = 0;
    // The actor the set follows while one is handed to it (a drone that is
    // the view); not read from the file.
    AActor* Target = nullptr;
};

// The mode's section name; empty outside 0..28.
const char16_t* CameraModeName(int32_t Mode);
// The mode a text names: leading blanks and tabs skipped, cut at the next
// blank or tab, compared without case; CameraModeUnknown when none.
int32_t CameraModeFromName(const char16_t* Text);

// Loads the set of one mode into Sets[Mode] (its parent first): 1 when the
// set is loaded now or was before, 0 outside 0..28 or on a parent cycle
// (which shows a message box). The loading and loaded flags are shared by
// every camera.
int32_t LoadCameraParameters(ECamParam* Sets, int32_t Mode);
// Clears both flag arrays, so that the next loads read the file again.
void ResetCameraParameterFlags();
