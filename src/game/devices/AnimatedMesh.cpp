/*
 * Drives a mesh that plays a list of animations under the control of input messages, and a variant
 * that carries the local player's view along on a camera. A state table says where a message or an
 * animation event leads. Entering a play state starts the current clip, and the clip's end is
 * handed to the handler of the state then active, which plays on or raises the finished event that
 * moves the table along. In the camera variant, entering a play state starts the view and entering
 * the wait state stops it. A per-tick glide then carries the camera between the player's eyes and
 * the mesh.
 */
#include "game/devices/AnimatedMesh.h"

#include "core/math/Coords.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/level/Level.h"
#include "game/actors/LocalPlayer.h"
#include "object/objects/Property.h"
#include "object/script/ScriptEvents.h"

MG_IMPLEMENT_CLASS(AAnimatedMesh)
MG_IMPLEMENT_CLASS(AAnimatedRemoteCam)
MG_IMPLEMENT_CLASS(AAnimatedCam)

namespace
{
// The values double as the keys under which BindDeviceLists binds aInputEvents0 to aInputEvents4,
// so reordering them would change which input does what.
enum EAnimatedMessage : int32_t
{
    AnimForward = 0,
    AnimBackward = 1,
    AnimContinue = 2,
    AnimStop = 3,
    AnimPause = 4,
};

// Channel play flags: 1 plays once, 8 repeats, 32 plays in reverse.
constexpr int32_t PlayOnce = 1;
constexpr int32_t PlayRepeat = 8;
constexpr int32_t PlayReverse = 32;

const FNativeMember MeshMembers[] = {
    MG_NATIVE_MEMBER(AAnimatedMesh, iCurrentAnim, u"iCurrentAnim"),
    MG_NATIVE_MEMBER(AAnimatedMesh, iLoopsLeft, u"iLoopsLeft"),
    MG_NATIVE_MEMBER(AAnimatedMesh, AnimFlags, u"AnimFlags"),
};

// The cast is unchecked, so these bodies may be bound only to AAnimatedMesh and classes derived
// from it.
AAnimatedMesh* AsMesh(AInterestPoint* Object)
{
    return static_cast<AAnimatedMesh*>(Object);
}

void WaitBegin(AInterestPoint* Object, float)
{
    AAnimatedMesh* Mesh = AsMesh(Object);
    Mesh->OnEnterWait();
    // Hiding comes before the automatic start below, so that PlayCurrent, which shows the mesh
    // again, has the last word.
    if (Mesh->AnimFlags & AMF_HideWhenWaiting)
        Mesh->ActorFlags |= AF_Hidden;
    if (Mesh->AnimFlags & AMF_AutoStart)
    {
        // The bit is cleared before the event is raised. The event leads to the forward state, and
        // a later return to waiting must not start the mesh again.
        Mesh->AnimFlags &= ~AMF_AutoStart;
        Mesh->RaiseAnimEvent(AnimEvent_Start);
    }
}
void ForwardBegin(AInterestPoint* Object, float)
{
    // The hook runs before the clip starts, which gives AAnimatedCam the chance to open the view
    // first.
    AsMesh(Object)->OnEnterPlay(true);
    AsMesh(Object)->PlayCurrent(true);
}
void BackwardBegin(AInterestPoint* Object, float)
{
    AsMesh(Object)->OnEnterPlay(false);
    AsMesh(Object)->PlayCurrent(false);
}
void ForwardEnd(AInterestPoint* Object, float)
{
    AsMesh(Object)->ForwardEnd();
}
void BackwardEnd(AInterestPoint* Object, float)
{
    AsMesh(Object)->BackwardEnd();
}
void ContinueForwardEnd(AInterestPoint* Object, float)
{
    AAnimatedMesh* Mesh = AsMesh(Object);
    // The flag still tells which way the finished clip ran. After forward play the index moves on,
    // say from 2 to 3; after backward play it stays at 2, so the same clip is played back the
    // other way. An index past the end is put right by PlayCurrent.
    if (Mesh->AnimFlags & AMF_PlayingForward)
        ++Mesh->iCurrentAnim;
    Mesh->RaiseAnimEvent(AnimEvent_Finished);
}
void ContinueBackwardEnd(AInterestPoint* Object, float)
{
    AAnimatedMesh* Mesh = AsMesh(Object);
    // The mirror of the forward case: the index steps down only if the clip was already running
    // backwards, and PlayCurrent turns -1 into the last clip.
    if (!(Mesh->AnimFlags & AMF_PlayingForward))
        --Mesh->iCurrentAnim;
    Mesh->RaiseAnimEvent(AnimEvent_Finished);
}
void StopEnd(AInterestPoint* Object, float)
{
    // Stopping rewinds, so the next play begins at the first clip. PauseEnd leaves the index alone
    // and thereby resumes with the clip that was paused.
    AsMesh(Object)->iCurrentAnim = 0;
    AsMesh(Object)->RaiseAnimEvent(AnimEvent_Finished);
}
void PauseEnd(AInterestPoint* Object, float)
{
    AsMesh(Object)->RaiseAnimEvent(AnimEvent_Finished);
}
// Fills the slot of states that do no work on entry.
void Nothing(AInterestPoint*, float) {}

void execMeshPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Mesh = Cast<AAnimatedMesh>(Object))
        Mesh->StartDevice();
}

void execAnimatedCamPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Camera = Cast<AAnimatedCam>(Object))
        Camera->AnimatedCamPostNetBeginPlay();
}

void execRemoteCamTick(UObject* Object, void*, void*, uint32_t*)
{
    if (auto* Camera = Cast<AAnimatedRemoteCam>(Object))
        Camera->TickGlide();
}

const FNativeFunctionRow Rows[] = {
    {2059, &execMeshPostNetBeginPlay, u"AAnimatedMesh", u"execPostNetBeginPlay"},
    {2296, &ExecDeviceBody<AAnimatedMesh, &WaitBegin>, u"AAnimatedMesh", u"execsAnimatedMesh_Wait_BeginState"},
    {2297, &ExecDeviceBody<AAnimatedMesh, &ForwardBegin>, u"AAnimatedMesh", u"execsAnimatedMesh_Forward_BeginState"},
    {2299, &ExecDeviceBody<AAnimatedMesh, &BackwardBegin>, u"AAnimatedMesh", u"execsAnimatedMesh_Backward_BeginState"},
    {2062, &ExecDeviceBody<AAnimatedMesh, &ForwardEnd>, u"AAnimatedMesh", u"execfAnimateForward_AnimEnd"},
    {2068, &ExecDeviceBody<AAnimatedMesh, &BackwardEnd>, u"AAnimatedMesh", u"execfAnimateBackward_AnimEnd"},
    {2103, &ExecDeviceBody<AAnimatedMesh, &ContinueForwardEnd>, u"AAnimatedMesh",
     u"execfAnimateContinueForward_AnimEnd"},
    {2115, &ExecDeviceBody<AAnimatedMesh, &ContinueBackwardEnd>, u"AAnimatedMesh",
     u"execfAnimateContinueBackward_AnimEnd"},
    {2116, &ExecDeviceBody<AAnimatedMesh, &StopEnd>, u"AAnimatedMesh", u"execfAnimateStop_AnimEnd"},
    {2303, &ExecDeviceBody<AAnimatedMesh, &PauseEnd>, u"AAnimatedMesh", u"execfAnimatePause_AnimEnd"},
    {2099, &ExecDeviceBody<AAnimatedMesh, &Nothing>, u"AAnimatedMesh", u"execAnimEnd"},
    {2255, &execRemoteCamTick, u"AAnimatedRemoteCam", u"execTick"},
    // The camera-carrying mesh's state entries reach its view hooks first.
    {2251, &execAnimatedCamPostNetBeginPlay, u"AAnimatedCam", u"execPostNetBeginPlay"},
    {2252, &ExecDeviceBody<AAnimatedMesh, &WaitBegin>, u"AAnimatedCam", u"execsAnimatedMesh_Wait_BeginState"},
    {2253, &ExecDeviceBody<AAnimatedMesh, &ForwardBegin>, u"AAnimatedCam", u"execsAnimatedMesh_Forward_BeginState"},
    {2254, &ExecDeviceBody<AAnimatedMesh, &BackwardBegin>, u"AAnimatedCam", u"execsAnimatedMesh_Backward_BeginState"},
};

