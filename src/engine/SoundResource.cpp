/*
 * Moves a sound's stored fields through a serializer in the fixed package order, and has the audio
 * subsystem release the sound before the object is torn down.
 */
#include "engine/SoundResource.h"

#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(USound)

void USound::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar.TransferName(SoundName);
    if (!Ar.IsLoading() && !Ar.IsSaving())
        return;
    Ar << SoundPath;
    // The stored order puts C before B.
    ObjStream::Number(Ar, SoundValueA);
    ObjStream::Number(Ar, SoundValueC);
    ObjStream::Number(Ar, SoundValueB);
    // Older packages hold no fourth value; reading one would consume bytes that belong to whatever
    // follows.
    if (Ar.Version >= SoundValueDVersion)
        ObjStream::Number(Ar, SoundValueD);
}

void USound::TearDown()
{
    if (GEngine && GEngine->Audio)
        GEngine->Audio->ReleaseSound(this);
    UObject::TearDown();
}
