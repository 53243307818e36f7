/*
 * Carries out one pipe action at a time: plays a sequence on channel 0, switches the pawn's script
 * state and physics mode, and sets the flags that the new mode reads. RunPipeAction filters the id
 * and handles 50 to 71 itself; higher ids go on to RunPipeHAction, and from there 94 to 97 to
 * CrouchedPipeOff. Rows that move by root motion end in RootMotion or a variant of it.
 * GrabCorrection and FitElementTurn first measure the pawn's current and previous geometry
 * elements, so iCurrentGE and iPreviousGE must already describe the transition when the action
 * starts.
 */
#include "pawn/actions/PipeActions.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"
#include "pawn/geometry/ElementMoveAnims.h"
#include "pawn/movement/PipeFireMix.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/TraversalEntry.h"

#include <cmath>
#include <utility>

namespace
{
constexpr uint32_t PawnFlag_Bit40 = 0x40;
constexpr uint32_t PawnFlag_Bit1000 = 0x1000;
constexpr uint32_t PawnFlag_FireLook = 0x1000000;
// Slide and Brake exclude each other: action 68 raises Slide and drops Brake in one assignment,
// and 69 does the reverse.
constexpr uint32_t TraversalFlag_Slide = 0x4;
constexpr uint32_t TraversalFlag_Brake = 0x8;

const FVector Up(0.0f, 0.0f, 1.0f);

// How a root-motion entry changes PawnFlags bits 0x40, 0x1000 and 0x80.
enum class ERootFlags
{
    None,
    Set1040,
    Set40,
    Set1000,
    Clear40,
    Clear40Set1000,
    Clear40Set80,
};

struct FAxes
{
    FVector Forward, Right;
};

// Turns the unit axes by the pawn's rotation, giving its forward and right directions in world
// space. The third axis is left out because callers use the world's Up for heights.
FAxes AxesOf(const APawn* Pawn)
{
    const FCoords C = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    return {C.XAxis, C.YAxis};
}

// A pawn without a controller counts as not local, and so does one whose controller is driven by a
// remote client (RemoteRole is the autonomous proxy). PushBack relies on this to leave the
// velocity alone there.
bool IsLocal(const APawn* Pawn)
{
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// Bit 0x4 of AnimFlags chooses between the two forms of a sequence: set gives A, clear gives B.
// Both names may end in the same group of the table in SequenceEnd.cpp.
FName Variant(const APawn* Pawn, FName A, FName B)
{
    return (Pawn->AnimFlags & 0x4) ? A : B;
}

// The three rate helpers multiply in SlowMotion: a rate of 1.2 at half speed plays at 0.6. Rows
// that read AnimRates directly, such as 53, 68 and the falls, are not scaled by it here.
float PipeRate(const APawn* Pawn)
{
    return Pawn->AnimRates.PipeAnimRate * Pawn->SlowMotion;
}

float TraverseRate(const APawn* Pawn)
{
    return Pawn->AnimRates.ZipLineAnimRate * Pawn->SlowMotion;
}

float MoveRate(const APawn* Pawn)
{
    return Pawn->AnimRates.LedgeAnimRate * Pawn->SlowMotion;
}

void ChannelFourFade(APawn* Pawn)
{
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
}

// Touches only the bits a row names, so the rest keep what earlier actions left. Clear40Set1000
// turns 0x41 into 0x1001, while Set1000 on the same value gives 0x1041, with 0x40 still up.
void ApplyRootFlags(APawn* Pawn, ERootFlags Flags)
{
    uint32_t& F = Pawn->PawnFlags;
    switch (Flags)
    {
    case ERootFlags::None: break;
    case ERootFlags::Set1040: F |= PawnFlag_Bit40 | PawnFlag_Bit1000; break;
    case ERootFlags::Set40: F |= PawnFlag_Bit40; break;
    case ERootFlags::Set1000: F |= PawnFlag_Bit1000; break;
    case ERootFlags::Clear40: F &= ~PawnFlag_Bit40; break;
    case ERootFlags::Clear40Set1000: F = (F & ~PawnFlag_Bit40) | PawnFlag_Bit1000; break;
    case ERootFlags::Clear40Set80: F = (F & ~PawnFlag_Bit40) | PawnFlag_RootMotionFromAnimRoot; break;
    }
}

// The root-motion entry; Cam 0 leaves the camera alone.
void RootMotion(APawn* Pawn, ERootFlags Flags, uint8_t Cam = 0, bool bKeepMoveBit = false)
{
    // A caller that has just raised AnimDrives passes bKeepMoveBit, as CrouchRow and action 85 do;
    // otherwise the bit would be lost here before the physics mode changes.
    if (!bKeepMoveBit)
        Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    ApplyRootFlags(Pawn, Flags);
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    // Since 0 means no change here, a row cannot ask for camera mode 0, which is a real mode in
    // SequenceEnd.cpp.
    if (Cam)
        SetPawnCameraMode(Pawn, Cam, false);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
}

// State and Code name the same state twice, once for script and once as the native number, so they
// must be passed as a matching pair.
void ToState(APawn* Pawn, const char16_t* State, uint8_t Code, uint8_t Physics)
{
    EnterPawnState(Pawn, State, Code);
    SetPawnPhysics(Pawn, Physics, nullptr, nullptr);
}

// Drops P at a right angle onto the line through S and B. The line is not cut at its ends: with S
// at 0, B at 10 on the X axis and P at (25, 4, 0) the answer is (25, 0, 0). If S and B coincide
// the direction is zero and S comes back.
FVector FootOnLine(const FVector& S, const FVector& B, const FVector& P)
{
    const FVector D = (B - S).NormalOrZero();
    return S + D * ((P - S) | D);
}

// Moves the root motion so that the sequence ends with the hands on the
// current element (ids 51, 55, 56, 61 to 65 and 73).
void GrabCorrection(APawn* Pawn, int32_t ActionId, FName Sequence)
{
    ULevel* Level = Pawn->OwningLevel;
    const ALevelInfo* Info = Pawn->Level;
    FVector S1, B1, D1, S2, B2, D2;
    // Names ending in 1 belong to the element being grabbed, those ending in 2 to the one being
    // left. If either is missing, RootMotionOffset keeps its old value.
    if (!Level || !Info || !GetGeometryElementSegment(*Level, Pawn->iCurrentGE, S1, B1, D1) ||
        !GetGeometryElementSegment(*Level, Pawn->iPreviousGE, S2, B2, D2))
        return;
    const FAxes Axes = AxesOf(Pawn);
    FVector M;
    SequenceTotalMotion(Pawn, Sequence, M);
    // Brings the sequence's total motion into the world: its Y runs forward, its Z up and its X to
    // the pawn's left. Facing along world X, a motion of (10, 50, 20) becomes (50, -10, 20).
    const FVector W = Axes.Forward * M.Y + Up * M.Z - Axes.Right * M.X;
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    // Starting point for most rows: the point on the current element nearest to the previous
    // element's end B2, and the unit direction along the current element. Action 65 replaces both,
    // 73 only the direction.
    FVector F = FootOnLine(S1, B1, B2);
    FVector N = (S1 - B1).NormalOrZero();
    FVector G;
    switch (ActionId)
    {
    case 51: G = F + D1 * Info->LedgeHangDistance - Up * Info->LedgeHangDrop; break;
    case 55:
    case 56:
    {
        // Only the horizontal part decides which way along the element to go. N ends up pointing
        // behind the pawn for 55 and ahead for 56, whatever order the element's ends are stored
        // in.
        const float Ahead = N.X * Axes.Forward.X + N.Y * Axes.Forward.Y;
        if ((ActionId == 55 && Ahead > 0.0f) || (ActionId == 56 && Ahead < 0.0f))
            N = N * -1.0f;
        // The pawn is set off along the element by its own radius plus a margin: a radius of 20
        // gives 33 for 55 and 36 for 56.
        G = F + N * (R + (ActionId == 55 ? 13.0f : 16.0f)) - Up * Info->PipeHangOffset;
        break;
    }
    case 61:
    case 62:
    case 63:
    case 64:
    {
        // Orders the ledge direction by the pawn's right side: 61 and 63 go to the right, 62 and
        // 64 to the left. Without the flip the result would depend on how the ledge's ends are
        // stored.
        const float Side = N | Axes.Right;
        if (((ActionId == 61 || ActionId == 63) && Side < 0.0f) || ((ActionId == 62 || ActionId == 64) && Side > 0.0f))
            N = N * -1.0f;
        G = F + D1 * Info->LedgeHangDistance + N * (R + 13.0f) - Up * Info->LedgeHangDrop;
        break;
    }
    case 65:
    {
        // Where the line E2 crosses the plane through B1 normal to d x (1, 1, 0).
        const FVector D = B1 - S1;
        const FVector Normal = D ^ FVector(1.0f, 1.0f, 0.0f);
        const float Den = (B2 - S2) | Normal;
        // A line heading exactly along the diagonal leaves no plane: no correction.
        if (Den == 0.0f)
            return;
        // The quotient is the fraction of the way from S2 to B2 and is not clamped: 0.5 is the
        // middle, 1.2 lies past B2.
        const FVector X = S2 + (B2 - S2) * (((B1 - S2) | Normal) / Den);
        F = FootOnLine(S1, B1, X);
        // The direction is turned so that it never points upward, so the margin of the radius plus
        // 21 is taken down the slope from the crossing.
        N = D.NormalOrZero();
        if (N.Z > 0.0f)
            N = N * -1.0f;
        G = F + N * (R + 21.0f) - Up * Info->ZipLineHangDrop;
        break;
    }
    case 73:
        // Here the direction comes from the element being left, turned to agree with the pawn's
        // facing; the foot F still lies on the element being grabbed.
        N = (S2 - B2).NormalOrZero();
        if ((N | Axes.Forward) < 0.0f)
            N = N * -1.0f;
        G = F + N * Info->PipeVHangDistance + Up * Pawn->CollisionCylinder.CollisionHeight;
        break;
    default: return;
    }
    // The sequence alone would end at the location plus W; the offset is what remains to reach G.
    // On one axis, location 100, motion 50 and goal 160 leave 10.
    Pawn->RootMotionOffset = G - W - Pawn->msPosition.Location;
}

// Sweeps the pawn's collision cylinder between its place and the place Delta away. Callers get
// only the yes or no; the hit record is dropped.
bool SweepBlocked(APawn* Pawn, const FVector& Delta)
{
    FMoveHit Hit;
    const FVector& L = Pawn->msPosition.Location;
    return LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit, L + Delta, L, 5, 0, 0.0001f);
}

// The push away from the element of the drops 50 and 71.
void PushBack(APawn* Pawn, int32_t ActionId, uint8_t PhysicsBefore)
{
    if (!IsLocal(Pawn))
        return;
    const FVector F = AxesOf(Pawn).Forward;
    const float R = Pawn->CollisionCylinder.CollisionRadius;
    const bool bWasRootMotion = PhysicsBefore == PawnPhysics::RootMotion;
    FVector V;
    if (ActionId == 50)
    {
        if (!bWasRootMotion)
            V = FVector(-200.0f * F.X, -200.0f * F.Y, 50.0f);
        else if (SweepBlocked(Pawn, F * R))
            V = FVector(-100.0f * F.X, -100.0f * F.Y, 50.0f);
        else
        {
            // The leap follows the current velocity's direction, not the facing. With RunSpeed 400
            // and HighJumpHeight 60, Push is 80 and the rise sqrt(90000) = 300, so moving along X
            // gives (80, 0, 300). At rest only the rise is left.
            const FVector U = Pawn->msPhysics.Velocity.NormalOrZero();
            const float Push = 0.2f * Pawn->RunSpeed;
            V = U * Push;
            V.Z = std::sqrt(std::max(Pawn->HighJumpHeight * 1500.0f, 0.0f)) + Push * U.Z;
        }
    }
    else if (!bWasRootMotion || SweepBlocked(Pawn, Up * R))
        V = FVector(0.0f, 0.0f, -50.0f);
    else
        V = FVector(-200.0f * F.X, -200.0f * F.Y, 50.0f);
    Pawn->SetVelocity(V);
}

// 50, 54, 71 and 83: let go into the air.
void DropIntoAir(APawn* Pawn, int32_t ActionId)
{
    // Saved first because ToState below overwrites the mode with Falling, and PushBack has to know
    // whether the pawn was in root motion.
    const uint8_t Before = Pawn->msPhysics.Physics;
    if ((ActionId == 50 || ActionId == 71) && IsCrouched(Pawn))
        TryStandUp(Pawn, true, false);
    const float Rate = ActionId == 71 ? 0.7f * Pawn->AnimRates.FallAnimRate : Pawn->AnimRates.FallAnimRate;
    PlayPawnSequence(Pawn, 0, Pawn->FallAnim, 0x104, 0.2f, Rate);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    ToState(Pawn, u"PawnInTheAir", PawnStates::InTheAir, PawnPhysics::Falling);
    // The velocity is set after the switch to Falling, so the push is the last word on it. Action
    // 54 sets none here and falls on with what it has.
    if (ActionId == 50 || ActionId == 71)
        PushBack(Pawn, ActionId, Before);
    else if (ActionId == 83)
        Pawn->SetVelocity(FVector(0.0f, 0.0f, -50.0f));
}

// A grab or plain root-motion row played with one sequence.
void RootRow(APawn* Pawn, int32_t ActionId, FName Sequence, float Rate, ERootFlags Flags, uint8_t Cam, bool bGrab,
             float Blend = 0.15f)
{
    // The correction is worked out from the sequence's name and must be stored before RootMotion
    // switches the physics on. Pass bGrab only for an id that GrabCorrection has a case for; any
    // other id leaves the offset as it was.
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, Blend, Rate);
    ChannelFourFade(Pawn);
    if (bGrab)
        GrabCorrection(Pawn, ActionId, Sequence);
    RootMotion(Pawn, Flags, Cam);
}

