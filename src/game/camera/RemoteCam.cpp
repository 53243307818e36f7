/*
 * Provides the base behaviour of remote cameras and computes the view through one. A fly-in begins
 * with StartSmoothMove, which stores the starting point; CalcRemoteCamView then advances it call
 * by call until it reaches the camera, and from there on applies the optional offsets.
 * OnLocalViewStart and OnLocalViewStop form a pair around a viewing, saving and restoring the HUD
 * mode. The remaining overrides carry CurrentUser through replication, reference passes and the
 * cleanup of destroyed actors.
 */
#include "game/camera/RemoteCam.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/LevelRecords.h"
#include "engine/actor/ActorReplicationList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/InfoActors.h"
#include "game/actors/LocalPlayer.h"
#include "game/camera/CameraMath.h"
#include "game/camera/PlayerView.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

MG_IMPLEMENT_CLASS(ARemoteCam)

namespace
{
UViewport* LocalViewport()
{
    UClient* Client = GEngine ? GEngine->Client : nullptr;
    if (!Client)
        return nullptr;
    return Client->CurrentViewport ? Client->CurrentViewport : Client->GetFirstViewport();
}

void execRemoteCamPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    // The cast is unchecked, so this native may only be bound to functions of ARemoteCam or its
    // subclasses.
    static_cast<ARemoteCam*>(Object)->RemoteCamPostNetBeginPlay();
}

const FNativeFunctionRow Rows[] = {
    {2384, &execRemoteCamPostNetBeginPlay, u"ARemoteCam", u"execPostNetBeginPlay"},
};
} // namespace

const FNativeFunctionRow* GetRemoteCamNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

AHUD* LocalPlayerHud()
{
    UViewport* Viewport = LocalViewport();
    return Viewport ? Viewport->HudActor : nullptr;
}

UViewport* FirstClientViewport()
{
    UClient* Client = GEngine ? GEngine->Client : nullptr;
    return Client ? Client->GetFirstViewport() : nullptr;
}

void SetHudScreenEffect(AHUD* Hud, int32_t Effect, bool bOn)
{
    // Effect is a bit number, not a mask: effect 3 stands for bit 0x8. The range check also keeps
    // the shifts below within 32 bits, beyond which they would be undefined.
    if (!Hud || Hud->IsBeingDeleted() || Effect < 0 || Effect >= 32)
        return;
    if (GEngineServices.Hud)
    {
        GEngineServices.Hud->SetScreenEffect(Hud, Effect, bOn);
        return;
    }
    if (bOn)
        Hud->ScreenEffects |= 1u << Effect;
    else
        Hud->ScreenEffects &= ~(1u << Effect);
}

void ARemoteCam::StaticConstructor(UObject* Defaults)
{
    APlayerInteractions::StaticConstructor(Defaults);
    // The subclasses see the base's member.
    if (Defaults->GetClass() != ARemoteCam::StaticClass())
        return;
    if (auto* User = DeclareProperty<UObjectProperty>(Defaults->GetClass(), u"CurrentUser",
                                                      NativeMemberOffset(Defaults, &ARemoteCam::CurrentUser),
                                                      PropReplicated))
        User->ObjectClass = UObject::StaticClass();
}

int32_t* ARemoteCam::BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context)
{
    // The base appends its entries first and returns the advanced cursor; continuing from the old
    // one would overwrite them.
    Cursor = APlayerInteractions::BuildReplicationList(Recent, Cursor, Context);
    // Only the authority sends the user, and only when there is an earlier state to compare with.
    if (Recent && msNetwork.Role == ROLE_Authority)
        AddNamedPropertyIfChanged(ARemoteCam::StaticClass(), u"CurrentUser", this, Recent, Cursor, Context);
    return Cursor;
}

void ARemoteCam::SerializeContents(FSerializer& Ar)
{
    APlayerInteractions::SerializeContents(Ar);
    // Loading and saving skip the reference here; other serializer passes get to see it.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::TypedRef(Ar, CurrentUser);
}

int32_t ARemoteCam::ClearDestroyedNativeReferences()
{
    int32_t Cleared = APlayerInteractions::ClearDestroyedNativeReferences();
    if (auto* User = Cast<AActor>(CurrentUser))
    {
        // CurrentUser is a UObject pointer while the helper works on an actor reference, so a
        // local goes in and the result is copied back. A user that is not an actor is left alone.
        AActor* Reference = User;
        ClearIfDestroyed(Reference, Cleared);
        if (!Reference)
            CurrentUser = nullptr;
    }
    return Cleared;
}

void ARemoteCam::RemoteCamPostNetBeginPlay()
{
    // Later rotation changes do not touch this copy, which lets CalcRemoteCamView keep a location
    // offset fixed while the camera turns.
    initialRotation = msPosition.Rotation;
}

