// The AI's combat tick.

#include "ai/controller/AICombat.h"

#include "ai/controller/AIController.h"
#include "ai/controller/AILocomotion.h"
#include "ai/controller/AIOrder.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "controller/core/ControllerMath.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace ControllerMath;

// Runs one combat step for a controller. CombatTick reads the current order under its lock and
// turns mode and stance into request bits, held back by aim, burst and throw timing. It passes the
// bits to the inventory side through this global hook and updates the controller from the bits
// reported as done. Sprint, grab and rotative attack go into Controller.ActionRequests instead.
// The hook is null until the AI's services are installed, so each use checks it; without it
// nothing is fired, switched or dimmed.
FAIInventorySide* GAIInventorySide = nullptr;

namespace
{
float Uniform()
{
    // A random float in [0, 1): 23 random mantissa bits under the exponent of 1.0, less 1.
    const uint32_t Bits = (NextPseudoRandom() & 0x7FFFFFu) | 0x3F800000u;
    float F;
    static_assert(sizeof(F) == sizeof(Bits));
    std::memcpy(&F, &Bits, sizeof(F));
    return F - 1.0f;
}

// The action's actor is made known before it is used.
void UseActionEntry(AAIController& Controller, UAIKnowledgeBase& Kb, FAIKBEntry& Entry, bool Run)
{
    AActor* Object = Entry.Object;
    if (!Object)
        return;
    if (std::find(Kb.WatchedActors.begin(), Kb.WatchedActors.end(), Object) == Kb.WatchedActors.end())
        Kb.PostStimulus(Object, Object->msPosition.Location, 1.0f, 8);
    // Mode 14 passes false: the actor is made known, but no action is started.
    if (!Run)
        return;
    // Entries of another kind send 0. The value is cut to a byte, so 300 would arrive as 44.
    const auto* Interaction = dynamic_cast<const FAIKBInteractionEntry*>(&Entry);
    FScriptEventCall Call(&Controller, FName(u"IpDoAction"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Object)))
        .Add(FScriptEventValue(int32_t(uint8_t(Interaction ? Interaction->InteractionValue : 0))))
        .Call();
}
} // namespace