// 59, 60, 66, 67: crouching moves off a pipe.
void CrouchRow(APawn* Pawn, FName Sequence)
{
    EnterSecondPosture(Pawn);
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.15f, PipeRate(Pawn));
    ChannelFourFade(Pawn);
    // Raised before the entry, which is then told to keep it. The stage goes back to 0 so that
    // this move does not carry on from an earlier one.
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionStage = 0;
    RootMotion(Pawn, ERootFlags::Clear40, 0, true);
}

// 61 and 63: the root-motion entry in its own order.
void LedgeRouteRow(APawn* Pawn, int32_t ActionId, FName Sequence)
{
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.15f, MoveRate(Pawn));
    GrabCorrection(Pawn, ActionId, Sequence);
    ChannelFourFade(Pawn);
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_Bit40;
    Pawn->RootMotionMode = 3;
    // Here the physics changes before the state is entered, and bit 0x1000 is raised between the
    // two. RootMotion raises both bits first and enters the state before the physics.
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    Pawn->PawnFlags |= PawnFlag_Bit1000;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    SetPawnCameraMode(Pawn, 8, false);
}

// Goes straight onto the vertical pipe without a root-motion stage: the sequence plays while the
// pawn is already in the OnPipeV physics. Its end leads to group 47 in SequenceEnd.cpp.
void PipeVEntry(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate)
{
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
    ToState(Pawn, u"PawnOnPipeV", PawnStates::OnPipeV, PawnPhysics::OnPipeV);
    PrepareActionFlagsD(Pawn);
}

