/*
 * Animates pawns on a cord or rappelling, and decides whether a hanging pawn can grab someone
 * across a ledge. The two mix functions turn velocity, and for the cord a sideways wall probe,
 * into rates and weights on channel 4 beside the base sequence on channel 0. They share the pawn's
 * bIsStopped mark, which lets the stopping sequences start once and tells the next moving step to
 * wake channel 4. The grab search and the later check of one chosen target build the same standing
 * point from the ledge, then sweep the target towards it.
 */
#include "pawn/movement/CordStates.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/EngineSubsystems.h"
#include "engine/collision/CollisionHash.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnGameHooks.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/PawnSweeps.h"

#include <algorithm>
#include <cmath>

namespace
{
// Remembers the last side probe, so that PawnOnCordMix can tell a fresh contact from a lasting
// one.
constexpr uint32_t PawnFlag_CordSideBlocked = 0x20000;
constexpr uint32_t PawnFlag_RappelWithMate = 0x40000;
constexpr uint32_t TimedState_ReadyForShortLadder = 0x8;
constexpr float LookBlend = 0.1f;
constexpr float Tolerance = 0.0001f;
// The window probe of a grab from a ledge: a small ball from just above the
// left hand, the level's traversal reach and a little more to the side.
constexpr float WindowReachRise = 8.0f;
constexpr float WindowReachExtra = 40.0f;
constexpr float WindowProbeRadius = 2.0f;
constexpr int32_t WindowBreakEffect = 7;
constexpr int32_t WindowBreakStatistic = 7;
constexpr int32_t StatisticGroupB = 1;
constexpr float StopSpeed = 5.0f;
constexpr float CordBlendRate = 6.6666665f; // a full blend in 0.15 s
constexpr float GrabDrop = 96.0f;
constexpr float GrabHeightSlack = 15.0f;
// The cord puts a node with four rows on this channel, the rappel a single sequence.
constexpr int32_t NodeChannel = 4;

// The upright capsule at the pawn, swept by Delta: true when it hits.
bool SweepUpright(APawn* Pawn, const FVector& Delta)
{
    // Without a collision hash the sweep reports no hit, so callers see free space.
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    const FPostureCylinder& C = Pawn->CollisionCylinder;
    // The axis is world up whatever the pawn's rotation or its cylinder's own axis; ProbeCordSide
    // turns both with the pawn.
    const FCapsule Capsule = MakeCapsuleFromCylinder(Pawn->msPosition.Location, FVector(0.0f, 0.0f, 1.0f),
                                                     C.CollisionHeight, C.CollisionRadius, 0);
    FMoveHit Hit;
    return Hash->SweepCapsule(Pawn, Hit, Capsule, Delta, 1, 0, Tolerance) && Hit.Time < 1.0f;
}

FVector SideAxis(const APawn* Pawn)
{
    return UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation).YAxis;
}

// Channel 0 re-armed: playing, not waiting for a blend's end.
void Rearm(FAnimChannel* C)
{
    if (C)
        C->Flags = (C->Flags & ~ACF_ActivateOnBlendEnd) | ACF_Playing;
}

void ClearLowBits(FAnimChannel* C)
{
    if (C)
        C->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
}

bool CordIdle(const APawn* Pawn, FName Playing)
{
    // The None test matters because an unset entry in CordAnims would otherwise match a channel
    // that plays nothing.
    return !Playing.IsNone() && (Playing == Pawn->CordAnims[5] || Playing == Pawn->CordAnims[6]);
}

void CordIdleWeights(FAnimChannels* Channels, FAnimChannels* Node)
{
    // The channel may not be installed yet, hence the test. The node is a channel itself, so
    // clearing its own playing bit halts it until CordMoving re-arms it.
    if (Channels->GetChannel(NodeChannel))
        FAnimChannels::SetChannelBlend(NodeChannel, Channels, 0.1f, 0.0f, false);
    if (Node)
        ClearLowBits(Node);
}

