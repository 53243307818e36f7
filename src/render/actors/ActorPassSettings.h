#pragma once
// The per-actor values of the special vision passes that sprites and rope
// and cloth meshes hand to the render interface before they draw: the heat
// pass (1) takes the actor's heat at full strength; the fade pass (3, rope
// and cloth meshes only) the actor's heat opacity as the fade; the two
// field passes (12, 13) whether the actor shows in them, with its field
// intensity and opacity. Other passes set nothing.

class AActor;
class FRenderInterface;

void ApplyActorPassSettings(FRenderInterface* RI, AActor* Actor, bool WithFadePass);
