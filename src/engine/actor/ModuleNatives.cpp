// The script natives of the ten property modules: getters write their result
// and take no parameter, setters take one and return nothing. Every IsValid
// native answers true: each module is part of every actor. The natives of
// the collision, display (but its unlit flag), umbral lighting, light beam,
// physics and visual modules go through the actor's accessors; those of the
// light, network and sound modules reach the members directly.
//
// The skin list natives check their indices: a negative index, an insertion
// or removal outside the list, or a list grown beyond MaxScriptSkins is
// refused with a script warning.

#include "engine/actor/ActorNatives.h"

#include "core/LogEvents.h"
#include "engine/actor/Actor.h"
#include "object/objects/ObjectLog.h"
#include "object/script/NativeParams.h"

#include <cmath>
#include <cstring>

namespace
{
// The most skins a script may give an actor.
constexpr int32_t MaxScriptSkins = 1 << 16;

// The cast is unchecked, so a native that uses it relies on being called on a non-null AActor or a
// class derived from it; the rows of the table below name that class as their owner.
AActor* ActorOf(UObject* Object)
{
    return static_cast<AActor*>(Object);
}

// Bit is a mask and not a bit position, and the word is changed in place through the reference.
// With Word 0x5 and Bit 0x2, true gives 0x7 and false then gives 0x5 again. The other bits must
// survive, because several natives share one word such as NetFlags.
void SetFlag(uint32_t& Word, uint32_t Bit, bool Value)
{
    Word = Value ? (Word | Bit) : (Word & ~Bit);
}

// SetSkin, InsertSkin and RemoveSkin call this before they touch the list and then return, so a
// refused call leaves the skins as they were. SetSkin has no count parameter and passes 1.
void WarnSkinIndex(AActor* Actor, const char16_t* Native, int32_t Index, int32_t Count)
{
    // The last number is the list's length at the time of the call. The same text serves a refusal
    // by MaxScriptSkins: SetSkin with index 70000 on an actor of 2 skins is reported against those
    // 2 skins, though the limit of 65536 is what stopped it.
    ObjectWarning(NAME_ScriptWarning, u"%s: %s with index %i and count %i is outside its %i skins", Actor->GetName(),
                  Native, Index, Count, Actor->msVisual.Skins.Num());
}

// One fixed signature lets all the bodies go into the same table of function pointers. The bodies
// use these parameter names directly, so renaming one here breaks the macros below and the natives
// written out by hand.
#define MODULE_NATIVE(Name) void Name(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)

// Getter and setter bodies of one member.
#define MODULE_GET(Name, Type, Expression)                                                                             \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Params;                                                                                                  \
        (void)OptionalBits;                                                                                            \
        AActor* A = ActorOf(Object);                                                                                   \
        ReturnNativeValue(Result, static_cast<Type>(Expression));                                                      \
    }
// Expression is pasted into the body and has to name the actor as A, the local declared here.
// Booleans have their own macro because they are written by ReturnNativeBool instead of being cast
// and passed to ReturnNativeValue; a flag test is given as "(Word & Bit) != 0", so the result does
// not depend on where the bit sits.
#define MODULE_GET_BOOL(Name, Expression)                                                                              \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Params;                                                                                                  \
        (void)OptionalBits;                                                                                            \
        AActor* A = ActorOf(Object);                                                                                   \
        ReturnNativeBool(Result, (Expression));                                                                        \
    }
// Member is pasted after the arrow, so it may be a path such as msNetwork.SimAnim.SimAnimRate.
// Type decides how the parameter is read from the script's block and has to match what the script
// passes; the assignment then converts to the member's own type. No accessor runs, so nothing but
// that member changes.
#define MODULE_SET(Name, Type, Member)                                                                                 \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        ActorOf(Object)->Member = P.Get<Type>();                                                                       \
    }
#define MODULE_SET_VECTOR(Name, Member)                                                                                \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        ActorOf(Object)->Member = P.GetStruct<FVector>();                                                              \
    }
// Word is a member path as in MODULE_SET, and Bit is the mask handed to SetFlag. The parameter is
// read with GetBool, so the script passes a boolean and never sees the flag word.
#define MODULE_SET_FLAG(Name, Word, Bit)                                                                               \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        SetFlag(ActorOf(Object)->Word, Bit, P.GetBool());                                                              \
    }

