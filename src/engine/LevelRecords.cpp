// The level and actor base records: class records and reference streaming.

#include "engine/LevelRecords.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "engine/Engine.h"

MG_IMPLEMENT_CLASS(ULevelBase)
MG_IMPLEMENT_CLASS(ULevel)
MG_IMPLEMENT_CLASS(AActor)
MG_IMPLEMENT_CLASS(AInfo)
MG_IMPLEMENT_CLASS(AZoneInfo)
MG_IMPLEMENT_CLASS(AGameInfo)
MG_IMPLEMENT_CLASS(ALevelInfo)
MG_IMPLEMENT_CLASS(AHUD)

void ULevelBase::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    for (AActor*& Actor : Actors)
        ObjStream::TypedRef(Ar, Actor);
}

void ULevel::SerializeContents(FSerializer& Ar)
{
    ULevelBase::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, LevelInfoCache);
}

void AActor::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, Level);
    ObjStream::TypedRef(Ar, Owner);
}

void ALevelInfo::SerializeContents(FSerializer& Ar)
{
    AZoneInfo::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, LocalPlayerController);
    ObjStream::TypedRef(Ar, Game);
}

void AHUD::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, OneFrameObject);
}
