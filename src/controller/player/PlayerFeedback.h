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

// A sound offered to the player: slot 4 goes to the owning client through
// ClientHearSound (the parameter vector's X and Z times 1000), any other
// slot plays on the source here.
void HearSound(APlayerController* P, AActor* Source, int32_t Slot, UObject* Sound, const FVector& Params,
               bool bAttenuate, int32_t Extra);
// On a local viewer with audio: plays Sound on Actor in slot Id (a source
// being destroyed or outside the lists plays on no actor).
void ClientHearSound(APlayerController* P, AActor* Actor, int32_t Id, UObject* Sound);

// Plays Sound on the controller in the player's slot (4).
void ClientPlaySound(APlayerController* P, UObject* Sound);
// The death stinger: the pawn plays Sound in Slot; with bPawnSound also its death sound.
void PlayDeadJingle(APlayerController* P, int32_t Slot, UObject* Sound, bool bAlarm, bool bPawnSound);
// The level's area damage 200 units ahead of the pawn, radius 400.
void SimulatedExplosion(APlayerController* P);
// The flash-bang dazzle starts on the own pawn; the thrower's controller
// counts a flash that hit.
void StartFlashBangAction(APlayerController* P, APawn* Thrower);
// The dazzle is over: the player's screen flash (the scale and fog colour
// the viewport draws over the frame) goes back to none.
void EndFlashBangEffect(APlayerController* P);
// The end of the game on the player's client: the round's view ends, the
// menus show their end-of-game screen for Result and the HUD its end mode.
void ClientDisplayEndOfGameHud(APlayerController* P, int32_t Result);
// Every living pawn of the side gets a zero-damage strike from the own pawn.
void SimulatedBerserk(APlayerController* P, uint8_t Side);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
// The audio's kill-cam mode, on the local player's machine only.
void SetAudioKillCamMode(APlayerController* P, bool bOn);

} // namespace PlayerFeedback
