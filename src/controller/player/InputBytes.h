#pragma once
// The input bytes of the player controller (APlayerController::InputBytes):
// written by the input system from the bindings, non-zero while down. Where
// spy and mercenary have separate bindings there are two bytes; the mapper
// reads the one of the controller's side.

#include <cstdint>

enum EPlayerInputByte : uint8_t
{
    PIB_KeyForward,
    PIB_KeyBack,
    PIB_KeyLeft,
    PIB_KeyRight,
    PIB_KeyLookLeft,
    PIB_KeyLookRight,
    PIB_KeyLookUp,
    PIB_KeyLookDown,
    PIB_ButtonUse,
    PIB_ButtonGesture,
    PIB_ButtonSecondary,
    PIB_ButtonInteract,
    PIB_ButtonExtraA,
    PIB_ButtonExtraB,
    PIB_ButtonToggleView,
    PIB_ItemUseByte,
    PIB_FireByte,
    PIB_AltFireByte,
    PIB_PipeUseByte,
    PIB_GrabDownByte,
    PIB_ItemButton,
    // The side's bytes: spy, then mercenary.
    PIB_SpyJump,
    PIB_MercJump,
    PIB_SpyCrouch,
    PIB_MercCrouch,
    PIB_SpyTertiary,
    PIB_MercTertiary,
    PIB_SpyGrab,
    PIB_MercGrab,
    PIB_SpyItem,
    PIB_MercItem,
    PIB_SpyUp,
    PIB_MercUp,
    PIB_SpyDown,
    PIB_MercDown,
    PIB_SpyEdgeA,
    PIB_MercEdgeA,
    PIB_SpyEdgeB,
    PIB_MercEdgeB,
    PIB_SpyToggleView,
    PIB_Count
};
static_assert(PIB_Count <= 40, "APlayerController::InputBytes holds forty");

// The byte of the controller's side: SpyByte, or the mercenary's next to it.
inline uint8_t SideByte(const uint8_t* Bytes, EPlayerInputByte SpyByte, bool bSpy)
{
    return Bytes[bSpy ? SpyByte : SpyByte + 1];
}
