// The AI's class records.

#include "ai/AIClasses.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/nav/NavMesh.h"
#include "object/objects/NativeClassTable.h"

namespace
{
// Two constant tables of native class rows, split by what the classes derive from, each handed out
// by a getter that returns the table and writes its number of rows into Count.
const FNativeClassRow AIClassRows[] = {
    NativeClassRow<UNavMesh>(0),
    NativeClassRow<UAIKnowledgeBase>(0),
};
// The mercenary's body derives from the engine's pawn.
const FNativeClassRow AIPawnRows[] = {
    NativeClassRow<ANPCPawn>(0x804, &ANPCPawn::StaticConstructor),
};
} // namespace

const FNativeClassRow* GetAINativeRecords(int32_t& Count)
{
    // Counted from the array itself, so a row added above needs no change here.
    Count = int32_t(sizeof(AIClassRows) / sizeof(AIClassRows[0]));
    return AIClassRows;
}

const FNativeClassRow* GetAIPawnNativeRecords(int32_t& Count)
{
    Count = int32_t(sizeof(AIPawnRows) / sizeof(AIPawnRows[0]));
    return AIPawnRows;
}
