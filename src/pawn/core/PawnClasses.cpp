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

#include <string>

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
} // namespace

APawnSpy::APawnSpy()
{
    SetDefaultBody(*this);
    bIsSpy = 1;
    CollisionMode = 1;
    SetDefaultMoveAnimNames(*this);
    SetDefaultActionAnimNames(*this);
    SetDefaultClimbAnimNames(*this);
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
    if (!Pawn.GetMesh())
    {
        // A machine without the figure packages keeps a body that draws nothing.
        if (UObject* Figure = UObject::LoadObjectByPath(USkeletalMesh::StaticClass(), nullptr, PlayerFigurePath(Pawn),
                                                        nullptr, LOAD_Quiet))
        {
            Pawn.SetDrawType(DT_Mesh);
            Pawn.SetMesh(Figure);
        }
    }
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
