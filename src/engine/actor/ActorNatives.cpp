// The actor's general script natives: the error native, latent functions,
// timers, spawning and destruction, collision and display setters, moves and
// traces, attachment and bones, sound and music, queries and the debug
// display. Each reads its parameters in declaration order and fills in the
// defaults of the optional ones it was not given.

#include "engine/actor/ActorNatives.h"

#include "engine/actor/ActorQueryNatives.h"

#include "core/CommandParse.h"
#include "core/LogEvents.h"
#include "core/LogOutput.h"
#include "core/math/Coords.h"
#include "core/math/Sphere.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ActorPhysics.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "object/objects/StateFrame.h"
#include "object/script/NativeParams.h"
#include "object/startup/CoreStartup.h"

#include <cstring>

namespace
{
// Gives each native here the one signature that the row table stores. Object is the actor the
// script called on, Params the parameter block, Result the place for the return value, and
// OptionalBits records which optional parameters the call supplied. Bodies cast the arguments they
// don't need to void.
#define ACTOR_NATIVE(Name) void Name(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)

// The cast is unchecked, so Object has to be an actor. The rows below name AActor as the class of
// each native, and the natives that ignore Object don't call this.
AActor* ActorOf(UObject* Object)
{
    return static_cast<AActor*>(Object);
}

// Answers null when the actor has no level, the level has no engine or the engine has no audio, so
// callers test the result before using it.
UAudioSubsystem* AudioOf(AActor* Actor)
{
    ULevel* Level = Actor->OwningLevel;
    return Level && Level->Engine ? Level->Engine->Audio : nullptr;
}

// Set by ConnectionAsServerOnly; nothing reads it.
int32_t ConnectionAsServerOnlyFlag = 0;

// Stores the number of the native to be polled while the state code waits; 0 ends the wait. An
// actor without a state frame has nowhere to keep it, so a latent call made there starts no wait.
void SetLatentAction(AActor* Actor, int32_t NativeIndex)
{
    if (Actor->StateFrame)
        Actor->StateFrame->PendingLatentNative = NativeIndex;
}

// ---------------------------------------------------------------------------
// Error, latent functions, timer, spawning.

ACTOR_NATIVE(execError)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const FString& Text = P.GetString();
    if (!IsLogEventSuppressed(NAME_Log))
        GLogOutput->WriteEvent(Text.CharsOrEmpty(), NAME_Log);
    // Suppressing the log event silences only the text: the actor is destroyed in either case,
    // provided it is in a level.
    AActor* A = ActorOf(Object);
    if (A->OwningLevel)
        A->OwningLevel->DestroyLevelActor(A);
}

// Latent: the call only stores the time to wait in LatentFloat and names execPollSleep as the
// pending native. The polls then count LatentFloat down, so nothing else may use that member
// during the wait.
ACTOR_NATIVE(execSleep)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    A->LatentFloat = P.Get<float>();
    SetLatentAction(A, NativeIndex_PollSleep);
}

// Polled each tick with no block and the tick's delta at Result.
ACTOR_NATIVE(execPollSleep)
{
    (void)Params;
    (void)OptionalBits;
    AActor* A = ActorOf(Object);
    // Stays 0 when no Result is passed; such a poll takes no time off the wait. The copy goes
    // through memcpy because Result is an untyped pointer.
    float Delta = 0.0f;
    if (Result)
        std::memcpy(&Delta, Result, sizeof(Delta));
    // The wait ends on the tick nearest the requested time, not on the first one past it. With
    // Sleep(0.12) and ticks of 0.05, 0.07 remains after the first poll. After the second 0.02
    // remains, which is below 0.025, so the sleep ends at 0.10 instead of 0.15.
    A->LatentFloat -= Delta;
    if (A->LatentFloat < 0.5f * Delta)
        SetLatentAction(A, 0);
}

// Starts the wait without checking whether an interpolation is running. If none is, the first poll
// ends the wait.
ACTOR_NATIVE(execFinishInterpolation)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    SetLatentAction(ActorOf(Object), NativeIndex_PollFinishInterpolation);
}

ACTOR_NATIVE(execPollFinishInterpolation)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    AActor* A = ActorOf(Object);
    // The wait has no time limit: it lasts for as long as the actor reports that it is
    // interpolating.
    if (!A->IsInterpolating())
        SetLatentAction(A, 0);
}

ACTOR_NATIVE(execSetTimer)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const float Rate = P.Get<float>();
    const bool Loop = P.GetBool();
    // Script passes the rate first and the loop flag second, while StartTimer takes them the other
    // way round.
    AActor::StartTimer(ActorOf(Object), Loop, Rate);
}

ACTOR_NATIVE(execSpawn)
{
    // The reads below must stay in the script's declaration order, because each one steps through
    // the same parameter block. An omitted optional still needs its read, or the later ones would
    // take the wrong parameter.
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    UClass* SpawnClass = P.Get<UClass*>();
    AActor* SpawnOwner = P.Optional<AActor*>(nullptr);
    const FName SpawnTag = P.Optional<FName>(FName());
    // Without a location or rotation the new actor appears at the spawning actor's own place and
    // facing.
    const FVector Location = P.OptionalStruct<FVector>(A->msPosition.Location);
    const FRotator Rotation = P.OptionalStruct<FRotator>(A->msPosition.Rotation);
    P.OptionalBool(false); // read and passed on to nothing
    AActor* Spawned = nullptr;
    if (SpawnClass && A->OwningLevel)
    {
        // The new actor takes over the spawner's Instigator, while its owner is only what the
        // script passed, none by default.
        Spawned = A->OwningLevel->SpawnActorOfClass(SpawnClass, FName(), Location, Rotation, nullptr, 0, SpawnOwner,
                                                    A->Instigator, 0);
        // The tag is set after the spawn has returned, so code that runs during the spawn still
        // sees the earlier tag. A tag of None keeps the one the actor already has.
        if (Spawned && !SpawnTag.IsNone())
            Spawned->Tag = SpawnTag;
    }
    // The script receives none when no class was given, when the spawner is in no level, or when
    // the spawn itself fails.
    ReturnNativeValue(Result, Spawned);
}

