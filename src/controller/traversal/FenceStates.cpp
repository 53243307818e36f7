// The fence family's hold state: the stick climbs the spy up, down and
// sideways on the fence's face (the fence physics reads the move request
// with Y along the fence, positive to the right, and Z up); a released
// stick lets the climbing cycle run to its end at the last speed; the
// crouch button jumps off. The grabs, the half turn over the top and the
// move onto a ledge end by the shared tables.

#include "controller/core/StateBodyNatives.h"
#include "controller/player/InputMapper.h"
#include "controller/traversal/TraversalGraph.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/NativeTables.h"
#include "pawn/movement/FenceClimbing.h"

namespace Traversal
{
namespace
{
constexpr float ClimbSpeed = 127.5f;
constexpr float SideSpeed = 110.25f;
// Up or down with a side at once: one diagonal speed, not the two summed.
constexpr float DiagonalSpeed = 92.4f * 1.5f;
constexpr uint32_t JumpOffBit = 1u << 4;

// The pawn class's climbing speed factor on fences (1 when its class names none).
float FenceSpeedScale(APawn* Pawn)
{
    const float* Scale = ScriptMembers::FloatMember(Pawn, u"FenceSpeedScale");
    return Scale ? *Scale : 1.0f;
}

// Whether channel 0 plays the mount (one list for both grabs) or the half
// turn: the spy is not under the player's control then.
bool PlaysMountOrHalfTurn(const APawn* Pawn)
{
    int32_t Row = -1;
    if (FindAnimEndRow(FName(u"SpyGrabFence_FromWalk"), &Row) && ChannelPlaysAny(Pawn, 0, Pawn->TraversalAnims[Row], 2))
        return true;
    return FindAnimEndRow(FName(u"SpyOnFenceHalfTurn"), &Row) && ChannelPlaysAny(Pawn, 0, Pawn->TraversalAnims[Row], 1);
}

bool SpyOnFence_PawnMove(AController* C, const FStateEventArgs&)
{
    APawn* Pawn = C->Pawn;
    if (!Pawn)
        return false;
    const FVector Previous = Pawn->DesiredVelocity;
    Pawn->DesiredVelocity = FVector();
    if (PlaysMountOrHalfTurn(Pawn))
        return true;
    const uint32_t R = C->ActionRequests;
    FVector Request;
    if (R & Request::Up)
        Request.Z = ClimbSpeed;
    else if (R & Request::Down)
        Request.Z = -ClimbSpeed;
    if (R & Request::Right)
        Request.Y = SideSpeed;
    else if (R & Request::Left)
        Request.Y = -SideSpeed;
    if (!Request.IsNullVector())
        Pawn->AnimFlags &= ~FenceAnimFlag_CycleDone;
    if (Request.Y != 0.0f && Request.Z != 0.0f)
        Request = Request.NormalOrZero() * DiagonalSpeed;
    Request = Request * (FenceSpeedScale(Pawn) * Pawn->GroundControl);
    // A released stick mid-cycle keeps last tick's request until the fence
    // physics reports the cycle done.
    if (Request.IsNullVector() && !(Pawn->AnimFlags & FenceAnimFlag_CycleDone))
        Request = Previous;
    Pawn->DesiredVelocity = Request;
    if (C->InputStateFlags & JumpOffBit)
    {
        Pawn->TargetElementId = -1;
        SendChangeAction(C, Action::FenceJumpOff, true);
        SendChangeState(C, u"SpyInTheAir");
    }
    return true;
}

bool SpyOnFence_BeginState(AController* C, const FStateEventArgs&)
{
    CountEntry(C, 0, 5);
    return true;
}

bool SpyGrabFence_FromWalk_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, 11, false);
    return true;
}

bool SpyGrabFence_FromFall_BeginState(AController* C, const FStateEventArgs&)
{
    GrabEntry(C, 11, true);
    return true;
}

const FStateBodyRow Rows[] = {
    {u"SpyOnFence", EStateEvent::PawnMove, &SpyOnFence_PawnMove},
    {u"SpyOnFence", EStateEvent::BeginState, &SpyOnFence_BeginState},
    {u"SpyGrabFence_FromWalk", EStateEvent::BeginState, &SpyGrabFence_FromWalk_BeginState},
    {u"SpyGrabFence_FromFall", EStateEvent::BeginState, &SpyGrabFence_FromFall_BeginState},
};

constexpr auto PawnMove = &execStateEvent<EStateEvent::PawnMove>;
constexpr auto BeginState = &execStateEvent<EStateEvent::BeginState>;

const FNativeFunctionRow Natives[] = {
    {1453, BeginState, u"AController", u"execSpyGrabFence_FromWalk_BeginState"},
    {1456, BeginState, u"AController", u"execSpyGrabFence_FromFall_BeginState"},
    {1459, BeginState, u"AController", u"execSpyOnFence_BeginState"},
    {1460, PawnMove, u"AController", u"execSpyOnFence_PawnMove"},
};
} // namespace

const FStateBodyRow* GetFenceStateRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

const FNativeFunctionRow* GetFenceNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Natives) / sizeof(Natives[0]));
    return Natives;
}
} // namespace Traversal
