/*
 * Keeps climb records in one process-wide map keyed by pawn address; a returned reference survives
 * later insertions until its record is erased.
 */
#include "pawn/movement/ClimbRecord.h"

#include <unordered_map>

namespace
{
std::unordered_map<const APawn*, FClimbRecord>& Records()
{
    static std::unordered_map<const APawn*, FClimbRecord> Map;
    return Map;
}
} // namespace

FClimbRecord& ClimbRecordOf(const APawn* Pawn)
{
    return Records()[Pawn];
}

void ForgetClimbRecord(const APawn* Pawn)
{
    Records().erase(Pawn);
}

void ResetClimbRecords()
{
    Records().clear();
}