ACTOR_NATIVE(execDestroy)
{
    (void)Params;
    (void)OptionalBits;
    AActor* A = ActorOf(Object);
    // Answers false for an actor without a level, as well as when the level declines to destroy
    // it.
    ReturnNativeBool(Result, A->OwningLevel && A->OwningLevel->DestroyLevelActor(A) != 0);
}

// ---------------------------------------------------------------------------
// Collision and display setters.

ACTOR_NATIVE(execSetCollision)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    // An omitted argument defaults to the actor's current setting, so SetCollision(true) turns
    // collision on and leaves both blocking flags as they were. All three are read before anything
    // is changed.
    const bool Collide = P.OptionalBool(A->GetCollideActors());
    const bool BlockActors = P.OptionalBool(A->GetBlockActors());
    const bool BlockPlayers = P.OptionalBool(A->GetBlockPlayers());
    AActor::SetCollisionFlags(A, Collide, BlockActors, BlockPlayers);
}

ACTOR_NATIVE(execOnlyAffectPawns)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    const bool Value = P.GetBool();
    const bool Current = (A->ActorFlags2 & AF2_OnlyAffectPawns) != 0;
    // An actor that does not collide, or already has the requested value, leaves here with nothing
    // changed.
    if (!A->GetCollideActors() || Value == Current)
        return;
    // Collision is switched off, the bit changed and collision switched on again, in that order.
    // SetCollisionFlags therefore handles the actor's removal under the old bit and its return
    // under the new one. The blocking flags are passed back as they are, so only the collide flag
    // toggles.
    AActor::SetCollisionFlags(A, false, A->GetBlockActors(), A->GetBlockPlayers());
    A->ActorFlags2 = Value ? (A->ActorFlags2 | AF2_OnlyAffectPawns) : (A->ActorFlags2 & ~AF2_OnlyAffectPawns);
    AActor::SetCollisionFlags(A, true, A->GetBlockActors(), A->GetBlockPlayers());
}

ACTOR_NATIVE(execSetCollisionSize)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    // Radius and height go straight into the module. No move or overlap test is run for the new
    // size, and the answer to script is true whatever the values.
    A->msCollision.CollisionRadius = P.Get<float>();
    A->msCollision.CollisionHeight = P.Get<float>();
    A->msNetwork.NetFlags |= NF_NetDirty;
    ReturnNativeBool(Result, true);
}

// A display setter: stores the value and marks the actor dirty.
#define DIRTY_SETTER(Name, Member, Read)                                                                               \
    ACTOR_NATIVE(Name)                                                                                                 \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        AActor* A = ActorOf(Object);                                                                                   \
        A->Member = P.Read;                                                                                            \
        A->msNetwork.NetFlags |= NF_NetDirty;                                                                          \
    }
// Each line names the native, the member path placed after the actor pointer and the read placed
// after the parameter reader. The read's type must match the script's parameter as well as the
// member; the draw type, for example, is a single byte. Setting a value the actor already has
// still marks it dirty.
DIRTY_SETTER(execSetDrawScale, msDisplay.DrawScale, Get<float>())
DIRTY_SETTER(execSetDrawScale3D, msDisplay.DrawScale3D, GetStruct<FVector>())
DIRTY_SETTER(execSetStaticMesh, msVisual.StaticMesh, Get<UObject*>())
DIRTY_SETTER(execSetDrawType, msVisual.DrawType, Get<uint8_t>())

ACTOR_NATIVE(execSetBase)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    AActor* NewBase = P.Get<AActor*>();
    // When the script gives no floor normal, the floor is taken to face straight up.
    const FVector Floor = P.OptionalStruct<FVector>(FVector(0.0f, 0.0f, 1.0f));
    ActorOf(Object)->SetBase(NewBase, Floor, 1);
}

ACTOR_NATIVE(execSetOwner)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    ActorOf(Object)->SetOwner(P.Get<AActor*>());
}

// ---------------------------------------------------------------------------
// Moves and traces.

ACTOR_NATIVE(execMove)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    const FVector Delta = P.GetStruct<FVector>();
    FMoveHit Hit;
    // Passing the current rotation makes this a pure translation; execSetRotation is the
    // counterpart, with a zero offset and a new rotation. What the move ran into lands in Hit and
    // is dropped, so script learns only whether the actor moved.
    const int32_t Moved =
        GEngineServices.World->MoveActorSwept(A->OwningLevel, A, Delta, A->msPosition.Rotation, Hit, 0);
    ReturnNativeBool(Result, Moved != 0);
}

ACTOR_NATIVE(execSetLocation)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    const FVector Location = P.GetStruct<FVector>();
    // Location is an absolute position handed to the teleport call, unlike execMove, which gives
    // the swept move an offset from where the actor stands.
    ReturnNativeBool(Result, GEngineServices.World->TeleportActor(A->OwningLevel, A, Location, 0, 0, 0) != 0);
}