// What ends an animation in each state (the states' AnimEnd natives).
struct FAnimEndRow
{
    const char16_t* State;
    FDeviceBody End;
};
// The wait state has no row, so a clip that ends there has no effect. The names must match those
// in BuildTables.
const FAnimEndRow AnimEnds[] = {
    {u"sAnimatedMesh_Forward", &ForwardEnd},
    {u"sAnimatedMesh_Backward", &BackwardEnd},
    {u"sAnimatedMesh_ContinueForward", &ContinueForwardEnd},
    {u"sAnimatedMesh_ContinueBackward", &ContinueBackwardEnd},
    {u"sAnimatedMesh_Stop", &StopEnd},
    {u"sAnimatedMesh_Pause", &PauseEnd},
};

float LevelTime(const AActor* Actor)
{
    return DeviceLevelTime(Actor);
}

// Keeps the low 16 bits and reads them as signed, which turns an angle difference into the shorter
// way round. From 60000 to 5000 the plain difference is -55000, and the result is 10536.
int32_t Wrap(int32_t Delta)
{
    return int32_t(int16_t(uint16_t(uint32_t(Delta) & 0xFFFFu)));
}

// T is not clamped, so a value above 1 goes past B.
FVector Lerp(const FVector& A, const FVector& B, float T)
{
    return A + (B - A) * T;
}
} // namespace

// ---------------------------------------------------------------------------
// Animated mesh

void AAnimatedMesh::StaticConstructor(UObject* DefaultObject)
{
    // Defaults of an unrelated class are left alone, since the member offsets below would not fit
    // them.
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AInterestPoint::StaticConstructor(DefaultObject);
    DefaultObject->GetClass()->SetNativeMembers(MeshMembers);
    FDeviceProperties(DefaultObject, StaticClass())
        .Names(u"aInputEvents0", &AAnimatedMesh::aInputEvents0)
        .Names(u"aInputEvents1", &AAnimatedMesh::aInputEvents1)
        .Names(u"aInputEvents2", &AAnimatedMesh::aInputEvents2)
        .Names(u"aInputEvents3", &AAnimatedMesh::aInputEvents3)
        .Names(u"aInputEvents4", &AAnimatedMesh::aInputEvents4)
        .Names(u"aAnimations", &AAnimatedMesh::aAnimations)
        .Byte(u"AnimFlags", &AAnimatedMesh::AnimFlags);
}

