/*
 * Connects the engine's pawn calls to the pawn work's free functions. The engine reaches them
 * through GPawnHooks, and the one stateless object behind that pointer forwards each call with its
 * arguments unchanged. InstallPawnHooks sets the pointer together with the limb, service, action,
 * notify and rag-doll hooks; RemovePawnHooks takes the same set out again, so a hook added to one
 * needs its counterpart in the other.
 */
#include "pawn/core/PawnHooks.h"

#include "engine/actor/PawnHooks.h"
#include "mesh_anim/skeletal/anim/AnimNotify.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/GrabInteractionActions.h"
#include "pawn/actions/HandItemActions.h"
#include "pawn/actions/KnockOutActions.h"
#include "pawn/actions/PipeActions.h"
#include "pawn/actions/CoopLadderActions.h"
#include "pawn/actions/ZipLineActions.h"
#include "pawn/actions/PawnNatives.h"
#include "pawn/actions/SequenceEnd.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnLimbs.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnRagDoll.h"
#include "pawn/core/PawnServices.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnReplication.h"
#include "pawn/core/PawnTearDown.h"
#include "pawn/core/PawnTick.h"
#include "pawn/movement/SharedMoves.h"

namespace
{
class FPawnHooksImpl final : public FPawnHooks
{
public:
    int32_t TickActor(APawn* Pawn, float DeltaSeconds, int32_t TickKind) override
    {
        return TickPawn(Pawn, DeltaSeconds, TickKind);
    }
    // The leading :: picks the free function; without it the call would find this member again and
    // recurse without end.
    void StepPhysics(APawn* Pawn, float DeltaSeconds) override { ::StepPhysics(Pawn, DeltaSeconds); }
    void SetPhysics(APawn* Pawn, uint8_t NewPhysics, AActor* NewBase, const FVector* FloorNormal) override
    {
        SetPawnPhysics(Pawn, NewPhysics, NewBase, FloorNormal);
    }
    void NotifyBump(APawn* Pawn, AActor* Other) override { PawnNotifyBump(Pawn, Other); }
    void NotifyAnimEnd(APawn* Pawn, FName Node, int32_t Slot) override { RelayPawnAnimEnd(Pawn, Node, Slot); }
    void SampleVisibility(APawn* Pawn) override { ::SampleVisibility(Pawn); }
    void TearDown(APawn* Pawn) override
    {
        // The frame state is forgotten second, so PawnTearDown still runs with the record in
        // place.
        PawnTearDown(Pawn);
        ForgetPawnFrameState(Pawn);
    }
    int32_t* BuildReplicationList(APawn* Pawn, const uint8_t* Recent, int32_t* Cursor,
                                  FRepReferenceContext* Context) override
    {
        return BuildPawnReplicationList(Pawn, Recent, Cursor, Context);
    }
};

FPawnHooksImpl Hooks;
} // namespace

void InstallPawnHooks()
{
    GPawnHooks = &Hooks;
    InstallPawnLimbHooks();
    InstallPawnServices();
    InstallBasicActions();
    InstallGrabInteractionActions();
    InstallHandItemActions();
    InstallKnockOutActions();
    InstallPipeActions();
    InstallZipLineActions();
    InstallCoopLadderActions();
    GNativeNotifyAnswer = &AnswerPawnNotify;
    SetRagDollOps(&PawnRagDollOps());
}

void RemovePawnHooks()
{
    // Cleared whoever set it, while RemovePawnLimbHooks clears its pointer only if that still
    // holds its own object.
    GPawnHooks = nullptr;
    RemovePawnLimbHooks();
    RemovePawnServices();
    RemoveBasicActions();
    RemoveGrabInteractionActions();
    RemoveHandItemActions();
    RemoveKnockOutActions();
    RemovePipeActions();
    RemoveZipLineActions();
    RemoveCoopLadderActions();
    GNativeNotifyAnswer = nullptr;
    // With no operations set, StartRagDoll returns before it touches a channel.
    SetRagDollOps(nullptr);
}
