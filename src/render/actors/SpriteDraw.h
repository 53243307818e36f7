#pragma once
// The camera-facing sprite of an actor of draw type 1: a quad of the sprite
// texture's size around the actor, drawn through one blend material that
// all texture sprites share (its blend settings follow the texture's mask
// and alpha and the actor's style).

class AActor;
class FRenderInterface;
class FSceneNodeBase;
class UFinalBlend;

void DrawSpriteActor(FSceneNodeBase& Node, AActor* Actor, FRenderInterface* RI);
// The shared blend of texture sprites (made on first use).
UFinalBlend* GetSpriteBlend();

// Installs DrawSpriteActor as the sprite draw of the actor records (when
// none is installed); the uninstall puts back what was there.
void InstallSpriteDraw();
void UninstallSpriteDraw();
