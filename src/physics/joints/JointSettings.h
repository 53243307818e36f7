#pragma once
// The limit and drive settings every six-degree-of-freedom joint keeps beside
// its simulation joint, and the settings text that retunes them: keys such
// as LINEARLIMIT=(VALUE=.. SPRING=..) or XDRIVE=(TYPE=POS SPRING=..), found at
// the top level of the text. Only the keys present change a record; a vector
// or rotation value is built afresh (missing parts 0); a number that cannot
// be read gives 0.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

struct FJointSoftLimit
{
    float Value = 0.0f;
    float Restitution = 0.0f;
    float Spring = 0.0f;
    float Damping = 0.0f;
    bool operator==(const FJointSoftLimit&) const = default;
};

struct FJointLimits
{
    FJointSoftLimit Linear;
    FJointSoftLimit TwistLow;
    FJointSoftLimit TwistHigh;
    FJointSoftLimit Swing1;
    FJointSoftLimit Swing2;
    bool operator==(const FJointLimits&) const = default;
};

// Drive types (the simulation's drive type bits).
inline constexpr uint32_t JDT_None = 0;
inline constexpr uint32_t JDT_Position = 1;
inline constexpr uint32_t JDT_Velocity = 2;
inline constexpr uint32_t JDT_Both = 3;

struct FJointDrive
{
    uint32_t DriveType = JDT_None;
    float Spring = 0.0f;
    float Damping = 0.0f;
    float ForceLimit = 0.0f;
    bool operator==(const FJointDrive&) const = default;
};

inline constexpr uint32_t JDF_Slerp = 0x1; // the slerp drive is used

struct FJointDrives
{
    FVector LinearVelocity;
    FVector AngularVelocity;
    FVector Position;
    FRotator Rotation;
    FJointDrive XDrive, YDrive, ZDrive;
    FJointDrive SwingDrive, TwistDrive, SlerpDrive;
    uint32_t Flags = 0;
    bool operator==(const FJointDrives&) const = default;
};

void ParseJointSoftLimit(const char16_t* Text, FJointSoftLimit& Limit);
void ParseJointDrive(const char16_t* Text, FJointDrive& Drive);
FVector ParseVectorText(const char16_t* Text);
// Y= yaw, P= pitch, R= roll, in 65,536 units a turn.
FRotator ParseRotatorText(const char16_t* Text);
void ParseJointLimitSettings(const char16_t* Text, FJointLimits& Limits);
void ParseJointDriveSettings(const char16_t* Text, FJointDrives& Drives);
