#include "game/actors/SmallActors.h"

#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/script/NativeParams.h"

void SwitchPlayerStart(UObject* Object, int32_t Id)
{
    auto* Start = Cast<APlayerStart>(Object);
    if (!Start)
        return;
    if (Id == 0)
        Start->StartFlags |= PlayerStart_Active;
    else if (Id == 1)
        Start->StartFlags &= ~PlayerStart_Active;
}

void BeginPlayerStart(UObject* Object)
{
    auto* Start = Cast<APlayerStart>(Object);
    if (!Start || Start->msNetwork.Role != ROLE_Authority)
        return;
    AActor::AddNamedEventListeners(Start->ActivateEvents, Start, 0);
    AActor::AddNamedEventListeners(Start->DeactivateEvents, Start, 1);
}

namespace
{
void execPlayerStartPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    BeginPlayerStart(Object);
}

void execPlayerStartOnSMS(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    P.Get<FName>(); // the event's name: the id says everything
    SwitchPlayerStart(Object, P.Get<int32_t>());
}

const FNativeFunctionRow Rows[] = {
    {1109, &execPlayerStartPostNetBeginPlay, u"APlayerStart", u"execPostNetBeginPlay"},
    {1110, &execPlayerStartOnSMS, u"APlayerStart", u"execonSMS"},
};
} // namespace

const FNativeFunctionRow* GetSmallActorNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}
