#pragma once
// The records the renderer keeps on actors, made on first use and rebuilt
// whenever the actor's render stamp has moved on since they were built.

class AActor;
class FActorRenderRecord;
class FLightInfo;

// The actor's render record (made and built on first use).
FActorRenderRecord& GetActorRenderInfo(AActor* Actor);
// The actor's light record: an FShadowLightInfo for the dynamic kinds
// (3, 4 and 6) when first made, else a plain FLightInfo; the record kind
// stays as first made.
FLightInfo& GetActorLightRecord(AActor* Actor);
