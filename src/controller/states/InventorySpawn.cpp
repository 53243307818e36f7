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
    // A controller with no place to keep its manager would leave one more
    // unreachable manager in the level with every body: it gets none.
    UObject** Slot = ScriptMembers::ObjectMember(Controller, u"MyInventoryManager");
    if (!Slot)
        return nullptr;
    if (auto* Old = Cast<AActor>(*Slot))
        Level->DestroyLevelActor(Old);
    *Slot = nullptr;
    AActor* Manager = Level->SpawnActorOfClass(AInventoryManager::StaticClass(), FName(),
                                               Controller->msPosition.Location, Controller->msPosition.Rotation,
                                               nullptr, 0, Controller, Controller->Instigator);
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
