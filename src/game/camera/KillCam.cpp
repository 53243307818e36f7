/*
 * Lets a dead player watch the killing from a camera that keeps its distance behind a moving focus
 * point. KillCamPostNetBeginPlay must come first: on the owning player's machine it sets the focus
 * ends, the distance and the start time, then hands over the view. ProcessViewerInput then turns
 * the camera, advances phase and blend, moves the focus and picks a distance that collision
 * allows. Both take their record from KillCamStartOf and test space with SweepCameraSphere. Blend,
 * CameraDistance, CollisionHoldTime and the pulled-in flag carry the motion from one update to the
 * next.
 */
#include "game/camera/KillCam.h"

#include "controller/player/RemoteCameras.h"
#include "core/LogOutput.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "game/actors/LocalPlayer.h"
#include "game/camera/CameraMath.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

MG_IMPLEMENT_CLASS(AKillCam)

using namespace CameraMath;

namespace
{
// Used by the sweeps of each update; the two at the start, which only place the focus end, use
// radius 1.
constexpr float UpdateRadius = 6.0f;

void execKillCamPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    static_cast<AKillCam*>(Object)->KillCamPostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {3076, &execKillCamPostNetBeginPlay, u"AKillCam", u"execPostNetBeginPlay"},
};

APlayerController* LocalController(const AActor* Actor)
{
    return Cast<APlayerController>(LocalPlayerControllerOf(Actor));
}

void SetHud(uint8_t Mode)
{
    if (AHUD* Hud = LocalPlayerHud(); Hud && GEngineServices.Hud)
        GEngineServices.Hud->SetHudMode(Hud, Mode);
}
} // namespace

const FNativeFunctionRow* GetKillCamNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

FKillCamStart KillCamStartOf(const AController* Controller)
{
    FKillCamStart Start;
    // A null controller gives the default record, with kind 0 and nothing to ignore, so callers
    // need no test of their own.
    if (!Controller)
        return Start;
    const FKillCamInfos& Infos = Controller->LastKillCamInfos;
    // The death's record: from the victim's place toward the killer's view.
    Start.StartKind = Infos.Kind;
    Start.First = Infos.Victim.Location;
    Start.Second = Infos.KillerView.Location;
    Start.ViewRotation = Infos.KillerView.Rotation;
    Start.Ignored = Infos.KillerView.Puppet;
    return Start;
}

void AKillCam::SerializeContents(FSerializer& Ar)
{
    ARemoteCam::SerializeContents(Ar);
    // The target is shown only to serializers that neither load nor save, so it does not become
    // part of stored data.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, KillCamTarget);
}

int32_t AKillCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = ARemoteCam::ClearDestroyedNativeReferences();
    // Drops the pointer while the target is being destroyed, before it can dangle. The result is 1
    // if the base class or this class cleared something.
    if (auto* Target = Cast<AActor>(KillCamTarget); Target && Target->IsBeingDestroyed())
    {
        KillCamTarget = nullptr;
        Cleared = 1;
    }
    return Cleared;
}

bool AKillCam::SweepCameraSphere(const FVector& Start, const FVector& End, FMoveHit& Hit, AActor* Ignored,
                                 float Radius)
{
    // Some callers read Hit.Time without testing the result, so the record is reset before the
    // early returns and they do not see an older sweep's values.
    Hit = FMoveHit{};
    const FVector Delta = End - Start;
    if (std::fabs(Delta.X) < 0.0001f && std::fabs(Delta.Y) < 0.0001f && std::fabs(Delta.Z) < 0.0001f)
        return false;
    FCollisionHash* Hash = OwningLevel ? OwningLevel->CollisionHash : nullptr;
    if (!Hash)
        return false;
    return Hash->SweepCapsule(Ignored, Hit, FCapsule{Start, Start, Radius, 0}, Delta, 32 | 1039, 0, 0.0001f);
}

