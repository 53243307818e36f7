/*
 * Turns native calls made by scripts on a pawn into plain C++ calls. An entry unpacks its
 * parameters from the raw buffer in their declared order, casts the object to a pawn and passes
 * both on to the pawn code; an object of another kind gets no call. Rows ties native numbers and
 * names to the entries. GetPawnNativeBodies hands that table out, while AnswerPawnNotify searches
 * it by name to run a notify without scripts. NotifyUndrawWeapon shares the flag word
 * AnimNotifyFlags with the two stop-anim entries, each side keeping to its own bit.
 */
#include "pawn/actions/PawnNatives.h"

#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "object/script/NativeParams.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/SequenceEnd.h"
#include "pawn/core/PawnDebug.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnReplication.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/CordStates.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeStates.h"
#include "pawn/movement/PipeFireMix.h"
#include "pawn/movement/PipeHMix.h"
#include "pawn/movement/PipeVMix.h"
#include "pawn/movement/TerminationStates.h"
#include "pawn/movement/Falling.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/HookNotifies.h"
#include "pawn/movement/RopeStates.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/SprintDroneStates.h"
#include "pawn/movement/WalkingMix.h"
#include "pawn/movement/WalkingStates.h"
#include "pawn/movement/ZipLineStates.h"

#include <string_view>

namespace
{
// Null for an object that is no pawn, and for the entries below that is the whole error handling:
// they test the result and do nothing.
APawn* PawnOf(UObject* Object)
{
    return Cast<APawn>(Object);
}

// The parameters are read through one cursor, so the reads must follow the order in which the
// script declares them. A call that leaves out the second parameter gets an unforced change.
void execChangeAction(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Id = P.Get<int32_t>();
    const bool bForce = P.OptionalBool(false);
    if (APawn* Pawn = PawnOf(Object))
        ChangeAction(Pawn, Id, bForce);
}

// Same parameter layout as execChangeAction, but the request goes to ServerChangeAction. Both
// entries must be changed together if the parameters of the pair ever change.
void execServerChangeAction(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Id = P.Get<int32_t>();
    const bool bForce = P.OptionalBool(false);
    if (APawn* Pawn = PawnOf(Object))
        ServerChangeAction(Pawn, Id, bForce);
}

// Takes the action number alone; there is no force flag to read here.
void execServerCallExecuteActionOnClient(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const int32_t Id = P.Get<int32_t>();
    if (APawn* Pawn = PawnOf(Object))
        ServerCallExecuteActionOnClient(Pawn, Id);
}

// An entry without parameters ignores the buffer completely and leaves its arguments unnamed. It
// can therefore be called with null for all but the object.
void execPawnInTheAir_BeginState(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        PawnInTheAirBeginState(Pawn);
}

// Reached in two ways, from a script through its number and from AnswerPawnNotify through its
// name, so it must go on ignoring its parameters.
void execNotifyUndrawWeapon(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        NotifyUndrawWeapon(Pawn);
}

void execNotifyDrawWeapon(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        NotifyDrawWeapon(Pawn);
}

// Raises bit 0 of the notify flags and leaves the others as they are; bit 1 in the same word
// belongs to NotifyUndrawWeapon.
void execNotify_Enable_StopAnim(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        Pawn->AnimNotifyFlags |= 0x1u;
}

// Clears bit 0 alone. Writing zero to the whole word would also drop a pending skip of the next
// undraw notify: 0x3 must become 0x2 here, not 0.
void execNotify_Disable_StopAnim(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        Pawn->AnimNotifyFlags &= ~0x1u;
}

// The value is passed on exactly as the script gave it, without a range check at this level.
void execClientChangeSlowMotion(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float Value = P.Get<float>();
    if (APawn* Pawn = PawnOf(Object))
        ClientChangeSlowMotion(Pawn, Value);
}

// Duration is handed on unchanged, so zero or negative values are for ServerStartNextPoisonEffect
// to deal with.
void execserverStartNextPoisonEffect(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const float Duration = P.Get<float>();
    if (APawn* Pawn = PawnOf(Object))
        ServerStartNextPoisonEffect(Pawn, Duration);
}

void execserverStartMedicalKitEffect(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The kit record: two ints and a float, one word each.
    FNativeParams P(Params, Bits);
    // The record is filled by separate statements because each read moves the cursor. Put as
    // arguments of one call, the reads could run in any order, since C++ does not fix the order in
    // which arguments are evaluated, and Amount and Step could change places.
    FMedicalKit Kit;
    Kit.Amount = P.Get<int32_t>();
    Kit.Step = P.Get<int32_t>();
    Kit.Interval = P.Get<float>();
    if (APawn* Pawn = PawnOf(Object))
        ServerStartMedicalKitEffect(Pawn, Kit);
}

// Gives the window break the exact type void (APawn*) that execPawnOperation demands of its
// template argument. It has no other task, and anything the inner call might return is dropped.
void NotifyLedgeGrabWindow(APawn* Pawn)
{
    BreakWindowOfLedgeGrab(Pawn);
}

// The operation is a template argument, not a stored pointer, so each use in Rows becomes an
// ordinary function with the signature the table needs. A new native without parameters then takes
// one row and no entry of its own. An operation that needs parameters must not be put here, since
// the buffer is never looked at.
template <void (*Operation)(APawn*)>
void execPawnOperation(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        Operation(Pawn);
}

// The mode is a single byte in the script's declaration, so it is read as one; reading a full int
// would take in bytes that are not part of it.
void execclientSetVisionMode(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const uint8_t Mode = P.Get<uint8_t>();
    if (APawn* Pawn = PawnOf(Object))
        SetVisionMode(Pawn, Mode);
}

// There is no parameter, the call itself being the message. The change is forced, unlike the
// default of execChangeAction.
void execTellClientStickyShocked(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        ChangeAction(Pawn, ActionStickyShocked, true);
}

// One native serves both directions: true runs the enter action and false the leave action, each
// of them forced. A repeated call with the same value runs the same action again, as no earlier
// state is compared here.
void execClientIsInSmoke(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const bool bInSmoke = P.GetBool();
    if (APawn* Pawn = PawnOf(Object))
        ChangeAction(Pawn, bInSmoke ? ActionEnterSmoke : ActionLeaveSmoke, true);
}

// The counterpart of execTellClientStickyShocked, forced in the same way, with its own action
// number for the end of the shock.
void execTellClientEndStickyShocked(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        ChangeAction(Pawn, ActionEndStickyShocked, true);
}

// The natives of one int parameter.
template <void (*Operation)(APawn*, int32_t)>
void execPawnIntOperation(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The meaning of the number is left to the operation: this body serves a vision effect, a spy
    // search and a value sent to the server alike.
    FNativeParams P(Params, Bits);
    const int32_t Value = P.Get<int32_t>();
    if (APawn* Pawn = PawnOf(Object))
        Operation(Pawn, Value);
}

// The player of Other muted (or heard again) in this machine's voice chat.
void execclientMutePlayer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The object is cast here, so a null or a non-pawn in the script's call arrives at
    // MuteVoiceOfPlayer as a null Other. Only the calling pawn is tested below.
    APawn* Other = Cast<APawn>(P.Get<UObject*>());
    const bool bMute = P.GetBool();
    if (APawn* Pawn = PawnOf(Object))
        MuteVoiceOfPlayer(Pawn, Other, bMute);
}

