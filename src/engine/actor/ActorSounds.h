#pragma once
// The actors' noise and sound operations: the noise an instigating pawn
// makes, the reverb effect, the sounds played on an actor through the level
// engine's audio subsystem, and the offer of a sound to the listening
// players, where a remote player hears it only while the actor is relevant
// to his connection.

#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;
class APawn;
class UObject;

const FNativeFunctionRow* GetActorSoundNativeRows(int32_t& Count);

// The instigating pawn records the noise at the actor's location (never on a client).
void MakeNoise(AActor* Actor, float Loudness);
// Every player controller of the level whose player may hear Source's sound
// (slot, sound) is offered it: the other controllers with the player flag and
// local players always, remote players while Actor's channel to their
// connection is relevant.
void SendSoundToListeners(AActor* Actor, int32_t Slot, AActor* Source, UObject* Sound);
// Through the audio subsystem of the actor's level engine; nothing / false without one.
void PlayActorSound(AActor* Actor, int32_t Slot, UObject* Sound);
bool IsActorSoundPlaying(AActor* Actor, UObject* Sound);
// Stops the sound playing on the actor (nothing without audio).
void StopActorSound(AActor* Actor, UObject* Sound);
void SetReverbEffect(AActor* Actor, uint8_t Effect);
// The voice chat of the player of Other muted or heard again, through the
// audio subsystem of the actor's level engine (nothing without one).
void MuteVoiceOfPlayer(AActor* Actor, APawn* Other, bool bMute);