ACTOR_NATIVE(execSetRotation)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    const FRotator Rotation = P.GetStruct<FRotator>();
    FMoveHit Hit;
    // The zero offset keeps the actor in place while the swept move applies the new rotation. The
    // move can still fail, and script then gets false.
    const int32_t Moved = GEngineServices.World->MoveActorSwept(A->OwningLevel, A, FVector(), Rotation, Hit, 0);
    ReturnNativeBool(Result, Moved != 0);
}

ACTOR_NATIVE(execTrace)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    // The outputs are interleaved with the inputs in the script's declaration: location and
    // normal, then the end point, then material and item. The reads have to follow that order.
    FVector* HitLocation = P.Out<FVector>();
    FVector* HitNormal = P.Out<FVector>();
    const FVector End = P.GetStruct<FVector>();
    // May be null when the caller does not want the material. The pointer is tested twice below,
    // once to choose the trace flags and once before writing through it.
    UObject** Material = P.OutOrNull<UObject*>();
    int32_t* Item = P.Out<int32_t>();
    const FVector Start = P.OptionalStruct<FVector>(A->msPosition.Location);
    // Defaults to the actor's own collide flag, and takes effect only in the trace with an extent.
    const bool TraceActors = P.OptionalBool(A->GetCollideActors());
    const FVector Extent = P.OptionalStruct<FVector>(FVector());

    FCheckHit Hit;
    // A zero extent is a line and takes a different route from a box. The line check wants a start
    // and an offset, hence End - Start, and runs with its own fixed flag for the actor itself,
    // ignoring TraceActors.
    if (Extent.IsNullVector())
        GEngineServices.World->WorldLineCheck(A->OwningLevel, Hit, A, Start, End - Start, 0x1000);
    else
    {
        // A controller that has a pawn traces as that pawn; any other actor traces as itself. The
        // actor passed here is the one on whose behalf the trace runs.
        AActor* Tracer = A;
        if (auto* Controller = Cast<AController>(A))
            if (Controller->Pawn)
                Tracer = Controller->Pawn;
        // The flags build up from 0x20086. Tracing actors adds 0x39, giving 0x200BF, and a wanted
        // material adds 0x1000, giving 0x210BF.
        uint32_t Flags = 0x86 | 0x20000;
        if (TraceActors)
            Flags |= 0x39;
        if (Material)
            Flags |= 0x1000;
        // This call takes the end before the start, the reverse of the line check above. Both are
        // plain vectors, so swapping them would still compile.
        GEngineServices.World->TraceFirstBlockingHit(A->OwningLevel, Hit, Tracer, End, Start, Flags, Extent);
    }
    *HitLocation = Hit.Location;
    *HitNormal = Hit.Normal;
    // Location, normal and item are written whether or not something was hit, so after a miss
    // script should go by the returned actor. Only the material may have nowhere to go.
    if (Material)
        *Material = Hit.Material;
    *Item = Hit.Item;
    ReturnNativeValue(Result, Hit.Actor);
}

ACTOR_NATIVE(execFastTrace)
{
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    const FVector End = P.GetStruct<FVector>();
    const FVector Start = P.OptionalStruct<FVector>(A->msPosition.Location);
    FCheckHit Hit;
    // Runs with a zero extent and fixed flags: the 0x86 used by execTrace plus 0x200. A controller
    // is not replaced by its pawn here.
    GEngineServices.World->TraceFirstBlockingHit(A->OwningLevel, Hit, A, End, Start, 0x286, FVector());
    // The answer is true when the way is clear, that is, when no actor was hit.
    ReturnNativeBool(Result, Hit.Actor == nullptr);
}

// ---------------------------------------------------------------------------
// Attachment, meshes, bones and root motion. Without a skeletal mesh these do
// nothing and leave the result as the caller prepared it.

ACTOR_NATIVE(execAttachToBone)
{
    FNativeParams P(Params, OptionalBits);
    AActor* Other = P.Get<AActor*>();
    const FName Bone = P.Get<FName>();
    // With no actor to attach the answer is false and the attach call is not made.
    ReturnNativeBool(Result, Other && AActor::AttachActorToBone(ActorOf(Object), Other, Bone) != 0);
}

ACTOR_NATIVE(execDetachFromBone)
{
    FNativeParams P(Params, OptionalBits);
    AActor* Other = P.Get<AActor*>();
    ReturnNativeBool(Result, AActor::DetachActorFromBone(ActorOf(Object), Other) != 0);
}

ACTOR_NATIVE(execGetMeshName)
{
    (void)Params;
    (void)OptionalBits;
    UObject* Mesh = ActorOf(Object)->msVisual.Mesh;
    // Unlike the bone functions below, this one writes its result in both cases: an actor without
    // a mesh gives an empty string.
    ReturnNativeValue(Result, Mesh ? FString(Mesh->GetName()) : FString());
}

ACTOR_NATIVE(execLinkSkelAnim)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    UObject* Animation = P.Get<UObject*>();
    // Stays null when the script leaves it out, and is passed to the link call like that.
    UObject* With = P.Optional<UObject*>(nullptr);
    if (UObject* Instance = GetActorSkeletalInstance(ActorOf(Object)))
        GEngineServices.Meshes->LinkAnimation(Instance, Animation, With);
}

ACTOR_NATIVE(execLinkMesh)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    AActor* A = ActorOf(Object);
    UObject* Mesh = P.Get<UObject*>();
    const bool KeepAnimations = P.OptionalBool(false);
    // Linking the mesh the actor already has stops here, so it neither hands over animations nor
    // marks the actor dirty.
    if (Mesh == A->msVisual.Mesh)
        return;
    // The hand-over has to come before the new mesh is stored, because the skeletal instance is
    // looked up from the actor while it still refers to the old mesh. Without an instance the mesh
    // is changed all the same.
    if (KeepAnimations)
        if (UObject* Instance = GetActorSkeletalInstance(A))
            GEngineServices.Meshes->HandOverAnimation(Instance, Mesh);
    A->msVisual.Mesh = Mesh;
    A->msNetwork.NetFlags |= NF_NetDirty;
}

