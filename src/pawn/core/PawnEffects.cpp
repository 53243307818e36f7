/*
 * Applies small state changes to a pawn and raises the script events that go with them. The two
 * look flag setters release the bones or animation of the bits that fall away, then both end in
 * the foot placement blend, so that placement follows the resulting flags. Poison and medical kit
 * calls store amounts, timers and end times in the pawn without counting them down, while the
 * torch flicker runs its own timer on each tick. Bumps are offered to the controller first and the
 * pawn second.
 */
#include "pawn/core/PawnEffects.h"

#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"

#include <algorithm>

namespace
{
constexpr uint32_t FootPlacementRunning = 0x1;
constexpr uint32_t FootPlacementAllowed = 0x2;
// The level-info's poison entry of the timed slow-downs.
constexpr int32_t PoisonEffect = 2;
} // namespace

void SetFootPlacementBlend(APawn* Pawn, bool bOn, float BlendTime)
{
    // Both foot controllers follow the running bit; their weight target is
    // full whenever placement is allowed, even when switched off.
    if (Pawn->FootFlags & FootPlacementAllowed)
    {
        if (bOn)
            Pawn->FootFlags |= FootPlacementRunning;
        Pawn->FootPlacementTarget = 1.0f;
        BlendFootControllers(Pawn, bOn, BlendTime, 1.0f, 0.1f);
    }
    else
    {
        Pawn->FootFlags &= ~FootPlacementRunning;
        Pawn->FootPlacementTarget = 0.0f;
        BlendFootControllers(Pawn, false, BlendTime, 0.0f, 0.2f);
    }
    Pawn->IKBlendTime = BlendTime;
}

void ReplaceLookControlFlags(APawn* Pawn, uint32_t NewBits, float BlendTime)
{
    // Only bits that are set now and missing from the new set count as gone: old 0110 with new
    // 0011 gives 0100. This has to be worked out before IKType is overwritten below.
    const uint32_t Gone = Pawn->IKType & ~NewBits;
    if (Gone & (IK_HeadLook | IK_ViewLook))
    {
        ReleaseLookBone(Pawn, FName(u"Head"));
        ReleaseLookBone(Pawn, FName(u"Neck"));
    }
    if (Gone & IK_LookAnim)
        ReleaseLookAnimation(Pawn);
    Pawn->IKType = NewBits;
    SetFootPlacementBlend(Pawn, (NewBits & IK_FootAndAim) != 0, BlendTime);
}

void SetLookControlFlags(APawn* Pawn, uint32_t Bits, bool bOn)
{
    if (bOn)
        Pawn->IKType |= Bits;
    else
    {
        // Taken before the bits are cleared, so switching off a bit that was not set releases
        // nothing. The tests below then read the already reduced IKType to see whether the other
        // look remains.
        const uint32_t Gone = Bits & Pawn->IKType;
        Pawn->IKType &= ~Bits;
        // Head and neck stay controlled while the other head look holds them.
        if (Gone & IK_HeadLook)
        {
            ReleaseLookBone(Pawn, FName(u"Neck"));
            if (!(Pawn->IKType & IK_ViewLook))
                ReleaseLookBone(Pawn, FName(u"Head"));
        }
        if (Gone & IK_ViewLook)
        {
            ReleaseLookBone(Pawn, FName(u"Neck"));
            if (!(Pawn->IKType & IK_HeadLook))
                ReleaseLookBone(Pawn, FName(u"Head"));
        }
        if (Gone & IK_LookAnim)
            ReleaseLookAnimation(Pawn);
    }
    // Foot placement is derived from the whole resulting set, not from Bits, so a change to an
    // unrelated bit keeps it on if its own bit is still set.
    SetFootPlacementBlend(Pawn, (Pawn->IKType & IK_FootAndAim) != 0, 0.1f);
}

void SetCurrentElement(APawn* Pawn, int32_t Element)
{
    // The old element must be saved before it is overwritten. Setting the same element twice makes
    // previous and current equal.
    Pawn->iPreviousGE = Pawn->iCurrentGE;
    Pawn->iCurrentGE = Element;
    PawnEvents::SendGEToServer(Pawn, Element);
}

void SetSpeedAlongVelocity(APawn* Pawn, float Speed)
{
    // The role tested is the controller's, not the pawn's; without a controller nothing changes.
    if (!Pawn->Controller || Pawn->Controller->msNetwork.Role != ROLE_Authority)
        return;
    // Only the length changes: velocity (3, 4, 0) with Speed 10 becomes (6, 8, 0). A pawn at rest
    // has no direction and stays at rest, yet still gets the new GroundSpeed.
    const FVector V = Pawn->msPhysics.Velocity.NormalOrZero() * Speed;
    Pawn->msPhysics.Velocity = V;
    Pawn->GroundSpeed = Speed;
}

