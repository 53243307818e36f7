#pragma once
// What the scene renderer asks of the view it draws: the viewing actor's
// render mode (5 normal, 35 shadow depth, 36 and 38 the alternative modes),
// its render options and the viewport's hit testing.

#include <cstdint>

class AActor;
class FSceneNodeBase;

inline constexpr int32_t RenderMode_Normal = 5;
inline constexpr int32_t RenderMode_ShadowDepth = 35;

// The viewing actor of the node's viewport (none without a viewport).
AActor* GetViewingActor(const FSceneNodeBase& Node);
// Its render mode; 5 when there is no viewing actor or no world services.
int32_t GetViewRenderMode(const FSceneNodeBase& Node);
// A viewing player exists and sees the normal picture (render mode 5).
bool IsViewNormalRenderMode(const FSceneNodeBase& Node);
// The viewing actor keeps projectors off rope, cloth and soft-body meshes;
// false without a viewing actor or world services.
bool ViewHidesMeshProjectors(const FSceneNodeBase& Node);
bool IsViewHitTesting(const FSceneNodeBase& Node);

// While a hit-test frame draws an actor, its HActor proxy is pushed on the
// viewport for the scope; otherwise nothing.
class FScopedActorHit
{
public:
    FScopedActorHit(FSceneNodeBase& InNode, AActor* Actor);
    ~FScopedActorHit();
    FScopedActorHit(const FScopedActorHit&) = delete;
    FScopedActorHit& operator=(const FScopedActorHit&) = delete;

private:
    FSceneNodeBase& Node;
    alignas(8) unsigned char Proxy[32];
    bool Pushed = false;
};