ACTOR_NATIVE(execBoneRefresh)
{
    (void)Params;
    (void)Result;
    (void)OptionalBits;
    if (UObject* Instance = GetActorSkeletalInstance(ActorOf(Object)))
        GEngineServices.Meshes->RefreshBones(Instance);
}

ACTOR_NATIVE(execGetBoneCoords)
{
    FNativeParams P(Params, OptionalBits);
    const FName Bone = P.Get<FName>();
    const bool Space = P.OptionalBool(false);
    UObject* Instance = GetActorSkeletalInstance(ActorOf(Object));
    if (!Instance)
        return;
    // A bone of None and a name the skeleton does not know both end up as bone 0, so script always
    // gets the coordinates of some bone once there is a skeletal instance.
    int32_t Index = Bone.IsNone() ? 0 : GEngineServices.Meshes->BoneIndexByName(Instance, Bone);
    if (Index < 0)
        Index = 0;
    ReturnNativeValue(Result, GEngineServices.Meshes->BoneCoords(Instance, Index, Space));
}

ACTOR_NATIVE(execGetBoneRotation)
{
    FNativeParams P(Params, OptionalBits);
    const FName Bone = P.Get<FName>();
    // Reads the second declared parameter; the rotation does not depend on it.
    P.Optional<int32_t>(0);
    UObject* Instance = GetActorSkeletalInstance(ActorOf(Object));
    if (!Instance)
        return;
    // Here None and an unknown name both give a negative index, and the result is a zero rotation.
    // execGetBoneCoords falls back to bone 0 instead, so the two can disagree about the same wrong
    // name.
    const int32_t Index = Bone.IsNone() ? -1 : GEngineServices.Meshes->BoneIndexByName(Instance, Bone);
    ReturnNativeValue(Result, Index < 0 ? FRotator() : GEngineServices.Meshes->BoneRotation(Instance, Index));
}

ACTOR_NATIVE(execGetRootLocationDelta)
{
    (void)Params;
    (void)OptionalBits;
    if (UObject* Instance = GetActorSkeletalInstance(ActorOf(Object)))
        ReturnNativeValue(Result, GEngineServices.Meshes->TakeRootMotionTranslation(Instance));
}

ACTOR_NATIVE(execGetRootRotationDelta)
{
    (void)Params;
    (void)OptionalBits;
    if (UObject* Instance = GetActorSkeletalInstance(ActorOf(Object)))
        ReturnNativeValue(Result, GEngineServices.Meshes->TakeRootMotionRotation(Instance));
}

ACTOR_NATIVE(execLockRootMotion)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    // A call without an argument counts as 1.
    const int32_t Value = P.Optional<int32_t>(1);
    if (UObject* Instance = GetActorSkeletalInstance(ActorOf(Object)))
        GEngineServices.Meshes->RebaseRootMotion(Instance, Value);
}

// ---------------------------------------------------------------------------
// Queries.

ACTOR_NATIVE(execGetRenderBoundingSphere)
{
    (void)Params;
    (void)OptionalBits;
    FSphere Sphere;
    // If the world has no sphere for the actor, Result keeps what the caller put there.
    if (GEngineServices.World->GetRenderBoundingSphere(ActorOf(Object), Sphere))
        ReturnNativeValue(Result, Sphere);
}

ACTOR_NATIVE(execGetRainVolume)
{
    FNativeParams P(Params, OptionalBits);
    const FVector Point = P.GetStruct<FVector>();
    AActor* Found = nullptr;
    // The first volume in the level's list that contains the point wins, so list order decides
    // where volumes overlap. Empty entries are skipped, and an actor without a level gets none.
    if (ULevel* Level = ActorOf(Object)->OwningLevel)
        for (AActor* Volume : Level->RainVolumes)
            if (Volume && GEngineServices.World->ContainsPointInLocalBox(Volume, Point))
            {
                Found = Volume;
                break;
            }
    ReturnNativeValue(Result, Found);
}

ACTOR_NATIVE(execIsLightUmbrall)
{
    (void)Params;
    (void)OptionalBits;
    const uint8_t Type = ActorOf(Object)->msLight.LightType;
    // The matching types are not a continuous range: 5 lies between them and answers false.
    ReturnNativeBool(Result, Type == 3 || Type == 4 || Type == 6);
}

ACTOR_NATIVE(execNetType)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    // The cast matters because the type of the value decides the type of the result; a bare 1
    // would be a 32-bit integer instead of a byte.
    ReturnNativeValue(Result, uint8_t(1));
}

ACTOR_NATIVE(execLaunchContext)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeValue(Result, uint8_t(0));
}

ACTOR_NATIVE(execConnectionAsServerOnly)
{
    (void)Object;
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    // The flag is one global shared by all actors, so the last call from any of them decides it.
    ConnectionAsServerOnlyFlag = P.GetBool() ? 1 : 0;
}

ACTOR_NATIVE(execGetPersistentData)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeValue(Result, GetEnginePersistentData());
}

ACTOR_NATIVE(execGetSoundDuration)
{
    (void)Object;
    (void)Params;
    (void)OptionalBits;
    ReturnNativeValue(Result, 0.0f);
}

// ---------------------------------------------------------------------------
// Sound and music: through the engine's audio subsystem; nothing without one.