// Weapon is a passing value while the sequence plays. After 78 and 80 it stays 4 until groups 42
// and 44 in SequenceEnd.cpp write 2.
void FireRow(APawn* Pawn, uint8_t Weapon)
{
    Pawn->PawnFlags &= ~PawnFlag_FireLook;
    Pawn->WeaponLoaded = Weapon;
}

// 78 and 82: the weapon taken up (its aim set up) or put away while hanging.
void HangingWeaponRow(APawn* Pawn, uint8_t Weapon, FName Sequence, const char16_t* State, uint8_t Code,
                      void (*SetupAim)(APawn*) = nullptr)
{
    // Leaves the physics mode alone, as the pawn goes on hanging where it is; only the weapon
    // value, the sequence and the state change.
    FireRow(Pawn, Weapon);
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.15f, PipeRate(Pawn));
    if (SetupAim)
        SetupAim(Pawn);
    EnterPawnState(Pawn, State, Code);
}

// 75 and 89 fit the turn with the current element ordered toward one side, 76 and 88 toward the
// other. The fit has to come before RootMotion, since it writes the offset and turn which that
// mode uses.
void TurnRow(APawn* Pawn, int32_t ActionId, FName Sequence, float Rate, ERootFlags Flags)
{
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.15f, Rate);
    ChannelFourFade(Pawn);
    FitElementTurn(Pawn, Sequence, ActionId == 75 || ActionId == 89);
    RootMotion(Pawn, Flags);
}

