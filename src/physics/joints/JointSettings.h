#pragma once
// The settings text that retunes the limit and drive settings of a joint
// (the records live with the engine's constraint setups): keys such
// as LINEARLIMIT=(VALUE=.. SPRING=..) or XDRIVE=(TYPE=POS SPRING=..), found at
// the top level of the text. Only the keys present change a record; a vector
// or rotation value is built afresh (missing parts 0); a number that cannot
// be read gives 0.

#include "engine/actor/ConstraintSetup.h"

void ParseJointSoftLimit(const char16_t* Text, FJointSoftLimit& Limit);
void ParseJointDrive(const char16_t* Text, FJointDrive& Drive);
FVector ParseVectorText(const char16_t* Text);
// Y= yaw, P= pitch, R= roll, in 65,536 units a turn.
FRotator ParseRotatorText(const char16_t* Text);
void ParseJointLimitSettings(const char16_t* Text, FJointLimits& Limits);
void ParseJointDriveSettings(const char16_t* Text, FJointDrives& Drives);
