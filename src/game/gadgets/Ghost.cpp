/*
 * Runs the tutorial ghost on the local player's machine. GhostPostNetBeginPlay skins and hides it;
 * after that each successful tick finds the local player and lets UpdateGhost decide, from
 * dismissal, options, team, distance, height and line of sight, whether to call Show or Hide.
 * GhostState and the AF_Hidden flag change together in those two methods. The Dismissed bit in
 * GhostFlags is a latch: once set, later ticks only hide the ghost.
 */
#include "game/gadgets/Ghost.h"

#include "controller/player/InputBytes.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "game/gadgets/GadgetContext.h"
#include "game/versus/EvolutionManager.h"
#include "mesh_anim/Mesh.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AGhost)

namespace
{
// The line of sight to the player (world geometry).
constexpr uint32_t GhostTraceFlags = 0x1000;
// The animation loops on channel 0 at its own rate.
constexpr int32_t GhostAnimChannel = 0;
constexpr int32_t GhostAnimLooping = 8;
// The controller's script member that turns ghosts off in the player's
// options, and the replication info's progress value.
constexpr const char16_t* ControllerWantsGhostsMember = u"bWantGhost";
constexpr const char16_t* ReplicationProgressMember = u"GhostProgressValue";

// Script entry point: the parameters and the result slot are left untouched, and an object that is
// not an AGhost is ignored.
void execGhostPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Ghost = Cast<AGhost>(Object))
        Ghost->GhostPostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {2549, &execGhostPostNetBeginPlay, u"AGhost", u"execPostNetBeginPlay"},
};

// Leaves Z out because UpdateGhost tests height separately against fMaxHeight. Offsets of 3 and 4
// give 5, whatever the height.
float HorizontalDistance(const FVector& A, const FVector& B)
{
    const float X = A.X - B.X, Y = A.Y - B.Y;
    return std::sqrt(X * X + Y * Y);
}

// Whether the player's options and progress let this ghost show itself.
bool PlayerWantsGhost(const AGhost& Ghost, APlayerController* Local)
{
    // Only a member that exists and is zero turns the ghost off; a player without a progress
    // record is not asked. Local must not be null, which UpdateGhost checks beforehand.
    if (HasProgressRecord(Local))
        if (const uint8_t* Wants = ByteMemberOf(Local, ControllerWantsGhostsMember); Wants && !*Wants)
            return false;
    if (Ghost.GhostProgress == GhostProgress_Never)
        return false;
    if (Ghost.GhostProgress == GhostProgress_Beginners)
    {
        const int32_t* Progress = Local->PlayerReplicationInfo
                                      ? ScriptMembers::IntMember(Local->PlayerReplicationInfo, ReplicationProgressMember)
                                      : nullptr;
        // An unknown progress value counts as a beginner's. With the limit at 100, a progress of
        // 99 still shows the ghost and 100 does not.
        return !Progress || *Progress < GhostBeginnerProgress;
    }
    return true;
}
} // namespace