// Reached only for 94 to 97, as the other ids are handled or refused earlier. 94 and 95 choose a
// sequence to suit the present posture; 96 and 97 have one sequence each and bring the pawn into
// the second posture first.
void CrouchedPipeOff(APawn* Pawn, int32_t ActionId)
{
    PrepareActionFlagsD(Pawn);
    FName Sequence;
    switch (ActionId)
    {
    case 94: Sequence = IsCrouched(Pawn) ? Pawn->Action94AnimCrouched : Pawn->Action94Anim; break;
    case 95: Sequence = IsCrouched(Pawn) ? Pawn->Action95AnimCrouched : Pawn->Action95Anim; break;
    default:
        if (!IsCrouched(Pawn))
            EnterSecondPosture(Pawn);
        Sequence = ActionId == 96 ? Pawn->Action96Anim : Pawn->Action97Anim;
        break;
    }
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.15f, PipeRate(Pawn));
    ChannelFourFade(Pawn);
    RootMotion(Pawn, ERootFlags::Set40);
}

// 80 and 84: into a posture-4 pipe state, moved by the sequence's root.
void RootMotionInto(APawn* Pawn, FName Sequence, const char16_t* State, uint8_t Code)
{
    // Uses the root-motion physics but enters the pipe state at once, not PawnInRootMotion, and
    // leaves bits 0x40, 0x1000 and 0x80 as they are.
    PlayPawnSequence(Pawn, 0, Sequence, 0x0, 0.08f, PipeRate(Pawn));
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->RootMotionMode = 3;
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    EnterPawnState(Pawn, State, Code);
}

