/*
 * Stateless helpers over channel sets, skeletal mesh instances and light records. The channel,
 * length and bone calls look things up step by step and stop at the first missing link, which
 * leaves the channel untouched, the length 0 or the bone -1.
 */
#include "game/GameAnimCalls.h"

#include "engine/actor/Actor.h"
#include "engine/actor/ScriptMembers.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"

#include <cmath>
#include <cstring>

void ForwardToChannel(FAnimChannels* Channels, int32_t Index, float Value)
{
    if (!Channels || Index < 0)
        return;
    FAnimChannel* Channel = Channels->GetChannel(Index);
    if (!Channel)
        return;
    if (Channel->Kind == ACK_Blend)
    {
        // A cross-fade: the value belongs to the channel fading in.
        Channel = static_cast<FAnimChannels*>(Channel)->GetChannel(1);
        // One level is unwrapped: if entry 1 is itself a blend, the value goes to that blend's own
        // SetPosition.
        if (!Channel)
            return;
    }
    Channel->SetPosition(Value);
}

float AnimPlayLength(const AActor* Actor, FName Sequence, float Rate)
{
    auto* Instance = Actor ? Cast<USkeletalMeshInstance>(Actor->GetMeshInstance()) : nullptr;
    const FSequenceRecord* Record = Instance ? Instance->ChannelFindSequence(Sequence) : nullptr;
    if (!Record)
        return 0.0f;
    const float PerSecond = Record->Rate * Rate;
    // The product is tested rather than each factor. 30 frames at 15 per second with Rate 2 last
    // 30 / 30 = 1 second; a negative Rate gives a negative length.
    if (PerSecond == 0.0f || !std::isfinite(PerSecond))
        return 0.0f;
    return float(Record->NumFrames) / PerSecond;
}

void ResolveCameraBone(AActor* Actor, FCameraBone& Out)
{
    // Reset first, so that an early return leaves no bone or instance from an earlier call.
    Out = FCameraBone();
    Out.Actor = Actor;
    if (!Actor)
        return;
    Out.Instance = Actor->GetMeshInstance();
    const FName* BoneName = ScriptMembers::MemberOf<UNameProperty, FName>(Actor, u"BoneName");
    if (!BoneName || *BoneName == FName())
        return;
    if (auto* Skeletal = Cast<USkeletalMeshInstance>(Out.Instance))
        Out.Bone = Skeletal->BoneIndexByName(*BoneName);
}

void CopyLightState(FLightStateRecord& Destination, const FLightStateRecord& Source)
{
    std::memcpy(Destination.Words, Source.Words, sizeof(Destination.Words));
    Destination.bFlag = Source.bFlag;
}