// Setters of the modules whose natives go through the actor's accessors.
#define MODULE_SET_VIA(Name, Type, Setter)                                                                             \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        ActorOf(Object)->Setter(P.Get<Type>());                                                                        \
    }
// Vectors are read with GetStruct, unlike the scalars and object pointers that Get reads. The
// value is handed to the actor's setter in one piece; the X, Y and Z velocity natives use separate
// setters through MODULE_SET_VIA.
#define MODULE_SET_VECTOR_VIA(Name, Setter)                                                                            \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        ActorOf(Object)->Setter(P.GetStruct<FVector>());                                                               \
    }
// The boolean counterpart of MODULE_SET_VIA. It differs only in reading the parameter with
// GetBool, which MODULE_SET_FLAG also uses.
#define MODULE_SET_BOOL_VIA(Name, Setter)                                                                              \
    MODULE_NATIVE(Name)                                                                                                \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        ActorOf(Object)->Setter(P.GetBool());                                                                          \
    }

// One body serves all the IsValid rows of the table, each under its own number and name. It does
// not look at the object, so it needs no module to tell the rows apart. A module that had to
// answer differently would need a function of its own and its row pointed there.
MODULE_NATIVE(execModuleIsValid)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeBool(Result, true);
}

// --- msCollision ---------------------------------------------------------------
MODULE_SET_BOOL_VIA(execmsCollision_SetCollideWorld, SetCollideWorld)
MODULE_SET_BOOL_VIA(execmsCollision_SetProjTarget, SetProjTarget)
MODULE_GET(execmsCollision_GetCollisionRadius, float, A->GetCollisionRadius())
MODULE_GET(execmsCollision_GetCollisionHeight, float, A->GetCollisionHeight())
MODULE_GET_BOOL(execmsCollision_GetCollideActors, A->GetCollideActors())
MODULE_GET_BOOL(execmsCollision_GetCollideWorld, A->GetCollideWorld())
MODULE_GET_BOOL(execmsCollision_GetBlockActors, A->GetBlockActors())
MODULE_GET_BOOL(execmsCollision_GetBlockPlayers, A->GetBlockPlayers())
MODULE_GET_BOOL(execmsCollision_GetProjTarget, A->GetProjTarget())

// --- msDisplay -----------------------------------------------------------------
MODULE_GET(execmsDisplay_GetCullDistance, float, A->GetCullDistance())
MODULE_GET(execmsDisplay_GetDrawScale3D, FVector, A->GetDrawScale3D())
MODULE_GET(execmsDisplay_GetDrawScale, float, A->GetDrawScale())
// The unlit flag is read and written directly, as a float 1 or 0.
MODULE_GET(execmsDisplay_GetUnlit, float, (A->msDisplay.DisplayFlags & DF_Unlit) ? 1.0f : 0.0f)
MODULE_GET(execmsDisplay_GetMaxLights, uint8_t, A->GetMaxLights())
MODULE_GET(execmsDisplay_GetStyle, uint8_t, A->GetStyle())
MODULE_GET_BOOL(execmsDisplay_GetHideInNormalVision, A->GetHideInNormalVision())
MODULE_GET(execmsDisplay_GetGlassEffect, uint8_t, A->GetGlassEffect())
MODULE_SET_VIA(execmsDisplay_SetCullDistance, float, SetCullDistance)
MODULE_SET_VIA(execmsDisplay_SetMaxLights, uint8_t, SetMaxLights)
MODULE_SET_VIA(execmsDisplay_SetStyle, uint8_t, SetStyle)
MODULE_SET_BOOL_VIA(execmsDisplay_SetHideInNormalVision, SetHideInNormalVision)
MODULE_SET_FLAG(execmsDisplay_SetUnlit, msDisplay.DisplayFlags, DF_Unlit)
MODULE_SET_BOOL_VIA(execmsDisplay_SetIgnoreUmbrallLighting, SetIgnoreUmbrallLighting)
MODULE_SET_VIA(execmsDisplay_SetHeatOpacity, float, SetHeatOpacity)
MODULE_SET_VIA(execmsDisplay_SetHeatIntensity, float, SetHeatIntensity)
MODULE_SET_BOOL_VIA(execmsDisplay_SetSideFadeEffect, SetSideFadeEffect)
MODULE_SET_VIA(execmsDisplay_SetEMFIntensity, float, SetEMFIntensity)
MODULE_SET_VIA(execmsDisplay_SetEMFOpacity, float, SetEMFOpacity)
MODULE_SET_BOOL_VIA(execmsDisplay_SetEMFIsOn, SetEMFIsOn)