void AGhost::StaticConstructor(UObject* Defaults)
{
    // The member offsets below are measured inside Defaults, so it must really be an AGhost.
    if (!Defaults->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(Defaults);
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UNameProperty>(Class, u"GhostAnim", NativeMemberOffset(Defaults, &AGhost::GhostAnim));
    for (const auto& [Name, Member] : {std::pair{u"fMaxDistance", &AGhost::fMaxDistance},
                                       std::pair{u"fMinDistance", &AGhost::fMinDistance},
                                       std::pair{u"fMaxHeight", &AGhost::fMaxHeight}})
        DeclareProperty<UFloatProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
    DeclareGadgetReference(Defaults, u"GhostSkin", &AGhost::GhostSkin, UObject::StaticClass());
    DeclareProperty<UIntProperty>(Class, u"GhostTeam", NativeMemberOffset(Defaults, &AGhost::GhostTeam));
    for (const auto& [Name, Member] : {std::pair{u"GhostMove", &AGhost::GhostMove},
                                       std::pair{u"GhostState", &AGhost::GhostState},
                                       std::pair{u"GhostProgress", &AGhost::GhostProgress}})
        DeclareProperty<UByteProperty>(Class, Name, NativeMemberOffset(Defaults, Member));
    DeclareProperty<UIntProperty>(Class, u"GhostFlags", NativeMemberOffset(Defaults, &AGhost::GhostFlags));
}

void AGhost::GhostPostNetBeginPlay()
{
    if (GEngineServices.Meshes && GEngineServices.Meshes->IsSkeletalMesh(GetMesh()))
    {
        const auto* Mesh = Cast<ULodMesh>(GetMesh());
        // Old skins are cleared first so that a second call does not pile up entries. A mesh with
        // three materials then gets GhostSkin three times, one per slot.
        EmptySkins();
        for (int32_t Slot = 0; Mesh && Slot < Mesh->Materials.Num(); ++Slot)
            AddSkin(GhostSkin);
        NoteChange();
    }
    // Hiding happens for every mesh type. The ghost appears only when UpdateGhost later calls
    // Show, which also starts the animation.
    Hide();
}

void AGhost::Hide()
{
    GhostState = 0;
    ActorFlags |= AF_Hidden;
}

void AGhost::Show()
{
    ActorFlags &= ~AF_Hidden;
    GhostState = 1;
    // A ghost with no animation name is still made visible; it just isn't animated from here.
    if (GEngineServices.Meshes && !GhostAnim.IsNone())
        GEngineServices.Meshes->PlayOnChannel(this, GhostAnimChannel, GhostAnim, GhostAnimLooping, 0.0f, 1.0f);
}

bool AGhost::SeesPawn(AActor* Pawn) const
{
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    // With no collision hash or no pawn there is nothing to trace, and the ghost counts as seeing,
    // so distance and height alone decide.
    if (!Hash || !Pawn)
        return true;
    FCheckHit Hit;
    InitCheckHit(Hit, nullptr, 1.0f);
    // The trace takes an offset, not an end point: a ghost at X 100 and a pawn at X 400 give a
    // Delta.X of 300.
    const FVector Delta = Pawn->msPosition.Location - msPosition.Location;
    // A hit on the pawn itself also counts as a clear view, since nothing stood before it.
    return Hash->LineCheck(const_cast<AGhost*>(this), Hit, 1, msPosition.Location, Delta, GhostTraceFlags, 0, 1) == 0 ||
           Hit.Actor == Pawn;
}

void AGhost::UpdateGhost(APlayerController* Local, float DeltaSeconds)
{
    if (GhostFlags & GhostFlag_Dismissed)
    {
        Hide();
        return;
    }
    if (!Local)
        return;
    // This hides without dismissing, so the ghost can return if the option or the progress value
    // changes.
    if (!PlayerWantsGhost(*this, Local))
    {
        Hide();
        return;
    }
    // A ghost for one team only goes for good before a player of the other.
    const APlayerReplicationInfo* Info = Local->PlayerReplicationInfo;
    // Only teams 0 and 1 restrict the ghost; the default of -1 skips the test. A ghost for team 0
    // is dismissed for a player on team 1.
    if ((GhostTeam == 0 || GhostTeam == 1) && (!Info || Info->TeamIndex != GhostTeam))
    {
        GhostFlags |= GhostFlag_Dismissed;
        Hide();
        return;
    }
    if (GhostState == 1)
        ActorFlags &= ~AF_Hidden;

    APawn* Pawn = Local->Pawn;
    float Distance = HorizontalDistance(Local->msPosition.Location, msPosition.Location);
    // The nearer of controller and pawn counts: with the controller 500 away and the pawn 80,
    // Distance is 80.
    if (Pawn)
        Distance = std::min(Distance, HorizontalDistance(Pawn->msPosition.Location, msPosition.Location));
    const float Height = Pawn ? std::fabs(Pawn->msPosition.Location.Z - msPosition.Location.Z) : 0.0f;
    if (GhostState == 1)
    {
        // The comparisons here and in the show branch are strict, so a ghost exactly on a limit
        // keeps its state. With limits of 100 and 600, at 100 a shown ghost stays and a hidden one
        // stays hidden. SeesPawn comes last, so the trace runs only when the cheaper tests pass.
        if (Distance > fMaxDistance || Distance < fMinDistance || Height > fMaxHeight || !SeesPawn(Pawn))
            Hide();
    }
    else if (Distance > fMinDistance && Distance < fMaxDistance && Height < fMaxHeight && SeesPawn(Pawn))
        Show();

    // The move counts only nearer than fMinDistance, where the range test above has already hidden
    // the ghost. With a minimum of 100, pressing the button at 150 does not dismiss it.
    if (!(GhostFlags & GhostFlag_NoDismissal) && Distance < fMinDistance && IsGhostMovePressed(Local, GhostMove))
    {
        GhostFlags |= GhostFlag_Dismissed;
        Hide();
    }
    // Reached even while the ghost is out of range, but not after one of the early returns above.
    if (GEngineServices.Meshes && GetMeshInstance())
        GEngineServices.Meshes->AdvanceAnimation(this, DeltaSeconds);
}

int32_t AGhost::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AInterestPoint::TickActor(DeltaSeconds, TickType);
    // The base tick runs first and may refuse the tick or leave the actor being deleted; the ghost
    // must not be updated then.
    if (Ticked && !IsBeingDeleted())
        UpdateGhost(LocalPlayerOfLevel(this), DeltaSeconds);
    return Ticked;
}

bool IsGhostMovePressed(const APlayerController* Controller, uint8_t Move)
{
    // GhostMove is a script byte and can hold up to 255; without this bound, 8 and above would
    // fall into the default case and read move 7's button.
    if (!Controller || Move >= GhostMoveCount)
        return false;
    const uint8_t* B = Controller->InputBytes;
    // Moves 0, 1 and 3 have a byte per side, chosen by SideByte; the others read one byte for both
    // sides.
    const bool bSpy = Controller->IsSpy == 1;
    switch (Move)
    {
    case 0: return SideByte(B, PIB_SpyJump, bSpy) != 0;
    case 1: return SideByte(B, PIB_SpyCrouch, bSpy) != 0;
    case 2: return B[PIB_ButtonUse] != 0;
    case 3: return SideByte(B, PIB_SpyGrab, bSpy) != 0;
    case 4: return B[PIB_ButtonInteract] != 0;
    case 5: return B[PIB_ButtonSecondary] != 0;
    case 6: return B[PIB_ButtonExtraA] != 0;
    default: return B[PIB_ButtonExtraB] != 0;
    }
}

const FNativeFunctionRow* GetGhostNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