ACTOR_NATIVE(execStopSound)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    UObject* Sound = P.Get<UObject*>();
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        Audio->StopSound(ActorOf(Object), Sound);
}

ACTOR_NATIVE(execSetSwitch)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const uint8_t Value = P.Get<uint8_t>();
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        Audio->SetSwitch(Value);
}

// Operation is the name of the audio member to call. The parameter is passed on with no range
// check, and is dropped when there is no audio.
#define AUDIO_FLOAT_SETTER(Name, Operation)                                                                            \
    ACTOR_NATIVE(Name)                                                                                                 \
    {                                                                                                                  \
        (void)Result;                                                                                                  \
        FNativeParams P(Params, OptionalBits);                                                                         \
        const float Value = P.Get<float>();                                                                            \
        if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))                                                         \
            Audio->Operation(Value);                                                                                   \
    }
// Writes its result in both cases, with 0 standing in when there is no audio, so script cannot
// tell silence from a missing subsystem.
#define AUDIO_FLOAT_GETTER(Name, Operation)                                                                            \
    ACTOR_NATIVE(Name)                                                                                                 \
    {                                                                                                                  \
        (void)Params;                                                                                                  \
        (void)OptionalBits;                                                                                            \
        UAudioSubsystem* Audio = AudioOf(ActorOf(Object));                                                             \
        ReturnNativeValue(Result, Audio ? Audio->Operation() : 0.0f);                                                  \
    }
// StopAllMusic is built from the setter macro too, since it also takes a single float and returns
// nothing.
AUDIO_FLOAT_SETTER(execSetSoundVolume, SetSoundVolume)
AUDIO_FLOAT_GETTER(execGetSoundVolume, GetSoundVolume)
AUDIO_FLOAT_SETTER(execSetMusicVolume, SetMusicVolume)
AUDIO_FLOAT_GETTER(execGetMusicVolume, GetMusicVolume)
AUDIO_FLOAT_SETTER(execSetAmbientVolume, SetAmbientVolume)
AUDIO_FLOAT_GETTER(execGetAmbientVolume, GetAmbientVolume)
AUDIO_FLOAT_SETTER(execStopAllMusic, StopAllMusic)

ACTOR_NATIVE(execGetAllPlayingSounds)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    UObject* First = P.Get<UObject*>();
    UObject* Second = P.Get<UObject*>();
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        Audio->GetAllPlayingSounds(First, Second);
    else
    {
        // With no audio subsystem to pass them to, the two objects are released here instead.
        // Either may be null.
        if (First)
            First->Release();
        if (Second)
            Second->Release();
    }
}

ACTOR_NATIVE(execSetAudioZoom)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    // The default is negative, so a call without an argument clears the zoom. Zero counts as a
    // real zoom value and is set.
    const float Zoom = P.Optional<float>(-1.0f);
    UAudioSubsystem* Audio = AudioOf(ActorOf(Object));
    if (!Audio)
        return;
    if (Zoom >= 0.0f)
        Audio->SetAudioZoom(Zoom);
    else
        Audio->ClearAudioZoom();
}

ACTOR_NATIVE(execSetWeirdEffect)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const int32_t Value = P.Get<int32_t>();
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        Audio->SetWeirdEffect(Value);
}

ACTOR_NATIVE(execPlayMusic)
{
    FNativeParams P(Params, OptionalBits);
    UObject* Sound = P.Get<UObject*>();
    const float Value = P.Get<float>();
    UAudioSubsystem* Audio = AudioOf(ActorOf(Object));
    int32_t Answer = 0;
    // The command line is searched on each call, and only if there is audio. With the nomusic
    // switch present the audio is not asked at all and script gets 0, the same answer as without
    // audio.
    if (Audio && !HasCommandSwitch(u"nomusic", GetCommandLineText()))
        Answer = Audio->PlayMusic(Sound, Value);
    ReturnNativeValue(Result, Answer);
}

ACTOR_NATIVE(execStopMusic)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    const int32_t A = P.Get<int32_t>();
    const int32_t B = P.Get<int32_t>();
    const int32_t C = P.Get<int32_t>();
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        Audio->StopMusic(A, B, C);
}

ACTOR_NATIVE(execGetCurrentMusic)
{
    (void)Params;
    (void)OptionalBits;
    // Without audio Result is left untouched, whereas the volume getters above write 0.
    if (UAudioSubsystem* Audio = AudioOf(ActorOf(Object)))
        ReturnNativeValue(Result, Audio->GetCurrentMusic());
}

// The parameters of PlaySound and PlayOwnedSound.
struct FSoundCall
{
    UObject* Sound = nullptr;
    // Read from script as a byte but kept wider, like the slot argument of OfferSound, which
    // execPlayOwnedSound fills with a larger packed number.
    int32_t Slot = 1;
    float Volume = 0.0f;
    // Used only by execPlayOwnedSound, which packs it into the lowest bit of its identity.
    bool NoOverride = false;
    // 0 means no radius was set; OfferSound then uses 80 as the radius to hear by.
    float Radius = 0.0f;
    float Pitch = 1.0f;
    bool Attenuate = true;
    // -1 means no bone: none was named, or the actor has no skeletal instance to look it up in.
    int32_t Bone = -1;
};