// --- msUmbrallLighting ---------------------------------------------------------
MODULE_SET_VIA(execmsUmbrallLighting_SetRange, float, SetUmbrallRange)
MODULE_SET_VIA(execmsUmbrallLighting_SetSpotHeight, float, SetSpotHeight)
MODULE_SET_VIA(execmsUmbrallLighting_SetSpotWidth, float, SetSpotWidth)
MODULE_GET(execmsUmbrallLighting_GetMaterial, UObject*, A->GetUmbrallMaterial())
MODULE_GET(execmsUmbrallLighting_GetRange, float, A->GetUmbrallRange())
MODULE_GET(execmsUmbrallLighting_GetSpotHeight, float, A->GetSpotHeight())
MODULE_GET(execmsUmbrallLighting_GetSpotWidth, float, A->GetSpotWidth())

// --- msLight -------------------------------------------------------------------
MODULE_SET(execmsLight_SetLightType, uint8_t, msLight.LightType)
MODULE_SET(execmsLight_SetRadius, float, msLight.LightRadius)
MODULE_NATIVE(execmsLight_SetCone)
{
    (void)Result;
    // Written out by hand because the script's type and the member's differ: the parameter is a
    // byte, while the cone is kept as a float.
    FNativeParams P(Params, OptionalBits);
    // Only whole values from 0 to 255 can be stored this way. GetCone truncates before it narrows
    // to a byte, so a cone of 90 set here reads back as 90, while a stored 90.7 would also read as
    // 90.
    ActorOf(Object)->msLight.LightCone = float(P.Get<uint8_t>());
}
// Brightness in the script's names is the LightMultiplier member, for the getter as well. The
// type, radius, cone and brightness setters write just their own member and do not raise
// LF_LightChanged; a script that wants that flag set has to call SetChangedFlag itself.
MODULE_SET(execmsLight_SetBrightness, float, msLight.LightMultiplier)
MODULE_SET_FLAG(execmsLight_SetDynamicFlag, msLight.LightFlags, LF_DynamicLight)
MODULE_SET_FLAG(execmsLight_SetChangedFlag, msLight.LightFlags, LF_LightChanged)
MODULE_GET(execmsLight_GetLightType, uint8_t, A->msLight.LightType)
MODULE_GET(execmsLight_GetRadius, float, A->msLight.LightRadius)
MODULE_GET(execmsLight_GetCone, uint8_t, std::trunc(A->msLight.LightCone))
MODULE_GET(execmsLight_GetBrightness, float, A->msLight.LightMultiplier)

// --- msLightBeam ---------------------------------------------------------------
MODULE_SET_BOOL_VIA(execmsLightBeam_SetUsesLightBeam, SetUsesLightBeam)
MODULE_GET_BOOL(execmsLightBeam_GetUsesLightBeam, A->GetUsesLightBeam())

// --- msNetwork -----------------------------------------------------------------
MODULE_SET(execmsNetwork_SetRemoteRole, uint8_t, msNetwork.RemoteRole)
MODULE_NATIVE(execmsNetwork_SetNetPriority)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    // The parameter is taken as a raw 32-bit word, so that its bits can be carried over without a
    // numeric conversion.
    const uint32_t Word = P.Get<uint32_t>();
    // Copying the bytes keeps the bit pattern whatever type the member has. If it is a float, a
    // plain assignment from the word would convert it: the bits of 1.0, 0x3F800000, would become
    // 1065353216.0. The copy writes four bytes, so the member must not be made smaller than that.
    std::memcpy(&ActorOf(Object)->msNetwork.NetPriority, &Word, sizeof(Word));
}
// These five setters share the NetFlags word and change one flag each, so their order does not
// matter. Of the five flags only NF_TearOff can be read back through a native here. Role has a
// getter but no setter in this group, while RemoteRole has both.
MODULE_SET_FLAG(execmsNetwork_SetAlwaysRelevant, msNetwork.NetFlags, NF_AlwaysRelevant)
MODULE_SET_FLAG(execmsNetwork_SetReplicateMovement, msNetwork.NetFlags, NF_ReplicateMovement)
MODULE_SET_FLAG(execmsNetwork_SetSkipActorReplication, msNetwork.NetFlags, NF_SkipActorPropertyReplication)
MODULE_SET_FLAG(execmsNetwork_SetUpdateSimPosition, msNetwork.NetFlags, NF_UpdateSimPosition)
MODULE_SET_FLAG(execmsNetwork_SetTearOff, msNetwork.NetFlags, NF_TearOff)
MODULE_SET(execmsNetwork_SetSimAnimRate, uint8_t, msNetwork.SimAnim.SimAnimRate)
MODULE_GET(execmsNetwork_GetRole, uint8_t, A->msNetwork.Role)
MODULE_GET(execmsNetwork_GetRemoteRole, uint8_t, A->msNetwork.RemoteRole)
MODULE_GET_BOOL(execmsNetwork_GetTearOff, (A->msNetwork.NetFlags & NF_TearOff) != 0)

