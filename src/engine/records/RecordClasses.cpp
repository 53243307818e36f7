/*
 * Lists the native classes of this folder, plus the rain classes, in one static table, whose
 * address and row count the function hands out for registration.
 */
#include "engine/records/RecordClasses.h"

#include "engine/records/ActorTemplate.h"
#include "engine/records/FileLog.h"
#include "engine/render/RainVolume.h"
#include "object/objects/NativeClassTable.h"

namespace
{
const FNativeClassRow Rows[] = {
    NativeClassRow<UActorTemplate>(0),
    NativeClassRow<AFileLog>(0),
    NativeClassRow<UERainPrimitive>(0x40),
    NativeClassRow<AERainVolume>(0, &AERainVolume::StaticConstructor),
};
} // namespace

const FNativeClassRow* GetEngineRecordNativeClasses(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
