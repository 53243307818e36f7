#pragma once
// The video options page: immediate settings (decal impacts, static physics,
// anti-aliasing and the detail sliders but the shadow quality) go to the
// render device or the engine and are saved at once; pending settings
// (vertical sync, Z pre-pass, post-processing, letterboxing, depth of field,
// shadow quality and the resolution) are edited in the manager's working
// copy (VideoSettings). Applying pushes the working copy into the render
// device, queues "SETRES <name>" on the first viewport and starts a
// 15-second confirmation; keeping saves and makes the copy the confirmed
// one, reverting (the player, or the countdown running out) puts the
// confirmed settings and resolution back.
//
// The page reaches the render device, the engine's detail settings and the
// viewport through FMenuVideoTarget, so that tests can stand in for them;
// the engine's own target is used unless one is installed.

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuListRow;
struct FMenuRequest;

// What the video page changes: the render device's configuration values
// by property name, the engine's detail values, the first viewport.
class FMenuVideoTarget
{
public:
    virtual ~FMenuVideoTarget() = default;
    // A game engine with a render device.
    virtual bool HasRenderDevice() = 0;
    virtual int32_t GetDeviceValue(const char16_t* Name) = 0;
    virtual void SetDeviceValue(const char16_t* Name, int32_t Value) = 0;
    virtual void SaveDeviceConfig() = 0;
    // The engine's values: "StaticPhysicsEnabled", "EngineDetailLevel",
    // "WeaponDetailLevel", "LightingDetailLevel" and "EngineOptionFlags".
    virtual bool IsGameEngine() = 0;
    virtual int32_t GetEngineValue(const char16_t* Name) = 0;
    virtual void SetEngineValue(const char16_t* Name, int32_t Value) = 0;
    virtual void SaveEngineConfig() = 0;
    // Mirrors the impact-decal bit into the current level's switch.
    virtual void SetLevelImpactDecals(int32_t On) = 0;
    // The render device's resolution class for the first viewport; -1 when
    // it cannot be asked (no device, client or viewport).
    virtual int32_t GetResolutionClass() = 0;
    // "<width>x<height>" of the first viewport's mode (full screen or
    // windowed); empty without a viewport.
    virtual FString GetCurrentResolution() = 0;
    // Queues a console line on the first viewport; false when it cannot.
    virtual bool QueueCommand(const FString& Line) = 0;
    // Writes the current player profile.
    virtual void WriteProfile() = 0;
};

// The target the page uses: the installed one, else the engine's.
FMenuVideoTarget& GetMenuVideoTarget(FMenuManagerBase& Manager);
// Installs a target (null: the engine's again); returns the one before.
FMenuVideoTarget* SetMenuVideoTarget(FMenuVideoTarget* Target);

inline constexpr float VideoConfirmSeconds = 15.0f;

// Rows of the four video lists.
void FillVideoRows(TArray<FMenuListRow>& Rows);
void FillVideoCheckRows(TArray<FMenuListRow>& Rows);
void FillVideoDetailRows(TArray<FMenuListRow>& Rows);
void FillResolutionRows(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows);

void ToggleVideoOption(FMenuManagerBase& Manager, int32_t Id);
void SetVideoSlider(FMenuManagerBase& Manager, const FMenuRequest& Request);
int32_t GetVideoOptionState(FMenuManagerBase& Manager, int32_t Id);
void BuildResolutionList(FMenuManagerBase& Manager);
int32_t FindCurrentResolution(FMenuManagerBase& Manager);
void PrepareVideoPage(FMenuManagerBase& Manager, const FMenuRequest& Request);
void ApplyVideoOptions(FMenuManagerBase& Manager);
void KeepVideoOptions(FMenuManagerBase& Manager);
void RevertVideoOptions(FMenuManagerBase& Manager);
// "<text>||<seconds>" with the localized confirmation text, else "<seconds>".
FString GetVideoConfirmText(const FMenuManagerBase& Manager);
