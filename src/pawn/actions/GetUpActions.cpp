/*
 * Returns a pawn to walking, upright or crouched, once a sequence is over. The handler turns 297
 * or 298 into the flag for GetUp, which fades the running actions, settles collision and partner
 * links when standing, chooses a movement set and then enters walking. The sequence on channel 0
 * and the physics mode decide whether that set blends in.
 */
#include "pawn/actions/GetUpActions.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"

#include "mesh_anim/skeletal/anim/AnimChannel.h"

namespace
{
// The sequences after which the get-up blends its set in even from root
// motion (the ladder and vertical-pipe climbs out).
bool IsListed(const APawn* Pawn, FName S)
{
    for (int32_t I : {5, 6, 7, 8, 17, 18, 19, 20})
        if (Pawn->LadderAnims[I] == S)
            return true;
    for (FName Name : {Pawn->Action94AnimCrouched, Pawn->Action94Anim, Pawn->Action95AnimCrouched, Pawn->Action95Anim,
                       Pawn->Action96Anim, Pawn->Action96AnimAlt, Pawn->Action97Anim, Pawn->Action97AnimAlt})
        if (Name == S)
            return true;
    return false;
}

void GetUp(APawn* Pawn, bool bStand)
{
    FadeActionChannels(Pawn, bStand ? 0.15f : 0.0f);
    if (bStand)
        AActor::SetCollisionFlags(Pawn, true, true, true);
    Pawn->MoveFlags |= MoveFlag_ActionRunning;
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    if (bStand)
    {
        // The partners' back links are reached through this pawn's own links, so they have to go
        // before those are cleared.
        if (APawn* Held = Pawn->HeldPawn)
            Held->HoldingPawn = nullptr;
        if (APawn* Holder = Pawn->HoldingPawn)
            Holder->HeldPawn = nullptr;
        Pawn->HeldPawn = Pawn->HoldingPawn = nullptr;
    }
    FAnimChannels* Channels = PawnChannels(Pawn);
    const FName S = Channels ? Channels->ChannelAnimName(0) : FName();
    // An unset name would equal any unset entry in the lists, so a standing pawn with nothing on
    // channel 0 counts as unlisted.
    const bool bListed = (bStand && S.IsNone()) ? false : IsListed(Pawn, S);
    if (bStand)
        Pawn->AnimNotifyFlags = bListed ? (Pawn->AnimNotifyFlags | 0x2u) : (Pawn->AnimNotifyFlags & ~0x2u);
    // Read before GoToWalking, so the test sees the physics the sequence ended in. A pawn in root
    // motion blends only after a listed sequence.
    const bool bBlend = bListed || Pawn->msPhysics.Physics != PawnPhysics::RootMotion;
    EMoveAnimSet Set = bStand ? MAS_Stand : MAS_Crouch;
    if (Pawn->bIsSpy && Pawn->WeaponLoaded != 1)
        Set = bStand ? MAS_StandWeapon : MAS_CrouchWeapon;
    InstallMoveAnimSet(Pawn, Set, bBlend, bBlend);
    if (!Pawn->bIsSpy)
        Pawn->WeaponLoaded = 3;
    GoToWalking(Pawn);
    if (bStand)
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
    else
        EnterSecondPosture(Pawn);
}
} // namespace

void RunGetUpAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    if (ActionId == 297)
        GetUp(Pawn, true);
    else if (ActionId == 298)
        GetUp(Pawn, false);
}

void InstallGetUpActions()
{
    if (!GetActionHandler(EActionRange::Range250))
        SetActionHandler(EActionRange::Range250, &RunGetUpAction);
}

void RemoveGetUpActions()
{
    // Clears the slot only while it holds this handler, so another one installed over it stays.
    if (GetActionHandler(EActionRange::Range250) == &RunGetUpAction)
        SetActionHandler(EActionRange::Range250, nullptr);
}