// Reads the parameters that the two play natives have in common, in declaration order, and fills
// in defaults from the actor's sound module. The instigator's factor and the bone index are worked
// out afterwards, when all parameters have been read.
FSoundCall ReadSoundCall(AActor* A, void* Params, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    FSoundCall Call;
    Call.Sound = P.Get<UObject*>();
    Call.Slot = P.Optional<uint8_t>(1);
    // The actor's own volume is a byte and is not scaled down here: a stored 128 becomes 128.0.
    Call.Volume = P.Optional<float>(float(A->msSound.SoundVolume));
    Call.NoOverride = P.OptionalBool(false);
    Call.Radius = P.Optional<float>(A->msSound.SoundRadius);
    Call.Pitch = P.Optional<float>(1.0f);
    Call.Attenuate = P.OptionalBool(true);
    const FName Bone = P.Optional<FName>(FName());
    // The pawn's SoundFactor applies only to sounds made by the instigator itself or by something
    // it owns directly. It scales a given volume and a default one alike: 1.0 with a factor of 0.5
    // becomes 0.5.
    if (APawn* Instigator = Cast<APawn>(A->Instigator))
        if (A->Instigator == A || A->Instigator == A->Owner)
            Call.Volume *= Instigator->SoundFactor;
    if (!Bone.IsNone())
        if (UObject* Instance = GetActorSkeletalInstance(A))
            Call.Bone = GEngineServices.Meshes->BoneIndexByName(Instance, Bone);
    return Call;
}

// Hands one sound to one controller; choosing the listeners is up to the caller. Without the
// controller service the sound is dropped silently.
void OfferSound(AController* Controller, AActor* Source, int32_t Slot, const FSoundCall& Call)
{
    if (!GEngineServices.Controllers)
        return;
    // A vector used as a plain triple: volume in X, radius in Y, pitch in Z. It keeps the radius
    // as given, while the separate argument replaces 0 by 80, so a sound with no radius is sent
    // with 0 in the record and 80 beside it.
    const FVector Record(Call.Volume, Call.Radius, Call.Pitch);
    GEngineServices.Controllers->HearSound(Controller, Source, Slot, Call.Sound, Record,
                                           Call.Radius == 0.0f ? 80.0f : Call.Radius, Call.Attenuate, Call.Bone);
}

ACTOR_NATIVE(execPlaySound)
{
    (void)Result;
    AActor* A = ActorOf(Object);
    const FSoundCall Call = ReadSoundCall(A, Params, OptionalBits);
    if (!Call.Sound || !A->Level)
        return;
    // The step count bounds the walk at 65536 controllers, so a list that loops back on itself
    // cannot hang the game.
    int32_t Steps = 0;
    for (AController* Controller = A->Level->ControllerList; Controller && Steps < 65536;
         Controller = Controller->NextController, ++Steps)
        if (Controller->ControllerFlags & ControllerFlag_HearSounds)
            OfferSound(Controller, A, Call.Slot, Call);
}

ACTOR_NATIVE(execPlayOwnedSound)
{
    (void)Result;
    AActor* A = ActorOf(Object);
    const FSoundCall Call = ReadSoundCall(A, Params, OptionalBits);
    if (!Call.Sound || !A->Level)
        return;
    // Packs actor, slot and override flag into one number. Slot 3 of the actor with index 10 and
    // NoOverride set gives (3 + 80) * 2 + 1 = 167. Each actor has room for slots 0 to 7; slot 8 of
    // one index would equal slot 0 of the next.
    const int32_t Identity = (Call.Slot + 8 * A->GetIndex()) * 2 + (Call.NoOverride ? 1 : 0);
    // On a client only the players at this machine are offered the sound. They are found through
    // the viewports, not the controller list, and the hear-sounds flag is not consulted.
    if (A->Level->NetMode == NetMode_Client)
    {
        UEngine* Engine = A->OwningLevel ? A->OwningLevel->Engine : nullptr;
        UClient* Client = Engine ? Engine->Client : nullptr;
        if (!Client)
            return;
        for (UViewport* Viewport : Client->Viewports)
        {
            auto* Controller = Viewport ? Cast<AController>(Viewport->Actor) : nullptr;
            // A viewport may be empty, show something other than a controller, or belong to
            // another level; each of these is passed over.
            if (Controller && Controller->OwningLevel == A->OwningLevel)
                OfferSound(Controller, A, Identity, Call);
        }
        return;
    }
    // The pawn behind the sound is the actor itself or else its direct owner, such as the pawn
    // holding a weapon.
    APawn* SoundPawn = Cast<APawn>(A);
    if (!SoundPawn)
        SoundPawn = Cast<APawn>(A->Owner);
    // In a network game the pawn's remote player is left out, because the client branch above
    // already offers the sound when the call runs on that player's machine. A locally controlled
    // pawn, such as the host's own, is not skipped, and neither is anyone in a standalone game.
    const bool SkipPawn = A->Level->NetMode != NetMode_Standalone && SoundPawn &&
                          !(SoundPawn->Controller && SoundPawn->Controller->IsLocalController());
    int32_t Steps = 0;
    for (AController* Controller = A->Level->ControllerList; Controller && Steps < 65536;
         Controller = Controller->NextController, ++Steps)
    {
        if (!(Controller->ControllerFlags & ControllerFlag_HearSounds))
            continue;
        // Only the controller of that one pawn is passed over; other players still hear the sound.
        if (SkipPawn && Controller->Pawn == SoundPawn)
            continue;
        OfferSound(Controller, A, Identity, Call);
    }
}

// ---------------------------------------------------------------------------
// The debug display.

