/*
 * Keeps a usable heal point on a wounded pawn, which is this actor's Owner. The tick decides by
 * the pawn's health whether a heal is offered, then carries the point to the pawn. An interaction
 * step does the healing, spends a needle charge from the healer's inventory and passes on to the
 * base step. Both paths reach the pawn through OwnerPawn, so without a usable owner neither
 * touches any health. The replication list sends Owner, which a client needs to find the pawn.
 */
#include "game/devices/HealMate.h"

#include "core/LogOutput.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/LoggedNames.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "game/devices/Device.h"
#include "game/gadgets/HealthNeedles.h"
#include "game/versus/EvolutionManager.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/Class.h"

#include <algorithm>

MG_IMPLEMENT_CLASS(AHealMate)

namespace
{
const FNativeMember HealMembers[] = {
    MG_NATIVE_MEMBER(AHealMate, m_HealSound, u"m_HealSound"),
};

constexpr int32_t HealSoundSlot = 4;

// Which heal the owner is offered: the counted one while the pawn's
// heal-variant switch is on (a member its script class declares,
// "bHealVariant"), else the plain one.
bool WantsCountedHeal(APawn* Pawn)
{
    return ScriptMembers::BoolMember(Pawn, u"bHealVariant");
}

// The user may be a controller or a pawn; any other actor, or a pawn without a controller, gives
// null.
AController* ControllerOf(AActor* User)
{
    if (auto* Controller = Cast<AController>(User))
        return Controller;
    auto* Pawn = Cast<APawn>(User);
    return Pawn ? Pawn->Controller : nullptr;
}

void execHealMatePostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Mate = Cast<AHealMate>(Object))
        Mate->PostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {2259, &execHealMatePostNetBeginPlay, u"AHealMate", u"execPostNetBeginPlay"},
};
} // namespace

void AHealMate::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    APlayerInteractions::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(HealMembers);
}

// A pawn already being deleted counts as no owner, so callers need only one null test.
APawn* AHealMate::OwnerPawn() const
{
    auto* Pawn = Cast<APawn>(Owner);
    return Pawn && !Pawn->IsBeingDeleted() ? Pawn : nullptr;
}

// Both offers start withdrawn; the tick makes one once it finds the owner hurt.
void AHealMate::PostNetBeginPlay()
{
    ComputeInteractionLocation();
    OfferInteraction(this, HealInteraction_Heal, false);
    OfferInteraction(this, HealInteraction_Counted, false);
}

int32_t AHealMate::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = APlayerInteractions::TickActor(DeltaSeconds, TickType);
    APawn* Pawn = OwnerPawn();
    // The test follows the base tick, so a point deleted during that tick makes no offer and stays
    // out of the hash.
    if (!Pawn || IsBeingDeleted())
        return Ticked;
    // Full health and death both withdraw the two offers; with full health at 100, a heal is
    // offered from 1 to 99.
    if (Pawn->Health >= HealFullHealth || Pawn->Health <= 0)
    {
        OfferInteraction(this, HealInteraction_Heal, false);
        OfferInteraction(this, HealInteraction_Counted, false);
    }
    else
        OfferInteraction(this, WantsCountedHeal(Pawn) ? HealInteraction_Counted : HealInteraction_Heal, true);
    // The point stands where its owner stands; the collision hash learns of the move.
    ULevel* Live = ULevel::IsLive(OwningLevel) ? OwningLevel : nullptr;
    const bool bHashed = Live && Live->CollisionHash && GetCollideActors();
    // The point leaves the hash under its old location and enters it under the new one, so the
    // hash never holds it at a place it has left.
    if (bHashed)
        Live->CollisionHash->RemoveActor(this);
    msPosition.Location = Pawn->msPosition.Location;
    if (bHashed)
        Live->CollisionHash->AddActor(this);
    ComputeInteractionLocation();
    return Ticked;
}

int32_t AHealMate::NextInteractionStep(AActor* User, int32_t Type)
{
    APawn* Pawn = OwnerPawn();
    if ((Type == HealInteraction_Heal || Type == HealInteraction_Counted) && Pawn &&
        Pawn->Health < HealFullHealth)
    {
        // Health is capped: at 80 a step of 40 gives 100, not 120. An owner at full health skips
        // this whole block, so no charge is spent and nothing is counted.
        Pawn->Health = std::min(Pawn->Health + HealAmount, HealFullHealth);
        AController* Healer = ControllerOf(User);
        if (AInventoryManager* Inventory = InventoryManagerOf(Healer))
            if (auto* Needles = Cast<AHealthNeedles>(Inventory->FindAnyItemOfClass(AHealthNeedles::StaticClass())))
                Needles->UseCharge(1);
        if (Type == HealInteraction_Counted)
            if (AEvolutionManager* Evolution = EvolutionManagerOf(Healer))
                Evolution->IncrementStatGroupC(HealStat_Counted);
        if (m_HealSound)
            PlayActorSound(this, HealSoundSlot, m_HealSound);
        // Spawned pawns share one name: the listed form with its slot tells them apart.
        FLogOutput::WriteFormatted(GLogOutput, u"HealMate: %s heals %s to %d", *ListedObjectName(this),
                                   *ListedObjectName(Pawn), Pawn->Health);
    }
    return APlayerInteractions::NextInteractionStep(User, Type);
}

int32_t* AHealMate::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    // Owner is added only on the server, and only when there is a Recent state to compare with.
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(AActor::StaticClass(), u"Owner", this, Recent, Cursor, Context);
    return Cursor;
}

const FNativeFunctionRow* GetHealMateNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
