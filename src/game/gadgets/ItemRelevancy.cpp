/*
 * Decides whether an inventory item matters to a viewer, and installs that decision as the
 * engine's global relevancy rule. Torches and items held by a controller borrow the answer of the
 * pawn that carries them.
 */
#include "game/gadgets/ItemRelevancy.h"

#include "engine/actor/ControllerRecords.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/TorchLight.h"
#include "game/weapons/Weapon.h"
#include "net/ReplicationPass.h"

namespace
{
// The owner chain is short; a broken one with a loop ends here.
constexpr int32_t MaxOwnerDepth = 16;

bool IsSelfOrOwner(const AActor* Item, const AActor* Viewer)
{
    if (!Viewer)
        return false;
    // The item itself is depth 0, so at most its 15 nearest owners are compared.
    int32_t Depth = 0;
    for (const AActor* Up = Item; Up && Depth < MaxOwnerDepth; Up = Up->Owner, ++Depth)
        if (Up == Viewer)
            return true;
    return false;
}
} // namespace

int32_t InventoryItemRelevancy(AActor* Actor, AActor* RealViewer, AActor* Viewer, const FVector& ViewLocation)
{
    if (auto* Torch = Cast<ATorchLight>(Actor))
        return Torch->Instigator && IsActorNetRelevantFor(Torch->Instigator, RealViewer, Viewer, ViewLocation) ? 1 : 0;
    auto* Item = Cast<AInventoryItem>(Actor);
    if (!Item)
        return -1;
    // Tested before the owner chain, so that seeing the holder's pawn never reveals an owner-only
    // item.
    if (Item->msNetwork.NetFlags & NF_OwnerRelevantOnly)
    {
        AActor* Player = PlayerOf(Item);
        return Player && (Viewer == Player || RealViewer == Player) ? 1 : 0;
    }
    if (!Item->Owner)
        return -1;
    if (IsSelfOrOwner(Item, Viewer) || IsSelfOrOwner(Item, RealViewer))
        return 1;
    if (auto* Controller = Cast<AController>(Item->Owner); Controller && Controller->Pawn)
        return IsActorNetRelevantFor(Controller->Pawn, RealViewer, Viewer, ViewLocation) ? 1 : 0;
    return -1;
}

void InstallInventoryRelevancy()
{
    GActorRelevancyRule = &InventoryItemRelevancy;
}

void RemoveInventoryRelevancy()
{
    // Clears the rule only while it is still this one, leaving a rule installed later in place.
    if (GActorRelevancyRule == &InventoryItemRelevancy)
        GActorRelevancyRule = nullptr;
}
