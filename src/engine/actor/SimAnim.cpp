#include "engine/actor/SimAnim.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"

namespace
{
// The animation channels' loop flag.
constexpr int32_t PlayLooping = 0x8;
constexpr float SimAnimBlendSeconds = 4.0f;
} // namespace

void PlaySimAnim(AActor* Actor)
{
    if (!Actor || !GEngineServices.Meshes)
        return;
    const FSimAnim& Anim = Actor->msNetwork.SimAnim;
    // A tween of 0 would divide by zero: the animation then starts at once.
    const float BlendIn = Anim.Tween ? SimAnimBlendSeconds / float(Anim.Tween) : 0.0f;
    const float Rate = float(int32_t(Anim.SimAnimRate) - int32_t(SimAnimRateZero)) * SimAnimRateStep;
    GEngineServices.Meshes->PlayOnChannel(Actor, 0, Anim.Sequence, Anim.bLooping ? PlayLooping : 0, BlendIn, Rate);
}

bool SimAnimChanged(const FSimAnim& Before, const FSimAnim& After)
{
    return Before.Sequence != After.Sequence || Before.SimAnimRate != After.SimAnimRate ||
           Before.bLooping != After.bLooping;
}