ACTOR_NATIVE(execDisplayDebug)
{
    (void)Result;
    FNativeParams P(Params, OptionalBits);
    UObject* Canvas = P.Get<UObject*>();
    float* LineHeight = P.Out<float>();
    // Both input and output: drawing starts below the incoming value, and the caller gets back the
    // place for whatever it draws next.
    float* Y = P.Out<float>();
    FSceneServices* Scene = GEngineServices.Scene;
    if (!Scene)
        return; // nothing draws text in a program without a renderer
    *LineHeight = Scene->CanvasTextHeight(Canvas, u"TEST");
    TArray<FActorDebugLine> Lines;
    BuildActorDebugLines(ActorOf(Object), Lines);
    // Y moves down before each line is drawn and once more at the end. From Y = 20 with a line
    // height of 10, three lines are drawn at 30, 40 and 50, and Y is left at 60.
    for (const FActorDebugLine& Line : Lines)
    {
        *Y += *LineHeight;
        Scene->CanvasDrawText(Canvas, 4.0f, *Y, Line.Color, 1, Line.Text.CharsOrEmpty());
    }
    *Y += *LineHeight;
}

// Ties each script native number to its function, with the class and function name beside it. The
// numbers must match those the script was built with. The poll numbers stored by SetLatentAction
// have to lead to the poll rows here, or a latent wait would call the wrong function. Natives made
// by the macros need a row like any other.
const FNativeFunctionRow ScriptNativeRows[] = {
    {233, &execError, u"AActor", u"execError"},
    {264, &execPlaySound, u"AActor", u"execPlaySound"},
    {266, &execMove, u"AActor", u"execMove"},
    {267, &execSetLocation, u"AActor", u"execSetLocation"},
    {272, &execSetOwner, u"AActor", u"execSetOwner"},
    {277, &execTrace, u"AActor", u"execTrace"},
    {278, &execSpawn, u"AActor", u"execSpawn"},
    {279, &execDestroy, u"AActor", u"execDestroy"},
    {280, &execSetTimer, u"AActor", u"execSetTimer"},
    {283, &execSetCollisionSize, u"AActor", u"execSetCollisionSize"},
    {298, &execSetBase, u"AActor", u"execSetBase"},
    {299, &execSetRotation, u"AActor", u"execSetRotation"},
    {301, &execFinishInterpolation, u"AActor", u"execFinishInterpolation"},
    {302, &execPollFinishInterpolation, u"AActor", u"execPollFinishInterpolation"},
    {383, &execSleep, u"AActor", u"execSleep"},
    {384, &execPollSleep, u"AActor", u"execPollSleep"},
    {548, &execFastTrace, u"AActor", u"execFastTrace"},
    {1069, &execNetType, u"AActor", u"execNetType"},
    {1072, &execLaunchContext, u"AActor", u"execLaunchContext"},
    {1076, &execSetCollision, u"AActor", u"execSetCollision"},
    {1077, &execSetDrawScale, u"AActor", u"execSetDrawScale"},
    {1078, &execSetDrawScale3D, u"AActor", u"execSetDrawScale3D"},
    {1079, &execSetStaticMesh, u"AActor", u"execSetStaticMesh"},
    {1080, &execSetDrawType, u"AActor", u"execSetDrawType"},
    {1083, &execMoveSmooth, u"AActor", u"execMoveSmooth"},
    {1085, &execGetMeshName, u"AActor", u"execGetMeshName"},
    {1094, &execLinkSkelAnim, u"AActor", u"execLinkSkelAnim"},
    {1095, &execLinkMesh, u"AActor", u"execLinkMesh"},
    {1096, &execBoneRefresh, u"AActor", u"execBoneRefresh"},
    {1099, &execGetBoneCoords, u"AActor", u"execGetBoneCoords"},
    {1100, &execGetBoneRotation, u"AActor", u"execGetBoneRotation"},
    {1103, &execGetRootLocationDelta, u"AActor", u"execGetRootLocationDelta"},
    {1104, &execGetRootRotationDelta, u"AActor", u"execGetRootRotationDelta"},
    {1105, &execAttachToBone, u"AActor", u"execAttachToBone"},
    {1106, &execDetachFromBone, u"AActor", u"execDetachFromBone"},
    {1107, &execLockRootMotion, u"AActor", u"execLockRootMotion"},
    {1113, &execGetRenderBoundingSphere, u"AActor", u"execGetRenderBoundingSphere"},
    {1115, &execIsLightUmbrall, u"AActor", u"execIsLightUmbrall"},
    {1118, &execSetPhysics, u"AActor", u"execSetPhysics"},
    {1119, &execOnlyAffectPawns, u"AActor", u"execOnlyAffectPawns"},
    {1123, &execPlayMusic, u"AActor", u"execPlayMusic"},
    {1124, &execStopMusic, u"AActor", u"execStopMusic"},
    {1125, &execStopAllMusic, u"AActor", u"execStopAllMusic"},
    {1126, &execStopSound, u"AActor", u"execStopSound"},
    {1127, &execSetSoundVolume, u"AActor", u"execSetSoundVolume"},
    {1128, &execGetSoundVolume, u"AActor", u"execGetSoundVolume"},
    {1129, &execSetMusicVolume, u"AActor", u"execSetMusicVolume"},
    {1130, &execGetMusicVolume, u"AActor", u"execGetMusicVolume"},
    {1131, &execSetAmbientVolume, u"AActor", u"execSetAmbientVolume"},
    {1132, &execGetAmbientVolume, u"AActor", u"execGetAmbientVolume"},
    {1133, &execGetAllPlayingSounds, u"AActor", u"execGetAllPlayingSounds"},
    {1134, &execSetAudioZoom, u"AActor", u"execSetAudioZoom"},
    {1135, &execSetWeirdEffect, u"AActor", u"execSetWeirdEffect"},
    {1136, &execPlayOwnedSound, u"AActor", u"execPlayOwnedSound"},
    {1137, &execGetSoundDuration, u"AActor", u"execGetSoundDuration"},
    {1657, &execConnectionAsServerOnly, u"AActor", u"execConnectionAsServerOnly"},
    {1713, &execGetPersistentData, u"AActor", u"execGetPersistentData"},
    {1714, &execSetSwitch, u"AActor", u"execSetSwitch"},
    {1715, &execGetRainVolume, u"AActor", u"execGetRainVolume"},
    {1721, &execGetCurrentMusic, u"AActor", u"execGetCurrentMusic"},
    {3176, &execDisplayDebug, u"AActor", u"execDisplayDebug"},
};
} // namespace