// --- msPhysics -----------------------------------------------------------------
MODULE_SET_VECTOR_VIA(execmsPhysics_SetVelocity, SetVelocity)
MODULE_SET_VECTOR_VIA(execmsPhysics_SetAcceleration, SetAcceleration)
MODULE_SET_BOOL_VIA(execmsPhysics_SetBouncing, SetBouncing)
MODULE_SET_BOOL_VIA(execmsPhysics_SetInterpolating, SetInterpolating)
MODULE_SET_VIA(execmsPhysics_SetVelocityX, float, SetVelocityX)
MODULE_SET_VIA(execmsPhysics_SetVelocityY, float, SetVelocityY)
MODULE_SET_VIA(execmsPhysics_SetVelocityZ, float, SetVelocityZ)
MODULE_GET(execmsPhysics_GetMode, uint8_t, A->GetPhysics())
MODULE_GET(execmsPhysics_GetBase, UObject*, A->GetBase())
MODULE_GET(execmsPhysics_GetVelocity, FVector, A->GetVelocity())
MODULE_GET(execmsPhysics_GetAcceleration, FVector, A->GetAcceleration())
MODULE_GET_BOOL(execmsPhysics_IsBouncing, A->IsBouncing())
MODULE_GET_BOOL(execmsPhysics_IsInterpolating, A->IsInterpolating())

// --- msSound -------------------------------------------------------------------
MODULE_SET(execmsSound_SetAmbientSound, UObject*, msSound.AmbientSound)
MODULE_SET(execmsSound_SetAmbientStopSound, UObject*, msSound.AmbientStopSound)
MODULE_SET(execmsSound_SetSoundRadius, float, msSound.SoundRadius)
MODULE_SET(execmsSound_SetSoundVolume, uint8_t, msSound.SoundVolume)
MODULE_SET_FLAG(execmsSound_SetIsPlaying, msSound.SoundFlags, SF_IsPlaying)
MODULE_GET(execmsSound_GetAmbientSound, UObject*, A->msSound.AmbientSound)
MODULE_GET(execmsSound_GetAmbientStopSound, UObject*, A->msSound.AmbientStopSound)
MODULE_GET(execmsSound_GetSoundRadius, float, A->msSound.SoundRadius)
MODULE_GET(execmsSound_GetSoundVolume, uint8_t, A->msSound.SoundVolume)
MODULE_GET(execmsSound_GetSoundPitch, uint8_t, A->msSound.SoundPitch)
MODULE_GET_BOOL(execmsSound_GetIsPlaying, (A->msSound.SoundFlags & SF_IsPlaying) != 0)

// --- msVisual ------------------------------------------------------------------
MODULE_SET_VIA(execmsVisual_SetMaterial, UObject*, SetMaterial)
MODULE_SET_VIA(execmsVisual_SetRepSkin, UObject*, SetRepSkin)
MODULE_GET(execmsVisual_GetDrawType, uint8_t, A->GetDrawType())
MODULE_GET(execmsVisual_GetBrush, UObject*, A->GetBrush())
MODULE_GET(execmsVisual_GetStaticMesh, UObject*, A->GetStaticMesh())
MODULE_GET(execmsVisual_GetMaterial, UObject*, A->GetMaterial())
MODULE_GET(execmsVisual_GetMesh, UObject*, A->GetMesh())
MODULE_GET(execmsVisual_GetSkinsNumber, int32_t, A->GetSkinCount())
MODULE_GET(execmsVisual_GetRepSkin, UObject*, A->GetRepSkin())