void AKillCam::KillCamPostNetBeginPlay()
{
    RemoteCamPostNetBeginPlay();
    initialRotation = msPosition.Rotation;
    if (auto* OwnerController = Cast<AController>(Owner))
        CurrentUser = OwnerController->PlayerReplicationInfo;
    APlayerController* Local = LocalController(this);
    // Machines where the owner is not the local player stop here, with no focus set and no change
    // of view.
    if (!CurrentUser || !Local || Local->PlayerReplicationInfo != CurrentUser)
        return;
    CameraDistance = WantedDistance;
    KillCamFlags &= ~KillCamFlag_PulledIn;
    StartTime = Level ? Level->TimeSeconds : 0.0f;
    KillCamPhase = 0;
    CollisionHoldTime = 0.0f;
    const FKillCamStart Start = KillCamStartOf(Local);
    FocusPoint = FocusStart = Start.First;
    FocusEnd = Start.Second;
    FMoveHit Hit;
    if (Start.StartKind == 5)
    {
        // The sweep is 6 units longer than the largest move, the same as UpdateRadius, which holds
        // the focus end back from a wall. A hit at time 0.5 is 28 units out and moves the end 25.
        const FVector Forward = CameraMath::Forward(Start.ViewRotation);
        SweepCameraSphere(FocusEnd, FocusEnd + Forward * 56.0f, Hit, Start.Ignored, 1.0f);
        FocusEnd += Forward * (50.0f * Hit.Time);
    }
    else if (Start.StartKind == 4)
    {
        // The same margin, but straight up: a hit at time 0.5 is 18 units up and raises the end by
        // 15.
        SweepCameraSphere(FocusEnd, FocusEnd + FVector(0.0f, 0.0f, 36.0f), Hit, Start.Ignored, 1.0f);
        FocusEnd.Z += 30.0f * Hit.Time;
    }
    // The controller's script call where its class has one, else the
    // controller's own start of the view.
    FScriptEventCall View(Local, FName(u"ClientStartRemoteCamView"));
    if (View.IsFound())
        View.Add(FScriptEventValue(static_cast<UObject*>(this))).AddBool(false).Call();
    else
        RemoteCameras::ClientStartRemoteCamView(Local, this, false);
}

