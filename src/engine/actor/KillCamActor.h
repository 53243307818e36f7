#pragma once
// The actors a kill cam replays a death with. While one replays, its mesh
// instance counts as already posed for the next frame, so the pose the
// replay set is drawn as it stands instead of being evaluated again. The
// puppets of the pawns (game/gadgets/KillCamPawns.h) choose their body by a
// skin number.

#include "engine/actor/Actor.h"

class AKillCamActor : public AActor
{
    MG_DECLARE_CLASS(AKillCamActor, AActor, u"KillCamActor")

public:
    AKillCamActor() = default;

    // The actor's tick, then the replay's stamp on the mesh instance.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The replay flag: bit 0 of the class's first own word (declared by
    // script, after the actor's fields); false when the class has none.
    bool IsReplaying();
    // The skin operation: the puppet takes the body of a skin number; a
    // plain kill-cam actor has none.
    virtual void SetSkin(int32_t) {}
};
