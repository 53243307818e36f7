// The engine's class records.

#include "engine/EngineClasses.h"

#include "engine/Engine.h"
#include "engine/GamerProfileDevice.h"
#include "engine/ServerCommandlet.h"
#include "engine/SpecialDecalActor.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"

namespace
{
// In the Engine package's order; several classes come before their super
// class (LevelInfo before ZoneInfo). The render base offers the null render
// device and the drawing classes.
const FNativeClassRow EngineCoreClassRows[] = {
    NativeClassRow<AActor>(0x800, &AActor::StaticConstructor),
    NativeClassRow<ALevelInfo>(0x800 | CLASS_Config),
    NativeClassRow<AGameInfo>(CLASS_Config),
    NativeClassRow<AZoneInfo>(0x800),
    NativeClassRow<AHUD>(CLASS_Config | CLASS_Transient),
    NativeClassRow<AInfo>(0),
    NativeClassRow<APlayerReplicationInfo>(0x800),
    NativeClassRow<AController>(0x800 | CLASS_Config),
    NativeClassRow<APlayerController>(0x800 | CLASS_Config),
    NativeClassRow<UAudioSubsystem>(CLASS_Abstract | CLASS_Config),
    NativeClassRow<UViewport, UClient>(CLASS_Abstract | CLASS_Transient),
    NativeClassRow<UClient>(CLASS_Abstract | CLASS_Config),
    NativeClassRow<UNetConnection>(CLASS_Config | CLASS_Transient),
    NativeClassRow<UEngine>(CLASS_Abstract | CLASS_Config | CLASS_Transient),
    NativeClassRow<URenderDevice>(CLASS_Abstract | CLASS_Config),
    NativeClassRow<UServerCommandlet>(CLASS_Transient, &UServerCommandlet::StaticConstructor),
    NativeClassRow<UGlobalTempObjects>(CLASS_Transient),
    NativeClassRow<UPolys>(CLASS_KeepLinkerBinding),
    NativeClassRow<UGameEngine>(CLASS_Config | CLASS_Transient),
    NativeClassRow<UInput>(CLASS_Config | CLASS_Transient, nullptr, u"PC_input"),
    NativeClassRow<UInteractions>(0),
    NativeClassRow<UInteractionMaster>(CLASS_Transient),
    NativeClassRow<ULevelBase>(CLASS_Abstract),
    NativeClassRow<ULevel>(0),
    NativeClassRow<USaveGameDevice>(CLASS_Abstract),
    NativeClassRow<UGamerProfileDevice>(0),
    NativeClassRow<UModel>(0),
    NativeClassRow<UNetDriver>(CLASS_Config | CLASS_Transient),
    NativeClassRow<UPlayer>(CLASS_Abstract | CLASS_Config | CLASS_Transient),
    NativeClassRow<UPrimitive>(0),
    NativeClassRow<APawn>(0x800 | CLASS_Config),
    NativeClassRow<AAIController>(CLASS_Config),
    NativeClassRow<ASpecialDecalActor>(0),
    NativeClassRow<UPersistentData>(CLASS_Transient),
    NativeClassRow<UPlayerProfile>(CLASS_Config),
};
} // namespace

const FNativeClassRow* GetEngineNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(EngineCoreClassRows) / sizeof(EngineCoreClassRows[0]));
    return EngineCoreClassRows;
}