void ServerStartNextPoisonEffect(APawn* Pawn, float Duration)
{
    if (Pawn->PoisonAction != 3)
    {
        // The count climbs by one per call and stops at 3. The script event goes out on the step
        // from 0 to 1 only.
        if (Pawn->PoisonAction++ == 0)
        {
            FScriptEventCall Call(Pawn, FName(u"TellClientTroubleVision"));
            Call.Add(FScriptEventValue(0.5f)).Call();
        }
    }
    Pawn->PoisonDuration = Duration;
    // The first dose only records its duration. From the second on the slow-down is set, and each
    // further dose restarts its end time: at level time 100 with Duration 5 it ends at 105.
    if (Pawn->PoisonAction < 2)
        return;
    Pawn->TimedEffects[PoisonEffect].Factor = 0.5f;
    Pawn->TimedEffects[PoisonEffect].EndTime = Pawn->LevelTimeSeconds() + Duration;
}

void ServerStartMedicalKitEffect(APawn* Pawn, const FMedicalKit& Kit)
{
    Pawn->HealStep = Kit.Step;
    Pawn->HealInterval = Kit.Interval;
    // A kit that would lift health past 100 sets the pending amount to just what is lacking:
    // health 80 and Amount 30 leave 20 pending. Otherwise the amount is added to what is pending.
    if (Pawn->Health + Kit.Amount > 100)
        Pawn->HealPending = 100 - Pawn->Health;
    else
        Pawn->HealPending += Kit.Amount;
    Pawn->bLifeIsUpgrading |= 1u;
    Pawn->HealTimer = Pawn->HealInterval;
}

void ClientChangeSlowMotion(APawn* Pawn, float Value)
{
    Pawn->SlowMotion = Value;
}

void ApplyRequestedPosture(APawn* Pawn, uint8_t Posture, int32_t Mode, FVector& MoveLocation)
{
    if (Posture == Pawn->Posture || Mode != 1)
        return;
    if (Posture == Postures::Standing)
    {
        if (ProbeCollision(Pawn, false))
        {
            Pawn->MoveFlags |= MoveFlag_IsCrouched;
            TryDispatchAction(Pawn, 1);
        }
        else
            MoveLocation.Z += CrouchCylinder(Pawn).CollisionHeight - StandCylinder(Pawn).CollisionHeight;
    }
    else if (Posture == Postures::Crouched)
    {
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
        TryDispatchAction(Pawn, 2);
    }
}

void NotifyFingerPressed(APawn* Pawn, EFinger Finger)
{
    const float Now = Pawn->LevelTimeSeconds();
    switch (Finger)
    {
    case EFinger::Index: Pawn->IndexPressedTime = Now; break;
    case EFinger::Ring: Pawn->RingPressedTime = Now; break;
    case EFinger::Middle: Pawn->MiddlePressedTime = Now; break;
    case EFinger::Pinky: Pawn->PinkyPressedTime = Now; break;
    }
}

void PawnNotifyBump(APawn* Pawn, AActor* Other)
{
    bool Consumed = false;
    if (Pawn->Controller)
    {
        FScriptEventCall Call(Pawn->Controller, FName(u"NotifyBump"));
        Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
        Consumed = (Call.ResultWord() & 1) != 0;
    }
    if (!Consumed)
    {
        FScriptEventCall Call(Pawn, FName(u"Bump"));
        Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
    }
    // Done whether or not the bump was consumed above, and the list takes the same actor again on
    // a repeated bump.
    if (Other && (Other->ActorFlags & 0x40))
        Pawn->BumpedActors.AddItem(Other);
}

FTorchFlickerHooks GTorchFlickerHooks;

void RandomToggleTick(APawn* Pawn, float DeltaTime)
{
    Pawn->TorchFlickerTimer -= DeltaTime;
    if (Pawn->TorchFlickerTimer < 0.0f)
    {
        // The torch itself is the inventory's; its toggle goes through the controller's script.
        if (Pawn->Controller)
            FScriptEventCall(Pawn->Controller, FName(u"ToggleTorch")).Call();
        // Fifteen bits of the engine's generator over their range, as a C library rand() would give.
        const float Random = float(NextPseudoRandom() & 0x7FFF) / 32767.0f;
        // The next toggle comes after 0 to 0.5 of the time unit of DeltaTime; a draw of 16384
        // gives about 0.25. The timer is set afresh, so any overshoot below zero is dropped.
        Pawn->TorchFlickerTimer = Random * 0.5f;
    }
    Pawn->RingIntervalScale = 2.0f;
}

bool IsDetectable(const APawn* Pawn)
{
    return Pawn->Health > 0 && Pawn->JAM_state != 2;
}
