#pragma once
// The ghost: a tutorial figure that shows the local player a move by
// playing an animation while he stands near it in plain sight, and goes for
// good once he performs that move close to it.

#include "engine/actor/InterestPoint.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APlayerController;

// AGhost::GhostFlags.
inline constexpr uint32_t GhostFlag_NoDismissal = 0x1;
inline constexpr uint32_t GhostFlag_Dismissed = 0x2;
// AGhost::GhostProgress: whom the ghost shows itself to.
inline constexpr uint8_t GhostProgress_Always = 0;
inline constexpr uint8_t GhostProgress_Beginners = 1;
inline constexpr uint8_t GhostProgress_Never = 2;
// A player's progress below this still counts as a beginner's.
inline constexpr int32_t GhostBeginnerProgress = 100;
// The moves a ghost can show (AGhost::GhostMove), each watched on one
// button of the player controller.
inline constexpr int32_t GhostMoveCount = 8;

class AGhost : public AInterestPoint
{
    MG_DECLARE_CLASS(AGhost, AInterestPoint, u"Ghost")

public:
    AGhost() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The script native: the ghost's skin on every slot, hidden at start.
    void GhostPostNetBeginPlay();
    // One frame of the ghost for the local player (none: nothing to show).
    void UpdateGhost(APlayerController* Local, float DeltaSeconds);
    bool IsShown() const { return GhostState == 1; }

    FName GhostAnim;
    float fMaxDistance = 0.0f;
    float fMinDistance = 0.0f;
    float fMaxHeight = 0.0f;
    UObject* GhostSkin = nullptr;
    int32_t GhostTeam = -1;
    uint8_t GhostMove = 0;
    uint8_t GhostState = 0;
    uint8_t GhostProgress = GhostProgress_Always;
    uint32_t GhostFlags = 0;

private:
    void Hide();
    void Show();
    // Whether the ghost sees the pawn: a line from the ghost to it is clear.
    bool SeesPawn(AActor* Pawn) const;
};

// Whether the move's button is down on the controller.
bool IsGhostMovePressed(const APlayerController* Controller, uint8_t Move);

const FNativeFunctionRow* GetGhostNativeRows(int32_t& Count);
