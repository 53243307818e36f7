#include "pawn/core/PawnClasses.h"

#include "engine/actor/ActorReplicationList.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/NativeClassTable.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/TraversalEntry.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

MG_IMPLEMENT_CLASS(APawnSpy)
MG_IMPLEMENT_CLASS(APawnMerc)

namespace
{
FName Named(const std::u16string& Text)
{
    return FName(Text.c_str(), FNAME_Add);
}
} // namespace

namespace
{
// What every player's body starts with: the authority's roles, full health,
// the walking speeds, and a capsule that collides with the world and the
// other bodies and that the moves may carry.
void SetDefaultBody(APawn& Pawn)
{
    Pawn.msNetwork.Role = ROLE_Authority;
    Pawn.msNetwork.RemoteRole = ROLE_SimulatedProxy;
    Pawn.Health = 100;
    Pawn.GroundSpeed = Pawn.RunSpeed = 400.0f;
    // Take-off speed is sqrt(3000 x this): under the fall's gravity of 1500
    // the body rises this many units, about 60 cm at the figures' scale.
    Pawn.HighJumpHeight = 40.0f;
    Pawn.AirSteerFactor = 1.0f;
    Pawn.AirSteerSpeed = 100.0f;
    Pawn.msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors | CF_BlockPlayers | CF_CollideWorld;
    Pawn.ActorFlags2 |= AF2_Movable;
    // The mercenaries see and hear the players' bodies, and forget them when
    // they go.
    Pawn.ActorFlags3 |= AF3_AIListened | AF3_AIPerceivable;
    // Blasts (grenades, drones, reactive objects) reach the players' bodies.
    Pawn.ActorFlags |= AF_KindC;
    // The players' bodies place their feet and reach with their hands.
    Pawn.FootFlags |= 0x2;
    // The figures at their own size: a zero scale has no mesh-to-world
    // frame, so the bones the server traces against would have no place.
    Pawn.msDisplay.DrawScale = 1.0f;
    Pawn.msDisplay.DrawScale3D = FVector(1.0f, 1.0f, 1.0f);
}

// The jump, fall, landing, draw and holster sequences the first actions play.
void SetDefaultActionAnimNames(APawn& Pawn)
{
    Pawn.StandDrawAnim = Named(u"StandDraw");
    Pawn.CrouchDrawAnim = Named(u"CrouchDraw");
    Pawn.StandHolsterAnim = Named(u"StandHolster");
    Pawn.CrouchHolsterAnim = Named(u"CrouchHolster");
    Pawn.JumpAnims[0] = Named(u"JumpRunA");
    Pawn.JumpAnims[1] = Named(u"JumpRunB");
    Pawn.JumpAnims[2] = Named(u"JumpStand");
    Pawn.FallAnim = Named(u"FallLoop");
    Pawn.FallWeaponAnim = Named(u"FallWeapon");
    Pawn.LandAnims[0] = Named(u"LandStand");
    Pawn.LandAnims[4] = Named(u"LandWeapon");
    // The walk stop and the rolls play one of a pair by the gait phase and
    // wait for its end: an unnamed pair would leave the pawn in the action
    // (and, for the walk stop, in root motion) for good.
    const std::pair<FName*, std::u16string> GaitPairs[] = {
        {Pawn.Action259Anims, u"WalkStop"}, {Pawn.Action255Anims, u"Roll"}, {Pawn.Action256Anims, u"RollRun"}};
    for (const auto& [Pair, Stem] : GaitPairs)
    {
        Pair[0] = Named(Stem + u"A");
        Pair[1] = Named(Stem + u"B");
    }
}

// The ledge, ladder, fence and fall-catch sequences of the figures.
void SetDefaultClimbAnimNames(APawn& Pawn)
{
    Pawn.LedgeGrabHangAnim = Named(u"LedgeGrabHang");
    Pawn.LedgeGrabShimmyAnimA = Named(u"LedgeGrabShimmyA");
    Pawn.LedgeGrabShimmyAnimB = Named(u"LedgeGrabShimmyB");
    Pawn.LedgeHangAnim = Named(u"LedgeHang");
    Pawn.LedgeShimmyAnimA = Named(u"LedgeShimmyA");
    Pawn.LedgeShimmyAnimB = Named(u"LedgeShimmyB");
    // The catch of a ledge (fast, slow) and the settling after the fast one.
    Pawn.LedgeHangAltAnims[0] = Named(u"LedgeCatchFast");
    Pawn.LedgeHangAltAnims[1] = Named(u"LedgeCatchSlow");
    Pawn.LedgeHangAltAnims[2] = Named(u"LedgeCatchSettle");
    Pawn.LadderGrabClimbAnim = Named(u"LadderGrabClimb");
    Pawn.LadderClimbAnim = Named(u"LadderClimb");
    Pawn.LadderGrabIdleAnims[0] = Named(u"LadderGrabIdleL");
    Pawn.LadderGrabIdleAnims[1] = Named(u"LadderGrabIdleR");
    Pawn.LadderLoopIdleAnims[0] = Named(u"LadderIdleL");
    Pawn.LadderLoopIdleAnims[1] = Named(u"LadderIdleR");
    // The climb out over the top, by hand side (the spy's and the mercenary's rows).
    for (const int32_t Row : {10, 11, 22, 23})
        Pawn.LadderAnims[Row] = Named(u"LadderClimbOut");
    // The mount from the floor (with and without a weapon to stow) and the
    // step off at the bottom (the spy's and the mercenary's).
    for (const int32_t Row : {9, 21})
        Pawn.LadderAnims[Row] = Named(u"LadderMount");
    for (const int32_t Row : {12, 24})
        Pawn.LadderAnims[Row] = Named(u"LadderStepOff");
    if (!Pawn.bIsSpy)
        return;
    Pawn.FenceGrabIdleAnim = Named(u"FenceGrabIdle");
    Pawn.FenceIdleAnim = Named(u"FenceIdle");
    for (int32_t I = 0; I < 4; ++I)
    {
        const std::u16string Letter(1, char16_t(u'A' + I));
        Pawn.FenceGrabClimbAnims[I] = Named(u"FenceGrabClimb" + Letter);
        Pawn.FenceClimbAnims[I] = Named(u"FenceClimb" + Letter);
    }
    Pawn.ObstacleAnims[0] = Named(u"FenceHalfTurn");
    Pawn.ObstacleAnims[1] = Named(u"FenceToLedge");
    Pawn.ObstacleAnims[2] = Named(u"FenceMountRun");
    Pawn.ObstacleAnims[3] = Named(u"FenceMountStand");
    Pawn.FallCatchAnims[0] = Named(u"CatchOnto");
    Pawn.FallCatchAnims[2] = Named(u"CatchOver");
    Pawn.FallCatchAnims[3] = Named(u"CatchStepCrouch");
    Pawn.FallCatchAnims[5] = Named(u"CatchStepStand");
}

// The zip line's sequences, for either side: the catch from a fall, the
// mount, the ride poses (fast, normal and the ride's start), the start and
// loop of the normal, slow and fast ride, and the catch of a bar off the
// line with the left or the right hand.
void SetDefaultZipLineAnimNames(APawn& Pawn)
{
    Pawn.Action200Anim = Named(u"ZipLineCatch");
    Pawn.ZipLineMountAnim = Named(u"ZipLineMount");
    Pawn.Action203Anim = Named(u"ZipLineRideFast");
    Pawn.Action204Anim = Named(u"ZipLineRideNormal");
    Pawn.Action205Anim = Named(u"ZipLineRideStart");
    static const char16_t* const Rides[3] = {u"Normal", u"Slow", u"Fast"};
    for (int32_t Mode = 0; Mode < 3; ++Mode)
    {
        Pawn.ZipLineAnims[2 * Mode] = Named(std::u16string(u"ZipLine") + Rides[Mode] + u"Start");
        Pawn.ZipLineAnims[2 * Mode + 1] = Named(std::u16string(u"ZipLine") + Rides[Mode] + u"Loop");
    }
    Pawn.ZipLineToBarAnims[0] = Named(u"ZipLineToBarL");
    Pawn.ZipLineToBarAnims[1] = Named(u"ZipLineToBarR");
}

// The spy's pipe sequences. A move off a vertical pipe has two
// variants by the hand that is up (A while the climbing cycle holds the other
// hand up); where the pipe physics chooses a side the left and the right
// move are separate sequences.
void SetDefaultPipeAnimNames(APawn& Pawn)
{
    static const struct
    {
        FName APawn::*Field;
        const char16_t* Name;
    } Names[] = {
        // Taking hold of a vertical pipe (from the walk, from a fall, and the
        // plain take-hold), the loop and grab sets, turning round it and the
        // slide down with its stop.
        {&APawn::Action52Anim, u"PipeVGrabWalk"},
        {&APawn::Action53Anim, u"PipeVGrabFall"},
        {&APawn::AnimPipeVTakeHold, u"PipeVTakeHold"},
        {&APawn::AnimPipeVClimb, u"PipeVClimb"},
        {&APawn::AnimPipeVIdle, u"PipeVIdleL"},
        {&APawn::AnimPipeVIdleOtherHand, u"PipeVIdleR"},
        {&APawn::AnimPipeVGrabClimb, u"PipeVGrabClimb"},
        {&APawn::AnimPipeVGrabIdle, u"PipeVGrabIdleL"},
        {&APawn::AnimPipeVGrabIdleOtherHand, u"PipeVGrabIdleR"},
        {&APawn::AnimPipeVTurn, u"PipeVTurnL"},
        {&APawn::AnimPipeVTurnOtherHand, u"PipeVTurnR"},
        {&APawn::Action68Anim, u"PipeVSlide"},
        {&APawn::Action69Anim, u"PipeVSlideStop"},
        // Stepping onto a vertical pipe from above, by the four ways the
        // walk finds it (the first two standing or crouched, the last two
        // always crouched, with their alternatives).
        {&APawn::Action94Anim, u"PipeVFromTop1"},
        {&APawn::Action95Anim, u"PipeVFromTop2"},
        {&APawn::Action94AnimCrouched, u"PipeVFromTop1Crouched"},
        {&APawn::Action95AnimCrouched, u"PipeVFromTop2Crouched"},
        {&APawn::Action96Anim, u"PipeVFromTop3"},
        {&APawn::Action97Anim, u"PipeVFromTop4"},
        {&APawn::Action96AnimAlt, u"PipeVFromTop3Alt"},
        {&APawn::Action97AnimAlt, u"PipeVFromTop4Alt"},
        // Off a vertical pipe: onto a ledge's top, along two routes onto a
        // ledge beside it, over the top onto a ledge beside it (level and
        // high), onto a bar below, down or above, and onto a zip line.
        // The two routes onto a ledge beside the pipe are 1 and 2.
        {&APawn::Action51AnimA, u"PipeVToLedgeTopA"},
        {&APawn::Action51AnimB, u"PipeVToLedgeTopB"},
        {&APawn::Action61AnimA, u"PipeVToLedge1RightA"},
        {&APawn::Action61AnimB, u"PipeVToLedge1RightB"},
        {&APawn::Action62AnimA, u"PipeVToLedge1LeftA"},
        {&APawn::Action62AnimB, u"PipeVToLedge1LeftB"},
        {&APawn::Action63AnimA, u"PipeVToLedge2RightA"},
        {&APawn::Action63AnimB, u"PipeVToLedge2RightB"},
        {&APawn::Action64AnimA, u"PipeVToLedge2LeftA"},
        {&APawn::Action64AnimB, u"PipeVToLedge2LeftB"},
        {&APawn::Action59AnimA, u"PipeVOutTopLeftA"},
        {&APawn::Action59AnimB, u"PipeVOutTopLeftB"},
        {&APawn::Action60AnimA, u"PipeVOutTopRightA"},
        {&APawn::Action60AnimB, u"PipeVOutTopRightB"},
        {&APawn::Action66AnimA, u"PipeVOutHighLeftA"},
        {&APawn::Action66AnimB, u"PipeVOutHighLeftB"},
        {&APawn::Action67AnimA, u"PipeVOutHighRightA"},
        {&APawn::Action67AnimB, u"PipeVOutHighRightB"},
        {&APawn::Action55AnimA, u"PipeVToBarBelowA"},
        {&APawn::Action55AnimB, u"PipeVToBarBelowB"},
        {&APawn::Action56AnimA, u"PipeVToBarDownA"},
        {&APawn::Action56AnimB, u"PipeVToBarDownB"},
        {&APawn::Action57AnimA, u"PipeVToBarLeftA"},
        {&APawn::Action57AnimB, u"PipeVToBarLeftB"},
        {&APawn::Action58AnimA, u"PipeVToBarRightA"},
        {&APawn::Action58AnimB, u"PipeVToBarRightB"},
        {&APawn::Action65AnimA, u"PipeVToZipLineA"},
        {&APawn::Action65AnimB, u"PipeVToZipLineB"},
        // Under a horizontal pipe: the hand-over-hand idle and move, the
        // catch from a fall, the half turn, the transfers (onto a vertical
        // pipe, a pipe at right angles, across, onto a zip line, onto a
        // ledge; L and R by the pawn's side, a zip line by the side of its
        // lower end), the weapon taken up and put away, and the four-limb
        // grip.
        {&APawn::AnimPipeHIdle, u"PipeHIdle"},
        {&APawn::AnimPipeHMove, u"PipeHMove"},
        {&APawn::Action87Anim, u"PipeHCatch"},
        {&APawn::Action72Anim, u"PipeHHalfTurn"},
        {&APawn::Action73Anim, u"PipeHToPipeVL"},
        {&APawn::Action74Anim, u"PipeHToPipeVR"},
        {&APawn::Action75Anim, u"PipeHToPipeHL"},
        {&APawn::Action76Anim, u"PipeHToPipeHR"},
        {&APawn::Action86Anim, u"PipeHCross"},
        {&APawn::Action88Anim, u"PipeHToZipLineL"},
        {&APawn::Action89Anim, u"PipeHToZipLineR"},
        {&APawn::Action91Anim, u"PipeHToLedgeL"},
        {&APawn::Action92Anim, u"PipeHToLedgeR"},
        {&APawn::Action78Anim, u"PipeHDraw"},
        {&APawn::Action82Anim, u"PipeHHolster"},
        {&APawn::AnimPipeHFireIdle, u"PipeHFireIdle"},
        {&APawn::AnimPipeH4PIdle, u"PipeH4PIdle"},
        {&APawn::AnimPipeHToPipeH4P, u"PipeHToPipeH4P"},
        {&APawn::AnimPipeH4PToPipeH, u"PipeH4PToPipeH"},
        {&APawn::AnimPipeH4PToFall, u"PipeH4PToFall"},
        {&APawn::AnimPipeH4PToFire, u"PipeH4PToFire"},
        {&APawn::AnimPipeH4PFireIdle, u"PipeH4PFireIdle"},
        {&APawn::AnimPipeH4PFireToPipeH4P, u"PipeH4PFireToPipeH4P"},
        {&APawn::AnimPipeH4PFireToFall, u"PipeH4PFireToFall"},
        // The grab pairs after a hit on the pipe and the four-limb shuffle.
        {&APawn::AnimPipeHGrabIdle, u"PipeHGrabIdle"},
        {&APawn::AnimPipeHGrabMove, u"PipeHGrabMove"},
        {&APawn::AnimPipeH4PMove, u"PipeH4PMove"},
        {&APawn::AnimPipeH4PGrabIdle, u"PipeH4PGrabIdle"},
        {&APawn::AnimPipeH4PGrabMove, u"PipeH4PGrabMove"},
        // The move from a zip line onto a vertical pipe.
        {&APawn::Action209Anim, u"ZipLineToPipeV"},
    };
    for (const auto& Entry : Names)
        Pawn.*Entry.Field = Named(Entry.Name);
    // The sequences the horizontal pipe's mixing leaves alone on the base
    // channel: the half turn first (either grip turns), the changes of grip,
    // the weapon put away (the pose it ends in is the hands grip, whose
    // controller state waits for its end) and the moves onto other pipes.
    const FName Transitions[9] = {Pawn.Action72Anim, Pawn.AnimPipeHToPipeH4P, Pawn.AnimPipeH4PToPipeH,
                                  Pawn.Action82Anim, Pawn.Action73Anim,       Pawn.Action74Anim,
                                  Pawn.Action75Anim, Pawn.Action76Anim,       Pawn.Action86Anim};
    std::copy(std::begin(Transitions), std::end(Transitions), Pawn.PipeHTransitionAnims);
}
} // namespace

