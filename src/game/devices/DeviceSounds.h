#pragma once
// The devices' sounds and animations. Sounds go to the audio of the device's
// level engine (a dedicated server has none: nothing plays and no sound
// counts as playing); animations go to the skeletal instance of the device's
// mesh through the engine's mesh services.

#include "core/Names.h"

#include <cstdint>

class AActor;
class UObject;

// The slot the devices play their sounds in.
inline constexpr int32_t DeviceSoundSlot = 4;

// Plays Sound on the device (nothing for no sound).
void PlayDeviceSound(AActor* Device, UObject* Sound, int32_t Slot = DeviceSoundSlot);
bool IsDeviceSoundPlaying(AActor* Device, UObject* Sound);
void StopDeviceSound(AActor* Device, UObject* Sound);
// Plays Stop when Loop is playing on the device (ends a looping sound).
void EndDeviceLoop(AActor* Device, UObject* Loop, UObject* Stop);

// The rate at which Sequence lasts Seconds on the device's skeletal mesh:
// 1 when the mesh or the sequence is unknown or Seconds is not above 0.
float DeviceAnimRateFor(AActor* Device, FName Sequence, float Seconds);
// Plays Sequence on a channel of the device's skeletal mesh (nothing for none).
void PlayDeviceAnim(AActor* Device, int32_t Channel, FName Sequence, int32_t Flags, float Rate);
