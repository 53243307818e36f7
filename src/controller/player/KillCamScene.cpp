/*
 * Builds and tears down the kill-cam scene around the controller's LastKillCamInfos, which holds
 * both the input and the references to what was spawned. CaptureAnims stores poses there, Start
 * spawns puppets and a camera from it, and End destroys what the record still refers to. Puppet
 * classes, the weapon and the sounds come from the level's list actor, with native classes
 * standing in for the spy and the mercenary. End should run before another Start, because spawning
 * a view clears its old references without destroying the actors.
 */
#include "controller/player/KillCamScene.h"

#include "controller/player/PlayerFeedback.h"
#include "controller/player/RemoteCameras.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/KillCamActor.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "game/camera/KillCam.h"
#include "game/gadgets/KillCamPawns.h"
#include "game/versus/KillNotices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/script/NativeParams.h"
#include "pawn/core/PawnMesh.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"

namespace KillCamScene
{
namespace
{
// The start and the end sound share this slot.
constexpr int32_t KillCamSoundSlot = 3;
// WeaponLoaded values of a pawn that holds no weapon in its hand.
constexpr uint8_t NoWeaponInHand = 1;

// The level's kill-cam list, or null.
AActor* FindList(APlayerController* P)
{
    // The list class is looked up by path and may not be loaded; that counts as a level without a
    // list. If several list actors exist, the first one not being destroyed is taken.
    ULevel* Level = P ? P->OwningLevel : nullptr;
    auto* ListClass =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"KillCamList", false));
    if (!Level || !ListClass)
        return nullptr;
    for (AActor* Actor : Level->Actors.Lists[0].Actors)
        if (Actor && !Actor->IsBeingDestroyed() && Actor->IsA(ListClass))
            return Actor;
    return nullptr;
}

UObject* ListMember(AActor* List, const char16_t* Name)
{
    UObject** Slot = List ? ScriptMembers::ObjectMember(List, Name) : nullptr;
    return Slot ? *Slot : nullptr;
}

// An entry in the list wins over the native class. Drones and grenades have no native class, so
// without an entry they give null and SpawnView leaves the view empty.
UClass* PuppetClassOf(AActor* List, EKillerKind Kind)
{
    const char16_t* Member = nullptr;
    UClass* Native = nullptr;
    switch (Kind)
    {
    case EKillerKind::Spy:
        Member = u"SpyValue";
        Native = AKillCamPawnSpy::StaticClass();
        break;
    case EKillerKind::Merc:
        Member = u"MercValue";
        Native = AKillCamPawnMerc::StaticClass();
        break;
    case EKillerKind::Drone: Member = u"DroneValue"; break;
    case EKillerKind::Grenade: Member = u"GrenadeValue"; break;
    default: return nullptr;
    }
    if (auto* Listed = Cast<UClass>(ListMember(List, Member)))
        return Listed;
    return Native;
}

// Takes the pointer by reference so that the record's own slot is cleared, even when the actor is
// already being destroyed and must not be destroyed twice.
void DestroyHeld(AActor*& Actor)
{
    if (Actor && Actor->OwningLevel && !Actor->IsBeingDestroyed())
        Actor->OwningLevel->DestroyLevelActor(Actor);
    Actor = nullptr;
}

void PlayListSound(APlayerController* P, AActor* List, const char16_t* Member)
{
    if (UObject* Sound = ListMember(List, Member))
        PlayerFeedback::ClientHearSound(P, P, KillCamSoundSlot, Sound);
}

} // namespace

