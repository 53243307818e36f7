#include "pawn/actions/BasicActions.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"
#include "pawn/movement/Falling.h"

#include <algorithm>
#include <cmath>

namespace
{
inline constexpr uint32_t PawnFlag_MoveSetChanged = 1u << 9;

bool CarriesWeapon(const APawn* Pawn)
{
    return Pawn->WeaponLoaded != 1 && Pawn->WeaponLoaded != 4;
}

void Mark(APawn* Pawn)
{
    Pawn->MoveFlags |= MoveFlag_ActionRunning;
}

} // namespace

// The pawn's script state by name when its class has one; the movement
// state's own start otherwise (a pawn without scripts).
void EnterPawnState(APawn* Pawn, const char16_t* Name, uint8_t Code)
{
    const FName State(Name);
    Pawn->EnterState(State);
    if (Pawn->StateFrame && Pawn->StateFrame->CurrentState &&
        Pawn->StateFrame->CurrentState->GetFName() == State)
        return;
    if (Pawn->PawnState == PawnStates::InTheAir && Code != PawnStates::InTheAir)
        PawnInTheAirEndState(Pawn);
    if (Code == PawnStates::InTheAir)
        PawnInTheAirBeginState(Pawn);
    else
        Pawn->PawnState = Code;
}

namespace
{
void GoToWalking(APawn* Pawn)
{
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
    const FVector Up(0.0f, 0.0f, 1.0f);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, &Up);
}

void StartAirControl(APawn* Pawn)
{
    Pawn->AirControlStartTime = Pawn->LevelTimeSeconds();
}

// The reset: every mesh channel dropped, the movement tree made again, the
// side's rest posture, set and weapon state, walking.
void Reset(APawn* Pawn)
{
    Pawn->bBinocularOn = 0;
    // The tree's nodes stay with the instance; the slots are emptied and
    // the nodes put back by the set installation below.
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        Channels->Clear();
    Pawn->PawnFlags &= ~(PawnFlag_ResetPending | (1u << 22));
    Pawn->MoveFlags &= ~MoveFlag_EnterCrouch;
    SetPosture(Pawn, Postures::NoShape);
    Pawn->PawnFlags |= PawnFlag_MoveSetChanged;
    MakeMoveAnimNodes(Pawn);
    if (Pawn->bIsSpy)
    {
        InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
        GoToWalking(Pawn);
        EnterSecondPosture(Pawn);
        Pawn->WeaponLoaded = 1;
    }
    else
    {
        InstallMoveAnimSet(Pawn, MAS_Stand, false, false);
        GoToWalking(Pawn);
        TryStandUp(Pawn, false, false);
        Pawn->WeaponLoaded = 3;
        Pawn->WeaponGripMode = 1;
    }
    SetPawnCameraMode(Pawn, (Pawn->MoveFlags & MoveFlag_IsCrouched) ? 1 : 0, false);
}

void StandUp(APawn* Pawn)
{
    if (!(Pawn->MoveFlags & MoveFlag_IsCrouched))
        return;
    Mark(Pawn);
    Pawn->PawnFlags |= PawnFlag_MoveSetChanged;
    TryStandUp(Pawn, true, false);
    if (Pawn->msPhysics.Physics == PawnPhysics::Walking)
    {
        InstallMoveAnimSet(Pawn, CarriesWeapon(Pawn) ? MAS_StandWeapon : MAS_Stand, true, true);
        SetPawnCameraMode(Pawn, CarriesWeapon(Pawn) ? 2 : 0, true);
    }
    Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
}

void Crouch(APawn* Pawn)
{
    if (Pawn->MoveFlags & MoveFlag_IsCrouched)
        return;
    EnterSecondPosture(Pawn);
    Mark(Pawn);
    Pawn->PawnFlags |= PawnFlag_MoveSetChanged;
    const bool bEmpty = Pawn->WeaponLoaded == 1;
    InstallMoveAnimSet(Pawn, bEmpty ? MAS_Crouch : MAS_CrouchWeapon, true, true);
    SetPawnCameraMode(Pawn, bEmpty ? 1 : 3, !bEmpty);
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
    const FVector Up(0.0f, 0.0f, 1.0f);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, &Up);
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
}

void Jump(APawn* Pawn)
{
    Mark(Pawn);
    Pawn->MoveBlendTime = Pawn->bIsSpy ? 0.05f : 0.15f;
    SetPawnCameraMode(Pawn, 0, false);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    Pawn->msPhysics.Velocity.Z += std::sqrt(std::max(Pawn->HighJumpHeight, 0.0f) * 3000.0f);
    StartAirControl(Pawn);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
}

void Land(APawn* Pawn)
{
    Mark(Pawn);
    TryStandUp(Pawn, false, false);
    if (!(Pawn->PawnFlags & PawnFlag_Rolling))
    {
        Pawn->PawnFlags |= PawnFlag_MoveSetChanged;
        const bool bArmedSpy = Pawn->bIsSpy && CarriesWeapon(Pawn);
        Pawn->WeaponLoaded = (bArmedSpy || !Pawn->bIsSpy) ? 3 : 1;
        InstallMoveAnimSet(Pawn, Pawn->WeaponLoaded == 3 ? MAS_StandWeapon : MAS_Stand, false, true);
    }
    else
        Pawn->CurrentAction = 0;
    GoToWalking(Pawn);
}

void StartFalling(APawn* Pawn)
{
    Mark(Pawn);
    if (Pawn->WeaponLoaded == 4 || Pawn->WeaponLoaded == 5)
        Pawn->WeaponLoaded = 1;
    if (!(Pawn->PawnFlags & PawnFlag_Rolling))
        Pawn->MoveBlendTime = 0.25f;
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    StartAirControl(Pawn);
    SetPawnCameraMode(Pawn, 0, false);
}
} // namespace

void RunBasicAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    switch (ActionId)
    {
    case 0: Reset(Pawn); break;
    case 1: StandUp(Pawn); break;
    case 2: Crouch(Pawn); break;
    case 18: Jump(Pawn); break;
    case 19: Land(Pawn); break;
    case 20: StartFalling(Pawn); break;
    case 48:
        Mark(Pawn);
        GoToWalking(Pawn);
        SetPawnCameraMode(Pawn, 2, false);
        break;
    default: break;
    }
}

void InstallBasicActions()
{
    if (!GetActionHandler(EActionRange::Range0))
        SetActionHandler(EActionRange::Range0, &RunBasicAction);
}

void RemoveBasicActions()
{
    if (GetActionHandler(EActionRange::Range0) == &RunBasicAction)
        SetActionHandler(EActionRange::Range0, nullptr);
}
