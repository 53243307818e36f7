#include "game/versus/SpyPawn.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/actor/ScriptMembers.h"
#include "game/versus/VersusGameInfo.h"

#include <cmath>

namespace
{
AMGXGameInfo* VersusGameOf(APawn* Pawn)
{
    return Pawn && Pawn->Level ? Cast<AMGXGameInfo>(Pawn->Level->Game) : nullptr;
}

FVersusPlayer* VersusPlayerOf(APawn* Pawn)
{
    // Looked up only: asking about a spy adds no player to the game.
    AMGXGameInfo* Game = VersusGameOf(Pawn);
    return Game ? Game->FindKnownPlayer(Pawn->Controller) : nullptr;
}

constexpr float FullFile = 100.0f;
} // namespace

bool IsSpyMotionDetectable(const FSpyMotion& Motion, int32_t Threshold, bool bAbsolute)
{
    using namespace PawnPhysics;
    switch (Motion.PhysicsMode)
    {
    case None:
    case Falling:
    case RootMotion:
    case Follow: return false;
    case Walking:
        if (Motion.bCrouched)
            return false;
        break;
    case OnLedge:
    case OnPipeH:
    case OnLadder:
        if (Motion.bSpecialMove)
            return false;
        break;
    case OnPipeV:
        if (Motion.bSpecialMove)
            return Motion.bSpeedDown;
        break;
    case OnZipLine:
        if (Motion.bSpecialMove)
            return Motion.bZipLineSpeed;
        break;
    default: break;
    }
    if (bAbsolute)
        return Motion.Speed > float(Threshold);
    // No top speed: any motion is beyond every share of it.
    if (!(Motion.MaxSpeed > 0.0f))
        return Motion.Speed > 0.0f;
    // The percentage compared without its division, so exactly the
    // threshold stays below it.
    return Motion.Speed * 100.0f > float(Threshold) * Motion.MaxSpeed;
}

FSpyMotion ReadSpyMotion(APawn* Spy)
{
    FSpyMotion Motion;
    if (!Spy)
        return Motion;
    Motion.PhysicsMode = Spy->msPhysics.Physics;
    Motion.bCrouched = ScriptMembers::BoolMember(Spy, u"bIsCrouched");
    Motion.bSpecialMove = ScriptMembers::BoolMember(Spy, u"bSpecialMove");
    Motion.bSpeedDown = ScriptMembers::BoolMember(Spy, u"bSpeedDown");
    Motion.bZipLineSpeed = ScriptMembers::BoolMember(Spy, u"bZipLineSpeed");
    Motion.Speed = std::sqrt(Spy->msPhysics.Velocity.SizeSquared());
    if (const float* MaxSpeed = ScriptMembers::FloatMember(Spy, u"MaxSpeed"))
        Motion.MaxSpeed = *MaxSpeed;
    return Motion;
}

bool UpdateSpyDetectable(APawn* Spy, int32_t Threshold, bool bAbsolute)
{
    if (!Spy)
        return false;
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", false);
    const bool bDetectable = IsSpyMotionDetectable(ReadSpyMotion(Spy), Threshold, bAbsolute);
    ScriptMembers::SetBoolMember(Spy, u"bIsDetectable", bDetectable);
    return bDetectable;
}

float SpyOwnHackPercent(APawn* Spy)
{
    const FVersusPlayer* Player = VersusPlayerOf(Spy);
    return Player ? Player->HackingPercent : 0.0f;
}

void AddSpyOwnHack(APawn* Spy, float Amount)
{
    FVersusPlayer* Player = VersusPlayerOf(Spy);
    if (!Player || !(Player->HackingPercent < FullFile))
        return;
    Player->HackingPercent += Amount;
    Player->TotalHack += Amount;
    if (Player->HackingPercent >= FullFile)
        Player->NbFileTake += 1.0f;
    if (Amount != 0.0f)
    {
        Player->PreviousHackingCount = Player->HackingCount;
        --Player->HackingCount;
    }
}

bool CanSpyReceiveDataTransfer(APawn* Spy)
{
    AMGXGameInfo* Game = VersusGameOf(Spy);
    // The level's own replication info decides, so a dedicated server (no
    // local player to read it through) answers like a listen server.
    UObject** Replication = Game ? ScriptMembers::ObjectMember(Game, u"GameReplicationInfo") : nullptr;
    if (!Replication || !ScriptMembers::BoolMember(*Replication, u"bTransfertBeetweenSpy"))
        return false;
    if (auto* Challenge = Cast<AMGXGI_Challenge>(Game); Challenge && Challenge->ChallengeType == 4)
        return false;
    if (Spy->Health <= 0)
        return false;
    const FVersusPlayer* Player = VersusPlayerOf(Spy);
    return !Player || Player->HackingPercent < FullFile;
}
