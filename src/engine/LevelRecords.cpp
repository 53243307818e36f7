// The HUD actor's record.

#include "engine/LevelRecords.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/startup/GameString.h"

// Loads and saves only the actor base and the one-frame object; other walks also visit the
// messages and the HUD state, which the actor owns and deletes.
MG_IMPLEMENT_CLASS(AHUD)

AHUD::~AHUD()
{
    delete State;
}

void AHUD::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, OneFrameObject);
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    ObjStream::TypedRefs(Ar, MessageTable);
    if (State)
        State->StreamReferences(Ar);
}