// Installs the cord node on channel 4 with its four rows playing.
void InstallCordNode(APawn* Pawn, FAnimChannels* Channels, FAnimChannels* Node)
{
    const float Rate = Pawn->AnimRates.RappelAnimRate;
    Channels->InstallChannel(NodeChannel, Node, 0x1, 0.0f);
    // Rows 0 and 1 share one sequence and rows 2 and 3 another, each pair differing in one flag
    // bit (41 is 9 + 32). CordMoving raises row 1 for descent and row 2 or 3 by the sign of the
    // sideways motion.
    Node->PlayOnChannel(0, Pawn->CordAnims[2], 41, 0.0f, Rate, 0.0f, FName());
    Node->PlayOnChannel(1, Pawn->CordAnims[2], 9, 0.0f, Rate, 0.0f, FName());
    Node->PlayOnChannel(3, Pawn->CordAnims[4], 9, 0.0f, Rate, 0.0f, FName());
    Node->PlayOnChannel(2, Pawn->CordAnims[4], 41, 0.0f, Rate, 0.0f, FName());
}

void CordMoving(APawn* Pawn, FAnimChannels* Channels, FAnimChannels* Node, float DeltaTime)
{
    // Found by name, so the node is installed once and its rows are not restarted while it stays
    // on the channels.
    if (!Channels->FindByName(Node->Name))
        InstallCordNode(Pawn, Channels, Node);
    // First moving step after a stop: the node runs again at full weight and the base channel is
    // halted, the reverse of what the stop did.
    if (Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 0;
        Rearm(Node);
        FAnimChannels::SetChannelWeightNow(NodeChannel, Channels, 1.0f);
        ClearLowBits(Channels->GetChannel(0));
    }
    const FVector& V = Pawn->msPhysics.Velocity;
    const float Speed = V.Length();
    FVector Motion;
    Node->GetTotalMotion(Motion, nullptr);
    const float Length = Node->GetLength();
    // The speed at which the sequence itself travels. A root motion of 60 over a length of 2 gives
    // 30, so a pawn moving at 45 plays the rows at rate 1.5. Without root motion the rates stay as
    // they are.
    const float RootSpeed = Length > 0.0f ? Motion.Length() / Length : Motion.Length();
    if (RootSpeed > 0.0f)
        for (int32_t Row : {0, 1, 3, 2})
            if (FAnimChannel* C = Node->GetChannel(Row))
                C->SetRate(Speed / RootSpeed);
    const FVector Dir = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation).XAxis;
    // The horizontal right angle to the facing: facing (1, 0, 0) gives (0, -1, 0), the opposite of
    // the pawn's Y axis.
    const FVector Side = FVector(Dir.Y, -Dir.X, 0.0f).NormalOrZero();
    const float Lateral = std::fabs(V | Side);
    const FVector Unit = V.NormalOrZero();
    float Fw = Speed > 0.0f ? (std::fabs(V.Z) + Lateral) / Speed : 0.0f;
    // S must be worked out before Fw is clamped, so that it is the sideways share of the total.
    // With V.Z 30 and Lateral 40 the speed is 50, Fw is 1.4 and S is 40 / 70, about 0.57; only
    // then does Fw drop to 1.
    float S = (Fw * Speed) > 0.0f ? Lateral / (Fw * Speed) : 0.0f;
    Fw = std::clamp(Fw, 0.0f, 1.0f);
    S = std::clamp(S, 0.0f, 1.0f);
    // The largest weight change for this step: 0.05 s allows about a third of a full blend.
    const float Step = DeltaTime * CordBlendRate;
    FAnimChannels::StepChannelWeight(Channels, NodeChannel, Fw, Step);
    FAnimChannels::StepChannelWeight(Node, 1, Unit.Z < 0.0f ? 1.0f : 0.0f, Step);
    const float Across = Unit | Side;
    // At most one side row has a target above zero; the other fades out, so a change of direction
    // crosses over gradually.
    FAnimChannels::StepChannelWeight(Node, 2, Across > 0.0f ? S : 0.0f, Step);
    FAnimChannels::StepChannelWeight(Node, 3, Across < 0.0f ? S : 0.0f, Step);
}

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// The grab from a ledge's point under the element: the element's nearest
// point to From, moved inward past a mercenary's reach and down.
bool GrabBase(APawn* Grabber, int32_t Element, const FVector& From, FVector& OutBase, FVector& OutInward)
{
    FVector A, B, D;
    // Fails without a level or when the element has no segment, and then leaves both outputs
    // unset.
    if (!Grabber->OwningLevel || !GetGeometryElementSegment(*Grabber->OwningLevel, Element, A, B, D))
        return false;
    OutInward = -D;
    // The margins 36 and 12 go with the answers 10 and 9 of FindGrabFromLedgeTarget and with the
    // distances ProbeTraversalWithAnim uses for those postures; change them together.
    const float Margin = Element == Grabber->iCurrentGE ? 36.0f : 12.0f;
    const FVector Line = B - A;
    const float Len2 = Line.SizeSquared();
    // Clamped so that the point stays on the element: past B it is B, and a segment of no length
    // gives A.
    const float T = Len2 > 0.0f ? std::clamp(((From - A) | Line) / Len2, 0.0f, 1.0f) : 0.0f;
    const float Reach = LevelCylinder(Grabber, EPostureCylinder::MercStand).CollisionRadius + Margin;
    // For an element at height 200 the base lies at 104, a mercenary's radius plus the margin
    // inward from the edge.
    OutBase = A + Line * T + OutInward * Reach - FVector(0.0f, 0.0f, GrabDrop);
    return true;
}