void AAnimatedMesh::BuildTables()
{
    FDeviceClassTables& T = Tables();
    // The tables are cleared first, so building them again does not pile up rows.
    T.Reset();
    T.States({u"sAnimatedMesh_Wait", u"sAnimatedMesh_Forward", u"sAnimatedMesh_Backward",
              u"sAnimatedMesh_ContinueForward", u"sAnimatedMesh_ContinueBackward", u"sAnimatedMesh_Stop",
              u"sAnimatedMesh_Pause"});
    T.Events({AnimForward, AnimBackward, AnimContinue, AnimStop, AnimPause}, {AnimEvent_Finished, AnimEvent_Start});
    struct FRowText
    {
        const char16_t* From;
        int32_t Kind;
        int32_t Value;
        const char16_t* To;
    };
    // A row reads: in state From, this event leads to To. A running clip is not cut off: a
    // backward message during forward play leads to the ContinueBackward state, and only the
    // finished event moves on from there to Backward. The Continue, Stop and Pause states have
    // rows for nothing but that finished event.
    static constexpr FRowText Table[] = {
        {u"sAnimatedMesh_Wait", IE_SMS, AnimForward, u"sAnimatedMesh_Forward"},
        {u"sAnimatedMesh_Wait", IE_SMS, AnimBackward, u"sAnimatedMesh_Backward"},
        {u"sAnimatedMesh_Wait", IE_Custom, AnimEvent_Start, u"sAnimatedMesh_Forward"},
        {u"sAnimatedMesh_Forward", IE_SMS, AnimBackward, u"sAnimatedMesh_ContinueBackward"},
        {u"sAnimatedMesh_Forward", IE_SMS, AnimContinue, u"sAnimatedMesh_ContinueForward"},
        {u"sAnimatedMesh_Forward", IE_SMS, AnimStop, u"sAnimatedMesh_Stop"},
        {u"sAnimatedMesh_Forward", IE_SMS, AnimPause, u"sAnimatedMesh_Pause"},
        {u"sAnimatedMesh_Forward", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Wait"},
        {u"sAnimatedMesh_Backward", IE_SMS, AnimForward, u"sAnimatedMesh_ContinueForward"},
        {u"sAnimatedMesh_Backward", IE_SMS, AnimContinue, u"sAnimatedMesh_ContinueBackward"},
        {u"sAnimatedMesh_Backward", IE_SMS, AnimStop, u"sAnimatedMesh_Stop"},
        {u"sAnimatedMesh_Backward", IE_SMS, AnimPause, u"sAnimatedMesh_Pause"},
        {u"sAnimatedMesh_Backward", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Wait"},
        {u"sAnimatedMesh_ContinueForward", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Forward"},
        {u"sAnimatedMesh_ContinueBackward", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Backward"},
        {u"sAnimatedMesh_Stop", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Wait"},
        {u"sAnimatedMesh_Pause", IE_Custom, AnimEvent_Finished, u"sAnimatedMesh_Wait"},
    };
    for (const FRowText& Row : Table)
        T.Row(Row.From, Row.Kind, Row.Value, Row.To);
    T.Bodies(u"sAnimatedMesh_Wait", &WaitBegin);
    T.Bodies(u"sAnimatedMesh_Forward", &ForwardBegin);
    T.Bodies(u"sAnimatedMesh_Backward", &BackwardBegin);
    // These states only wait for the running clip to end. Their work is done in the AnimEnd
    // handlers, so entry needs no action.
    for (const char16_t* Waiting : {u"sAnimatedMesh_ContinueForward", u"sAnimatedMesh_ContinueBackward",
                                    u"sAnimatedMesh_Stop", u"sAnimatedMesh_Pause"})
        T.Bodies(Waiting, &Nothing);
    T.Finish();
}

void AAnimatedMesh::BindDeviceLists()
{
    const TArray<FName>* Inputs[] = {&aInputEvents0, &aInputEvents1, &aInputEvents2, &aInputEvents3,
                                     &aInputEvents4};
    // The position in the array is the message value, so the order of the lists above matters.
    for (int32_t Key = 0; Key < 5; ++Key)
        BindReceiveList(this, Inputs[Key], Key);
}

void AAnimatedMesh::BeginDevice()
{
    for (const FBoneAttachment& Attachment : aBoneAttachments)
        if (Attachment.Actor)
            AActor::AttachActorToBone(this, Attachment.Actor, Attachment.Bone);
    SetPhysics(PHYS_None, nullptr, nullptr);
    SetDrawType(DT_Mesh);
    const int32_t Count = aAnimations.Num();
    // Clips without a loop count play once: three animations with the counts {2} become {2, 1, 1}.
    while (aLoopCounts.Num() < Count)
        aLoopCounts.AddItem(1);
    // In a chain the last clip gets the count 0, which PlayCurrent and the end handlers treat as
    // endless, so the example above becomes {2, 1, 0}. A list with more counts than animations is
    // left as it is.
    if ((AnimFlags & AMF_Chain) && Count > 0 && aLoopCounts.Num() == Count)
        aLoopCounts[Count - 1] = 0;
    iCurrentAnim = 0;
}

int32_t AAnimatedMesh::ClearDestroyedNativeReferences()
{
    int32_t Cleared = TDevice<AInterestPoint>::ClearDestroyedNativeReferences();
    for (FBoneAttachment& Attachment : aBoneAttachments)
        ClearIfDestroyed(Attachment.Actor, Cleared);
    return Cleared;
}

void AAnimatedMesh::PlayAnimOnChannel(int32_t Channel, FName Sequence, int32_t Flags)
{
    // The sequence and flags are recorded even when no mesh service exists to play them, so the
    // members tell what was asked for in either case.
    PlayingAnim = Sequence;
    PlayingFlags = Flags;
    if (GEngineServices.Meshes)
        GEngineServices.Meshes->PlayOnChannel(this, Channel, Sequence, Flags, 0.0f, 1.0f);
}

void AAnimatedMesh::PlayCurrent(bool bForward)
{
    const int32_t Count = aAnimations.Num();
    if (Count == 0)
        return; // nothing to play
    if (bForward)
    {
        AnimFlags |= AMF_PlayingForward;
        // An index left outside the list by a continue handler, or by a changed list, starts over
        // at the first clip. Backward play starts over at the last one instead.
        if (iCurrentAnim >= Count || iCurrentAnim < 0)
            iCurrentAnim = 0;
    }
    else
    {
        AnimFlags &= ~AMF_PlayingForward;
        if (iCurrentAnim < 0 || iCurrentAnim >= Count)
            iCurrentAnim = Count - 1;
    }
    // BeginDevice pads the counts, but the bound is tested again in case the lists differ in
    // length by now.
    const int32_t Loops = iCurrentAnim < aLoopCounts.Num() ? aLoopCounts[iCurrentAnim] : 1;
    // A count of 1 leaves 0, so the first end moves on. A count of 0 leaves -1, which marks a clip
    // that repeats for ever.
    iLoopsLeft = Loops - 1;
    // A single play gives flags 1, and any other count gives 1 | 8 = 9. Reverse adds 32, so a
    // repeating backward clip gets 41.
    int32_t Flags = Loops == 1 ? PlayOnce : PlayOnce | PlayRepeat;
    if (!bForward)
        Flags |= PlayReverse;
    PlayAnimOnChannel(0, aAnimations[iCurrentAnim], Flags);
    ActorFlags &= ~AF_Hidden;
    if (AnimFlags & AMF_RootMotion)
    {
        // Passing through PHYS_None makes the switch a real change of mode, even if the previous
        // clip left the mesh in PHYS_Animation.
        SetPhysics(PHYS_None, nullptr, nullptr);
        SetPhysics(PHYS_Animation, nullptr, nullptr);
    }
}

void AAnimatedMesh::ForwardEnd()
{
    // Only a positive count goes down, so -1 stays -1 and the test below returns at every end.
    // Such a clip runs until a message moves the mesh to another state.
    if (iLoopsLeft > 0)
        --iLoopsLeft;
    if (iLoopsLeft != 0)
        return; // more loops, or for ever
    const int32_t Count = aAnimations.Num();
    ++iCurrentAnim;
    const bool bWrapped = iCurrentAnim >= Count;
    if (bWrapped)
        iCurrentAnim = 0;
    // A chain goes on by itself until the list wraps, and past that point only with AMF_LoopList.
    // Without AMF_Chain one clip is played per start.
    if ((AnimFlags & AMF_Chain) && ((AnimFlags & AMF_LoopList) || !bWrapped))
    {
        PlayCurrent(true);
        return;
    }
    // When play ends at the end of the list, the index goes back to the last clip instead of the
    // first, so a backward start after that runs the list from its end. With three clips the index
    // goes 2, 3, 0 and back to 2.
    if (bWrapped)
        iCurrentAnim = Count - 1;
    RaiseAnimEvent(AnimEvent_Finished);
}

void AAnimatedMesh::BackwardEnd()
{
    if (iLoopsLeft > 0)
        --iLoopsLeft;
    if (iLoopsLeft != 0)
        return;
    const int32_t Count = aAnimations.Num();
    --iCurrentAnim;
    const bool bWrapped = iCurrentAnim < 0;
    if (bWrapped)
        iCurrentAnim = Count - 1;
    // The same rule as in ForwardEnd, with the wrap at the front of the list.
    if ((AnimFlags & AMF_Chain) && ((AnimFlags & AMF_LoopList) || !bWrapped))
    {
        PlayCurrent(false);
        return;
    }
    // Play that ran out at the front rests on the first clip, ready for a forward start.
    if (bWrapped)
        iCurrentAnim = 0;
    RaiseAnimEvent(AnimEvent_Finished);
}

void AAnimatedMesh::NotifyAnimEnd(FName Sequence, int32_t Channel)
{
    TDevice<AInterestPoint>::NotifyAnimEnd(Sequence, Channel);
    // The state is read once, after the base class has had its turn. A handler may change the
    // state, and the new state's handler must not run for the same clip end.
    const FName State = GetCurrentStateName();
    for (const FAnimEndRow& Row : AnimEnds)
        if (State == FName(Row.State))
        {
            Row.End(this, 0.0f);
            return;
        }
}

// ---------------------------------------------------------------------------
// Animated mesh with a camera

void AAnimatedCam::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    AAnimatedMesh::StaticConstructor(DefaultObject);
    // The property is typed to the camera class, and the declaration may give null, hence the
    // test.
    if (auto* Property = DeclareProperty<UObjectProperty>(DefaultObject->GetClass(), u"AnimatedRemoteCam",
                                                          NativeMemberOffset(DefaultObject, &AAnimatedCam::AnimatedRemoteCam), 0))
        Property->ObjectClass = AAnimatedRemoteCam::StaticClass();
}

int32_t AAnimatedCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AAnimatedMesh::ClearDestroyedNativeReferences();
    ClearIfDestroyed(AnimatedRemoteCam, Cleared);
    return Cleared;
}

void AAnimatedCam::AnimatedCamPostNetBeginPlay()
{
    StartDevice();
    if (!OwningLevel)
        return;
    // Spawning at the origin is enough, because starting a view places the camera at the player's
    // eyes.
    AActor* Spawned = OwningLevel->SpawnActorOfClass(AAnimatedRemoteCam::StaticClass(), FName(), FVector(), FRotator());
    AnimatedRemoteCam = Cast<AAnimatedRemoteCam>(Spawned);
    // The camera follows this mesh (its camera bone when one is resolved).
    if (AnimatedRemoteCam)
        AnimatedRemoteCam->m_AnimatedCam = this;
}

// The direction does not matter to the view. This also runs when play passes through a Continue
// state and starts again; the start function then refuses because the camera still has its viewer,
// and the view carries on undisturbed.
void AAnimatedCam::OnEnterPlay(bool)
{
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (Local && Local->Pawn && AnimatedRemoteCam)
        StartAnimatedRemoteCamView(Local->Pawn, AnimatedRemoteCam, (CameraFlags & AnimatedCamFlag_StartImmediate) != 0);
}

void AAnimatedCam::OnEnterWait()
{
    // No pawn is asked for here, unlike on entry, so the view can still be closed for a player who
    // lost the pawn meanwhile.
    auto* Local = Cast<APlayerController>(LocalPlayerControllerOf(this));
    if (Local && AnimatedRemoteCam)
        StopAnimatedRemoteCamView(AnimatedRemoteCam, Local, (CameraFlags & AnimatedCamFlag_StopImmediate) != 0);
}

// ---------------------------------------------------------------------------
// Animated remote camera

void AAnimatedRemoteCam::StaticConstructor(UObject* DefaultObject)
{
    if (!DefaultObject->IsA(StaticClass()))
        return;
    ARemoteCam::StaticConstructor(DefaultObject);
}

int32_t AAnimatedRemoteCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = ARemoteCam::ClearDestroyedNativeReferences();
    ClearIfDestroyed(m_Viewer, Cleared);
    ClearIfDestroyed(m_AnimatedCam, Cleared);
    ClearIfDestroyed(m_ViewerController, Cleared);
    return Cleared;
}

void AAnimatedRemoteCam::SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t Roll)
{
    msPosition.Rotation = FRotator(Pitch, Yaw, Roll);
}

int32_t AAnimatedRemoteCam::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = ARemoteCam::TickActor(DeltaSeconds, TickType);
    // A tick that the base class skipped, or one during which the camera was deleted, must not
    // move it.
    if (Ticked && !IsBeingDeleted())
        TickGlide();
    return Ticked;
}

