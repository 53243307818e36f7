#pragma once
// Script events that the game classes of several folders raise with the same
// parameter blocks: a local message on a client's message manager, an impact
// effect on the level's impact manager, and a full recharge of a gadget. Each
// finds its event on the object by name and does nothing when there is none.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UClass;
class UObject;

// The parameters of a local message (the message manager's LocalMessage).
struct FLocalMessageCall
{
    UObject* Definition = nullptr;
    uint8_t Switch = 0;
    uint8_t Index = 0;
    uint8_t Kind = 0;
    float Lifetime = 0.0f;
    UObject* Related1 = nullptr;
    UObject* Related2 = nullptr;
    UObject* Related3 = nullptr;
    bool bPlaySound = false;
};

// One impact effect: what hit, where, from which direction, and who shot.
struct FImpactCall
{
    UClass* ImpactType = nullptr;
    uint8_t SurfaceKind = 0;
    uint8_t MaterialKind = 0;
    FVector HitLocation;
    FVector HitNormal;
    FVector ShotDirection;
    UObject* Instigator = nullptr;
};

// ToClientLocal on Target.
void SendToClientLocal(UObject* Target, const FLocalMessageCall& Message);
// AddImpact on Target (the level's impact manager).
void SendAddImpact(UObject* Target, const FImpactCall& Impact);
// serverReloadAllCharge on Target with one int.
void SendServerReloadAllCharge(UObject* Target, int32_t Value);

// The smaller of the horizontal (x, y) distances from Actor to the local
// player controller's pawn and to the controller itself; 0 without a local
// controller or pawn.
float PlanarDistanceToLocalPlayer(const AActor* Actor);
// |z of the local player's pawn - z of Actor|; 0 without one.
float HeightDifferenceToLocalPlayer(const AActor* Actor);

// The manager a controller keeps in its script member Member or, for a
// controller without that member, the live actor of Class it owns; null when
// it has none.
AActor* ControllerCompanion(AActor* Controller, const char16_t* Member, UClass* Class);

// Unless the actor reports that it is being destroyed: its script function
// Tick with the delta time.
void CallScriptTick(AActor* Actor, float DeltaTime);

// Object when its class or one of its super classes bears the name, else
// null; null stays null. Matching by name lets script-only classes answer.
UObject* CastToClassNamed(UObject* Object, const char16_t* ClassName);
inline UObject* CastToInventoryManager(UObject* Object)
{
    return CastToClassNamed(Object, u"InventoryManager");
}
inline UObject* CastToBitmapAnimation(UObject* Object)
{
    return CastToClassNamed(Object, u"BitmapAnimation");
}
