#pragma once
// Using an interaction point: the point hands out the steps of its sequence
// one at a time (walk to a spot, turn to a yaw, play an animation, play a
// loop until told to stop, leave) and the controller runs them through the
// states IP_MoveTo, IP_TurnTo, IP_PlayAnim and IP_PlayAnimLoop. The sequence
// runs on the authority; the other side sees it through the pawn's actions
// and the controller's state replication.

#include <cstdint>

class AController;
class AInterestPoint;
class APawn;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace InterestPointStates
{
// ControllerFlags bit 15: the interaction code itself changes the state (the
// IP states' end then does not count as an interruption).
inline constexpr uint32_t IpChangingState = 1u << 15;

// Step codes the dispatcher acts on by name.
enum EIpStep : uint8_t
{
    IpStep_Fetching = 0,
    IpStep_Finish = 1,
    IpStep_Interrupted = 2,
    IpStep_Busy = 3,
    IpStep_Refused = 4,
    IpStep_EndQuiet = 5,
    IpStep_Abandoned = 6,
    IpStep_MoveTo = 8,
    IpStep_TurnTo = 9,
};

// Starts using Point with the action Code (refused, busy or the first step).
void IpDoAction(AController* Controller, AInterestPoint* Point, uint8_t Code);
// Why the server turns down a player's own choice of a point before the
// point is asked (None: the choice may go on to IpDoAction).
enum class EChoiceRefusal : uint8_t
{
    None,
    NoPawn,      // no living pawn to act
    NotAPoint,   // not a point a player is offered, or one going away
    OwnPoint,    // the point follows the player's own pawn
    OutOfReach,  // the pawn stands too far from the point
    NotAccepted, // the point does not serve this pawn (another team's)
};
// Checks a player's choice of Point as its client sent it: a client can
// name any actor, so the server asks what it would have asked before
// offering the point to the player.
EChoiceRefusal CheckPlayerChoice(const AController* Controller, AInterestPoint* Point);
const char16_t* DescribeChoiceRefusal(EChoiceRefusal Refusal);
// A player's own choice of Point's action Code (the player controller's
// IpDoAction, which a client sends to the server): ignored while the player
// already uses a point; refused (logged, and ended as a refusal, so the
// client's interaction choice opens again) when CheckPlayerChoice finds
// fault; otherwise started as IpDoAction starts it, with its checks.
void StartPlayerChoice(AController* Controller, AInterestPoint* Point, uint8_t Code);
// Fetches the next step from the point and dispatches it (nothing once the
// interaction has ended).
void Advance(AController* Controller);
// Acts on the controller's current step.
void Dispatch(AController* Controller);
// Ends the interaction with the given step (interrupted, abandoned ...).
void EndWithStep(AController* Controller, uint8_t Step);
// Whether the controller's pawn may start the action Code now.
bool AcceptsInputKey(AController* Controller, uint8_t Code);
// Whether a point with the action Code is worth offering to the player: the
// pawn may start it and no interaction runs.
bool CanDoInteractionAction(AController* Controller, uint8_t Code);
// Turns the pawn toward Yaw by at most 150,000 units a second; false when
// it already faces it within 200 units (no turn needed).
bool TurnPawnToward(APawn* Pawn, int32_t Yaw, float DeltaTime);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace InterestPointStates
