#include "pawn/core/PawnClasses.h"

#include "object/objects/NativeClassTable.h"

MG_IMPLEMENT_CLASS(APawnSpy)
MG_IMPLEMENT_CLASS(APawnMerc)

namespace
{
const FNativeClassRow PawnRows[] = {
    NativeClassRow<APawnSpy>(0x804),
    NativeClassRow<APawnMerc>(0x804),
};
} // namespace

const FNativeClassRow* GetPawnNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(PawnRows) / sizeof(PawnRows[0]));
    return PawnRows;
}
