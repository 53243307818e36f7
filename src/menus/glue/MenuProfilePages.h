#pragma once
// The option rows and the profile pages of the front-end glue: the two row
// operations every filled list uses, the profile error text, the profile
// (look and pad), account and sound option pages whose settings live in
// the current player profile (written at once on every change), and the
// profile list with the account form (new profile, sign-in, team name).
//
// The current profile keeps the look inversions (CameraInvertFlags), the
// mouse sensitivity, the volumes in tenths and two flag words: ProfileFlags
// (bit 0 EAX, bit 1 other players' voices muted, bit 2 ghosts shown) and
// AccountFlags (bit 2 pad vibration, bit 4 automatic sign-in, bit 5 keep the
// password, bit 7 notifications), with the account name and the kept
// password (sealed in the profile file, see engine/input/ProfileSecret.h).

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuListRow;
struct FMenuRequest;

// Rows: the localized text named TextId ("GameString <id> not found"
// without one), or the text itself.
void AddGameStringRow(TArray<FMenuListRow>& Rows, int32_t Value, const char16_t* TextId);
void AddTextRow(TArray<FMenuListRow>& Rows, int32_t Value, const FString& Text);

// The text of the manager's ProfileError (-1: empty).
FString GetProfileErrorText(const FMenuManagerBase& Manager);

// Profile options: 0 invert horizontal look, 1 invert vertical look, 2
// ghosts, 3 pad vibration (only with force feedback), 4 the sensitivity
// slider.
void FillProfileOptionRows(TArray<FMenuListRow>& Rows);
void ToggleProfileOption(FMenuManagerBase& Manager, const FMenuRequest& Request);
int32_t GetProfileOptionState(int32_t Id);
// Slider 4: the sensitivity is quadratic in the slider position (0 to 5
// give 0.5 to 1.75); the state is the nearest position, 0 for a stored
// value below 0.5 (or not a number).
void SetMouseSensitivityFromSlider(FMenuManagerBase& Manager, const FMenuRequest& Request);
int32_t MouseSensitivityToSlider(float Sensitivity);
// Whether the current viewport has a pad that can vibrate.
bool IsForceFeedbackAvailable();

// Account options: 0 automatic sign-in, 1 keep the password, 2 notifications.
void FillAccountOptionRows(TArray<FMenuListRow>& Rows);
void ToggleAccountOption(FMenuManagerBase& Manager, const FMenuRequest& Request);
int32_t GetAccountOptionState(int32_t Id);

// Sound options: 0 EAX, 1 mute voices; sliders 2 to 5 the volumes.
void FillSoundOptionRows(TArray<FMenuListRow>& Rows);
void FillVolumeRows(TArray<FMenuListRow>& Rows);
void ToggleSoundOption(FMenuManagerBase& Manager, const FMenuRequest& Request);
void SetVolumeFromSlider(FMenuManagerBase& Manager, const FMenuRequest& Request);
int32_t IsSoundOptionAvailable(int32_t RowValue);
int32_t GetSoundOptionState(int32_t Id);

// The profile list (row 1 a new profile, rows 2... the profiles) and form.
void FillProfileRows(TArray<FMenuListRow>& Rows);
void UseSelectedProfile(FMenuManagerBase& Manager);
void DeleteSelectedProfile(FMenuManagerBase& Manager, FMenuRequest& Focus);
int32_t CanSignInAutomatically();
void PrepareProfileForm(FMenuManagerBase& Manager, const FMenuRequest& Request);
void RunFormCommand(FMenuManagerBase& Manager, const FMenuRequest& Request);
// The current profile's display name and account name; "NoName" without one.
FString GetPlayerDisplayName();
FString GetAccountName();