APawnSpy::APawnSpy()
{
    SetDefaultBody(*this);
    bIsSpy = 1;
    CollisionMode = 1;
    SetDefaultMoveAnimNames(*this);
    SetDefaultActionAnimNames(*this);
    SetDefaultClimbAnimNames(*this);
    SetDefaultZipLineAnimNames(*this);
    SetDefaultPipeAnimNames(*this);
}

int32_t* APawnSpy::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = APawn::BuildReplicationList(Recent, Cursor, Context);
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(GetClass(), u"bIsDetectable", this, Recent, Cursor, Context);
    return Cursor;
}

void APawnSpy::GotoStartupState()
{
    StartPlayerBody(*this);
    APawn::GotoStartupState();
}

APawnMerc::APawnMerc()
{
    SetDefaultBody(*this);
    WeaponLoaded = 3;
    SetDefaultMoveAnimNames(*this);
    SetDefaultActionAnimNames(*this);
    SetDefaultClimbAnimNames(*this);
    SetDefaultZipLineAnimNames(*this);
}

void APawnMerc::GotoStartupState()
{
    StartPlayerBody(*this);
    APawn::GotoStartupState();
}

const char16_t* PlayerFigurePath(const APawn& Pawn)
{
    return Pawn.bIsSpy ? u"PawnSpy.PawnSpy" : u"PawnMerc.PawnMerc";
}

