#include "engine/actor/KillCamActor.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "object/objects/Class.h"

#include <cstring>

MG_IMPLEMENT_CLASS(AKillCamActor)

bool AKillCamActor::IsReplaying()
{
    // Only a class that declares the word has it: an object is no larger than its class's block.
    UClass* Class = GetClass();
    constexpr size_t Offset = sizeof(AKillCamActor);
    if (!Class || Class->GetValueBlockSize() < int32_t(Offset + sizeof(uint32_t)))
        return false;
    uint32_t Word = 0;
    std::memcpy(&Word, reinterpret_cast<const uint8_t*>(this) + Offset, sizeof(Word));
    return (Word & 1u) != 0;
}

int32_t AKillCamActor::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AActor::TickActor(DeltaSeconds, TickType);
    if (IsReplaying() && GetDrawType() == DT_Mesh && GEngineServices.Meshes)
        GEngineServices.Meshes->StampMeshInstance(this, GEngineFrameCounter + 1);
    return Ticked;
}