// Where the target's feet would stand under the grabber: the base raised by
// a mercenary's half height, crouched or standing as the target is.
FVector GrabFootPoint(APawn* Grabber, const FVector& Base, const APawn* Target)
{
    // Adding the half height makes this a cylinder centre, which is why callers can compare it
    // with the target's Location. A base at 104 and a half height of 50 give 154.
    const EPostureCylinder Which = IsCrouched(Target) ? EPostureCylinder::MercCrouch : EPostureCylinder::MercStand;
    return Base + FVector(0.0f, 0.0f, LevelCylinder(Grabber, Which).CollisionHeight);
}

bool CanReach(APawn* Target, const FVector& Foot)
{
    ALevelInfo* Info = Target->Level;
    // The sweep is made for the target, with its own crouch state, not for the grabber. A target
    // without a level info counts as out of reach.
    return Info && ProbeTraversalAhead(false, *Info, Target->msPosition.Location, IsCrouched(Target), Foot,
                                       *Target) != 0;
}

bool OtherKind(const APawn* A, const APawn* B)
{
    // Both sides are reduced to true or false first, so two different nonzero values still count
    // as the same kind.
    return (A->bIsSpy != 0) != (B->bIsSpy != 0);
}
} // namespace

void PawnOnCordBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::OnCord;
    ReplaceLookControlFlags(Pawn, 0, LookBlend);
}

void PawnRappelBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::Rappel;
    ReplaceLookControlFlags(Pawn, 0, LookBlend);
}

void PawnRaplFWmEndState(APawn* Pawn)
{
    Pawn->PawnFlags &= ~PawnFlag_RappelWithMate;
}

void PawnSladFBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::SladF;
    ReplaceLookControlFlags(Pawn, 0x1, LookBlend);
}

void PawnSladFEndState(APawn* Pawn)
{
    // Cleared on leaving, so that the mark does not carry over into the next state.
    Pawn->TimedStateFlags &= ~TimedState_ReadyForShortLadder;
}

void PawnSladMBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::SladM;
    ReplaceLookControlFlags(Pawn, 0x1, LookBlend);
}

