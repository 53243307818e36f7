#pragma once
// Animation notify objects: a sequence's notifies point to them, and a
// playing sequence channel calls Notify with the skeletal mesh instance and
// its owner when it passes a notify's time. The base does nothing; the
// script kinds call a function or event of the owner or of the notify
// itself, the message kind sends a named event, possibly delayed.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "object/objects/Object.h"

#include <cstdint>

class AActor;
class USkeletalMeshInstance;

class UAnimNotify : public UObject
{
    MG_DECLARE_CLASS(UAnimNotify, UObject, u"AnimNotify")

public:
    UAnimNotify() = default;
    virtual void Notify(USkeletalMeshInstance*, AActor*) {}
    // Anything caching a notify sees that it was edited.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;

    int32_t Revision = 0;
};

inline constexpr uint32_t AnimNotifyEffect_Attach = 0x1;
inline constexpr uint32_t AnimNotifyDestroy_ExpireParticles = 0x1;

// Spawns an actor of EffectClass at the owner (or at a bone of it, with an
// offset), optionally attached to that bone.
class UAnimNotify_Effect : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_Effect, UAnimNotify, u"AnimNotify_Effect")

public:
    UAnimNotify_Effect() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    UObject* EffectClass = nullptr;
    FName Bone;
    FVector OffsetLocation;
    FRotator OffsetRotation;
    uint32_t EffectFlags = 0;
    FName Tag;
    float DrawScale = 0.0f;
    FVector DrawScale3D;
};

// Destroys the owner's actors tagged EffectTag; with ExpireParticles,
// emitters among them are left to finish their particles instead.
class UAnimNotify_DestroyEffect : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_DestroyEffect, UAnimNotify, u"AnimNotify_DestroyEffect")

public:
    UAnimNotify_DestroyEffect() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    FName EffectTag;
    uint32_t DestroyFlags = 0;
};

// Plays Sound on the owner through the engine's audio.
class UAnimNotify_Sound : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_Sound, UAnimNotify, u"AnimNotify_Sound")

public:
    UAnimNotify_Sound() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    UObject* Sound = nullptr;
    float Volume = 0.0f;
    int32_t Radius = 0;
    FName Bone;
};

class UAnimNotify_StopSound : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_StopSound, UAnimNotify, u"AnimNotify_StopSound")

public:
    UAnimNotify_StopSound() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    UObject* Sound = nullptr;
};

// Calls the owner's function of that name (its current state's version first).
// An owner whose script lacks it gets the native answer, when one is installed.
class UAnimNotify_Script : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_Script, UAnimNotify, u"AnimNotify_Script")

public:
    UAnimNotify_Script() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    FName NotifyName;
};

// Calls the notify's own script event "Notify" with the owner.
class UAnimNotify_Scripted : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_Scripted, UAnimNotify, u"AnimNotify_Scripted")

public:
    UAnimNotify_Scripted() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;
};

// Sends Message to the owner's named-event listeners, after MessageDelay seconds when positive.
class UAnimNotify_Message : public UAnimNotify
{
    MG_DECLARE_CLASS(UAnimNotify_Message, UAnimNotify, u"AnimNotify_Message")

public:
    UAnimNotify_Message() = default;
    void Notify(USkeletalMeshInstance* Instance, AActor* Owner) override;

    FName Message;
    float MessageDelay = 0.0f;
};

// Lets an emitter finish its particles instead of vanishing; false when
// Actor is no emitter. Installed by the particle code; while none is, tagged
// emitters are destroyed like other actors.
using FExpireEmitterHook = bool (*)(AActor* Actor);
extern FExpireEmitterHook GExpireEmitter;

// The native answer of an owner to a script notify its script has no function
// for (a figure that plays without scripts still draws its weapon): true when
// the owner knew the name. Installed by the gameplay code that owns the
// notified functions.
using FNativeNotifyAnswer = bool (*)(AActor* Owner, FName Function);
extern FNativeNotifyAnswer GNativeNotifyAnswer;

// The function name of a script notify; None for any other object.
FName ScriptNotifyName(UObject* Notify);
// Installs the maker of script notifies for legacy (function-name) notifies.
void InstallLegacyNotifyMaker();
