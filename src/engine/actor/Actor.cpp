// The actor record: construction, the object operations the actor replaces,
// its small operations and the script events it sends.

#include "engine/actor/Actor.h"

#include "engine/actor/ModuleReplication.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"
#include "object/script/ScriptVM.h"
#include "platform/win32/TextFormat.h"

#include <cmath>

// Implements what actors share: network slot setup, gates on script and state code, change
// tracking for replication, collision queries, the tick mark, the timer and the sending of script
// events. Function calls pass to UObject only once the level's play has begun, and state code is
// further limited by the network role. Property changes set NF_NetDirty in msNetwork. Drawing,
// movement and animation are left to the services in GEngineServices and to the actor's physics
// body.
MG_IMPLEMENT_CLASS(AActor)

namespace
{
// Ties property names to the C++ members that store them. StaticConstructor hands the table to the
// class, so a renamed or moved member has to be kept in step here.
const FNativeMember ActorNativeMembers[] = {
    MG_NATIVE_MEMBER(AActor, msPosition, u"msPosition"),
    MG_NATIVE_MEMBER(AActor, msVisual, u"msVisual"),
    MG_NATIVE_MEMBER(AActor, msDisplay, u"msDisplay"),
    MG_NATIVE_MEMBER(AActor, msCollision, u"msCollision"),
    MG_NATIVE_MEMBER(AActor, msPhysics, u"msPhysics"),
    MG_NATIVE_MEMBER(AActor, msLight, u"msLight"),
    MG_NATIVE_MEMBER(AActor, msUmbrallLighting, u"msUmbrallLighting"),
    MG_NATIVE_MEMBER(AActor, msLightBeam, u"msLightBeam"),
    MG_NATIVE_MEMBER(AActor, msSound, u"msSound"),
    MG_NATIVE_MEMBER(AActor, msNetwork, u"msNetwork"),
    MG_NATIVE_MEMBER(AActor, Owner, u"Owner"),
    MG_NATIVE_MEMBER(AActor, Level, u"Level"),
    MG_NATIVE_MEMBER(AActor, AttachedActors, u"AttachedActors"),
    MG_NATIVE_MEMBER(AActor, AttachmentBone, u"AttachmentBone"),
    MG_NATIVE_MEMBER(AActor, TimerRate, u"TimerRate"),
    MG_NATIVE_MEMBER(AActor, TimerCounter, u"TimerCounter"),
    MG_NATIVE_MEMBER(AActor, Instigator, u"Instigator"),
    MG_NATIVE_MEMBER(AActor, LifeSpan, u"LifeSpan"),
    MG_NATIVE_MEMBER(AActor, LatentFloat, u"LatentFloat"),
    MG_NATIVE_MEMBER(AActor, Tag, u"Tag"),
    MG_NATIVE_MEMBER(AActor, StartupState, u"StartupState"),
};

// Depth of the running GetCollisionRootActor calls (bases never form a
// cycle; the cap only keeps a damaged chain from running away).
int32_t CollisionRootDepth = 0;
// At this depth the search stops and returns the actor it has reached.
constexpr int32_t CollisionRootDepthLimit = 256;

// An actor without a Level counts as not yet in play.
bool PlayHasBegun(const AActor* Actor)
{
    return Actor->Level && (Actor->Level->LevelFlags & LevelInfoFlag_PlayBegun);
}
} // namespace

AActor::AActor()
{
    for (int32_t Slot = 0; Slot < ActorNetSlotCount; ++Slot)
    {
        msNetwork.Slots[Slot] = FActorNetSlot{};
        // One bit a slot, so slot 2 sets the value 4. The 8-bit mask has room for slots 0 to 7.
        msNetwork.SlotBits |= uint8_t(1u << Slot);
    }
    msNetwork.NetFlags &= ~NF_SlotsUnused;
}

void AActor::StaticConstructor(UObject* DefaultObject)
{
    DefaultObject->GetClass()->SetNativeMembers(ActorNativeMembers);
}

// ---------------------------------------------------------------------------
// Object operations.

void AActor::CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits)
{
    // Before play begins the call is dropped without an error, and Params stays as the caller left
    // it.
    if (PlayHasBegun(this))
        UObject::CallScriptFunction(Function, Params, OptionalBits);
}

void AActor::CallNativeFunction(UFunction* Function, void* Params, uint32_t OptionalBits)
{
    if (PlayHasBegun(this))
        UObject::CallNativeFunction(Function, Params, OptionalBits);
}