bool WearFigure(AActor& Actor, const char16_t* Path)
{
    if (Actor.GetMesh())
        return false;
    UObject* Figure = UObject::LoadObjectByPath(USkeletalMesh::StaticClass(), nullptr, Path, nullptr, LOAD_Quiet);
    if (!Figure)
        return false;
    Actor.SetDrawType(DT_Mesh);
    Actor.SetMesh(Figure);
    // A zero scale has no mesh-to-world frame: the bones would have no place.
    if (Actor.GetDrawScale() == 0.0f)
    {
        Actor.SetDrawScale(1.0f);
        Actor.SetDrawScale3D(FVector(1.0f, 1.0f, 1.0f));
    }
    return true;
}

void StartPlayerBody(APawn& Pawn)
{
    // Which interaction codes a pawn may start is game data; the demo's
    // players carry no narrower list, so a player's body that starts without
    // one may start every interaction a point offers (code 0 is "none").
    // Set on the live pawn, never in the class default: instances copy the
    // default's members, and a shared array would be freed twice.
    if (Pawn.AllowedInteractionCodes.Num() == 0)
        for (int32_t Code = 1; Code <= 255; ++Code)
            Pawn.AllowedInteractionCodes.AddItem(uint8_t(Code));
    // The transitions' animation ends look for the sequences the pawn's
    // traversal actions play.
    if (GFillTraversalAnims)
        GFillTraversalAnims(Pawn);
    // A machine without the figure packages keeps a body that draws nothing.
    WearFigure(Pawn, PlayerFigurePath(Pawn));
    if (FScriptEventCall(&Pawn, ActorEvents::PostBeginPlay).IsFound() || !PawnSkeletalInstance(&Pawn))
        return;
    if (Pawn.FootControllers[0] < 0)
        BuildLimbControllers(&Pawn);
    if (Pawn.PawnState == 0 && Pawn.Health > 0)
        EnterPawnState(&Pawn, u"PawnWalking", PawnStates::Walking);
}

