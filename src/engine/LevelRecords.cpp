// The HUD actor's record.

#include "engine/LevelRecords.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(AHUD)

void AHUD::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, OneFrameObject);
}
