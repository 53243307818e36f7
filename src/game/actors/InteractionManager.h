#pragma once
// The interaction manager: the per-player actor that turns the interactive
// objects near its player's pawn into a radial choice. While the player
// walks (state s_IM_Detect) it keeps up to four detected objects with the
// actions the player may use on them; while the interaction button is held
// (s_IM_Select) the stick picks one action (InteractionChoice.h); on release
// (s_IM_DO_ACTION) the object performs it. The script half of the class
// times the state changes and calls the natives below. Game thread only.

#include "core/Array.h"
#include "engine/actor/Actor.h"
#include "game/actors/InteractionChoice.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class AHUD;
class FHudElement;

class AInteractionManager : public AActor
{
    MG_DECLARE_CLASS(AInteractionManager, AActor, u"InteractionManager")

public:
    AInteractionManager() = default;
    ~AInteractionManager() override;
    // Detected points being destroyed leave the records (and the selection).
    int32_t ClearDestroyedNativeReferences() override;

    AController* OwnerController = nullptr;
    FHudElement* MenuElement = nullptr; // the HUD's display of the choice (InteractionMenuElement.h)
    TArray<FDetectedInteraction> Detected;
    int32_t SelectedRecord = -1;
    int32_t SelectedAction = -1;
    int32_t TotalActions = 0;
    int32_t TotalAvailable = 0;
    uint8_t ButtonLatch = 0;
    uint32_t ManagerFlags = 0;
    // The display mode last asked of the menu element (1 detect, 2 select, 3 perform).
    int32_t MenuDisplayMode = 0;
};

// The states of the manager's script half.
extern const char16_t* const InteractionDetectState;
extern const char16_t* const InteractionSelectState;
extern const char16_t* const InteractionPerformState;
// The byte members the script classes declare: the pawn's interaction lock
// and its override, the HUD's interaction flags (HIF_ bits).
extern const char16_t* const InteractionLockMember;
extern const char16_t* const InteractionLockOverrideMember;
extern const char16_t* const HudInteractionFlagsMember;
inline constexpr uint8_t HIF_Choosing = 0x2;   // the choice is open
inline constexpr uint8_t HIF_Directions = 0x4; // the choice needs the stick

// PostBeginPlay: the owner becomes the controller; nothing selected.
void BeginInteractionManager(AInteractionManager* Manager);
// Adds a record for the point when fewer than four exist, the point has none
// yet and the controller may use one of its enabled actions.
bool AddDetectedInteraction(AInteractionManager* Manager, APlayerInteractions* Point);
// Detection's refresh: rebuilds every record's choices and drops the records
// left without one or whose point no longer holds the pawn.
void RefreshDetectedInteractions(AInteractionManager* Manager);
// Selection's refresh: recomputes availability, removes nothing.
void RefreshSelectedInteractions(AInteractionManager* Manager);
// Removes the point's record (if any) and resets the selection.
void RemoveDetectedPoint(AInteractionManager* Manager, AActor* Point);
// The three states' steps.
void BeginDetection(AInteractionManager* Manager);
void TickDetection(AInteractionManager* Manager);
void BeginSelection(AInteractionManager* Manager);
void TickSelection(AInteractionManager* Manager);
void PerformSelectedInteraction(AInteractionManager* Manager);
// The HUD of the manager's player (its viewport's), or null.
AHUD* InteractionHudOf(AInteractionManager* Manager);

const FNativeFunctionRow* GetInteractionManagerNativeRows(int32_t& Count);
