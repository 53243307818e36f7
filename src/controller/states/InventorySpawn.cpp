#include "controller/states/InventorySpawn.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/weapons/InventoryManager.h"
#include "object/objects/NativeTables.h"

namespace InventorySpawn
{
AActor* SpawnInventory(AController* Controller)
{
    if (!Controller || !Controller->OwningLevel)
        return nullptr;
    ULevel* Level = Controller->OwningLevel;
    // A controller without the member to keep its manager in is found again
    // by ownership: its old manager goes all the same, so bodies given to it
    // never pile up managers.
    UObject** Slot = ScriptMembers::ObjectMember(Controller, u"MyInventoryManager");
    if (AInventoryManager* Old = InventoryManagerOf(Controller))
        Level->DestroyLevelActor(Old);
    if (Slot)
        *Slot = nullptr;
    AActor* Manager = Level->SpawnActorOfClass(AInventoryManager::StaticClass(), FName(),
                                               Controller->msPosition.Location, Controller->msPosition.Rotation,
                                               nullptr, 0, Controller, Controller->Instigator);
    if (Slot)
        *Slot = Manager;
    if (auto* Held = Cast<AInventoryManager>(Manager); Held && Controller->Pawn)
        if (UObject** Torch = ScriptMembers::ObjectMember(Controller->Pawn, u"TorchLight"))
            *Torch = Held->myTorch;
    return Manager;
}

namespace
{
void execSpawnInventory(UObject* Object, void*, void*, uint32_t*)
{
    SpawnInventory(Cast<AController>(Object));
}

const FNativeFunctionRow Rows[] = {
    {1389, &execSpawnInventory, u"AController", u"execSpawnInventory"},
};
} // namespace

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(std::size(Rows));
    return Rows;
}
} // namespace InventorySpawn
