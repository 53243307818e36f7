/*
 * Switches a pawn's vision mode and reads the EMF gauge. A press runs Switch, which checks the
 * game's permission, compares the pawn's current mode with the gadget's own, and sets either that
 * mode or the plain one. No on/off flag is kept here: the pawn's CurrentVisionMode is the shared
 * state, so setting another mode turns this vision off without a call to it.
 */
#include "game/gadgets/Vision.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/gadgets/GadgetContext.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnLifeStates.h"

MG_IMPLEMENT_CLASS(AVision)
MG_IMPLEMENT_CLASS(ANightVision)
MG_IMPLEMENT_CLASS(AHeatVision)
MG_IMPLEMENT_CLASS(AMTVision)
MG_IMPLEMENT_CLASS(AEMFVision)

namespace
{
// Script members of the pawn and the controller the EMF vision reads.
constexpr const char16_t* PawnEMFStateMember = u"EMFState";
constexpr const char16_t* PawnEMFMinMember = u"EMFMin";
constexpr const char16_t* PawnEMFMaxMember = u"EMFMax";
constexpr const char16_t* ControllerEMFValueMember = u"EMFValue";

// Whether the local player's game allows visions: a replication info whose
// permission is not 1 forbids them; without one (or its member) they are allowed.
bool VisionsAllowed(const AActor* Actor)
{
    APlayerController* Local = LocalPlayerOfLevel(Actor);
    // Permission stays null when there is no local player, which also counts as allowed.
    const uint8_t* Permission =
        Local ? ByteMemberOf(Local->GameReplicationInfo, ReplicationVisionPermissionMember) : nullptr;
    return !Permission || *Permission == 1;
}
} // namespace

void AVision::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    const auto Sound = [&](const char16_t* Name, UObject* AVision::*Member)
    {
        if (auto* Property = DeclareProperty<UObjectProperty>(Class, Name, NativeMemberOffset(Defaults, Member)))
            Property->ObjectClass = UObject::StaticClass();
    };
    Sound(u"SwitchOnSound", &AVision::SwitchOnSound);
    Sound(u"SwitchOnSound2", &AVision::SwitchOnSound2);
    Sound(u"SwitchOffSound", &AVision::SwitchOffSound);
    DeclareProperty<UByteProperty>(Class, u"VisionMode", NativeMemberOffset(Defaults, &AVision::VisionMode));
}

bool AVision::IsActive()
{
    APawn* Pawn = OwnerPawnOf(this);
    return Pawn && Pawn->CurrentVisionMode == VisionMode;
}

bool AVision::AcceptsInput()
{
    APawn* Pawn = OwnerPawnOf(this);
    // A pawn without health counts as dead.
    return Pawn && Pawn->Health > 0 && !IsGadgetBlocked(ControllerOf(this));
}

int32_t AVision::OnButtonsPressed(uint8_t)
{
    Switch();
    return 0;
}

// Sets the plain mode and plays the off sound without asking IsActive or the game's permission
// first.
int32_t AVision::Deactivate()
{
    if (APawn* Pawn = OwnerPawnOf(this))
        SetVisionMode(Pawn, VisionMode_Plain);
    PlayGadgetSound(this, VisionSoundSlot, SwitchOffSound);
    return 0;
}

void AVision::Switch()
{
    // A forbidden press ends here, before any sound, count or action, and leaves the current mode
    // as it is.
    if (!VisionsAllowed(this))
        return;
    APawn* Pawn = OwnerPawnOf(this);
    AController* Controller = ControllerOf(this);
    APlayerController* Player = PlayerOf(this);
    if (IsActive())
    {
        if (Controller && Pawn)
        {
            SetVisionMode(Pawn, VisionMode_Plain);
            if (Player)
                PlayGadgetSound(this, VisionSoundSlot, SwitchOffSound);
        }
    }
    else if (Controller && Pawn)
    {
        // Sounds and counts are for players only; a pawn under another controller still changes
        // its mode below.
        if (Player)
        {
            PlayGadgetSound(this, VisionSoundSlot, SwitchOnSound);
            PlayGadgetSound(this, VisionSoundSlot, SwitchOnSound2);
            // The counter is chosen by the mode number; a mode other than these three is not
            // counted.
            switch (VisionMode)
            {
            case 34:
                CountGadgetStat(Player, 7, EStatCounter::B);
                break;
            case 36:
                CountGadgetStat(Player, 8, EStatCounter::B);
                break;
            case 38:
                CountGadgetStat(Player, 3, EStatCounter::E);
                break;
            default:
                break;
            }
        }
        SetVisionMode(Pawn, VisionMode);
    }
    // Played after switching on and off alike, but not over a gadget action that is still running
    // on the pawn.
    if (Pawn && !IsGadgetChannelPlaying(Pawn))
        ChangeAction(Pawn, VisionSwitchAction, false);
}

bool AEMFVision::AcceptsInput()
{
    APawn* Pawn = OwnerPawnOf(this);
    const uint8_t* State = ByteMemberOf(Pawn, PawnEMFStateMember);
    if (State && *State == EMFState_Blocked)
        return false;
    // An active vision takes input even where the base check would refuse it, so it can still be
    // switched off. The blocked state is tested first and overrides this.
    if (IsActive())
        return true;
    return AVision::AcceptsInput();
}

float AEMFVision::GetGaugeValue()
{
    APawn* Pawn = OwnerPawnOf(this);
    if (!Pawn || !Instigator)
        return 0.0f;
    const float* Value = ScriptMembers::FloatMember(Pawn->Controller, ControllerEMFValueMember);
    const float* Min = ScriptMembers::FloatMember(Pawn, PawnEMFMinMember);
    const float* Max = ScriptMembers::FloatMember(Pawn, PawnEMFMaxMember);
    // An empty range would divide by zero: no reading.
    if (!Value || !Min || !Max || *Max == *Min)
        return 0.0f;
    // The value's place in the range as a fraction: with a range of 20 to 120, a value of 70 gives
    // 0.5. The result is not clamped, so 145 gives 1.25.
    return (*Value - *Min) / (*Max - *Min);
}