// The order of the tests decides the outcome: an idle already playing wins, then a free side
// leaves the animation alone, then a slow pawn or a fresh contact stops, and what remains is
// moving along a surface at its side.
void PawnOnCordMix(APawn* Pawn, float DeltaTime)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels)
        return;
    FAnimChannels* Node = Pawn->AuxAnimNodes[1];
    const FName Playing = Channels->ChannelAnimName(0);
    const bool bBlocked = ProbeCordSide(Pawn);
    // Must be read before the next line overwrites the flag with the new answer.
    const bool bNewlyBlocked = bBlocked && !(Pawn->PawnFlags & PawnFlag_CordSideBlocked);
    Pawn->PawnFlags = bBlocked ? (Pawn->PawnFlags | PawnFlag_CordSideBlocked) : (Pawn->PawnFlags & ~PawnFlag_CordSideBlocked);
    if (CordIdle(Pawn, Playing))
    {
        CordIdleWeights(Channels, Node);
        return;
    }
    if (!bBlocked)
        return;
    // A fresh contact takes the stop branch even at full speed. CordMoving can then start from the
    // stopped state on a later step.
    if (Pawn->msPhysics.Velocity.Length() < StopSpeed || bNewlyBlocked)
    {
        if (Pawn->bIsStopped)
            return;
        Pawn->bIsStopped = 1;
        Rearm(Channels->GetChannel(0));
        // After CordAnims[0] the pawn goes to CordAnims[6], which CordIdle recognises, so later
        // steps return early while it plays. After other sequences it goes to CordAnims[1], from
        // which motion can resume.
        const bool bFirst = Playing == Pawn->CordAnims[0];
        Channels->PlayOnChannel(0, bFirst ? Pawn->CordAnims[6] : Pawn->CordAnims[1], bFirst ? 1 : 9, 0.0f,
                                Pawn->AnimRates.RappelAnimRate, 0.0f, FName());
        CordIdleWeights(Channels, Node);
        return;
    }
    if (Node)
        CordMoving(Pawn, Channels, Node, DeltaTime);
}

void PawnRappelMix(APawn* Pawn, float /*DeltaTime*/)
{
    AController* Controller = Pawn->Controller;
    // While the hang is being adjusted the mix is left alone, except when the controller's remote
    // role is the autonomous proxy.
    if (Controller && Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy && Pawn->bAdjustingHang)
        return;
    FAnimChannels* Channels = PawnChannels(Pawn);
    // The transition plays out on channel 0 undisturbed; starting the idle here would cut it off.
    if (!Channels || Channels->ChannelAnimName(0) == Pawn->RappelTransitionAnim)
        return;
    const float Rate = Pawn->AnimRates.RappelAnimRate;
    const FVector& V = Pawn->msPhysics.Velocity;
    // An exact test for zero: a tiny leftover velocity still counts as moving.
    if (V.X == 0.0f && V.Y == 0.0f && V.Z == 0.0f)
    {
        if (Pawn->bIsStopped)
            return;
        Pawn->bIsStopped = 1;
        if (FAnimChannel* C = Channels->GetChannel(NodeChannel))
        {
            FAnimChannels::SetChannelBlend(NodeChannel, Channels, 0.05f, 0.0f, false);
            ClearLowBits(C);
        }
        Channels->PlayOnChannel(NodeChannel, Pawn->RappelMoveAnim, 65, 0.0f, Rate, 0.0f, FName());
        Channels->PlayOnChannel(0, Pawn->RappelIdleAnim, 9, 0.0f, Rate, 0.0f, FName());
        return;
    }
    // Taken before the sequence is started again below, which would lose the position; putting it
    // back lets the cycle continue from where it stood.
    const float Frame = Channels->ChannelPosition(NodeChannel);
    FAnimChannels::SetChannelWeightNow(NodeChannel, Channels, 1.0f);
    Rearm(Channels->GetChannel(NodeChannel));
    if (Pawn->bIsStopped)
    {
        Pawn->bIsStopped = 0;
        Channels->PlayOnChannel(NodeChannel, Pawn->RappelMoveAnim, 9, 0.0f, Rate, 0.0f, FName());
        if (FAnimChannel* C = Channels->GetChannel(NodeChannel))
            C->SetPosition(Frame);
        ClearLowBits(Channels->GetChannel(0));
    }
    if (FAnimChannel* C = Channels->GetChannel(NodeChannel))
        C->SetReversed(!((V | SideAxis(Pawn)) > 0.0f));
}

bool TraceAlongGravity(APawn* Pawn)
{
    // The rise comes from the climb sequence's root motion, and true means the upright cylinder
    // has room for it. Sweeping 0.01 less keeps a surface met just at the end of the rise from
    // blocking.
    const float Rise = PawnRootMotion(*Pawn, Pawn->CordClimbAnim).Z;
    return !SweepUpright(Pawn, FVector(0.0f, 0.0f, Rise - 0.01f));
}