FAIWeaponRequest CombatTick(AAIController& Controller)
{
    FAIWeaponRequest Request;
    APawn* Pawn = Controller.Pawn;
    UAIKnowledgeBase* Kb = Controller.KnowledgeBase;
    if (!Pawn || !Kb)
        return Request;
    const float Now = Controller.Level ? Controller.Level->TimeSeconds : 0.0f;
    const FRotator Eye = Controller.EyeDirection.ToRotator();
    // The aim is ready 0.95 to 1.15 seconds after the last shot, with the random part drawn anew
    // on each tick, and only while the eyes are within 500 units (under 3 degrees) of the aim in
    // yaw and in pitch. After a shot at 10.0 that is never before 10.95.
    const bool AimReady = Now > Controller.LastShotTime + 0.95f + 0.2f * Uniform() &&
                          std::abs(Wrap16(int64_t(Controller.AimRotation.Yaw) - Eye.Yaw)) <= 500 &&
                          std::abs(Wrap16(int64_t(Controller.AimRotation.Pitch) - Eye.Pitch)) <= 500;
    uint32_t& Requests = Controller.ActionRequests;
    // These requests last one tick and must be asked for again; the other bits are kept.
    Requests &= ~(AIRequest::Grab | AIRequest::GrabDown | AIRequest::Sprint | AIRequest::RotativeAttack);
    uint32_t R = 0;
    const float BurstPause = NPCTunedValue(*Pawn, 13), ActionDelay = NPCTunedValue(*Pawn, 14), ReloadHold = NPCTunedValue(*Pawn, 15);
    const bool Crouched = IsCrouched(Pawn);

    // Held to the return, so the script event and the inventory calls below run under it too.
    plat::ScopeLock Lock(*Kb->OrderLock);
    FAIOrder& Order = Kb->Order;
    // Modes that act once set ModeDone and are skipped from then on; 6, 7, 11 and 12 leave it
    // alone and act again on each tick.
    if (!Order.ModeDone)
    {
        // A zero BurstStartTime means no burst is under way.
        if (Now - Controller.LastTriggerTime > BurstPause)
            Controller.BurstStartTime = 0.0f;
        if (Now - Controller.ActionStartTime > ActionDelay)
            Controller.ActionStartTime = 0.0f;
        // A burst fires at its start, holds until the pause is over, then
        // fires again.
        const auto FiringHeld = [&]
        {
            // The first call starts the burst. With a BurstPause of 1.0 and a start at 10.0, fire
            // is free until 10.2, held until 11.0 and free again after. It is asked before
            // AimReady, so the burst clock starts even if the aim is not ready.
            if (Controller.BurstStartTime == 0.0f)
            {
                Controller.BurstStartTime = Now;
                return false;
            }
            return Now > Controller.BurstStartTime + 0.2f && Now < Controller.BurstStartTime + BurstPause;
        };
        // A pawn the order fires at that has died is shot no more; the next
        // thinking pass changes the order.
        const auto TargetDown = [&]
        {
            if (!Order.Target || !Order.Target->Object)
                return false;
            // Compared by address before the cast below, so that a destroyed target is not looked
            // into.
            if (Order.Target->Object == Order.DestroyedTargetObject)
                return true;
            const APawn* Target = Cast<APawn>(Order.Target->Object);
            return Target && Target->Health <= 0;
        };
        switch (Order.Mode)
        {
        case 5:
            if (!TargetDown() && !FiringHeld() && AimReady)
            {
                Controller.LastShotTime = Controller.LastTriggerTime = Now;
                Order.ModeDone = 1;
                R = AIUse::Fire;
            }
            break;
        // Unlike mode 5 this leaves LastShotTime alone, so its own shots do not start the 0.95
        // second wait, and it goes on firing until the order changes.
        case 6:
            if (!TargetDown() && !FiringHeld() && AimReady)
            {
                Controller.LastTriggerTime = Now;
                R = AIUse::Fire;
            }
            break;
        case 7: R = AIUse::SwitchToGun; break;
        case 8:
        case 13:
            // Throws are more than 3 seconds apart, also across orders, as the time is kept in the
            // controller.
            if (AimReady && Now - Controller.LastThrowTime > 3.0f)
            {
                Order.ModeDone = 1;
                // ModeArg carries the bits of a float, so they are copied and not converted:
                // 0x41200000 is 10.0, a launch speed of 1000.
                std::memcpy(&Request.Value, &Order.ModeArg, sizeof(float)); // the launch speed / 100, as a float
                Controller.LastThrowTime = Now;
                R = AIUse::Launch;
            }
            break;
        case 9:
            if (Order.ActionEntry)
                UseActionEntry(Controller, *Kb, *Order.ActionEntry, true);
            Order.ModeDone = 1;
            break;
        case 10:
            if (Crouched)
                break;
            if (Controller.ActionStartTime == 0.0f)
                Controller.ActionStartTime = Now + 0.2f * Uniform();
            if (Now >= Controller.ActionStartTime + ActionDelay)
            {
                Requests |= AIRequest::RotativeAttack;
                Controller.ActionTime = Now;
                Order.ModeDone = 1;
            }
            break;
        case 11:
            if (!Crouched)
                Requests |= AIRequest::Sprint;
            break;
        case 12:
            if (!Crouched)
                Requests |= AIRequest::Grab | AIRequest::GrabDown;
            break;
        case 14:
            if (Order.ActionEntry)
                UseActionEntry(Controller, *Kb, *Order.ActionEntry, false);
            Controller.AbortInteraction();
            Order.ModeDone = 1;
            break;
        default: break;
        }
    }

    // The vision asked for: torch and EMF vision on or off.
    if (!Order.StanceArg && Order.Stance != 0)
    {
        const bool TorchOn = (Controller.AIOptions & AIOption_TorchOn) != 0;
        const int32_t Sense = Kb->Mode;
        switch (Order.Stance)
        {
        case 1:
        case 2:
            // The request only flips the torch, so it is made just when the state is wrong: stance
            // 1 wants it off, stance 2 on.
            if (TorchOn == (Order.Stance == 1))
                R |= AIUse::TorchToggle;
            if (Sense == 4)
                R |= AIUse::EmfVision;
            if (Sense == 1)
                Kb->Mode = 3;
            break;
        case 4: R |= TorchOn ? AIUse::TorchToggle : (Sense != 4 ? AIUse::EmfVision : 0u); break;
        default: break;
        }
        // Marks the vision as asked for, so the toggles are not repeated on the next tick, which
        // would undo them.
        Order.StanceArg = 1;
    }
    Controller.EngageTime = Now - 10.0f;

    // Firing far away readies the weapon first, then holds the fire a
    // while; otherwise the item is readied whenever it asks to be.
    FAIInventorySide* Side = GAIInventorySide;
    if (NPCTunedValue(*Pawn, 16) != 0.0f && Order.Mode == 5 &&
        (Pawn->AimPoint - Controller.EyeLocation).Length() > 1000.0f)
    {
        if (Side && Side->CurrentItemIdle(Controller))
        {
            Controller.ReloadTime = Now;
            R |= AIUse::Ready;
        }
        if (Now < Controller.ReloadTime + ReloadHold)
            R &= ~AIUse::Fire;
    }
    else if (Side && Side->CurrentItemNeedsReadying(Controller))
        R |= AIUse::Ready;

    if (R)
    {
        if (R & AIUse::Fire)
        {
            // The weapon aims along the aim rotation, as far as a moving
            // target or half the weapon's reach.
            const FVector Direction = RotatorToDirection(Controller.AimRotation);
            // With no look velocity the aim point lies at half the weapon's range, 1500 units for
            // a range of 3000; otherwise at the look point's distance, such as 800.
            const float Reach = Order.LookVelocity.IsNullVector()
                                    ? 0.5f * (Side ? Side->HeldWeaponRange(Controller) : 0.0f)
                                    : (Order.LookPoint - Controller.AimOrigin).Length();
            Pawn->AimPoint = Controller.AimOrigin + Direction * Reach;
            ComputeAimError(Controller, false);
        }
        Request.Bits = R;
        // Done may hold fewer bits than were asked for, and only what was done changes the state
        // below. Without an inventory side it is 0.
        const uint32_t Done = Side ? Side->Use(Controller, Request) : 0u;
        if (Done & AIUse::Fire)
        {
            // Shots at a target that is not reached restart the sample counts; once it is reached,
            // a shot counts only with an aim error below 500 on both axes.
            if (!Order.Reached)
                Kb->VisibleSamples = Kb->TotalSamples = 0;
            else if (std::abs(Controller.AimError[0]) < 500 && std::abs(Controller.AimError[1]) < 500)
                ++Kb->TotalSamples;
        }
        if (Done & (AIUse::TorchToggle | AIUse::EmfVision | AIUse::MotionVision))
        {
            Controller.ModeChangeTime = Now;
            if (Done & AIUse::EmfVision)
                Controller.ModeChangeTime2 = Now;
            if (Controller.TorchActor)
            {
                // The flag is read back from the torch and not flipped, so it cannot drift from
                // what the torch does. Side is not null here, since Done would be 0 without it.
                if (Side->TorchShines(*Controller.TorchActor))
                    Controller.AIOptions |= AIOption_TorchOn;
                else
                    Controller.AIOptions &= ~AIOption_TorchOn;
            }
        }
    }

    // The torch dims on far targets when the pawn is tuned to.
    if ((Controller.AIOptions & AIOption_TorchOn) && Controller.TorchActor && Order.LookAt && Side)
    {
        // Decided anew on each tick, so the torch brightens again once the look point is within
        // 500 units.
        if (NPCTunedValue(*Pawn, 20) != 0.0f && (Order.LookPoint - Controller.EyeLocation).Length() > 500.0f)
            Side->DimTorch(*Controller.TorchActor);
        else
            Side->BrightenTorch(*Controller.TorchActor);
    }
    return Request;
}