// The rows 72 to 92 (the horizontal pipe).
void RunPipeHAction(APawn* Pawn, int32_t ActionId)
{
    const float Pipe = PipeRate(Pawn);
    switch (ActionId)
    {
    case 72:
        PlayPawnSequence(Pawn, 0, Pawn->Action72Anim, 0x1, 0.0f, Pipe);
        ChannelFourFade(Pawn);
        RootMotion(Pawn, ERootFlags::Clear40Set1000, 4);
        break;
    case 73:
        PrepareActionFlagsD(Pawn);
        RootRow(Pawn, 73, Pawn->Action73Anim, Pipe, ERootFlags::Set1040, 0, true);
        break;
    case 74:
        PrepareActionFlagsD(Pawn);
        RootRow(Pawn, 74, Pawn->Action74Anim, Pipe, ERootFlags::Set1040, 10, false);
        break;
    case 75: TurnRow(Pawn, 75, Pawn->Action75Anim, Pipe, ERootFlags::Clear40Set1000); break;
    case 76: TurnRow(Pawn, 76, Pawn->Action76Anim, Pipe, ERootFlags::Clear40Set1000); break;
    case 77:
        // The fourth posture is taken up before the sequence. The way back, 79, leaves the posture
        // alone; SettleUnderPipe restores the first one when that sequence ends.
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        EnterFourthPosture(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->AnimPipeHToPipeH4P, 0x0, 0.15f, Pipe);
        RootMotion(Pawn, ERootFlags::Set1040, 5);
        break;
    case 78:
        HangingWeaponRow(Pawn, 4, Pawn->Action78Anim, u"PawnOnPipeHFire", PawnStates::OnPipeHFire, &SetupPipeChannelsB);
        break;
    case 79:
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        PlayPawnSequence(Pawn, 0, Pawn->AnimPipeH4PToPipeH, 0x0, 0.15f, Pipe);
        RootMotion(Pawn, ERootFlags::Set1040);
        break;
    case 80:
        FireRow(Pawn, 4);
        SetupPipeChannelsA(Pawn);
        RootMotionInto(Pawn, Pawn->AnimPipeH4PToFire, u"PawnOnPipeH4PFire", PawnStates::OnPipeH4PFire);
        break;
    case 81:
        PlayPawnSequence(Pawn, 0, Pawn->AnimPipeH4PToFall, 0x0, 0.0f, Pawn->AnimRates.FallAnimRate);
        RootMotion(Pawn, ERootFlags::Clear40Set80);
        break;
    case 82: HangingWeaponRow(Pawn, 5, Pawn->Action82Anim, u"PawnOnPipeH", PawnStates::OnPipeH); break;
    case 83:
        // Lets go while armed: the weapon value goes back to 1 and sub-channels 1 to 3 of the
        // third auxiliary node fade out in 0.05, so the pose they add does not stay on during the
        // fall. A missing node or channel is passed over.
        Pawn->WeaponLoaded = 1;
        if (FAnimChannels* Aux = Pawn->AuxAnimNodes[2])
            for (int32_t Sub = 1; Sub <= 3; ++Sub)
                if (FAnimChannel* C = Aux->GetChannel(Sub))
                {
                    C->TargetWeight = 0.0f;
                    C->BlendTimeLeft = 0.05f;
                }
        DropIntoAir(Pawn, 83);
        break;
    case 84:
        RootMotionInto(Pawn, Pawn->AnimPipeH4PFireToPipeH4P, u"PawnOnPipeH4P", PawnStates::OnPipeH4P);
        break;
    case 85:
        PlayPawnSequence(Pawn, 0, Pawn->AnimPipeH4PFireToFall, 0x0, 0.0f, Pawn->AnimRates.FallAnimRate);
        // Raised here and kept by the last argument of RootMotion, as in CrouchRow.
        Pawn->MoveFlags |= MoveFlag_AnimDrives;
        Pawn->RootMotionStage = 0;
        RootMotion(Pawn, ERootFlags::Clear40, 0, true);
        break;
    case 86: RootRow(Pawn, 86, Pawn->Action86Anim, Pipe, ERootFlags::Set1000, 0, false); break;
    case 87:
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        PlayPawnSequence(Pawn, 0, Pawn->Action87Anim, 0x4, 0.15f, Pawn->AnimRates.JumpAnimRate);
        // Like PipeVEntry, this lands in the pipe state without root motion; the element's move
        // animations are installed before the physics that moves along it.
        EnterPawnState(Pawn, u"PawnOnPipeH", PawnStates::OnPipeH);
        InstallElementMoveAnims(*Pawn, false);
        SetPawnPhysics(Pawn, PawnPhysics::OnPipeH, nullptr, nullptr);
        break;
    case 88: TurnRow(Pawn, 88, Pawn->Action88Anim, TraverseRate(Pawn), ERootFlags::Clear40); break;
    case 89: TurnRow(Pawn, 89, Pawn->Action89Anim, TraverseRate(Pawn), ERootFlags::Clear40); break;
    // Plays the same sequence as 86, so it also ends in group 46, but with a longer blend and
    // without touching the flag bits.
    case 90: RootRow(Pawn, 90, Pawn->Action86Anim, Pipe, ERootFlags::None, 0, false, 0.2f); break;
    case 91:
    case 92:
        PlayPawnSequence(Pawn, 0, ActionId == 91 ? Pawn->Action91Anim : Pawn->Action92Anim, 0x4, 0.15f, Pipe);
        ChannelFourFade(Pawn);
        Pawn->RootMotionStage = 0;
        RootMotion(Pawn, ERootFlags::Set1040, 4);
        break;
    default: CrouchedPipeOff(Pawn, ActionId); break;
    }
}
} // namespace