void SetDefaultMoveAnimNames(APawn& Pawn)
{
    static const char16_t* const BaseNames[5] = {u"Idle", u"TurnL", u"TurnR", u"Lean", u"Shift"};
    static const char16_t* const Directions[5] = {u"F", u"B", u"L", u"R", u"FL"};
    for (int32_t Set = MAS_Crouch; Set <= MAS_StandWeapon; ++Set)
    {
        FMoveAnimSet& S = Pawn.MoveAnimSets[Set];
        const bool bStand = Set == MAS_Stand || Set == MAS_StandWeapon;
        const bool bWeapon = Set >= MAS_CrouchWeapon;
        const std::u16string Prefix = std::u16string(bStand ? u"Stand" : u"Crouch") + (bWeapon ? u"Weapon" : u"");
        for (int32_t I = 0; I < 5; ++I)
        {
            S.BaseAnims[I] = Named(Prefix + BaseNames[I]);
            S.LayerAnims[I][0] = Named(Prefix + u"Walk" + Directions[I]);
            S.LayerAnims[I][1] = Named(Prefix + u"Run" + Directions[I]);
            S.MercUpperAnims[I] = Named(u"MercUpper" + std::u16string(1, char16_t(u'0' + I)));
        }
        if (bWeapon)
        {
            S.WeaponChannelAnims[0] = Named(u"WeaponUpperA");
            S.WeaponChannelAnims[1] = Named(u"WeaponUpperB");
        }
        else
            S.SpyUpperAnim = Named(bStand ? u"SpyUpperStand" : u"SpyUpperCrouch");
        if (Set == MAS_Stand)
            S.SpyStandLayerAnim = Named(u"SpyStandSneak");
        S.SpeedThresholds[0] = bStand ? 150.0f : 90.0f;
        S.SpeedThresholds[1] = bStand ? 400.0f : 200.0f;
    }
    static const char16_t* const NodeNames[PAN_Count] = {
        u"BaseNode",     u"MercUpperNode", u"UpperNode",     u"LayerNode0",   u"LayerNode1",   u"LayerNode2",
        u"LayerNode3",   u"LayerNode4",    u"AuxNode0",      u"AuxNode1",     u"AuxNode2",     u"AuxNode3",
        u"AuxNode4",     u"AuxNode5",      u"LookNode",      u"SpyStandNode", u"MercAuxNode0", u"MercAuxNode1",
        u"MercAuxNode2", u"MercAuxNode3",  u"OverlayChannel"};
    for (int32_t Node = 0; Node < PAN_Count; ++Node)
        Pawn.AnimNodeNames[Node] = Named(NodeNames[Node]);
}

namespace
{
const FNativeClassRow PawnRows[] = {
    NativeClassRow<APawnSpy>(0x804),
    NativeClassRow<APawnMerc>(0x804),
};
} // namespace

const FNativeClassRow* GetPawnNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(PawnRows) / sizeof(PawnRows[0]));
    return PawnRows;
}