// Answers null when the running engine is not a game engine.
UObject* GetEnginePersistentData()
{
    auto* Engine = Cast<UGameEngine>(GEngine);
    return Engine ? Engine->PersistentData : nullptr;
}

// Appends to Lines without emptying it first: the name, the network roles, the position and the
// drawing mode. A standalone game or an actor without level info leaves out the roles, so three or
// four lines are added.
void BuildActorDebugLines(AActor* Actor, TArray<FActorDebugLine>& Lines)
{
    // Indexed directly by the role bytes, so the order must follow the ROLE_ constants. The same
    // holds for the two tables below with the style and draw type values.
    static const char16_t* const RoleNames[] = {u"None", u"DumbProxy", u"SimulatedProxy", u"AutonomousProxy",
                                                u"Authority"};
    static const char16_t* const StyleNames[] = {u"", u"Normal", u"Masked", u"Translucent", u"Modulated", u"Alpha"};
    // The spaces are part of the texts, because each is appended right behind the style name.
    // Covers draw types 0 to 8 only.
    static const char16_t* const DrawTypeTexts[] = {u" None",       u" Sprite ",         u" Mesh ",
                                                    u" Brush ",     u" RopeSprite ",     u" VerticalSprite ",
                                                    u" Terraform ", u" SpriteAnimOnce ", u" StaticMesh "};
    const FColor Grey(128, 128, 128, 255);
    FString Name(Actor->GetName());
    if (Actor->IsBeingDeleted())
        Name += u" DELETED (bDeleteMe == true)";
    Lines.AddItem(FActorDebugLine{FColor(128, 0, 0, 255), Name});
    if (Actor->Level && Actor->Level->NetMode != NetMode_Standalone)
    {
        FString Roles(u"ROLE ");
        // A role beyond the last name adds nothing, which keeps the lookup inside the table; the
        // label still appears.
        if (Actor->msNetwork.Role <= ROLE_Authority)
            Roles += RoleNames[Actor->msNetwork.Role];
        Roles += u" REMOTE ROLE ";
        if (Actor->msNetwork.RemoteRole <= ROLE_Authority)
            Roles += RoleNames[Actor->msNetwork.RemoteRole];
        if (Actor->msNetwork.NetFlags & NF_TearOff)
            Roles += u" Tear Off";
        Lines.AddItem(FActorDebugLine{Grey, Roles});
    }
    const FVector& L = Actor->msPosition.Location;
    const FRotator& R = Actor->msPosition.Rotation;
    // The remainder takes whole turns of 65536 out of the angles and keeps their sign: 70000 is
    // shown as 4464, and -16384 stays -16384.
    Lines.AddItem(FActorDebugLine{Grey, FString::FromFormat(u"Location: %.2f,%.2f,%.2f, Rotation=%d,%d,%d", double(L.X),
                                                            double(L.Y), double(L.Z), R.Pitch % 65536, R.Yaw % 65536,
                                                            R.Roll % 65536)});
    FString Rendered(u"Rendered: ");
    // Style 0 and styles above 5 print no name. Style 2 with draw type 2 gives "Rendered: Masked
    // Mesh ".
    if (Actor->msDisplay.Style >= 1 && Actor->msDisplay.Style <= 5)
        Rendered += StyleNames[Actor->msDisplay.Style];
    // The bound is the last entry of the table. DT_ZoneListed is 11 and lies beyond it, so it
    // prints no draw type.
    if (Actor->msVisual.DrawType <= DT_StaticMesh)
        Rendered += DrawTypeTexts[Actor->msVisual.DrawType];
    Lines.AddItem(FActorDebugLine{FColor(0, 128, 128, 255), Rendered});
}

// Count is taken from the table's own size, so adding a row needs no other change here. The table
// is static, and the caller only borrows it.
const FNativeFunctionRow* GetActorScriptNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(ScriptNativeRows) / sizeof(ScriptNativeRows[0]));
    return ScriptNativeRows;
}

// Registers the module, script, query and iterator tables in turn and returns the sum of what the
// registrations report as stored.
int32_t RegisterActorNatives()
{
    int32_t Count = 0;
    int32_t Stored = 0;
    // Each getter overwrites Count with the length of its own table, so it must be followed by its
    // registration before the next getter runs.
    const FNativeFunctionRow* Modules = GetActorModuleNativeRows(Count);
    Stored += RegisterNativeFunctionRows(Modules, Count);
    const FNativeFunctionRow* Script = GetActorScriptNativeRows(Count);
    Stored += RegisterNativeFunctionRows(Script, Count);
    const FNativeFunctionRow* Queries = GetActorQueryNativeRows(Count);
    Stored += RegisterNativeFunctionRows(Queries, Count);
    // The iterators use a different row type and therefore their own registration function.
    const FBytecodeHandlerRow* Iterators = GetActorIteratorRows(Count);
    Stored += RegisterIteratorFunctionRows(Iterators, Count);
    return Stored;
}