MODULE_NATIVE(execmsVisual_GetSkin)
{
    // Unlike the natives that change the list, this one tests nothing and gives no warning: the
    // index goes on as the script passed it, negative values included, so the handling of a bad
    // index rests with GetSkinChecked.
    FNativeParams P(Params, OptionalBits);
    // There is no cast to UObject* as in the MODULE_GET getters, so the type written to Result
    // follows the return type of GetSkinChecked.
    ReturnNativeValue(Result, ActorOf(Object)->GetSkinChecked(P.Get<int32_t>()));
}

// Sets one skin and grows the list when the index lies past its end. An index outside the list is
// therefore not an error in itself; just a negative one or one at or above MaxScriptSkins is
// refused.
MODULE_NATIVE(execmsVisual_SetSkin)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    // The reads take the parameters in the order the script passes them, index first and skin
    // second, so these two lines must not be swapped.
    const int32_t Index = P.Get<int32_t>();
    UObject* Skin = P.Get<UObject*>();
    AActor* A = ActorOf(Object);
    // The highest index accepted is 65535, which makes a list of exactly 65536 skins. The test has
    // to come before the growth below, where a huge index would otherwise ask for that many slots.
    if (Index < 0 || Index >= MaxScriptSkins)
    {
        WarnSkinIndex(A, u"msVisual.SetSkin", Index, 1);
        return;
    }
    // The list is extended at its end by just enough slots to make Index valid. With 2 skins and
    // index 5 it inserts 5 + 1 - 2 = 4 slots at position 2, giving 6 skins; slots 2 to 4 stay
    // zeroed and slot 5 is filled below. An index equal to the count adds a single slot.
    if (Index >= A->GetSkinCount())
        A->InsertZeroedSkins(A->GetSkinCount(), Index + 1 - A->GetSkinCount());
    // By now Index is below the skin count, either from the start or through the growth above. A
    // null skin is passed on like any other.
    A->SetSkin(Index, Skin);
}

// Opens a gap of zeroed slots and puts no material into them; a script fills them afterwards with
// SetSkin.
MODULE_NATIVE(execmsVisual_InsertSkin)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const int32_t Index = P.Get<int32_t>();
    const int32_t Count = P.Get<int32_t>();
    AActor* A = ActorOf(Object);
    // The count is read once, before any change, and both bounds below are measured against it.
    const int32_t Skins = A->GetSkinCount();
    // An index equal to the count is allowed and appends. The limit is tested by subtraction
    // because Skins + Count could overflow for a huge Count: with 3 skins the most that may be
    // added is 65536 - 3 = 65533. Should the list already be longer than the limit, the difference
    // is negative and even a count of zero is refused.
    if (Index < 0 || Index > Skins || Count < 0 || Count > MaxScriptSkins - Skins)
    {
        WarnSkinIndex(A, u"msVisual.InsertSkin", Index, Count);
        return;
    }
    // A count of zero with a valid index is accepted without a warning and leaves the list alone.
    if (Count)
        A->InsertZeroedSkins(Index, Count);
}

// Removes Count skins starting at Index. The range has to lie wholly inside the list; a range that
// runs past the end is refused as a whole and not shortened to fit.
MODULE_NATIVE(execmsVisual_RemoveSkin)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const int32_t Index = P.Get<int32_t>();
    const int32_t Count = P.Get<int32_t>();
    AActor* A = ActorOf(Object);
    const int32_t Skins = A->GetSkinCount();
    // The order of the tests matters: once Index is known to lie between 0 and Skins, Skins -
    // Index cannot be negative or overflow, whereas Index + Count could. With 5 skins and index 3,
    // a count of 2 passes and a count of 3 is refused. Index 5 passes only with a count of zero,
    // which removes nothing.
    if (Index < 0 || Count < 0 || Index > Skins || Count > Skins - Index)
    {
        WarnSkinIndex(A, u"msVisual.RemoveSkin", Index, Count);
        return;
    }
    if (Count)
        A->RemoveSkins(Index, Count);
}