bool ProbeCordSide(APawn* Pawn)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    const FCoords Turn = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    const FPostureCylinder& C = Pawn->CollisionCylinder;
    // The cylinder's centre offset and axis are stored relative to the pawn, so both are turned
    // into the world before the sweep of 5 units along the pawn's Y axis.
    const FVector Centre = Pawn->msPosition.Location + TransformVectorByCoords(Turn, C.Center);
    const FVector Axis = TransformVectorByCoords(Turn, C.Axis);
    FMoveHit Hit;
    const FCapsule Capsule = MakeCapsuleFromCylinder(Centre, Axis, C.CollisionHeight, C.CollisionRadius, 0);
    return Hash->SweepCapsule(Pawn, Hit, Capsule, Turn.YAxis * 5.0f, 1, 0, Tolerance) && Hit.Time < 1.0f;
}

namespace
{
// The target's script answers when it has one; a pawn without scripts
// answers by its state natively.
bool AnswersGrabbable(APawn* Target)
{
    FScriptEventCall Ask(Target, FName(u"CanBeGrabbed"));
    if (!Ask.IsFound())
        return CanBeGrabbed(Target);
    Ask.Call();
    // The answer is bit 0 of the result word; the other bits are masked off.
    return (Ask.ResultWord() & 1) != 0;
}

// The controller's rule for a candidate; without one installed, the
// candidate's own answer, which the server asks again before the move.
bool MayGrab(APawn* Pawn, APawn* Candidate)
{
    if (GPawnGameHooks.MayGrabFromLedge)
        return GPawnGameHooks.MayGrabFromLedge(Pawn->Controller, Candidate);
    return AnswersGrabbable(Candidate);
}
} // namespace

// Returns 10 for the ledge the pawn holds, 9 for another element and 0 for nobody. Target is
// written only on success, and the first match in list order is taken, not the nearest.
int32_t FindGrabFromLedgeTarget(APawn* Pawn, APawn*& Target, int32_t Element)
{
    if (Pawn->Health < 1 || (Pawn->TimedStateFlags & TimedState_StickyShocking))
        return 0;
    FVector Base, Inward;
    if (!GrabBase(Pawn, Element, Pawn->msPosition.Location, Base, Inward))
        return 0;
    ULevel* Level = Pawn->OwningLevel;
    // Without a controller the reach is 0, which the distance test below turns into no candidate
    // at all.
    const float Reach = Pawn->Controller ? Pawn->Controller->GrabDistance : 0.0f;
    const float FacingLimit = Pawn->Controller ? Pawn->Controller->GrabFacingLimit : 0.0f;
    const FVector& L = Pawn->msPosition.Location;
    // Holds the pawn list locked for the whole loop, in which MayGrab can call out to a hook or to
    // script.
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    for (AActor* Actor : Level->Actors[ActorList_Pawns].Actors)
    {
        APawn* E = Cast<APawn>(Actor);
        if (!E || E == Pawn || !OtherKind(Pawn, E) || E->Health < 1 || E->IsBeingDeleted())
            continue;
        const FVector& EL = E->msPosition.Location;
        const FVector Flat(EL.X - L.X, EL.Y - L.Y, 0.0f);
        // Height is ignored here and tested later. Only the sign of the dot product counts: the
        // candidate must be on the inward side of the pawn.
        if (Flat.Length() >= Reach || (Flat | Inward) <= 0.0f)
            continue;
        const FVector Facing = UnitCoords.InverseRotatedBy(E->msPosition.Rotation).XAxis;
        // A target facing along Inward scores 1, one facing the opposite way -1. A limit of 0 thus
        // keeps those turned at least 90 degrees from Inward. Flattening the facing takes pitch
        // out of the comparison.
        if ((FVector(Facing.X, Facing.Y, 0.0f).NormalOrZero() | Inward) > FacingLimit)
            continue;
        const FVector Foot = GrabFootPoint(Pawn, Base, E);
        // Cheapest test first: the height comparison spares most candidates a sweep, and the rule
        // or script is asked last.
        if (std::fabs(Foot.Z - EL.Z) > GrabHeightSlack || !CanReach(E, Foot) || !MayGrab(Pawn, E))
            continue;
        Target = E;
        return Element == Pawn->iCurrentGE ? 10 : 9;
    }
    return 0;
}