int32_t AKillCam::ProcessViewerInput(AController* Controller)
{
    // The finish request sets this flag after the update's work, so the update that sees the
    // request still completes and later ones do nothing.
    if (KillCamFlags & KillCamFlag_Finished)
        return 0;
    auto* Player = Cast<APlayerController>(Controller);
    // The controller's input flag word: a class's own script member where it
    // declares one, else the player controller's native word (the input
    // mapper's press edges of the spy's view-toggle key and of the
    // toggle-view button); without either the camera takes no request.
    const int32_t* Input = Controller ? ScriptMembers::IntMember(Controller, u"InputFlags") : nullptr;
    const uint32_t Flags = Input ? uint32_t(*Input) : (Player ? Player->InputStateFlags : 0u);
    const bool bFinish = (Flags & KillCamInput_Finish) != 0;
    const bool bToggle = (Flags & KillCamInput_Toggle) != 0;
    const FVector Kept = msPosition.Location;
    const float Now = Level ? Level->TimeSeconds : 0.0f;
    const float Dt = Now - LastUpdateTime;
    LastUpdateTime = Now;
    // LastUpdateTime is already stored, so a long gap costs just this one update. That also covers
    // a first update late in the level, when LastUpdateTime is still 0.
    if (Dt > 0.5f)
        return 0;

    // Turn: the stick's direction at full speed whatever its push.
    FRotator Rotation = msPosition.Rotation;
    if (Player)
    {
        // Normalizing makes a light push turn as fast as a full one: at 0.02 seconds that is 640
        // units, about 3.5 degrees. The two minus signs on the yaw cancel, so a positive LookX
        // raises the yaw.
        FVector Turn(Player->LookY, -Player->LookX, 0.0f);
        if (Turn.SizeSquared() >= 1e-8f)
            Turn = Turn.NormalOrZero();
        Rotation.Pitch += Trunc(Turn.X * Dt * 32000.0f);
        Rotation.Yaw += Trunc(Turn.Y * Dt * -32000.0f);
        // 13000 units are about 71 degrees, which keeps the view short of straight up or down.
        Rotation.Pitch = std::clamp(Rotation.Pitch, -13000, 13000);
    }

    APlayerController* Local = LocalController(this);
    const FKillCamStart Start = KillCamStartOf(Local);
    if (Local)
    {
        // Phases.
        const uint8_t PhaseBefore = KillCamPhase;
        // Phase 0 holds the focus at the victim's place. Kind 7 does not leave it, so the toggle
        // has no effect there.
        if (KillCamPhase == 0)
        {
            BlendTarget = 0.0f;
            Blend = 0.0f;
            if (Now - StartTime >= FirstDelay && Start.StartKind != 7)
                KillCamPhase = 1;
        }
        else if (KillCamPhase == 1)
        {
            BlendTarget = 1.0f;
            // Both delays count from StartTime: with 1 and 3 seconds, phase 1 begins after 1
            // second and phase 2 after 4. Only phase 2 takes the toggle, and only once the blend
            // has reached its target.
            if (Now - StartTime >= FirstDelay + SecondDelay)
                KillCamPhase = 2;
        }
        else if (bToggle && Blend == BlendTarget)
            BlendTarget = 1.0f - BlendTarget;
        if (KillCamPhase != PhaseBefore)
            FLogOutput::WriteFormatted(GLogOutput, u"KillCam: %s phase %d", *FString(GetName()), int32_t(KillCamPhase));
        // A whole blend takes BlendTime seconds: with 2 seconds and an update of 0.02 the step is
        // 0.01. A BlendTime of 0 blends in one step.
        const float Step = BlendTime > 0.0f ? Dt / BlendTime : 1.0f;
        Blend = std::clamp(StepToward(Blend, BlendTarget, Step), 0.0f, 1.0f);

        // The focus follows the blend unless something stands in the way.
        FVector Candidate = FocusStart * (1.0f - Blend) + FocusEnd * Blend;
        FMoveHit Hit;
        if (Blend != 0.0f && Blend != 1.0f && SweepCameraSphere(FocusPoint, Candidate, Hit, Start.Ignored, UpdateRadius))
        {
            // When the way is blocked, the focus jumps past the obstacle: a sweep back from the
            // goal finds the place nearest the candidate, and Blend is changed to match. Heading
            // for 1 with Blend 0.4 and a back time of 0.5, it becomes 1 - 0.6 * 0.5 = 0.7.
            const FVector End = BlendTarget == 1.0f ? FocusEnd : FocusStart;
            FMoveHit Back;
            SweepCameraSphere(End, Candidate, Back, Start.Ignored, UpdateRadius);
            Candidate = End + (Candidate - End) * Back.Time;
            Blend = BlendTarget == 1.0f ? 1.0f - (1.0f - Blend) * Back.Time : Blend * Back.Time;
        }
        FocusPoint = Candidate;

        // Distance, then the camera's place with its collision.
        float D = CameraDistance;
        const float S = DistanceRate * (Level ? Level->TickDelta : Dt);
        // While pulled in, the distance must not grow back toward the wanted one, or it would work
        // against the easing below.
        if (!(KillCamFlags & KillCamFlag_PulledIn))
            D = StepToward(D, WantedDistance, S);
        const FVector F = CameraMath::Forward(Rotation);
        const FVector Wanted = FocusPoint - F * D;
        FVector Place = Wanted;
        float Chosen = D;
        FMoveHit Out;
        if (!SweepCameraSphere(FocusPoint, Wanted, Out, Start.Ignored, UpdateRadius) || Out.Time >= 1.0f)
        {
            // A clear line restarts the hold time, so a short obstruction is put up with for
            // CollisionHold seconds before the camera is drawn in.
            CollisionHoldTime = Now;
            KillCamFlags &= ~KillCamFlag_PulledIn;
        }
        else if (!(KillCamFlags & KillCamFlag_PulledIn) && Now - CollisionHoldTime <= CollisionHold)
        {
            FMoveHit Path;
            // During the hold the camera keeps its distance unless its own path is blocked too.
            // Then it jumps to the free distance: 200 with a hit at 0.6 gives 120.
            if (SweepCameraSphere(Kept, Wanted, Path, Start.Ignored, UpdateRadius) && Path.Time < 1.0f)
            {
                Chosen = Out.Time * D;
                Place = FocusPoint - F * Chosen;
            }
        }
        else
        {
            KillCamFlags |= KillCamFlag_PulledIn;
            const float W = Out.Time * D;
            // After the hold, the distance eases toward the free one. If something blocks the way
            // to the eased place, the camera takes the free distance at once and the flag is
            // cleared.
            const float D2 = StepToward(CameraDistance, W, S);
            const FVector Eased = FocusPoint - F * D2;
            FMoveHit Path;
            if (SweepCameraSphere(Kept, Eased, Path, Start.Ignored, UpdateRadius) && Path.Time < 1.0f)
            {
                Chosen = W;
                Place = FocusPoint - F * W;
                KillCamFlags &= ~KillCamFlag_PulledIn;
            }
            else
            {
                Chosen = D2;
                Place = Eased;
            }
        }
        // The next update eases from this distance, so a jump inward is followed by a gradual
        // return.
        CameraDistance = Chosen;
        if (OwningLevel)
        {
            FMoveHit Move;
            OwningLevel->MoveActorSwept(this, Place - Kept, Rotation, Move);
        }
        else
            msPosition.Location = Place;
        msPosition.Rotation = Rotation;
        NoteChange();
    }
    if (bFinish)
        KillCamFlags |= KillCamFlag_Finished;
    return 0;
}

void AKillCam::OnLocalViewStart()
{
    ARemoteCam::OnLocalViewStart();
    SetHud(4);
}

void AKillCam::OnLocalViewStop()
{
    // The earlier HUD mode is not saved, so the end of the view sets mode 1 whatever was shown
    // before.
    SetHud(1);
}
