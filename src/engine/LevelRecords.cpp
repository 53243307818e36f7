// The level and actor base records: class records and reference streaming.

#include "engine/LevelRecords.h"

#include "core/Serializer.h"
#include "object/Class.h"
#include "engine/Engine.h"

MG_IMPLEMENT_CLASS(ULevelBase)
MG_IMPLEMENT_CLASS(ULevel)
MG_IMPLEMENT_CLASS(AActor)
MG_IMPLEMENT_CLASS(AInfo)
MG_IMPLEMENT_CLASS(AZoneInfo)
MG_IMPLEMENT_CLASS(AGameInfo)
MG_IMPLEMENT_CLASS(ALevelInfo)
MG_IMPLEMENT_CLASS(AHUD)

namespace
{
template <class T>
void TransferReference(FSerializer& Ar, T*& Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    Reference = static_cast<T*>(Object);
}
} // namespace

void ULevelBase::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    for (AActor*& Actor : Actors)
        TransferReference(Ar, Actor);
}

void ULevel::SerializeContents(FSerializer& Ar)
{
    ULevelBase::SerializeContents(Ar);
    TransferReference(Ar, LevelInfoCache);
}

void AActor::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    TransferReference(Ar, Level);
    TransferReference(Ar, Owner);
}

void ALevelInfo::SerializeContents(FSerializer& Ar)
{
    AZoneInfo::SerializeContents(Ar);
    TransferReference(Ar, LocalPlayerController);
    TransferReference(Ar, Game);
}

void AHUD::SerializeContents(FSerializer& Ar)
{
    AActor::SerializeContents(Ar);
    TransferReference(Ar, OneFrameObject);
}