// Tests one chosen target without the search's facing and side conditions, and asks the target
// itself rather than the controller's hook.
bool CheckGrabFromLedgeTarget(APawn* Grabber, APawn* Target, int32_t Element)
{
    if (!Grabber || !Target || Target->Health <= 0 || Grabber->Health <= 0)
        return false;
    if ((Grabber->TimedStateFlags & TimedState_StickyShocking) || !OtherKind(Grabber, Target))
        return false;
    if (!AnswersGrabbable(Target))
        return false;
    FVector Base, Inward;
    if (!GrabBase(Grabber, Element, Grabber->msPosition.Location, Base, Inward))
        return false;
    const FVector Foot = GrabFootPoint(Grabber, Base, Target);
    const FVector& TL = Target->msPosition.Location;
    if (std::fabs(Foot.Z - TL.Z) >= GrabHeightSlack)
        return false;
    const float Reach = Grabber->Controller ? Grabber->Controller->GrabDistance : 0.0f;
    const FVector& GL = Grabber->msPosition.Location;
    const float DX = GL.X - TL.X, DY = GL.Y - TL.Y;
    // Comparing squares with 3 * Reach * Reach allows about 1.73 times the search's distance: with
    // a reach of 100 the search takes targets under 100, this check under about 173.
    return DX * DX + DY * DY < 3.0f * Reach * Reach && CanReach(Target, Foot);
}

AActor* BreakWindowOfLedgeGrab(APawn* Pawn)
{
    FCollisionHash* Hash = Pawn && Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return nullptr;
    const FVector& L = Pawn->msPosition.Location;
    // The pawn's own height stands in when there is no skeletal instance or the bone is not found.
    float HandZ = L.Z;
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
    {
        FVector Hand = L;
        if (Instance->BoneLocation(Instance->BoneIndexByName(FName(u"L_Hand")), Hand, true))
            HandZ = Hand.Z;
    }
    // Only the height comes from the hand; X and Y are the pawn's, so the sweep begins at its
    // centre line.
    const FVector Start(L.X, L.Y, HandZ + WindowReachRise);
    const float Reach = (Pawn->Level ? Pawn->Level->TraversalReach : 0.0f) + WindowReachExtra;
    const FVector Delta = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation).YAxis * Reach;
    FMoveHit Hit;
    const FCapsule Ball = MakeCapsuleFromCylinder(Start, FVector(0.0f, 0.0f, 1.0f), 0.0f, WindowProbeRadius, 0);
    // The first thing hit decides: a wall in front of a window ends the probe with nothing broken.
    if (!Hash->SweepCapsule(Pawn, Hit, Ball, Delta, 1, 0, Tolerance) || !IsBreakableWindow(Hit.Actor))
        return nullptr;
    AActor* Window = Hit.Actor;
    // Removal and flag go together: the flag must tell whether the window is in the hash. The
    // actor itself is not destroyed here and is returned to the caller.
    Hash->RemoveActor(Window);
    Window->msUmbrallLighting.UmbrallFlags &= ~UF_InCollisionHash;
    Window->ReplicateInteractionTable(Delta);
    AController* Controller = Pawn->Controller;
    // Feedback and statistic are skipped when the controller's role is the autonomous proxy. The
    // feedback also needs a player with a viewport, while the statistic needs only the hook.
    if (Controller && Controller->msNetwork.Role != ROLE_AutonomousProxy)
    {
        if (auto* Player = Cast<APlayerController>(Controller))
            if (auto* Viewport = Cast<UViewport>(Player->Player))
                Viewport->StartForceFeedback(WindowBreakEffect, 100, 0);
        if (GDetectionHooks.CountStatistic)
            GDetectionHooks.CountStatistic(Controller, StatisticGroupB, WindowBreakStatistic);
    }
    return Window;
}
