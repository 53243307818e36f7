// The kind mask of an actor: which of the level's kind lists hold it.
//
// The classes of the game packages it tests are found by name once and kept
// for the life of the process (ResetActorKindClasses forgets them, for tests).

#include "engine/level/ActorKinds.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/LevelActorLists.h"
#include "object/objects/Class.h"

namespace
{
// Sorts an actor into the level's kind lists by setting a bit for each list that holds it. The
// first tests stand alone and can add up; then a single else-if chain gives the class bits, so the
// order of its branches decides for an actor that fits several; two more flag tests close the
// mask. The game classes are looked up by name into one static record on first use, while the
// engine classes come from StaticClass. A name without a class leaves a null pointer, which
// IsActorOfClass answers with false, so its branch is passed over.
struct FKindClasses
{
    // Says that the lookup ran, not that it found every class: a pointer that stayed null is not
    // looked up again before ResetActorKindClasses.
    bool Found = false;
    UClass* Projectile = nullptr;
    UClass* InterestPoint = nullptr;
    UClass* Light = nullptr;
    UClass* Door = nullptr;
    UClass* Jammer = nullptr;
    UClass* HackingPanel = nullptr;
    UClass* Objective = nullptr;
    UClass* Mission = nullptr;
    UClass* Ghost = nullptr;
    UClass* TorchLight = nullptr;
    UClass* LightRay = nullptr;
    UClass* PlayerStart = nullptr;
    UClass* Emitter = nullptr;
    UClass* Cloth = nullptr;
    UClass* NPCPawn = nullptr;
};

FKindClasses KindClasses;

UClass* FindClassNamed(const char16_t* Name)
{
    // The search is limited to UClass objects, which is what makes the downcast valid.
    return static_cast<UClass*>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}

const FKindClasses& GetKindClasses()
{
    if (!KindClasses.Found)
    {
        KindClasses.Found = true;
        KindClasses.Projectile = FindClassNamed(u"Projectile");
        KindClasses.InterestPoint = FindClassNamed(u"InterestPoint");
        KindClasses.Light = FindClassNamed(u"Light");
        KindClasses.Door = FindClassNamed(u"Door");
        KindClasses.Jammer = FindClassNamed(u"Jammer");
        KindClasses.HackingPanel = FindClassNamed(u"HackingPanel");
        KindClasses.Objective = FindClassNamed(u"Objective");
        KindClasses.Mission = FindClassNamed(u"Mission");
        KindClasses.Ghost = FindClassNamed(u"Ghost");
        KindClasses.TorchLight = FindClassNamed(u"TorchLight");
        KindClasses.LightRay = FindClassNamed(u"LightRay");
        KindClasses.PlayerStart = FindClassNamed(u"PlayerStart");
        KindClasses.Emitter = FindClassNamed(u"Emitter");
        KindClasses.Cloth = FindClassNamed(u"Cloth");
        KindClasses.NPCPawn = FindClassNamed(u"NPCPawn");
    }
    return KindClasses;
}

// N must lie between 0 and 31: Bit(4) is 0x10.
constexpr uint32_t Bit(int32_t N)
{
    return 1u << N;
}
} // namespace

bool IsActorOfClass(const AActor* Actor, const UClass* Class)
{
    // A null actor is also answered with false, so IsNPCPawn can be asked about one.
    return Actor && Class && Actor->IsAPrimeKeyed(Class);
}

bool IsNPCPawn(const AActor* Actor)
{
    return IsActorOfClass(Actor, GetKindClasses().NPCPawn);
}

void ResetActorKindClasses()
{
    // Found goes back to false together with the pointers, so the next GetKindClasses call
    // searches again.
    KindClasses = FKindClasses();
}