// The index of an entry is the channel it plays on, so empty entries are skipped and not removed.
// Without a skeletal instance the sequences are still started, but position and weight are left as
// playback set them.
void Pose(AKillCamActor* Puppet, const FKillCamView& View)
{
    if (!GEngineServices.Meshes)
        return;
    auto* Instance = Cast<USkeletalMeshInstance>(GEngineServices.Meshes->GetSkeletalInstance(Puppet));
    for (int32_t Channel = 0; Channel < View.Anims.Num(); ++Channel)
    {
        const FKillCamAnim& Anim = View.Anims[Channel];
        if (Anim.Sequence.IsNone())
            continue;
        GEngineServices.Meshes->PlayOnChannel(Puppet, Channel, Anim.Sequence, int32_t(Anim.Flags), 0.0f, Anim.Rate);
        FAnimChannel* Played = Instance && Instance->RootNode ? Instance->RootNode->GetChannel(Channel) : nullptr;
        if (!Played)
            continue;
        // Must follow the start of playback, which would otherwise set its own position. Weight
        // and target are made equal and the blend time zero, so no blend moves the pose away from
        // the captured one.
        Played->SetPosition(Anim.Position);
        Played->Weight = Anim.Weight;
        Played->TargetWeight = Anim.Weight;
        Played->BlendTimeLeft = 0.0f;
    }
}

namespace
{

void SpawnView(APlayerController* P, AActor* List, UClass* Class, FKillCamView& View)
{
    // Words a record brought along name nothing of this machine's.
    View.Puppet = nullptr;
    View.WeaponPuppet = nullptr;
    ULevel* Level = P->OwningLevel;
    if (!Class)
        return;
    AActor* Spawned = Level->SpawnActorOfClass(Class, FName(), View.Location, View.Rotation, nullptr, 0, P);
    auto* Puppet = Cast<AKillCamActor>(Spawned);
    if (!Puppet)
    {
        // Only a kill-cam actor is a puppet; anything else would stay behind.
        if (Spawned)
            Level->DestroyLevelActor(Spawned);
        return;
    }
    View.Puppet = Puppet;
    Puppet->SetSkin(View.Variant);
    Pose(Puppet, View);
    auto* WeaponClass = Cast<UClass>(ListMember(List, u"WeaponClass"));
    // Weapons go only to the mercenary's puppet class, and only for a WeaponLoaded of 2 or more: 0
    // and 1 both mean an empty hand.
    if (!WeaponClass || Class != PuppetClassOf(List, EKillerKind::Merc) || View.WeaponLoaded <= NoWeaponInHand)
        return;
    AActor* Weapon =
        Level->SpawnActorOfClass(WeaponClass, FName(), Puppet->msPosition.Location, View.Rotation, nullptr, 0, P);
    if (!Weapon)
        return;
    AActor::AttachActorToBone(Puppet, Weapon, FName(u"R_Hand"));
    View.WeaponPuppet = Weapon;
}

// A player without a pawn looks from the controller itself, so there is still a view target.
void ViewOwnPawn(APlayerController* P)
{
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(P, P->Pawn ? static_cast<AActor*>(P->Pawn)
                                                                 : static_cast<AActor*>(P));
}
} // namespace

UClass* VictimPuppetClass(APlayerController* P)
{
    if (!P)
        return nullptr;
    // The pawn's class decides while there is a pawn. After that the controller's side does: IsSpy
    // of 1 gives the spy, anything else the mercenary.
    const EKillerKind Kind =
        P->Pawn ? KillerKindOfClass(P->Pawn->GetClass()) : (P->IsSpy == 1 ? EKillerKind::Spy : EKillerKind::Merc);
    return PuppetClassOf(FindList(P), Kind);
}

UClass* KillerPuppetClass(APlayerController* P, int32_t KillKind)
{
    return PuppetClassOf(FindList(P), KillerKindOfType(KillKind));
}