void AAnimatedRemoteCam::BoneView(FVector& Location, FRotator& Rotation) const
{
    // The view falls back in steps: the camera bone if the mesh has one resolved, else the mesh's
    // own position, else the camera's, so a missing or destroyed mesh does not break the glide.
    Location = m_AnimatedCam ? m_AnimatedCam->msPosition.Location : msPosition.Location;
    Rotation = m_AnimatedCam ? m_AnimatedCam->msPosition.Rotation : msPosition.Rotation;
    UObject* Instance = m_AnimatedCam ? GetActorSkeletalInstance(m_AnimatedCam) : nullptr;
    if (Instance && CameraBone >= 0 && GEngineServices.Meshes)
    {
        Location = GEngineServices.Meshes->BoneCoords(Instance, CameraBone, true).Origin;
        Rotation = GEngineServices.Meshes->BoneRotation(Instance, CameraBone);
    }
}

void AAnimatedRemoteCam::TickGlide()
{
    if (eCamMode == ACM_Idle)
        return;
    // A glide time of 0 completes a glide at once.
    const float T = GlideTime > 0.0f ? (LevelTime(this) - fModeStartTime) / GlideTime : 2.0f;
    // The bone is read afresh in this tick because the mesh keeps moving while the camera glides.
    FVector Bone;
    FRotator BoneRotation;
    BoneView(Bone, BoneRotation);
    switch (eCamMode)
    {
    case ACM_GlidingIn:
        // The camera moves from the fixed starting point towards wherever the bone is now. With a
        // glide time of 2, half a second in gives T = 0.25, a quarter of the way.
        msPosition.Location = Lerp(StartLocation, Bone, T);
        // The rotation uses the difference fixed when the glide began. Only pitch and yaw are
        // blended; roll is taken over once the camera is attached.
        msPosition.Rotation.Pitch = StartRotation.Pitch + int32_t(float(RotationDelta.Pitch) * T);
        msPosition.Rotation.Yaw = StartRotation.Yaw + int32_t(float(RotationDelta.Yaw) * T);
        // The camera attaches just after the full time, and from the next tick it copies the bone
        // exactly.
        if (T > 1.0f)
            eCamMode = ACM_Attached;
        break;
    case ACM_Attached:
        msPosition.Location = Bone;
        msPosition.Rotation = BoneRotation;
        break;
    case ACM_GlidingOut:
        // The way back ends where the view began, even if the pawn has moved since then.
        msPosition.Location = Lerp(Bone, StartLocation, T);
        msPosition.Rotation.Pitch = BoneRotation.Pitch + int32_t(float(RotationDelta.Pitch) * T);
        msPosition.Rotation.Yaw = BoneRotation.Yaw + int32_t(float(RotationDelta.Yaw) * T);
        if (T > 1.0f)
        {
            // The stop event waits for the end of the glide, so the player looks through the
            // camera all the way back. The controller may have been cleared if it was destroyed
            // meanwhile.
            if (m_ViewerController)
                FScriptEventCall(m_ViewerController, FName(u"ClientStopRemoteCamView"))
                    .Add(FScriptEventValue(static_cast<UObject*>(this)))
                    .Call();
            // Clearing the viewer frees the camera, since a start is refused while one is set.
            m_Viewer = nullptr;
            eCamMode = ACM_Idle;
        }
        break;
    default: break;
    }
}