// Each row ties a number to a function, the owning class and the native's name as text. Nothing
// checks that the pointer and the text agree, so they must be kept in step by hand. The numbers
// are unique within the table but not sorted: 1587 stands before 1580, and 1794 between 1140 and
// 1146, so a search cannot assume an order. A new native needs a row here as well as a body, since
// the functions are local to this file and leave it only through this table.
const FNativeFunctionRow ModuleNativeRows[] = {
    {1587, &execmsCollision_SetCollideWorld, u"AActor", u"execmsCollision_SetCollideWorld"},
    {1588, &execmsCollision_SetProjTarget, u"AActor", u"execmsCollision_SetProjTarget"},
    {1580, &execmsCollision_GetCollisionRadius, u"AActor", u"execmsCollision_GetCollisionRadius"},
    {1581, &execmsCollision_GetCollisionHeight, u"AActor", u"execmsCollision_GetCollisionHeight"},
    {1582, &execmsCollision_GetCollideActors, u"AActor", u"execmsCollision_GetCollideActors"},
    {1583, &execmsCollision_GetCollideWorld, u"AActor", u"execmsCollision_GetCollideWorld"},
    {1584, &execmsCollision_GetBlockActors, u"AActor", u"execmsCollision_GetBlockActors"},
    {1585, &execmsCollision_GetBlockPlayers, u"AActor", u"execmsCollision_GetBlockPlayers"},
    {1586, &execmsCollision_GetProjTarget, u"AActor", u"execmsCollision_GetProjTarget"},

    {1139, &execModuleIsValid, u"AActor", u"execmsDisplay_IsValid"},
    {1141, &execmsDisplay_GetCullDistance, u"AActor", u"execmsDisplay_GetCullDistance"},
    {1140, &execmsDisplay_GetDrawScale3D, u"AActor", u"execmsDisplay_GetDrawScale3D"},
    {1794, &execmsDisplay_GetDrawScale, u"AActor", u"execmsDisplay_GetDrawScale"},
    {1146, &execmsDisplay_GetUnlit, u"AActor", u"execmsDisplay_GetUnlit"},
    {1142, &execmsDisplay_GetMaxLights, u"AActor", u"execmsDisplay_GetMaxLights"},
    {1143, &execmsDisplay_GetStyle, u"AActor", u"execmsDisplay_GetStyle"},
    {1144, &execmsDisplay_GetHideInNormalVision, u"AActor", u"execmsDisplay_GetHideInNormalVision"},
    {1145, &execmsDisplay_GetGlassEffect, u"AActor", u"execmsDisplay_GetGlassEffect"},
    {1147, &execmsDisplay_SetCullDistance, u"AActor", u"execmsDisplay_SetCullDistance"},
    {1148, &execmsDisplay_SetMaxLights, u"AActor", u"execmsDisplay_SetMaxLights"},
    {1149, &execmsDisplay_SetStyle, u"AActor", u"execmsDisplay_SetStyle"},
    {1150, &execmsDisplay_SetHideInNormalVision, u"AActor", u"execmsDisplay_SetHideInNormalVision"},
    {1151, &execmsDisplay_SetUnlit, u"AActor", u"execmsDisplay_SetUnlit"},
    {1658, &execmsDisplay_SetIgnoreUmbrallLighting, u"AActor", u"execmsDisplay_SetIgnoreUmbrallLighting"},
    {1795, &execmsDisplay_SetHeatOpacity, u"AActor", u"execmsDisplay_SetHeatOpacity"},
    {1796, &execmsDisplay_SetHeatIntensity, u"AActor", u"execmsDisplay_SetHeatIntensity"},
    {1797, &execmsDisplay_SetSideFadeEffect, u"AActor", u"execmsDisplay_SetSideFadeEffect"},
    {1798, &execmsDisplay_SetEMFIntensity, u"AActor", u"execmsDisplay_SetEMFIntensity"},
    {1799, &execmsDisplay_SetEMFOpacity, u"AActor", u"execmsDisplay_SetEMFOpacity"},
    {1800, &execmsDisplay_SetEMFIsOn, u"AActor", u"execmsDisplay_SetEMFIsOn"},

    {1809, &execModuleIsValid, u"AActor", u"execmsUmbrallLighting_IsValid"},
    {1804, &execmsUmbrallLighting_SetRange, u"AActor", u"execmsUmbrallLighting_SetRange"},
    {1805, &execmsUmbrallLighting_SetSpotHeight, u"AActor", u"execmsUmbrallLighting_SetSpotHeight"},
    {1806, &execmsUmbrallLighting_SetSpotWidth, u"AActor", u"execmsUmbrallLighting_SetSpotWidth"},
    {1801, &execmsUmbrallLighting_GetMaterial, u"AActor", u"execmsUmbrallLighting_GetMaterial"},
    {1802, &execmsUmbrallLighting_GetRange, u"AActor", u"execmsUmbrallLighting_GetRange"},
    {1803, &execmsUmbrallLighting_GetSpotHeight, u"AActor", u"execmsUmbrallLighting_GetSpotHeight"},
    {1807, &execmsUmbrallLighting_GetSpotWidth, u"AActor", u"execmsUmbrallLighting_GetSpotWidth"},

    {1737, &execModuleIsValid, u"AActor", u"execmsLight_IsValid"},
    {1738, &execmsLight_SetLightType, u"AActor", u"execmsLight_SetLightType"},
    {1739, &execmsLight_SetRadius, u"AActor", u"execmsLight_SetRadius"},
    {1741, &execmsLight_SetCone, u"AActor", u"execmsLight_SetCone"},
    {1742, &execmsLight_SetBrightness, u"AActor", u"execmsLight_SetBrightness"},
    {1745, &execmsLight_SetDynamicFlag, u"AActor", u"execmsLight_SetDynamicFlag"},
    {1746, &execmsLight_SetChangedFlag, u"AActor", u"execmsLight_SetChangedFlag"},
    {1747, &execmsLight_GetLightType, u"AActor", u"execmsLight_GetLightType"},
    {1748, &execmsLight_GetRadius, u"AActor", u"execmsLight_GetRadius"},
    {1750, &execmsLight_GetCone, u"AActor", u"execmsLight_GetCone"},
    {1751, &execmsLight_GetBrightness, u"AActor", u"execmsLight_GetBrightness"},

    {1810, &execModuleIsValid, u"AActor", u"execmsLightBeam_IsValid"},
    {1812, &execmsLightBeam_SetUsesLightBeam, u"AActor", u"execmsLightBeam_SetUsesLightBeam"},
    {1811, &execmsLightBeam_GetUsesLightBeam, u"AActor", u"execmsLightBeam_GetUsesLightBeam"},

    {1028, &execModuleIsValid, u"AActor", u"execmsNetwork_IsValid"},
    {1056, &execmsNetwork_SetRemoteRole, u"AActor", u"execmsNetwork_SetRemoteRole"},
    {1178, &execmsNetwork_SetNetPriority, u"AActor", u"execmsNetwork_SetNetPriority"},
    {1357, &execmsNetwork_SetAlwaysRelevant, u"AActor", u"execmsNetwork_SetAlwaysRelevant"},
    {1220, &execmsNetwork_SetReplicateMovement, u"AActor", u"execmsNetwork_SetReplicateMovement"},
    {1370, &execmsNetwork_SetSkipActorReplication, u"AActor", u"execmsNetwork_SetSkipActorReplication"},
    {1439, &execmsNetwork_SetUpdateSimPosition, u"AActor", u"execmsNetwork_SetUpdateSimPosition"},
    {1233, &execmsNetwork_SetTearOff, u"AActor", u"execmsNetwork_SetTearOff"},
    {1315, &execmsNetwork_SetSimAnimRate, u"AActor", u"execmsNetwork_SetSimAnimRate"},
    {1029, &execmsNetwork_GetRole, u"AActor", u"execmsNetwork_GetRole"},
    {1043, &execmsNetwork_GetRemoteRole, u"AActor", u"execmsNetwork_GetRemoteRole"},
    {1055, &execmsNetwork_GetTearOff, u"AActor", u"execmsNetwork_GetTearOff"},

    {1754, &execModuleIsValid, u"AActor", u"execmsPhysics_IsValid"},
    {1755, &execmsPhysics_SetVelocity, u"AActor", u"execmsPhysics_SetVelocity"},
    {1756, &execmsPhysics_SetAcceleration, u"AActor", u"execmsPhysics_SetAcceleration"},
    {1758, &execmsPhysics_SetBouncing, u"AActor", u"execmsPhysics_SetBouncing"},
    {1759, &execmsPhysics_SetInterpolating, u"AActor", u"execmsPhysics_SetInterpolating"},
    {1762, &execmsPhysics_SetVelocityX, u"AActor", u"execmsPhysics_SetVelocityX"},
    {1763, &execmsPhysics_SetVelocityY, u"AActor", u"execmsPhysics_SetVelocityY"},
    {1764, &execmsPhysics_SetVelocityZ, u"AActor", u"execmsPhysics_SetVelocityZ"},
    {1771, &execmsPhysics_GetMode, u"AActor", u"execmsPhysics_GetMode"},
    {1772, &execmsPhysics_GetBase, u"AActor", u"execmsPhysics_GetBase"},
    {1773, &execmsPhysics_GetVelocity, u"AActor", u"execmsPhysics_GetVelocity"},
    {1774, &execmsPhysics_GetAcceleration, u"AActor", u"execmsPhysics_GetAcceleration"},
    {1777, &execmsPhysics_IsBouncing, u"AActor", u"execmsPhysics_IsBouncing"},
    {1778, &execmsPhysics_IsInterpolating, u"AActor", u"execmsPhysics_IsInterpolating"},

    {1779, &execModuleIsValid, u"AActor", u"execmsSound_IsValid"},
    {1780, &execmsSound_SetAmbientSound, u"AActor", u"execmsSound_SetAmbientSound"},
    {2063, &execmsSound_SetAmbientStopSound, u"AActor", u"execmsSound_SetAmbientStopSound"},
    {1785, &execmsSound_SetSoundRadius, u"AActor", u"execmsSound_SetSoundRadius"},
    {1786, &execmsSound_SetSoundVolume, u"AActor", u"execmsSound_SetSoundVolume"},
    {2064, &execmsSound_SetIsPlaying, u"AActor", u"execmsSound_SetIsPlaying"},
    {1781, &execmsSound_GetAmbientSound, u"AActor", u"execmsSound_GetAmbientSound"},
    {2065, &execmsSound_GetAmbientStopSound, u"AActor", u"execmsSound_GetAmbientStopSound"},
    {1782, &execmsSound_GetSoundRadius, u"AActor", u"execmsSound_GetSoundRadius"},
    {1783, &execmsSound_GetSoundVolume, u"AActor", u"execmsSound_GetSoundVolume"},
    {1784, &execmsSound_GetSoundPitch, u"AActor", u"execmsSound_GetSoundPitch"},
    {2066, &execmsSound_GetIsPlaying, u"AActor", u"execmsSound_GetIsPlaying"},

    {1591, &execModuleIsValid, u"AActor", u"execmsVisual_IsValid"},
    {1788, &execmsVisual_SetMaterial, u"AActor", u"execmsVisual_SetMaterial"},
    {1789, &execmsVisual_SetSkin, u"AActor", u"execmsVisual_SetSkin"},
    {1791, &execmsVisual_SetRepSkin, u"AActor", u"execmsVisual_SetRepSkin"},
    {1792, &execmsVisual_InsertSkin, u"AActor", u"execmsVisual_InsertSkin"},
    {1793, &execmsVisual_RemoveSkin, u"AActor", u"execmsVisual_RemoveSkin"},
    {1592, &execmsVisual_GetDrawType, u"AActor", u"execmsVisual_GetDrawType"},
    {1593, &execmsVisual_GetBrush, u"AActor", u"execmsVisual_GetBrush"},
    {1676, &execmsVisual_GetStaticMesh, u"AActor", u"execmsVisual_GetStaticMesh"},
    {1687, &execmsVisual_GetMaterial, u"AActor", u"execmsVisual_GetMaterial"},
    {1719, &execmsVisual_GetMesh, u"AActor", u"execmsVisual_GetMesh"},
    {1728, &execmsVisual_GetSkinsNumber, u"AActor", u"execmsVisual_GetSkinsNumber"},
    {1787, &execmsVisual_GetSkin, u"AActor", u"execmsVisual_GetSkin"},
    {1790, &execmsVisual_GetRepSkin, u"AActor", u"execmsVisual_GetRepSkin"},
};
} // namespace

// The table's way out of the unnamed namespace. The array has static storage, so the returned
// pointer stays valid while the program runs and the caller must not free it.
const FNativeFunctionRow* GetActorModuleNativeRows(int32_t& Count)
{
    // The count is worked out from the array itself, so it follows when rows are added or removed.
    // This holds only while ModuleNativeRows is a true array; for a pointer the division would
    // give a wrong number.
    Count = int32_t(sizeof(ModuleNativeRows) / sizeof(ModuleNativeRows[0]));
    return ModuleNativeRows;
}
