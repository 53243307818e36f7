#pragma once
// The pawn's life states and the notifications its owning client gets:
// vision modes, flash-bang, smoke, sticky shock, and the begin of the
// death and knock-out states. Most notifications become numbered actions
// (the pawn's "ChangeAction") so that they replicate like any action.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AAIController;
class APawn;

// The rag-doll operations of a pawn's collision body, answered by the
// physics work. Without them (a server without bodies, the pawn's own
// tests) the rag doll is the animation side alone.
class FRagDollOps
{
public:
    virtual ~FRagDollOps() = default;
    // Whether the pawn has a body to turn into a rag doll.
    virtual bool HasBody(APawn* Pawn) = 0;
    virtual void PrepareRagDoll(APawn* Pawn) = 0;
    virtual void StartRagDoll(APawn* Pawn, int32_t Mode, FName Bone) = 0;
    virtual void AddImpulse(APawn* Pawn, const FVector& Impulse, bool bFlag) = 0;
    virtual void Wake(APawn* Pawn) = 0;
    // The knock-outs' use of the collision body: put it back to its rest
    // state; switch it on with a bone marked; fit its cylinder (length and
    // radius). A physics side without them leaves the body as it is.
    virtual void ResetBody(APawn* /*Pawn*/) {}
    virtual void EnableBody(APawn* /*Pawn*/, FName /*Bone*/) {}
    virtual void FitBodyCylinder(APawn* /*Pawn*/, float /*Length*/, float /*Radius*/) {}
};
void SetRagDollOps(FRagDollOps* Ops);
FRagDollOps* GetRagDollOps();

// The pawn falls limp from the pelvis down: the body simulates, the overlay
// channel blends the pose in, the action channels fade.
void StartRagDoll(APawn* Pawn, bool bFlag, const FVector& Impulse);
// The controller's trouble-vision strength.
void TellClientTroubleVision(APawn* Pawn, int32_t Value);
// The torch sound, once, while the torch may sound.
void PlayTorchSound(APawn* Pawn);
// The voice rules of a player dying (bDying) or coming back: dead players
// hear and are heard only by dead team mates.
void ApplyDeathVoiceRules(APawn* Pawn, bool bDying);
void PawnDeadEndState(APawn* Pawn);

void SetVisionMode(APawn* Pawn, uint8_t Mode);
// The spy-finder alert of the pawn's detector ring Ring: the player feels
// it (unless jammed) and the HUD's indicator shows the ring; a ring at or
// beyond the ring count only updates the indicator.
void ClientFindSpy(APawn* Pawn, int32_t Ring);

// The controllers' toggle of the (pawn, key) mark in the level info's mark
// list. None is installed until the controllers' damage-over-time work
// registers it; a request then does nothing.
using FTimedMarkToggle = void (*)(APawn* Pawn, int32_t Key);
void SetTimedMarkToggle(FTimedMarkToggle Toggle);
void SendDTToServer(APawn* Pawn, int32_t Key);

// The AI's two notifications that its pawn's attack landed on Victim (the
// AI state's update from the hit, then the victim added to its list of
// actors hit, once). None is installed until the AI's combat registers them.
struct FAttackLandedNotify
{
    void (*UpdateFromHit)(AAIController* Controller, APawn* Victim) = nullptr;
    void (*AddActorHit)(AAIController* Controller, APawn* Victim) = nullptr;
};
void SetAttackLandedNotify(const FAttackLandedNotify& Notify);
// The pawn's damage: its controller's damage handling gets all of it; an
// attack by a computer-controlled pawn is reported to that pawn's AI.
void PawnTakeDamage(APawn* Pawn, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                    const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                    AActor* KillerActor);
// The flash-bang grenade went off near the pawn.
void ApplyFlashBang(APawn* Pawn, int32_t Value);
// The smoke grenade's cloud reached the pawn: its times renew, the client
// hears of it only on entering.
void EnterSmoke(APawn* Pawn);

// A hit reaction on channel 10 by hit type (9 to 17), as the pawn stands,
// crouches and carries; on an element the pawn only notes the hit's time.
void PlayHitReaction(APawn* Pawn, int32_t HitType);

void PawnDeadBeginState(APawn* Pawn);
void PawnKOBeginState(APawn* Pawn);
void PawnFallKOBeginState(APawn* Pawn);
void PawnHyperCrouchKOBeginState(APawn* Pawn);

// The action ids the client notifications become.
inline constexpr int32_t ActionStickyShocked = 112;
inline constexpr int32_t ActionEndStickyShocked = 113;
inline constexpr int32_t ActionEnterSmoke = 251;
inline constexpr int32_t ActionLeaveSmoke = 252;
// The player's force-feedback effect of the spy-finder alert.
inline constexpr int32_t SpyFinderEffect = 10;
// Smoke holds this long after the last grenade's cloud reached the pawn.
inline constexpr float SmokeHoldSeconds = 2.0f;
