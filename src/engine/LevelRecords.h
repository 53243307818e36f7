#pragma once
// The level and actor records as the game engine reads and writes them: the
// level (engine/level), the actor base with its info, pawn and controller
// records (engine/actor), and the HUD actor's record.

#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

class FRenderInterface;
class FSceneNodeBase;
class UGameString;

// What the HUD subsystem keeps for one HUD actor (its elements and their
// items). The HUD actor owns it and deletes it with itself; the destructor
// must not reach other objects, which may be gone by then.
class FHudState
{
public:
    virtual ~FHudState() = default;
    // Passes the objects the state keeps through a reference walk (the
    // garbage collector's), so they live as long as the HUD actor.
    virtual void StreamReferences(FSerializer& Ar) = 0;
};

class AHUD : public AActor
{
    MG_DECLARE_CLASS(AHUD, AActor, u"HUD")

public:
    AHUD() = default;
    ~AHUD() override;
    // A reference walk also visits the HUD state's objects and the message
    // table; nothing of the HUD subsystem is ever stored.
    void SerializeContents(FSerializer& Ar) override;

    // An object made for one frame; the engine deletes it after the frame.
    UObject* OneFrameObject = nullptr;

    // The frame the HUD works in, set by the HUD subsystem: the viewing
    // player controller and the viewport's canvas every tick; the render
    // interface and the view while the frame is drawn (null otherwise).
    APlayerController* PlayerOwner = nullptr;
    UObject* HudCanvas = nullptr;
    FRenderInterface* FrameRenderInterface = nullptr;
    FSceneNodeBase* FrameView = nullptr;
    // The actors of the HUD's items that are visible this frame, drawn in
    // two passes (the first list, then the second); refilled every tick.
    TArray<AActor*> HudFirstActorList;
    TArray<AActor*> HudSecondActorList;
    // The HUD's messages, by index.
    TArray<UGameString*> MessageTable;
    FHudState* State = nullptr; // owned
    uint8_t HudMode = 0;        // the display mode the HUD services set
    // The HUD's screen effects, one bit each (bit 3: a drone's view), set
    // through the HUD services.
    uint32_t ScreenEffects = 0;
};