// Actor must not be null: the class tests would bear it, but the flags are read without a check.
uint32_t ComputeActorKindMask(AActor* Actor)
{
    const FKindClasses& C = GetKindClasses();
    uint32_t Mask = 0;
    // Level infos, pawns and player controllers count whatever their role. Another actor needs
    // both a remote role and a collision category other than CAT_Static.
    const bool NetworkKind = IsActorOfClass(Actor, ALevelInfo::StaticClass()) ||
                             IsActorOfClass(Actor, APawn::StaticClass()) ||
                             IsActorOfClass(Actor, APlayerController::StaticClass()) ||
                             (Actor->msNetwork.RemoteRole != ROLE_None && Actor->GetCollisionCategory() != CAT_Static);
    if (NetworkKind)
        Mask |= Bit(ActorList_NetRelevant);
    if (Actor->WantsSpecialTick())
        Mask |= Bit(ActorList_SpecialTick);
    if (Actor->ActorFlags3 & AF3_KindA)
        Mask |= Bit(20);
    if (Actor->ActorFlags3 & AF3_Operational)
        Mask |= Bit(19);
    // The flag is tested inverted: an actor is in the ticking list unless AF2_TicksAlone takes it
    // out.
    if (!(Actor->ActorFlags2 & AF2_TicksAlone))
        Mask |= Bit(ActorList_Ticking);
    if (Actor->msPhysics.PhysicsFlags & PF_HasOpenPhysicsEntries)
        Mask |= Bit(ActorList_OpenPhysics);

    // From here on the branches exclude each other. A pawn gets no other class bit, even if a
    // later test would also fit it.
    if (IsActorOfClass(Actor, APawn::StaticClass()))
        Mask |= Bit(ActorList_Pawns);
    else if (IsActorOfClass(Actor, AController::StaticClass()))
    {
        // Shared by all controllers; a player controller gets its own list bit on top.
        Mask |= Bit(7);
        if (IsActorOfClass(Actor, APlayerController::StaticClass()))
            Mask |= Bit(ActorList_PlayerControllers);
    }
    else if (IsActorOfClass(Actor, AInfo::StaticClass()))
    {
        Mask |= Bit(ActorList_Infos);
        if (IsActorOfClass(Actor, APlayerReplicationInfo::StaticClass()))
            Mask |= Bit(24);
    }
    else if (IsActorOfClass(Actor, C.Projectile))
        Mask |= Bit(ActorList_Projectiles);
    else if (IsActorOfClass(Actor, C.InterestPoint))
    {
        // Every interest point has this bit, and at most one of the inner kinds adds to it. The
        // inner classes are tested only here, so a Light that is not an InterestPoint gets none of
        // their bits.
        Mask |= Bit(14);
        if (IsActorOfClass(Actor, C.Light))
        {
            Mask |= Bit(16);
            // A light with LF_Bit1 set keeps bit 16 but stays out of the list of bit 9.
            if (!(Actor->msLight.LightFlags & LF_Bit1))
                Mask |= Bit(9);
        }
        else if (IsActorOfClass(Actor, C.Door))
            Mask |= Bit(8);
        else if (IsActorOfClass(Actor, C.Jammer))
            Mask |= Bit(15);
        else if (IsActorOfClass(Actor, C.HackingPanel))
            Mask |= Bit(12);
        else if (IsActorOfClass(Actor, C.Objective))
            Mask |= Bit(ActorList_Objectives);
        else if (IsActorOfClass(Actor, C.Mission))
            Mask |= Bit(18);
        else if (IsActorOfClass(Actor, C.Ghost))
            Mask |= Bit(11);
    }
    else if (IsActorOfClass(Actor, C.TorchLight))
        Mask |= Bit(9) | Bit(16) | Bit(28);
    else if (IsActorOfClass(Actor, C.LightRay))
        Mask |= Bit(17);
    else if (IsActorOfClass(Actor, C.PlayerStart))
        Mask |= Bit(25);
    else if (IsActorOfClass(Actor, C.Emitter))
        Mask |= Bit(10);
    else if (IsActorOfClass(Actor, C.Cloth))
        Mask |= Bit(6);

    // Outside the chain, so this bit and the next add to whatever class bits were set: a pawn with
    // both flags has ActorList_Pawns, 5 and 4.
    if (Actor->ActorFlags & AF_KindC)
        Mask |= Bit(5);
    if (Actor->ActorFlags3 & AF3_AIListened)
        Mask |= Bit(4);
    return Mask;
}
