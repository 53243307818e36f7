#pragma once
// The level and actor records as the game engine reads and writes them: the
// level (engine/level), the actor base with its info, pawn and controller
// records (engine/actor), and the HUD actor's record.

#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"

class AHUD : public AActor
{
    MG_DECLARE_CLASS(AHUD, AActor, u"HUD")

public:
    AHUD() = default;
    void SerializeContents(FSerializer& Ar) override;

    // An object made for one frame; the engine deletes it after the frame.
    UObject* OneFrameObject = nullptr;
};
