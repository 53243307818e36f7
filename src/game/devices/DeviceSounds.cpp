/*
 * Wraps the engine's sound and animation calls so that device code can pass null devices, sounds
 * or names without checking first. Sound requests go through the actor sound functions or straight
 * to the level engine's audio, and animation requests go through the mesh services. When a link in
 * the chain is missing, the call does nothing or returns a neutral answer.
 */
#include "game/devices/DeviceSounds.h"

#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ActorSounds.h"
#include "engine/level/Level.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"

namespace
{
UAudioSubsystem* DeviceAudio(const AActor* Device)
{
    UEngine* Engine = Device && Device->OwningLevel ? Device->OwningLevel->Engine : nullptr;
    return Engine ? Engine->Audio : nullptr;
}
} // namespace

void PlayDeviceSound(AActor* Device, UObject* Sound, int32_t Slot)
{
    if (Device && Sound)
        PlayActorSound(Device, Slot, Sound);
}

bool IsDeviceSoundPlaying(AActor* Device, UObject* Sound)
{
    return Device && Sound && IsActorSoundPlaying(Device, Sound);
}

void StopDeviceSound(AActor* Device, UObject* Sound)
{
    if (UAudioSubsystem* Audio = Sound ? DeviceAudio(Device) : nullptr)
        Audio->StopSound(Device, Sound);
}

void EndDeviceLoop(AActor* Device, UObject* Loop, UObject* Stop)
{
    if (IsDeviceSoundPlaying(Device, Loop))
        PlayDeviceSound(Device, Stop);
}

float DeviceAnimRateFor(AActor* Device, FName Sequence, float Seconds)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!(Seconds > 0.0f) || Sequence.IsNone())
        return 1.0f;
    auto* Instance = Cast<USkeletalMeshInstance>(GetActorMeshInstance(Device));
    const FSequenceRecord* Record = Instance ? Instance->ChannelFindSequence(Sequence) : nullptr;
    if (!Record || !(Record->Rate > 0.0f) || Record->NumFrames <= 0)
        return 1.0f;
    // The natural length is frames divided by the sequence's own rate, and dividing by Seconds
    // gives the speed-up. With 30 frames at 15 per second and Seconds of 4, the result is 30 / 15
    // / 4 = 0.5, half speed.
    return float(Record->NumFrames) / Record->Rate / Seconds;
}

void PlayDeviceAnim(AActor* Device, int32_t Channel, FName Sequence, int32_t Flags, float Rate)
{
    if (Device && !Sequence.IsNone() && GEngineServices.Meshes)
        GEngineServices.Meshes->PlayOnChannel(Device, Channel, Sequence, Flags, 0.0f, Rate);
}