void FitElementTurn(APawn* Pawn, FName Sequence, bool bUpThenForward)
{
    ULevel* Level = Pawn->OwningLevel;
    FVector A, B, Unused, C, D;
    // Without both segments nothing is written, so offset and turn keep their earlier values.
    if (!Level || !GetGeometryElementSegment(*Level, Pawn->iPreviousGE, A, B, Unused) ||
        !GetGeometryElementSegment(*Level, Pawn->iCurrentGE, C, D, Unused))
        return;
    const FVector Forward = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation).XAxis;
    // After this A is the end farther along the facing. Facing +X with ends at 0 and 100, A
    // becomes the one at 100.
    if (((A - B) | Forward) < 0.0f)
        std::swap(A, B);
    const FVector Up(0.0f, 0.0f, 1.0f);
    // Facing +X, up x forward is +Y, the pawn's right as AxesOf has it; forward x up is its left.
    // C becomes the end lying farther to that side.
    const FVector Side = bUpThenForward ? (Up ^ Forward) : (Forward ^ Up);
    if (((C - D) | Side) < 0.0f)
        std::swap(C, D);
    FVector Offset;
    float YawCorrection = 0.0f;
    AnimRootMotionTarget(Pawn, Sequence, A, B, C, D, Offset, YawCorrection);
    Pawn->RootMotionOffset = Offset;
    Pawn->RootMotionTurn = YawCorrection;
}