// The flag comes before the vector in the buffer. Both are read into locals first, which keeps
// that order whatever the argument order of StartRagDoll is.
void execSendRagDollConfig(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    const bool bFlag = P.GetBool();
    const FVector Impulse = P.GetStruct<FVector>();
    if (APawn* Pawn = PawnOf(Object))
        StartRagDoll(Pawn, bFlag, Impulse);
}

// The end of a sequence: node, channel and sequence.
template <void (*Handler)(APawn*, FName, int32_t, FName)>
void execSeqAnimEnd(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The same reading serves the general handler and the one for the state that waits for an
    // animation; the rows choose between them by template argument. The three locals fix the
    // reading order, as each read starts where the last one stopped.
    FNativeParams P(Params, Bits);
    const FName Node = P.Get<FName>(4);
    const int32_t Channel = P.Get<int32_t>();
    const FName Sequence = P.Get<FName>(4);
    if (APawn* Pawn = PawnOf(Object))
        Handler(Pawn, Node, Channel, Sequence);
}

// The per-state movement mixes: the delta time.
template <void (*Mix)(APawn*, float)>
void execPawnMix(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    // The states' mixes differ only in the function called, so a new state with its own mix needs
    // a row and not another entry.
    FNativeParams P(Params, Bits);
    const float DeltaTime = P.Get<float>();
    if (APawn* Pawn = PawnOf(Object))
        Mix(Pawn, DeltaTime);
}