// Wrapping the difference on the three axes keeps a glide from swinging almost a full turn when
// the angles lie on either side of zero.
FRotator WrappedRotationDelta(const FRotator& From, const FRotator& To)
{
    return FRotator(Wrap(To.Pitch - From.Pitch), Wrap(To.Yaw - From.Yaw), Wrap(To.Roll - From.Roll));
}

bool StartAnimatedRemoteCamView(APawn* Viewer, AAnimatedRemoteCam* Camera, bool bImmediate)
{
    // One viewer at a time: a camera in use refuses the newcomer and leaves the running view
    // untouched.
    if (!Viewer || !Camera || Camera->m_Viewer)
        return false;
    const APlayerReplicationInfo* Info = Viewer->PlayerReplicationInfo;
    // Only players of the camera's own team may look through it, and a pawn without replication
    // info has no team to compare.
    if (!Info || Info->TeamIndex != Camera->iTeam)
        return false;
    AController* Controller = Viewer->Controller;
    // The starting point is eye level, and the controller's rotation is preferred because it is
    // the controller that aims the view. StopAnimatedRemoteCamView glides back to these same
    // values.
    Camera->StartLocation = Viewer->msPosition.Location + FVector(0, 0, Viewer->EyeHeight);
    Camera->StartRotation = Controller ? Controller->msPosition.Rotation : Viewer->msPosition.Rotation;
    // The camera is put at the eyes before the events switch the view, so the picture does not
    // jump at the start.
    Camera->msPosition.Location = Camera->StartLocation;
    Camera->msPosition.Rotation = Camera->StartRotation;
    FScriptEventCall(Viewer, FName(u"ServerStartRemoteCamView"))
        .Add(FScriptEventValue(static_cast<UObject*>(Camera)))
        .Call();
    if (Controller)
        FScriptEventCall(Controller, FName(u"ClientStartRemoteCamView"))
            .Add(FScriptEventValue(static_cast<UObject*>(Camera)))
            .Call();
    Camera->m_Viewer = Controller;
    if (bImmediate)
    {
        // No glide data is needed here, as the next tick puts the camera on the bone.
        Camera->eCamMode = ACM_Attached;
        return true;
    }
    FVector Bone;
    FRotator BoneRotation;
    Camera->BoneView(Bone, BoneRotation);
    Camera->RotationDelta = WrappedRotationDelta(Camera->StartRotation, BoneRotation);
    Camera->fModeStartTime = LevelTime(Camera);
    // The mode is set last, once the difference and start time that TickGlide reads are in place.
    Camera->eCamMode = ACM_GlidingIn;
    return true;
}