namespace
{
// Handed to ExecuteStateCode as its stop test, for state code that destroys its own actor.
bool StateCodeStops(UObject* Object)
{
    return Object->IsBeingDestroyed() != 0;
}
} // namespace

void AActor::RunStateCode(float DeltaSeconds)
{
    ObjectStateFrame* Frame = StateFrame;
    if (!Frame || !Frame->CodePos || IsBeingDeleted())
        return;
    // Roles up to ROLE_AutonomousProxy run state code only in a state flagged
    // STATE_RunsOnSimulatedProxies; without a current state they run none.
    if (msNetwork.Role <= ROLE_AutonomousProxy &&
        !(Frame->CurrentState && (Frame->CurrentState->StateBits & STATE_RunsOnSimulatedProxies)))
        return;
    ExecuteStateCode(this, DeltaSeconds, &StateCodeStops);
}

void AActor::NotifyPropertyChanged(int32_t, UObject* Changed, int32_t, int32_t)
{
    // Drops empty entries from the attachment list, whichever property changed.
    AttachedActors.RemoveItem(nullptr);
    // A typed change of a replicated value goes to the clients.
    if (auto* Property = Cast<UProperty>(Changed))
    {
        MarkPropertyModified(Property);
        // A member of a replicated module counts as well, even when its property lacks the
        // PropReplicated flag that the call above tests.
        if (IsReplicatedModuleMember(Property))
            msNetwork.NetFlags |= NF_NetDirty;
    }
    NoteChange();
}

void AActor::MarkPropertyModified(UProperty* Property)
{
    if (Property && (Property->PropFlags & PropReplicated))
        msNetwork.NetFlags |= NF_NetDirty;
}

// ---------------------------------------------------------------------------
// Small operations.

void AActor::GotoStartupState()
{
    // Set before the state is entered, so code that runs during the entry already sees it.
    ActorFlags3 |= AF3_StartupStateEntered;
    EnterStateAtLabel(StartupState.IsNone() ? ActorEvents::Auto : StartupState, FName(), 0);
}

void AActor::GetLocationAndRotation(FVector& OutLocation, FRotator& OutRotation)
{
    OutLocation = msPosition.Location;
    OutRotation = msPosition.Rotation;
}

const char16_t* AActor::GetAlertMessage()
{
    // All actors share this buffer, so the returned text lasts only until the next call.
    static char16_t Buffer[256];
    plat::FormatText(Buffer, 256, u"[AActor::GetAlertMessage] not overloaded in class %s", GetClass()->GetName());
    return Buffer;
}

UObject* AActor::GetSkinChecked(int32_t Index)
{
    return Index >= 0 && Index < GetSkinCount() ? GetSkin(Index) : nullptr;
}

void AActor::ApplyReplicatedLocation(const FVector& NewLocation)
{
    GEngineServices.World->TeleportActor(OwningLevel, this, NewLocation, 0, 1, 1);
}

void AActor::NotifyBump(AActor* Other)
{
    SendActorEvent(this, ActorEvents::Bump, Other);
}

void AActor::NotifyAnimEnd(FName Sequence, int32_t Channel)
{
    FScriptEventCall Call(this, ActorEvents::AnimEnd);
    // The name travels as its index, and the arguments are added in the order Sequence, Channel.
    Call.Add(FScriptEventValue(Sequence.GetIndex())).Add(FScriptEventValue(Channel)).Call();
}

void AActor::PlayMeshAnim(float DeltaSeconds)
{
    if (msVisual.Mesh)
        if (GEngineServices.Meshes)
            GEngineServices.Meshes->AdvanceAnimation(this, DeltaSeconds);
}

float AActor::GetScaledSoundVolume(float Scale)
{
    // Maps the stored volume to a fraction of Scale: 255 gives Scale itself, 51 gives a fifth of
    // it.
    return float(msSound.SoundVolume) * Scale * (1.0f / 255.0f);
}

void AActor::RefreshPhysicsObject()
{
    if (FActorPhysicsBody* Body = msPhysics.PhysicsObject)
    {
        Body->RefreshShape();
        Body->RefreshState();
    }
}