// The one entry here that answers the script. The result is written for any object, and one that
// is no pawn yields false, so the caller never reads an answer left unset.
void execCanBeGrabbed(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // The result is a script bool kept in bit 0 of a word, and the other 31 bits are preserved. A
    // word of 0x6 becomes 0x7 for a pawn that can be grabbed, and 0x7 becomes 0x6 for one that
    // cannot.
    uint32_t* Result = P.Out<uint32_t>();
    const APawn* Pawn = PawnOf(Object);
    *Result = (*Result & ~1u) | (Pawn && CanBeGrabbed(Pawn) ? 1u : 0u);
}

// The finger is fixed at compile time, which keeps these entries free of parameters, as
// AnswerPawnNotify requires of a notify.
template <EFinger Finger>
void execNotifyFinger(UObject* Object, void*, void*, uint32_t*)
{
    if (APawn* Pawn = PawnOf(Object))
        NotifyFingerPressed(Pawn, Finger);
}

// A row holds the native's number, its entry, the class and the name. The rows are not sorted by
// number, so a lookup must scan them or build its own index. The name counts as much as the
// number: one beginning with execNotify can be called by AnswerPawnNotify with null buffers, so
// such a row must point to an entry that reads no parameters. Two rows may share a body, as the
// two rappel begin states 2151 and 2142 do.
const FNativeFunctionRow Rows[] = {
    {1024, &execChangeAction, u"APawn", u"execChangeAction"},
    {2895, &execPawnOperation<&NotifyLedgeGrabWindow>, u"APawn", u"execNotify_GFL_FindAndDestructWindow"},
    {1569, &execPawnOperation<&PawnActorIsRelevant>, u"APawn", u"execActorIsRelevant"},
    {3316, &execPawnOperation<&PawnActorIsIrrelevant>, u"APawn", u"execActorIsIrrelevant"},
    {3179, &execPawnDisplayDebug, u"APawn", u"execDisplayDebug"},
    {1290, &execServerChangeAction, u"APawn", u"execServerChangeAction"},
    {1291, &execServerCallExecuteActionOnClient, u"APawn", u"execServerCallExecuteActionOnClient"},
    {1319, &execPawnInTheAir_BeginState, u"APawn", u"execPawnInTheAir_BeginState"},
    {1285, &execNotifyUndrawWeapon, u"APawn", u"execNotifyUndrawWeapon"},
    {1286, &execNotifyDrawWeapon, u"APawn", u"execNotifyDrawWeapon"},
    {2531, &execNotify_Enable_StopAnim, u"APawn", u"execNotify_Enable_StopAnim"},
    {2532, &execNotify_Disable_StopAnim, u"APawn", u"execNotify_Disable_StopAnim"},
    {2655, &execClientChangeSlowMotion, u"APawn", u"execClientChangeSlowMotion"},
    {3123, &execserverStartNextPoisonEffect, u"APawn", u"execserverStartNextPoisonEffect"},
    {3301, &execserverStartMedicalKitEffect, u"APawn", u"execserverStartMedicalKitEffect"},
    {1875, &execPawnOperation<&PawnPostBeginPlay>, u"APawn", u"execPostBeginPlay"},
    {1052, &execPawnOperation<&PawnPostNetBeginPlay>, u"APawn", u"execPostNetBeginPlay"},
    {3226, &execPawnOperation<&InInteractionBeginState>, u"APawn", u"execInInteraction_BeginState"},
    {3227, &execPawnOperation<&InInteractionEndState>, u"APawn", u"execInInteraction_EndState"},
    {3149, &execclientSetVisionMode, u"APawn", u"execclientSetVisionMode"},
    {1976, &execTellClientStickyShocked, u"APawn", u"execTellClientStickyShocked"},
    {2708, &execClientIsInSmoke, u"APawn", u"execClientIsInSmoke"},
    {2257, &execPawnOperation<&PawnDeadBeginState>, u"APawn", u"execPawnDead_BeginState"},
    {2357, &execPawnOperation<&PawnKOBeginState>, u"APawn", u"execPawnKO_BeginState"},
    {2423, &execPawnOperation<&PawnFallKOBeginState>, u"APawn", u"execPawnFallKO_BeginState"},
    {3421, &execPawnOperation<&PawnHyperCrouchKOBeginState>, u"APawn", u"execPawnHyperCrouchKO_BeginState"},
    {2656, &execTellClientEndStickyShocked, u"APawn", u"execTellClientEndStickyShocked"},
    {3134, &execPawnIntOperation<&TellClientTroubleVision>, u"APawn", u"execTellClientTroubleVision"},
    {2932, &execSendRagDollConfig, u"APawn", u"execSendRagDollConfig"},
    {3305, &execclientMutePlayer, u"APawn", u"execclientMutePlayer"},
    {3064, &execPawnOperation<&PlayTorchSound>, u"APawn", u"execPlayTorchSound"},
    {3050, &execPawnIntOperation<&ClientFindSpy>, u"APawn", u"execclientFindSpy"},
    {2414, &execPawnIntOperation<&SendDTToServer>, u"APawn", u"execSendDTToServer"},
    {3159, &execPawnOperation<&PawnDeadEndState>, u"APawn", u"execPawnDead_EndState"},
    {1329, &execPawnOperation<&PawnInRootMotionBeginState>, u"APawn", u"execPawnInRootMotion_BeginState"},
    {1311, &execSeqAnimEnd<&PawnSeqAnimEnd>, u"APawn", u"execSeqAnimEnd"},
    {1318, &execPawnOperation<&PawnWalkingBeginState>, u"APawn", u"execPawnWalking_BeginState"},
    {1692, &execPawnOperation<&PawnWalkingEndState>, u"APawn", u"execPawnWalking_EndState"},
    {3374, &execPawnOperation<&PawnWalkHackingBeginState>, u"APawn", u"execPawnWalkHacking_BeginState"},
    {1617, &execPawnOperation<&PawnIsHyperCrouchedBeginState>, u"APawn", u"execPawnIsHyperCrouched_BeginState"},
    {1044, &execPawnMix<&PawnWalkingMix>, u"APawn", u"execPawnWalking_MixMovementAnimations"},
    {1320, &execPawnOperation<&PawnHangingOnLedgeBeginState>, u"APawn", u"execPawnHangingOnLedge_BeginState"},
    {1817, &execPawnOperation<&PawnHangingOnLedgeEndState>, u"APawn", u"execPawnHangingOnLedge_EndState"},
    {1025, &execPawnMix<&PawnHangingOnLedgeMix>, u"APawn", u"execPawnHangingOnLedge_MixMovementAnimations"},
    {1517, &execPawnOperation<&PawnOnPipeHBeginState>, u"APawn", u"execPawnOnPipeH_BeginState"},
    {2070, &execPawnOperation<&PawnOnPipeH4PBeginState>, u"APawn", u"execPawnOnPipeH4P_BeginState"},
    {1411, &execPawnOperation<&PawnOnPipeVBeginState>, u"APawn", u"execPawnOnPipeV_BeginState"},
    {2073, &execPawnOperation<&PawnOnPipeHFireBeginState>, u"APawn", u"execPawnOnPipeHFire_BeginState"},
    {2076, &execPawnOperation<&PawnOnPipeH4PFireBeginState>, u"APawn", u"execPawnOnPipeH4PFire_BeginState"},
    {1886, &execPawnOperation<&PawnOnPipeHFireEndState>, u"APawn", u"execPawnOnPipeHFire_EndState"},
    {1887, &execPawnOperation<&PawnOnPipeH4PFireEndState>, u"APawn", u"execPawnOnPipeH4PFire_EndState"},
    {2568, &execPawnOperation<&PawnSprintBeginState>, u"APawn", u"execPawnSprint_BeginState"},
    {2569, &execPawnMix<&PawnSprintMix>, u"APawn", u"execPawnSprint_MixMovementAnimations"},
    {3443, &execPawnOperation<&MercDroneBeginState>, u"APawn", u"execMercDrone_BeginState"},
    {3444, &execPawnOperation<&MercDroneEndState>, u"APawn", u"execMercDrone_EndState"},
    {3511, &execPawnOperation<&PawnHookFallBeginState>, u"APawn", u"execPawnHookFall_BeginState"},
    {2743, &execPawnOperation<&NotifyHookSpawnHook>, u"APawn", u"execNotify_Hook_SpawnHook"},
    {2744, &execPawnOperation<&NotifyHookPutHook>, u"APawn", u"execNotify_Hook_PutHook"},
    {2745, &execPawnOperation<&NotifyHookReleaseHook>, u"APawn", u"execNotify_Hook_ReleaseHook"},
    {3506, &execPawnOperation<&NotifyHookLeftCatch>, u"APawn", u"execNotify_Hook_LCatch"},
    {3507, &execPawnOperation<&NotifyHookRightCatch>, u"APawn", u"execNotify_Hook_RCatch"},
    {3508, &execPawnOperation<&NotifyHookLeftRelease>, u"APawn", u"execNotify_Hook_LRelease"},
    {3509, &execPawnOperation<&NotifyHookRightRelease>, u"APawn", u"execNotify_Hook_RRelease"},
    {2762, &execPawnOperation<&PawnHookLandBeginState>, u"APawn", u"execPawnHookLand_BeginState"},
    {2795, &execPawnOperation<&PawnHookLandEndState>, u"APawn", u"execPawnHookLand_EndState"},
    {1718, &execPawnOperation<&PawnOnZipLineBeginState>, u"APawn", u"execPawnOnZipLine_BeginState"},
    {2034, &execPawnOperation<&PawnOnZipLineEndState>, u"APawn", u"execPawnOnZipLine_EndState"},
    {1829, &execPawnMix<&PawnOnZipLineMix>, u"APawn", u"execPawnOnZipLine_MixMovementAnimations"},
    {3051, &execPawnOperation<&NotifyZipLineLeftCatch>, u"APawn", u"execNotify_ZipLine_LCatch"},
    {3052, &execPawnOperation<&NotifyZipLineLeftRelease>, u"APawn", u"execNotify_ZipLine_LRelease"},
    {3053, &execPawnOperation<&NotifyZipLineRightCatch>, u"APawn", u"execNotify_ZipLine_RCatch"},
    {3054, &execPawnOperation<&NotifyZipLineRightRelease>, u"APawn", u"execNotify_ZipLine_RRelease"},
    {2145, &execPawnOperation<&PawnOnCordBeginState>, u"APawn", u"execPawnOnCord_BeginState"},
    {2146, &execPawnMix<&PawnOnCordMix>, u"APawn", u"execPawnOnCord_MixMovementAnimations"},
    {2151, &execPawnOperation<&PawnRappelBeginState>, u"APawn", u"execPawnRaplF_BeginState"},
    {2142, &execPawnOperation<&PawnRappelBeginState>, u"APawn", u"execPawnRaplFWm_BeginState"},
    {2152, &execPawnMix<&PawnRappelMix>, u"APawn", u"execPawnRaplF_MixMovementAnimations"},
    {2686, &execPawnOperation<&PawnRaplFWmEndState>, u"APawn", u"execPawnRaplFWm_EndState"},
    {1699, &execPawnOperation<&PawnSladFBeginState>, u"APawn", u"execPawnSladF_BeginState"},
    {2689, &execPawnOperation<&PawnSladFEndState>, u"APawn", u"execPawnSladF_EndState"},
    {1712, &execPawnOperation<&PawnSladMBeginState>, u"APawn", u"execPawnSladM_BeginState"},
    {2991, &execPawnOperation<&TerminatePawnBeginState>, u"APawn", u"execTerminatePawn_BeginState"},
    {2993, &execPawnOperation<&TerminatedPawnBeginState>, u"APawn", u"execTerminatedPawn_BeginState"},
    {1830, &execPawnOperation<&PawnOnLadderBeginState>, u"APawn", u"execPawnOnLadder_BeginState"},
    {1831, &execPawnMix<&PawnOnLadderMix>, u"APawn", u"execPawnOnLadder_MixMovementAnimations"},
    {1391, &execPawnMix<&PawnOnPipeVMix>, u"APawn", u"execPawnOnPipeV_MixMovementAnimations"},
    {1518, &execPawnMix<&PawnOnPipeHMix>, u"APawn", u"execPawnOnPipeH_MixMovementAnimations"},
    {2071, &execPawnMix<&PawnOnPipeH4PMix>, u"APawn", u"execPawnOnPipeH4P_MixMovementAnimations"},
    {2074, &execPawnMix<&PawnOnPipeHFireMix>, u"APawn", u"execPawnOnPipeHFire_MixMovementAnimations"},
    {2077, &execPawnMix<&PawnOnPipeH4PFireMix>, u"APawn", u"execPawnOnPipeH4PFire_MixMovementAnimations"},
    {1450, &execPawnOperation<&PawnOnFenceBeginState>, u"APawn", u"execPawnOnFence_BeginState"},
    {1452, &execPawnMix<&PawnOnFenceMix>, u"APawn", u"execPawnOnFence_MixMovementAnimations"},
    {3375, &execPawnMix<&PawnWalkHackingMix>, u"APawn", u"execPawnWalkHacking_MixMovementAnimations"},
    {1618, &execPawnMix<&PawnIsHyperCrouchedMix>, u"APawn", u"execPawnIsHyperCrouched_MixMovementAnimations"},
    {1380, &execPawnOperation<&PawnGrabbedBeginState>, u"APawn", u"execs_PawnGrabbed_BeginState"},
    {1386, &execPawnOperation<&GrabbingPawnBeginState>, u"APawn", u"execs_GrabbingPawn_BeginState"},
    {1387, &execPawnMix<&GrabbingPawnMix>, u"APawn", u"execs_GrabbingPawn_MixMovementAnimations"},
    {1428, &execPawnOperation<&PawnWalkingWaitForAnimBeginState>, u"APawn",
     u"execPawnWalkingWaitForAnim_BeginState"},
    {1429, &execSeqAnimEnd<&PawnWalkingWaitForAnimSeqAnimEnd>, u"APawn", u"execPawnWalkingWaitForAnim_SeqAnimEnd"},
    {1482, &execCanBeGrabbed, u"APawn", u"execCanBeGrabbed"},
    {2897, &execNotifyFinger<EFinger::Ring>, u"APawn", u"execNotify_Ring_Pressed"},
    {2914, &execNotifyFinger<EFinger::Pinky>, u"APawn", u"execNotify_Pinky_Pressed"},
    {2915, &execNotifyFinger<EFinger::Middle>, u"APawn", u"execNotify_Middle_Pressed"},
    {2916, &execNotifyFinger<EFinger::Index>, u"APawn", u"execNotify_Index_Pressed"},
};
} // namespace

