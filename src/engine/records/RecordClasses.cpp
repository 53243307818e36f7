#include "engine/records/RecordClasses.h"

#include "engine/records/ActorTemplate.h"
#include "engine/records/FileLog.h"
#include "object/objects/NativeClassTable.h"

namespace
{
const FNativeClassRow Rows[] = {
    NativeClassRow<UActorTemplate>(0),
    NativeClassRow<AFileLog>(0),
};
} // namespace

const FNativeClassRow* GetEngineRecordNativeClasses(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