void ARemoteCam::SetViewRotation2(int32_t Pitch, int32_t Yaw)
{
    msPosition.Rotation = FRotator(Pitch, Yaw, 0);
}

void ARemoteCam::UpdateRotation(int32_t Pitch, int32_t Yaw, int32_t Value)
{
    // Roll is reset to zero here; SetViewRotation3 is the call that can set it.
    msPosition.Rotation = FRotator(Pitch, Yaw, 0);
    FieldOfView = Value;
}

void ARemoteCam::SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t Roll)
{
    msPosition.Rotation = FRotator(Pitch, Yaw, Roll);
}

void ARemoteCam::OnLocalViewStart()
{
    // Without a HUD the previously saved mode stays.
    if (AHUD* Hud = LocalPlayerHud())
        SavedHUDMode = Hud->HudMode;
}

void ARemoteCam::OnLocalViewStop()
{
    AHUD* Hud = LocalPlayerHud();
    if (!Hud)
        return;
    // SavedHUDMode starts at 0, so stopping without an earlier start puts the HUD into mode 0.
    if (GEngineServices.Hud)
        GEngineServices.Hud->SetHudMode(Hud, SavedHUDMode);
    else
        Hud->HudMode = SavedHUDMode;
    ViewState = 0;
}

void ARemoteCam::StartSmoothMove(const FVector& Location)
{
    // Location is where the flight begins. Its destination is the camera's own position, read
    // afresh on each step, so a moving camera is still reached.
    bSmoothMove = 1;
    SmoothMoveTime = Level ? Level->TimeSeconds : 0.0f;
    SmoothMovePosition = Location;
}

void ARemoteCam::StartSmoothMoveFromPawn()
{
    auto* Local = Cast<AController>(LocalPlayerControllerOf(this));
    // Without a local pawn no flight is started.
    if (Local && Local->Pawn)
        StartSmoothMove(Local->Pawn->msPosition.Location);
}

void CalcRemoteCamView(APlayerController* Controller, ARemoteCam* Camera, FVector& Location, FRotator& Rotation)
{
    if (!Controller || !Camera)
        return;
    if (MenuSuspendsGameView())
    {
        Location = Controller->LastCameraLocation;
        Rotation = Controller->LastCameraRotation;
        return;
    }
    const float Now = Camera->Level ? Camera->Level->TimeSeconds : 0.0f;
    const FVector& Target = Camera->msPosition.Location;
    if (Camera->bSmoothMove)
    {
        // The viewport's radial coefficient is held at 2 during the flight unless something has
        // locked it.
        if (UViewport* Viewport = LocalViewport(); Viewport && !Viewport->bRadialCoefLocked)
            Viewport->RadialCoef = 2.0f;
        // The added second keeps the first step of a fly-in from being nothing.
        const float Step = (Now + 1.0f - Camera->SmoothMoveTime) * Camera->SmoothMoveSpeed;
        // The next step is measured from this call. With a SmoothMoveSpeed of 100 and 0.02 seconds
        // since the last call, Step is 1.02 * 100 = 102 units.
        Camera->SmoothMoveTime = Now;
        const FVector ToCamera = Target - Camera->SmoothMovePosition;
        const float Distance = ToCamera.Length();
        // Being strictly greater, the test rules out overshooting and a division by zero. At
        // distance 300 and step 102 the position advances by 0.34 of the remaining way.
        // SmoothMoveSpeed must be above zero, or the view stays at its starting point.
        if (Distance > Step)
        {
            Camera->SmoothMovePosition += ToCamera * (Step / Distance);
            Location = Camera->SmoothMovePosition;
            // The flight uses the camera's plain rotation; both offsets wait until arrival.
            Rotation = Camera->msPosition.Rotation;
            Controller->LastCameraLocation = Location;
            Controller->LastCameraRotation = Rotation;
            return;
        }
        // Arrival falls through to the normal view, so the last step lands on the camera within
        // this call.
        Camera->bSmoothMove = 0;
    }
    Location = Target;
    Rotation = Camera->msPosition.Rotation;
    // Must come before the location offset, which may be turned by this final rotation.
    if (Camera->bAddRotationOffset)
        Rotation += Camera->RotationOffset;
    if (Camera->bAddLocationOffset)
    {
        // With initialRotation as the frame the offset keeps its world direction; otherwise it
        // swings with the view.
        const FRotator Frame = Camera->bOffsetFromInitialRotation ? Camera->initialRotation : Rotation;
        Location += CameraMath::InFrame(Frame, Camera->LocationOffset);
    }
    // CalcPlayerView records the view again after its debug camera; storing it here serves direct
    // callers as well.
    Controller->LastCameraLocation = Location;
    Controller->LastCameraRotation = Rotation;
}