void StopAnimatedRemoteCamView(AAnimatedRemoteCam* Camera, APlayerController* Controller, bool bImmediate)
{
    // Entering the wait state with no view open ends here, as happens when the mesh first starts
    // up.
    if (!Camera || !Camera->m_Viewer)
        return;
    // Kept for TickGlide, which sends the stop event to this controller when the glide out is
    // over.
    Camera->m_ViewerController = Controller;
    Camera->fModeStartTime = LevelTime(Camera);
    if (bImmediate)
    {
        if (Controller)
            FScriptEventCall(Controller, FName(u"ClientStopRemoteCamView"))
                .Add(FScriptEventValue(static_cast<UObject*>(Camera)))
                .Call();
        Camera->m_Viewer = nullptr;
        Camera->eCamMode = ACM_Idle;
        return;
    }
    FVector Bone;
    Camera->BoneView(Bone, Camera->GlideOutRotation);
    // The difference runs from the bone to the starting rotation, the reverse of the way in,
    // because TickGlide adds it to the bone's rotation. At T = 1 with a still bone the sum is the
    // starting rotation, apart from whole turns.
    Camera->RotationDelta = WrappedRotationDelta(Camera->GlideOutRotation, Camera->StartRotation);
    Camera->eCamMode = ACM_GlidingOut;
}

const FNativeFunctionRow* GetAnimatedMeshNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    // The table has static storage, so the pointer stays valid after the call and the caller must
    // not free it.
    return Rows;
}
