/*
 * Both getters run the same path: take the record from the actor, make one if the pointer is null,
 * then rebuild it if its stamp differs from the actor's. An up-to-date record costs one
 * comparison.
 */
#include "render/actors/ActorRecords.h"

#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LightInfo.h"

FActorRenderRecord& GetActorRenderInfo(AActor* Actor)
{
    auto* Record = static_cast<FActorRenderRecord*>(Actor->RenderData);
    if (!Record)
    {
        Record = new FActorRenderRecord(Actor);
        Actor->RenderData = Record;
    }
    if (Record->Stamp != Actor->RenderStamp)
        Record->Update();
    return *Record;
}

FLightInfo& GetActorLightRecord(AActor* Actor)
{
    auto* Record = static_cast<FLightInfo*>(Actor->LightRecord);
    if (!Record)
    {
        // A throwing constructor frees its memory through new's own rules.
        if (IsDynamicLightKind(Actor->LightShape.LightKind))
            Record = new FShadowLightInfo(Actor);
        else
            Record = new FLightInfo(Actor);
        Actor->LightRecord = Record;
    }
    // Checked after creation too, so one rebuild path serves new and stale records.
    if (Record->Revision != Actor->RenderStamp)
        Record->SetFromActor();
    return *Record;
}