void RunPipeAction(APawn* Pawn, int32_t ActionId)
{
    // Ids without a row are refused before the action is marked as running, so they leave the pawn
    // untouched.
    if (!Pawn || ActionId < 50 || ActionId > 99 || ActionId == 93 || ActionId == 98 || ActionId == 99)
        return;
    MarkActionRunning(Pawn);
    const float Pipe = PipeRate(Pawn);
    switch (ActionId)
    {
    case 50:
    case 54:
    case 71: DropIntoAir(Pawn, ActionId); break;
    case 51:
        RootRow(Pawn, 51, Variant(Pawn, Pawn->Action51AnimA, Pawn->Action51AnimB), Pipe, ERootFlags::Set1040, 8, true);
        break;
    case 52:
        // Joins at double the pipe rate; a crouched pawn gets a blend of 0.5 in place of 0.08,
        // having farther to go to the new pose.
        PipeVEntry(Pawn, Pawn->Action52Anim, 0x104, IsCrouched(Pawn) ? 0.5f : 0.08f, 2.0f * Pipe);
        break;
    case 53: PipeVEntry(Pawn, Pawn->Action53Anim, 0x4, 0.15f, Pawn->AnimRates.PipeAnimRate); break;
    case 55:
        RootRow(Pawn, 55, Variant(Pawn, Pawn->Action55AnimA, Pawn->Action55AnimB), Pipe, ERootFlags::Clear40Set1000,
                4, true);
        break;
    case 56:
        RootRow(Pawn, 56, Variant(Pawn, Pawn->Action56AnimA, Pawn->Action56AnimB), Pipe, ERootFlags::Clear40Set1000,
                4, true);
        break;
    case 57:
        RootRow(Pawn, 57, Variant(Pawn, Pawn->Action57AnimA, Pawn->Action57AnimB), Pipe, ERootFlags::Set1040, 4, false);
        break;
    case 58:
        RootRow(Pawn, 58, Variant(Pawn, Pawn->Action58AnimA, Pawn->Action58AnimB), Pipe, ERootFlags::Set1040, 4, false);
        break;
    case 59: CrouchRow(Pawn, Variant(Pawn, Pawn->Action59AnimA, Pawn->Action59AnimB)); break;
    case 60: CrouchRow(Pawn, Variant(Pawn, Pawn->Action60AnimA, Pawn->Action60AnimB)); break;
    case 66: CrouchRow(Pawn, Variant(Pawn, Pawn->Action66AnimA, Pawn->Action66AnimB)); break;
    case 67: CrouchRow(Pawn, Variant(Pawn, Pawn->Action67AnimA, Pawn->Action67AnimB)); break;
    case 61: LedgeRouteRow(Pawn, 61, Variant(Pawn, Pawn->Action61AnimA, Pawn->Action61AnimB)); break;
    case 63: LedgeRouteRow(Pawn, 63, Variant(Pawn, Pawn->Action63AnimA, Pawn->Action63AnimB)); break;
    case 62:
        RootRow(Pawn, 62, Variant(Pawn, Pawn->Action62AnimA, Pawn->Action62AnimB), MoveRate(Pawn),
                ERootFlags::Set1040, 8, true);
        break;
    case 64:
        RootRow(Pawn, 64, Variant(Pawn, Pawn->Action64AnimA, Pawn->Action64AnimB), Pipe, ERootFlags::Set1040, 8, true);
        break;
    case 65:
        RootRow(Pawn, 65, Variant(Pawn, Pawn->Action65AnimA, Pawn->Action65AnimB), TraverseRate(Pawn),
                ERootFlags::Clear40, 0, true);
        break;
    case 68:
        Pawn->TraversalFlags = (Pawn->TraversalFlags & ~TraversalFlag_Brake) | TraversalFlag_Slide;
        PlayPawnSequence(Pawn, 0, Pawn->Action68Anim, 0xC, 0.2f, Pawn->AnimRates.PipeAnimRate);
        ChannelFourFade(Pawn);
        ToState(Pawn, u"PawnOnPipeV", PawnStates::OnPipeV, PawnPhysics::OnPipeV);
        break;
    case 69:
        PlayPawnSequence(Pawn, 0, Pawn->Action69Anim, 0x104, 0.2f, Pawn->AnimRates.PipeAnimRate);
        Pawn->TraversalFlags = (Pawn->TraversalFlags & ~TraversalFlag_Slide) | TraversalFlag_Brake;
        ToState(Pawn, u"PawnOnPipeV", PawnStates::OnPipeV, PawnPhysics::OnPipeV);
        break;
    case 70:
        // Plays nothing: only the flags, the state and the physics change, and whatever runs on
        // channel 0 goes on.
        PrepareActionFlagsD(Pawn);
        ToState(Pawn, u"PawnOnPipeV", PawnStates::OnPipeV, PawnPhysics::OnPipeV);
        break;
    default: RunPipeHAction(Pawn, ActionId); break;
    }
}

void InstallPipeActions()
{
    if (!GetActionHandler(EActionRange::Range50))
        SetActionHandler(EActionRange::Range50, &RunPipeAction);
}

// Clears the range only while it still holds this handler, so one installed by other code stays in
// place.
void RemovePipeActions()
{
    if (GetActionHandler(EActionRange::Range50) == &RunPipeAction)
        SetActionHandler(EActionRange::Range50, nullptr);
}
