// The engine's class records.

#include "engine/EngineClasses.h"

#include "engine/Engine.h"
#include "engine/GamerProfileDevice.h"
#include "engine/Projector.h"
#include "engine/ServerCommandlet.h"
#include "engine/SoundResource.h"
#include "engine/SpecialDecalActor.h"
#include "engine/TextureTransforms.h"
#include "engine/actor/KillCamActor.h"
#include "engine/actor/PlayerControllerClass.h"
#include "engine/actor/PlayerInteractions.h"
#include "engine/actor/SurroundAmbience.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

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
    NativeClassRow<AGameReplicationInfo>(0x804),
    NativeClassRow<AController>(0x800 | CLASS_Config),
    NativeClassRow<APlayerController>(0x800 | CLASS_Config, &ConstructPlayerControllerClass),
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
    NativeClassRow<UInteraction>(0),
    NativeClassRow<UConsole>(CLASS_Config),
    NativeClassRow<UInteractions>(0, &UInteractions::StaticConstructor),
    NativeClassRow<UInteractionMaster>(CLASS_Transient),
    NativeClassRow<ULevelBase>(CLASS_Abstract),
    NativeClassRow<ULevel>(0),
    NativeClassRow<USaveGameDevice>(CLASS_Abstract),
    NativeClassRow<UGamerProfileDevice>(0),
    NativeClassRow<UModel>(0),
    NativeClassRow<UNetDriver>(CLASS_Config | CLASS_Transient),
    NativeClassRow<UPlayer>(CLASS_Abstract | CLASS_Config | CLASS_Transient),
    NativeClassRow<UPrimitive>(0),
    NativeClassRow<USound>(0x40),
    NativeClassRow<APawn>(0x800 | CLASS_Config, &APawn::StaticConstructor),
    NativeClassRow<AAIController>(CLASS_Config),
    NativeClassRow<ASpecialDecalActor>(0),
    NativeClassRow<AProjector>(0x800, &AProjector::StaticConstructor),
    NativeClassRow<ADynamicProjector>(0),
    NativeClassRow<AShadowProjector>(0),
    NativeClassRow<UPersistentData>(CLASS_Transient),
    NativeClassRow<UTransformation2D>(0),
    NativeClassRow<UTranslation2D>(0),
    NativeClassRow<URotation2D>(0),
    NativeClassRow<UScale2D>(0),
    NativeClassRow<UOscillation2D>(0),
    NativeClassRow<USimpleRotation2D>(0),
    NativeClassRow<USimpleScale2D>(0),
    NativeClassRow<USimpleTranslation2D>(0),
    NativeClassRow<UPlayerProfile>(CLASS_Config, &UPlayerProfile::StaticConstructor),
    NativeClassRow<AInterestPoint>(0x800, &AInterestPoint::StaticConstructor),
    NativeClassRow<APlayerInteractions>(0x800, &APlayerInteractions::StaticConstructor),
    NativeClassRow<AKillCamActor>(0x800),
    NativeClassRow<AAmbianceSplitter>(0),
    NativeClassRow<ASpeaker>(0),
    NativeClassRow<ASurroundAmbience>(0),
};
} // namespace

// The caller gets the static table itself, not a copy, so the pointer holds for the whole run and
// must not be freed.
const FNativeClassRow* GetEngineNativeRecords(int32_t& Count)
{
    // Taken from the array's own size, so a row added to or removed from the table needs no second
    // edit here. This works only while the name stands for the array itself; on a pointer the same
    // division would give a wrong count.
    Count = int32_t(sizeof(EngineCoreClassRows) / sizeof(EngineCoreClassRows[0]));
    return EngineCoreClassRows;
}

// Joins the row tables of two parts into one continuous array, because the caller takes a single
// pointer and count. The first call does the copying; later calls hand out the same array and
// number.
const FNativeFunctionRow* GetEngineNativeBodies(int32_t& Count)
{
    // Filled once from each part's rows (plain storage: no allocation outlives the program).
    constexpr int32_t Capacity = 16;
    // Slots from Filled onward hold no copied row, so a reader must stop at Count and not at the
    // capacity.
    static FNativeFunctionRow Bodies[Capacity];
    // The initialiser of a local static runs once, and C++ makes other threads that arrive
    // meanwhile wait for it. The lambda needs no capture because Bodies is static too.
    static const int32_t Filled = []
    {
        int32_t Total = 0;
        // The order of this list is the order of the rows in the result. The functions must share
        // one signature, since the braced list has a single element type. A new part is added
        // here, and Capacity has to cover the sum of the parts.
        for (auto* Part : {&GetInteractionNativeRows, &GetPlayerProfileNativeRows})
        {
            int32_t PartCount = 0;
            const FNativeFunctionRow* PartRows = Part(PartCount);
            for (int32_t I = 0; I < PartCount && Total < Capacity; ++I)
                Bodies[Total++] = PartRows[I];
        }
        return Total;
    }();
    // Set on every call, outside the initialiser, because the lambda runs only the first time.
    Count = Filled;
    return Bodies;
}