AActor* AActor::GetCollisionRootActor()
{
    ++CollisionRootDepth;
    AActor* Root = this;
    // An actor that does not collide but is a trace target passes the question on to its base, and
    // so on down the chain. The first one that collides, is no trace target or has no base is the
    // root.
    if (!GetCollideActors() && (ActorFlags & AF_TraceTarget) && msPhysics.Base &&
        CollisionRootDepth < CollisionRootDepthLimit)
        Root = msPhysics.Base->GetCollisionRootActor();
    // Undoes the increment above. The counter is shared by all calls, so an early return added
    // between the two would use up the limit for good.
    --CollisionRootDepth;
    return Root;
}

FVector AActor::GetCollisionExtent() const
{
    // Adds a margin of one unit on each axis: radius 34 and height 78 give (35, 35, 79).
    const float Radius = msCollision.CollisionRadius + 1.0f;
    return FVector(Radius, Radius, msCollision.CollisionHeight + 1.0f);
}

float AActor::GetCollisionBoundingRadius() const
{
    const float R = msCollision.CollisionRadius;
    const float H = msCollision.CollisionHeight;
    // Distance from the centre to the cylinder's rim, without the margin of GetCollisionExtent:
    // radius 3 and height 4 give 5.
    return std::sqrt(R * R + H * H);
}

int32_t AActor::GetCollisionCategory()
{
    // The first match wins, so a level info that is also static still counts as CAT_LevelInfo.
    if (IsAPrimeKeyed(ALevelInfo::StaticClass()))
        return CAT_LevelInfo;
    if (ActorFlags2 & AF2_Static)
        return CAT_Static;
    if (ActorFlags3 & AF3_LateList)
        return CAT_Late;
    return CAT_Ordinary;
}

APlayerController* AActor::GetOwningPlayerController(AActor* Actor)
{
    if (!Actor)
        return nullptr;
    AActor* Top = Actor;
    // Owner chains are short; the bound keeps a damaged cycle from running away.
    for (int32_t Step = 0; Top->Owner && Step < 1024; ++Step)
        Top = Top->Owner;
    // The flag is tested before the class, and both must hold. An actor without an owner is its
    // own top, so a player controller passed in returns itself.
    if ((Top->ActorFlags & AF_PlayerCheck) && Top->IsAPrimeKeyed(APlayerController::StaticClass()))
        return static_cast<APlayerController*>(Top);
    return nullptr;
}

bool AActor::HasTickedIn(const ULevel* InLevel) const
{
    // An actor has ticked when its parity bit equals the level's. Flipping the level's TickParity
    // therefore makes all marked actors count as not ticked, with no pass to clear them.
    return ((ActorFlags2 & AF2_TickParity) != 0) == (InLevel->TickParity != 0);
}

void AActor::MarkTickedIn(const ULevel* InLevel)
{
    if (InLevel->TickParity)
        ActorFlags2 |= AF2_TickParity;
    else
        ActorFlags2 &= ~AF2_TickParity;
}

void AActor::AdvanceTimer(AActor* Actor, float DeltaSeconds)
{
    // Written as a negated test so that a NaN rate also counts as no timer.
    if (!(Actor->TimerRate > 0.0f))
        return;
    Actor->TimerCounter += DeltaSeconds;
    if (Actor->TimerCounter < Actor->TimerRate)
        return;
    // A looping timer keeps the remainder: rate 0.5 and counter 1.25 leave 0.25. The event is
    // still sent once, although two periods have passed.
    if (Actor->ActorFlags2 & AF2_TimerLoop)
        Actor->TimerCounter -= std::trunc(Actor->TimerCounter / Actor->TimerRate) * Actor->TimerRate;
    else
        Actor->TimerRate = 0.0f;
    // Sent last, after the counter or rate is updated, so a new timer set by the event's handler
    // is not overwritten here.
    SendActorEvent(Actor, ActorEvents::Timer);
}

// ---------------------------------------------------------------------------
// Script events.

void SendActorEvent(AActor* Actor, FName Event)
{
    FScriptEventCall Call(Actor, Event);
    Call.Call();
}

void SendActorEvent(AActor* Actor, FName Event, UObject* Argument)
{
    FScriptEventCall Call(Actor, Event);
    // The argument has to be added before Call() sends the event.
    Call.Add(FScriptEventValue(Argument)).Call();
}

void SendActorEvent(AActor* Actor, FName Event, float Argument)
{
    FScriptEventCall Call(Actor, Event);
    Call.Add(FScriptEventValue(Argument)).Call();
}
