#include "controller/states/DropTech.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/StateMachine.h"
#include "controller/states/DTEffects.h"
#include "controller/states/DamageDeath.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/BasicActions.h"

#include <cmath>
#include <iterator>

using namespace ControllerMath;

namespace DropTech
{
namespace
{
FCoopRelease GCoopRelease = nullptr;

// PawnFlags bits 5 and 15: a roll or a straight drop plays no attack.
constexpr uint32_t NoAttackAnim = PawnFlag_Rolling | PawnFlag_StraightDrop;
// The special moves of the attack (8) and of the knocked-down victims (9).
constexpr uint8_t AttackMove = 8;
constexpr uint8_t VictimMove = 9;
constexpr uint8_t HitZone = 1;
constexpr float MomentumLength = 15.0f;

float PawnFloat(APawn* Pawn, const char16_t* Name)
{
    const float* Value = ScriptMembers::FloatMember(Pawn, Name);
    return Value ? *Value : 0.0f;
}

bool SameTeam(const APawn* A, const AController* B)
{
    const APlayerReplicationInfo* PA = A ? A->PlayerReplicationInfo : nullptr;
    const APlayerReplicationInfo* PB = B ? B->PlayerReplicationInfo : nullptr;
    return PA && PB && PA->TeamIndex == PB->TeamIndex;
}

// From the attacker toward the victim, 15 long (left as it is when it is too short to point).
FVector KnockMomentum(const APawn* Victim, const APawn* Attacker)
{
    FVector M = Victim->msPosition.Location - Attacker->msPosition.Location;
    const float Size2 = Dot(M, M);
    if (Size2 >= 1e-8f)
        M = M * (MomentumLength / std::sqrt(Size2));
    return M;
}

// The knock-out time and damage the victim's controller gets: a team mate
// is down for a second and unhurt, an opponent takes the attacker's values.
void Knock(AController* VictimController, APawn* Victim, AController* C, APawn* Attacker)
{
    const bool bFriendly = SameTeam(Victim, C);
    VictimController->KOTime = bFriendly ? 1.0f : C->DropTechKOTime;
    const int32_t Damage = bFriendly ? 0 : C->DropTechDamage;
    VictimController->TakeDamage(Damage, Attacker, Attacker->msPosition.Location, KnockMomentum(Victim, Attacker),
                                 DamageDeath::Kind_StatsOnly, HitZone, 0, nullptr);
}

bool IsLocalPlayerController(AController* C)
{
    ALevelInfo* Info = C->OwningLevel ? C->OwningLevel->GetLevelInfoActor() : nullptr;
    if (!Info)
        return false;
    AActor* Local = Info->LocalPlayerController;
    if (!Local && GEngineServices.Level)
        Local = Info->CacheLocalController();
    return Local == C;
}

// The victim's physics body reacts to the touch (the rag-doll's own
// business); the body comes back with the drop-tech record's end.
void TouchPhysicsBody(APawn*) {}

void ResolveOnClient(APawn* Other, AController* C, APawn* P)
{
    FScriptEventCall Ask(P, FName(u"SendDTToServer"));
    Ask.Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
    if (!(P->PawnFlags & NoAttackAnim))
        PlayPawnSequence(P, 0, P->DropTechAnim, 0, 0.0f, P->AnimRates.DropTechAnimRate * 2.0f);
    (void)C;
    TouchPhysicsBody(Other);
}

// The state the victim's controller falls into, by how the victim moved.
const char16_t* VictimState(AController* VictimController, APawn* Other, uint8_t Physics)
{
    const bool bGrounded = Physics == PawnPhysics::Walking ||
                           (Physics == PawnPhysics::RootMotion && Other->RootMotionMode == 1);
    if (bGrounded)
        return ControllerStateName(VictimController) == FName(u"SpyHyperCrouch") || Other->Posture == Postures::Lying
                   ? u"HyperCrouchKO"
                   : u"DropTechedOnTheFloor";
    return Physics == PawnPhysics::HyperCrouching ? u"HyperCrouchKO" : u"FallKO";
}

void execNotifyDropTech(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    APawn* Other = Cast<APawn>(P.Get<UObject*>());
    ResolveDropTech(Other, Cast<AController>(Object));
}

const FNativeFunctionRow Rows[] = {
    {2359, &execNotifyDropTech, u"AController", u"execMercInTheAir_NotifyDropTech"},
    {2360, &execNotifyDropTech, u"AController", u"execSpyInTheAir_NotifyDropTech"},
    {3516, &execNotifyDropTech, u"AController", u"execMercHookFall_NotifyDropTech"},
};
} // namespace

void SetCoopRelease(FCoopRelease Release)
{
    GCoopRelease = Release;
}

void ResolveDropTech(APawn* Other, AController* C)
{
    APawn* P = C ? C->Pawn : nullptr;
    if (!P || !Other || Other == P)
        return;
    const uint8_t Physics = Other->msPhysics.Physics;
    if (C->msNetwork.Role != ROLE_Authority)
    {
        ResolveOnClient(Other, C, P);
        return;
    }
    // A pawn just up from a knock-out, or playing an animated move of its
    // own, only records the touch.
    const bool bImmune = LevelTimeOf(C) - PawnFloat(Other, u"WakeUpTime") <= PawnFloat(P, u"GrabCooldown");
    if ((Physics == PawnPhysics::RootMotion && !(Other->MoveFlags & MoveFlag_AnimDrivesMove)) || bImmune)
    {
        DTEffects::SetDTEffect(P, Other, true);
        TouchPhysicsBody(Other);
        return;
    }
    // Everything from here on acts on the victim's controller: a pawn
    // without one (a body left behind) is not knocked out at all.
    AController* VictimController = Other->Controller;
    if (!VictimController)
        return;
    if (APawn* Held = Other->HeldPawn)
    {
        Other->HeldPawn = nullptr;
        Held->HoldingPawn = nullptr;
        KnockDownHeldPawn(Held, C);
    }
    if (APawn* Holder = Other->HoldingPawn)
    {
        Other->HoldingPawn = nullptr;
        Holder->HeldPawn = nullptr;
        KnockDownHeldPawn(Holder, C);
    }
    if (GCoopRelease)
        GCoopRelease(VictimController);
    Knock(VictimController, Other, C, P);
    // The attacker's animation: the local player plays it itself; a remote
    // player's pawn gets it as a special move its client replays.
    if (IsLocalPlayerController(C))
    {
        P->DropTechVictim = Other;
        SendChangeAction(C, 100, true);
    }
    else
    {
        SendChangeAction151(C, AttackMove);
        P->DropTechVictim = Other;
        SendChangeAction(C, 100, false);
        SendChangeAction152(C);
        DTEffects::ToggleDTEffect(P, Other);
    }
    // The damage may have cost the victim its controller (a death that ends it).
    VictimController = Other->Controller;
    if (!VictimController)
        return;
    SendChangeAction151(VictimController, VictimMove);
    SendChangeState(VictimController, VictimState(VictimController, Other, Physics));
    if (Other->Health <= 0)
        DamageDeath::RaiseDie(VictimController, HitZone, FVector(), true);
}

void KnockDownHeldPawn(APawn* Held, AController* C)
{
    APawn* P = C ? C->Pawn : nullptr;
    AController* HeldController = Held ? Held->Controller : nullptr;
    // Without a controller the held pawn has nobody to be knocked out.
    if (!P || !HeldController)
        return;
    SendChangeAction151(HeldController, VictimMove);
    SendChangeAction(HeldController, 101, false);
    Knock(HeldController, Held, C, P);
    SendChangeState(HeldController, u"DropTechedOnTheFloor");
    if (Held->Health <= 0)
        DamageDeath::RaiseDie(HeldController, HitZone, FVector(), true);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Rows));
    return Rows;
}
} // namespace DropTech