// Returns true when a row was found and run, and false when the owner is no pawn, the name is none
// or no row matches, so the caller can tell that the notify is still unanswered.
bool AnswerPawnNotify(AActor* Owner, FName Function)
{
    // The pawn's notify natives take no parameters: a figure playing without
    // scripts reaches them by the notify's function name.
    APawn* Pawn = Cast<APawn>(Owner);
    // Both are tested before the search, so the entry called below is sure to have a pawn.
    if (!Pawn || Function.IsNone())
        return false;
    // The filter uses the longer prefix, but only its first four letters are cut off for the
    // comparison: execNotifyDrawWeapon is matched as NotifyDrawWeapon. A name such as ChangeAction
    // finds nothing although it has a row, which keeps natives with parameters out of reach of
    // this path.
    static constexpr std::u16string_view Prefix = u"execNotify";
    for (const FNativeFunctionRow& Row : Rows)
        if (std::u16string_view(Row.FunctionName).starts_with(Prefix) && FName(Row.FunctionName + 4) == Function)
        {
            // No buffers exist on this path. Null is acceptable just because the entries behind
            // the prefix ignore them.
            Row.Entry(Pawn, nullptr, nullptr, nullptr);
            return true;
        }
    return false;
}

// Bit 1 of the notify flags swallows one undraw notify. With flags of 0x3 the first call leaves
// 0x1 and changes nothing else; the next call goes through and sets WeaponLoaded to 4.
void NotifyUndrawWeapon(APawn* Pawn)
{
    if (Pawn->AnimNotifyFlags & 0x2u)
    {
        Pawn->AnimNotifyFlags &= ~0x2u;
        return;
    }
    // This and the 5 set by NotifyDrawWeapon are the two values the weapon notifies leave behind,
    // and whichever notify ran last decides.
    Pawn->WeaponLoaded = 4;
    // In the air the head look takes over the look flags as soon as the weapon is away; under any
    // other physics they stay as they are.
    if (Pawn->msPhysics.Physics == PawnPhysics::Falling)
        ReplaceLookControlFlags(Pawn, IK_HeadLook, 0.1f);
}

// The skip bit is not consulted here, so a pending skip survives a draw and still waits for the
// next undraw.
void NotifyDrawWeapon(APawn* Pawn)
{
    Pawn->WeaponLoaded = 5;
}

const FNativeFunctionRow* GetPawnNativeBodies(int32_t& Count)
{
    // Taken from the array itself, so adding or removing a row needs no other change. The table is
    // constant and lives as long as the program, which means the caller may keep the pointer and
    // must not free it.
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