void Start(APlayerController* P)
{
    if (!P || !P->OwningLevel)
        return;
    FKillCamInfos& Record = P->LastKillCamInfos;
    AActor* List = FindList(P);
    SpawnView(P, List, VictimPuppetClass(P), Record.Victim);
    SpawnView(P, List, KillerPuppetClass(P, Record.Kind), Record.KillerView);
    PlayListSound(P, List, u"StartSound");
    // Cleared before the spawn, so a reference that came with the record cannot be taken for this
    // scene's camera if the spawn fails. The puppets stay in that case and End still removes them.
    Record.KillCamera = nullptr;
    auto* Camera = Cast<AKillCam>(P->OwningLevel->SpawnActorOfClass(AKillCam::StaticClass(), FName(),
                                                                    Record.Victim.Location, FRotator(), nullptr, 0, P));
    if (!Camera)
        return;
    // The camera's start runs from its script where it has one.
    if (!LookupScriptEvent(Camera, FName(u"PostNetBeginPlay")))
        Camera->KillCamPostNetBeginPlay();
    // A camera the player's remote camera member does not hold (a
    // controller class without one) is kept here, so that the end finds it.
    if (!RemoteCameras::KeepsRemoteCameraMember(P) || RemoteCameras::RemoteCameraOf(P) != Camera)
        Record.KillCamera = Camera;
}

void End(APlayerController* P)
{
    if (!P)
        return;
    FKillCamInfos& Record = P->LastKillCamInfos;
    for (FKillCamView* View : {&Record.Victim, &Record.KillerView})
    {
        // The weapon goes before the puppet it is attached to.
        DestroyHeld(View->WeaponPuppet);
        DestroyHeld(View->Puppet);
    }
    if (auto* Camera = Cast<AKillCam>(Record.KillCamera))
    {
        // The view has to leave the camera before the camera is destroyed, or the player would
        // keep a destroyed actor as view target. The record holds a camera only when Start kept it
        // there; otherwise this part does nothing.
        if (P->ViewTarget == Camera)
        {
            Camera->OnLocalViewStop();
            ViewOwnPawn(P);
        }
    }
    DestroyHeld(Record.KillCamera);
    PlayListSound(P, FindList(P), u"EndSound");
}

// The remote camera member comes first, then the record, matching the two places where Start may
// leave the camera.
AKillCam* CameraOf(APlayerController* P)
{
    if (!P)
        return nullptr;
    if (auto* Remote = Cast<AKillCam>(RemoteCameras::RemoteCameraOf(P)))
        return Remote;
    return Cast<AKillCam>(P->LastKillCamInfos.KillCamera);
}
void CaptureAnims(AController* C, APawn* Pawn, bool bKiller)
{
    if (!C || !Pawn)
        return;
    FKillCamView& View = bKiller ? C->LastKillCamInfos.KillerView : C->LastKillCamInfos.Victim;
    // Emptied before the channels are looked up, so a pawn without any does not keep the poses of
    // an earlier kill.
    View.Anims.Empty();
    const FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels)
        return;
    for (int32_t Slot = 0; Slot < Channels->Channels.Num(); ++Slot)
    {
        // An entry is added even for an empty slot, which keeps indices equal to channel numbers.
        // With slots 0 and 2 in use there are three entries, and Pose skips the middle one.
        FKillCamAnim Entry;
        if (const FAnimChannel* Channel = Channels->GetChannel(Slot))
        {
            Entry.Channel = Channel->Name;
            Entry.Sequence = Channel->GetSequenceName();
            Entry.Position = Channel->GetPosition();
            Entry.Rate = Channel->GetRate();
            Entry.Weight = Channel->Weight;
            // Only a sequence channel has play flags, so the kind must be checked before the cast.
            if (Channel->Kind == ACK_Sequence)
                Entry.Flags = static_cast<const FAnimSequenceChannel*>(Channel)->PlayFlags;
        }
        View.Anims.AddItem(Entry);
    }
}

void execclientGetKillCamAnims(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    // Parameters are taken in the order script passes them, so the pawn must be read before the
    // flag.
    auto* Pawn = Cast<APawn>(P.Get<UObject*>());
    const bool bKiller = P.GetBool();
    CaptureAnims(Cast<AController>(Object), Pawn, bKiller);
}
} // namespace KillCamScene
