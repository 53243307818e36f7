#pragma once
// The static-mesh actors through which the mesh-based HUD elements show
// themselves, spawned in the level in front of the camera, and the small
// actor and material operations the elements share.
//
// HUD actors are spawned and destroyed with the level's own sequences
// (events in the same order); they belong to this machine alone (local
// authority, never replicated), carry the HUD display bit, and take the
// element's render flag into the unlit bit. A destroyed HUD actor is torn
// down and freed by the level's clean-up after the frame.

#include "core/Names.h"
#include "core/math/Color.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class ULevel;
class UClass;
class UObject;
class UHudDisplayElement;
class UBasicModernMaterial;
class UTransformation2D;
class USimpleScale2D;

// Display flag of every HUD actor.
inline constexpr uint32_t DF_HudActor = 0x4;
// The display flag the element's render flag sets.
inline constexpr uint32_t DF_HudRender = 0x8;

// The class every HUD mesh actor is made of: the registered class named
// "StaticMeshActor" (null when none is registered).
UClass* GetHudMeshActorClass();

// A new actor of the class at the location and rotation, set up for the
// element; null when the level refuses it or a begin-play event destroyed it.
AActor* SpawnHudActor(const FVector& Location, const FRotator& Rotation, ULevel* Level, UHudDisplayElement* Element,
                      UClass* ActorClass, FName Name);
// 1 when the actor is (or already was) destroyed, 0 when refused.
int32_t DestroyHudActor(AActor* Actor, int32_t Forced);
// Gives the actor one private copy of its first material (skin 0, else the
// element's mesh's first material) as its only skin. With CopyTransform the
// copy's first texture transform is duplicated too, when it scales and
// moves the texture. Nothing without the element's mesh or a material.
void MakePrivateMaterial(UHudDisplayElement* Element, AActor* Actor, bool CopyTransform = true);

// Actor operations of the elements (each does nothing for a null actor).
UObject* GetSkinSafe(AActor* Actor, int32_t Index); // null outside the skins
void EmptySkins(AActor* Actor);                     // count 0, storage released
void AddSkin(AActor* Actor, UObject* Material);
void AddSkinSlots(AActor* Actor, int32_t Count); // unset slots
void SetActorHidden(AActor* Actor, bool Hidden);
void SetActorDrawType(AActor* Actor, uint8_t DrawType);
void SetActorStaticMesh(AActor* Actor, UObject* Mesh);
void SetActorDrawScale(AActor* Actor, float Scale);
void SetActorDrawScale3D(AActor* Actor, const FVector& Scale);
// Sets or clears one display flag.
void SetActorDisplayFlag(AActor* Actor, uint32_t Flag, bool On);
// Tells the level the actor moved or changed its look, so it files it again.
void NoteHudActorMoved(AActor* Actor);

// The first material of the actor's static mesh (null without either).
UObject* FirstMeshMaterial(AActor* Actor);
// Skin 0, else the first material of the actor's static mesh.
UObject* SkinOrMeshMaterial(AActor* Actor);
// The object when its class chain holds the scale-and-move texture
// transform, else null.
USimpleScale2D* CastToSimpleScale2D(UObject* Object);
// The material's first texture transform when it is a scale-and-move
// transform of a basic modern material; else null.
USimpleScale2D* FirstScaleTransform(UObject* Material);
// Colours a basic modern material (nothing for any other object).
void SetMaterialColour(UObject* Material, FColor Colour);
// Sets the opacity of a translucent modern material (nothing otherwise).
void SetMaterialOpacity(UObject* Material, float Opacity);
