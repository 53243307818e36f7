#pragma once
// What the player controller adds to damage and sound: the kill's
// statistics on the server and the message to every player, the hit's view
// shake and effects on the owning client, the sounds meant for the player,
// the death stingers and the simulated berserk strike.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;
class APlayerController;
class UObject;
struct FNativeFunctionRow;

namespace PlayerFeedback
{
// PlayerControllerFlags bit 27: a death still to be counted (set by the respawn).
inline constexpr uint32_t PCF_DeathPending = 1u << 27;
inline constexpr int32_t PlayerSoundSlot = 4;

// The player controller's damage: the owning client hears of the hit, the
// controller's damage processing runs, then the kill is counted once.
void PlayerTakeDamage(APlayerController* P, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                      const FVector& Momentum, uint8_t Kind, uint8_t HitZone, uint8_t KillKind, AActor* KillerActor);
// The owning client's side of a hit: the view shake of its kind.
void ClientTakeDamage(APlayerController* P, int32_t Damage, const FVector& Momentum, uint8_t Kind, uint8_t HitZone);

// View shake: a new shake keeps the stronger magnitude, the slower decay
// and the higher frequency; the tick moves the view offsets.
void StartViewShake(APlayerController* P, const FVector& Direction, const int32_t Vector[3], float Duration,
                    float Magnitude, float Frequency);
void TickViewShake(APlayerController* P, float DeltaTime);

// Plays Sound on the controller in the player's slot (4).
void ClientPlaySound(APlayerController* P, UObject* Sound);
// The death stinger: the pawn plays Sound in Slot; with bPawnSound also its death sound.
void PlayDeadJingle(APlayerController* P, int32_t Slot, UObject* Sound, bool bAlarm, bool bPawnSound);
// Every living pawn of the side gets a zero-damage strike from the own pawn.
void SimulatedBerserk(APlayerController* P, uint8_t Side);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace PlayerFeedback
