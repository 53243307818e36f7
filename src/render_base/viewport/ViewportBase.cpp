// The viewport's base behaviour: construction, frames, vision hooks, hit
// proxies, force feedback and tear-down.

#include "render_base/viewport/ViewportBase.h"

#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Memory.h"
#include "core/MemoryStack.h"
#include "render_base/scene/FrameScratch.h"
#include "engine/render/EngineRenderWorld.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StreamForms.h"
#include "object/packages/ObjectLoad.h"
#include "platform/win32/Clock.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <cstring>

namespace
{
// Runs a viewport's life: it makes the canvas and input objects, brackets each frame on the render
// device, picks and resolves the render targets of the vision modes, and keeps hit records and
// force feedback entries. A frame goes through Lock, which fetches the render interface, and ends
// in Present, which marks it pending so that Unlock finishes it. BeginVisionFrame and
// EndVisionScene form a pair around the scene and pass the mode between them through capture flags
// on the render interface. TearDown undoes the set-up in an order that detaches users before the
// objects go.
int32_t GForceFeedbackId = 0;

double NowSeconds()
{
    // Counter ticks divided by ticks per second.
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

FRenderWorldServices& World()
{
    return ActiveRenderWorld();
}

// An object of the named class of package Engine (which must derive from
// Base; Base itself when the package has no such class), made in the
// transient package.
UObject* MakeEngineObject(UClass* Base, const char16_t* ClassName)
{
    UClass* Class = LoadClassByName(Base, nullptr, FName(u"Engine"), FName(), FName(ClassName), nullptr, LOAD_Quiet);
    if (!Class)
        Class = Base;
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
    if (Object)
        UObject::RunNativeConstructor(Object);
    return Object;
}
} // namespace

void ResetForceFeedbackIds()
{
    // The next effect started gets id 0; entries already active keep the ids they have.
    GForceFeedbackId = 0;
}

// ---------------------------------------------------------------------------
// The render target.

uint64_t FViewportRenderTarget::GetCacheId()
{
    const int32_t Index = Owner ? Owner->GetIndex() : 0;
    // Works as the index shifted left by 8 bits with 0xDD in the low byte, spread over 64 bits.
    // The multiplication drops the top 8 bits of the index, and the high half carries them. Index
    // 5 gives 0x5DD; index 0x01000002 gives 1 in the high half and 0x2DD in the low half.
    return (uint64_t(uint32_t(Index) >> 24) << 32) | (uint32_t(Index) * 256u + 0xDDu);
}

int32_t FViewportRenderTarget::GetWidth()
{
    return Owner ? Owner->SizeX : 0;
}

int32_t FViewportRenderTarget::GetHeight()
{
    return Owner ? Owner->SizeY : 0;
}

int32_t FViewportRenderTarget::GetFormat()
{
    // Anything but two bytes per pixel, including a target without an owner, reports 5.
    return Owner && Owner->ColorBytes == 2 ? 2 : 5;
}

FTextureResource* GetViewportRenderTarget(UViewport* Viewport)
{
    UViewportBase* Base = dynamic_cast<UViewportBase*>(Viewport);
    // The target is a member of the viewport, so the pointer is good only as long as the viewport
    // lives. Null comes back for a null viewport or one of another class.
    return Base ? &Base->RenderTarget : nullptr;
}

// ---------------------------------------------------------------------------
// Construction and tear-down.

UViewportBase::UViewportBase() : RenderTarget(this)
{
}

UViewportBase::~UViewportBase()
{
    TearDownOnceInDestructor();
}

void UViewportBase::InitializeViewport()
{
    HitSizes.Empty();
    ActiveForceEffects.Empty();
    FeedbackFlags &= ~0x3u;
    // With the slots empty, StartForceFeedback answers -2 until effects are put in them.
    for (FForceEffect*& Effect : ForceEffects)
        Effect = nullptr;
    if (!Client)
        Client = Cast<UClient>(GetOuter());
    // The unique add keeps a repeated set-up from listing the viewport twice.
    if (Client)
        Client->Viewports.AddUniqueItem(this);

    if (auto* NewCanvas = static_cast<UCanvas*>(MakeEngineObject(UCanvas::StaticClass(), u"Canvas")))
    {
        // The field is set before Init, so code reached from Init can already find the canvas
        // through the viewport.
        Canvas = NewCanvas;
        NewCanvas->Init(this);
    }
    Input = static_cast<UInput*>(MakeEngineObject(UInput::StaticClass(), u"Input"));

    CurrentTime = LastFrameTime = NowSeconds();
    CinematicsMode = 0;
    CinematicsRatio = 1.66f;
    ColorBytes = 4;
    RepaintRequest = 0;
    InteractionMaster = Client ? Client->InteractionMaster : nullptr;
    if (InteractionMaster)
        Console = InteractionMaster->Console;
}

void UViewportBase::TearDown()
{
    // The audio system must drop its pointer before the viewport is taken apart, and only if it
    // points at this viewport.
    if (GEngine && GEngine->Audio && GEngine->Audio->GetViewport() == this)
        GEngine->Audio->SetViewport(nullptr);
    CloseWindow();
    if (UInput* OwnedInput = Input)
    {
        // The field is cleared before the delete, so code that runs during destruction finds null
        // rather than a dying object. The console and canvas below follow the same order.
        Input = nullptr;
        delete OwnedInput;
    }
    for (UObject** Owned : {&Console, &Canvas})
        if (UObject* Object = *Owned)
        {
            *Owned = nullptr;
            delete Object;
        }
    if (URenderDevice* Device = RenderDevice)
    {
        // The device is shut down while the viewport still refers to it. The engine's pointer is
        // cleared only when it names this same device, and the delete comes after both pointers
        // are gone.
        Device->ShutdownDevice(this);
        RenderDevice = nullptr;
        if (GEngine && GEngine->RenderDevice == Device)
            GEngine->RenderDevice = nullptr;
        delete Device;
    }
    if (Client)
        Client->Viewports.RemoveItem(this);
    for (FForceEffect*& Effect : ForceEffects)
    {
        FreeMemory(Effect);
        Effect = nullptr;
    }
    // The active entries point at the effects just freed, so the list must not outlive them.
    ActiveForceEffects.Empty();
    UViewport::TearDown();
}

void UViewportBase::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    UObject* None = nullptr;
    ObjStream::TypedRef(Ar, Console);
    // The order of the references is the stream's layout. This null one holds a place between the
    // console and the canvas, and whatever is read into it is dropped.
    Ar.TransferObjectRef(None);
    ObjStream::TypedRef(Ar, Canvas);
    ObjStream::TypedRef(Ar, RenderDevice);
    ObjStream::TypedRef(Ar, Input);
    // The player's and the engine's references (not part of any stream).
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, Actor);
        ObjStream::TypedRef(Ar, CameraActor);
        ObjStream::TypedRef(Ar, HudActor);
        ObjStream::TypedRef(Ar, InteractionMaster);
        ObjStream::TypedRef(Ar, FirstInteraction);
    }
}

void UViewportBase::CloseWindow()
{
}

// Builds a throwaway view from the given camera and a batch without a render interface, so nothing
// is drawn. The point goes from world to clip space through the view, then to canvas coordinates
// through the batch's matrix.
void UViewportBase::ProjectToScreen(const FVector& Point, const FVector& CameraLocation, const FRotator& CameraRotation,
                                    FVector& Out)
{
    AActor* ViewActor = CameraActor ? CameraActor : Actor;
    const FViewSceneNode View(&RenderTarget, this, ViewActor, CameraLocation, CameraRotation,
                              World().GetFieldOfView(ViewActor));
    const FPlane Clip = FSceneView::ProjectPoint(Point, View);
    const FCanvasBatch Canvas(&RenderTarget, nullptr);
    Out = Canvas.ClipToCanvas.TransformPoint(FVector(Clip.X, Clip.Y, Clip.Z));
}

void UViewportBase::ReadInputDevices(float)
{
}

void UViewportBase::ReadInput(float DeltaSeconds)
{
    World().BeginReadInput(Input, DeltaSeconds, GWarningOutput);
    // A delta of exactly -1 skips the devices, while the begin and end steps still run.
    if (DeltaSeconds != -1.0f)
        ReadInputDevices(DeltaSeconds);
    World().EndReadInput(Input, DeltaSeconds, GWarningOutput);
}

// ---------------------------------------------------------------------------
// Frames.

int32_t UViewportBase::LockForDrawing()
{
    return Lock(0, nullptr);
}

// Starts a frame and returns 1 when the device supplied a render interface, 0 otherwise. The time,
// the frame count and the locked mark are updated in both cases.
int32_t UViewportBase::Lock(int32_t InHitTesting, void* HitData)
{
    CurrentTime = NowSeconds();
    ++FrameCount;
    HitTesting = InHitTesting != 0;
    RenderInterface = RenderDevice ? RenderDevice->BeginFrame(this, HitTesting, HitData) : nullptr;
    Locked = 1;
    return RenderInterface != nullptr;
}

void UViewportBase::Unlock()
{
    // Does nothing unless Present has marked the frame, so a second call after a finished frame
    // has no effect.
    if (!PresentPending)
        return;
    PresentPending = 0;
    if (RenderDevice)
        RenderDevice->EndFrame(this);
    // The last frame's time is when it was locked, not when it ended: locked at 10.00 and finished
    // at 10.02, it is stored as 10.00.
    LastFrameTime = CurrentTime;
    RepaintRequest = 0;
}

void UViewportBase::NoteDrawnView(const FVector& Location, const FRotator& Rotation, FName ViewActor,
                                  FName ViewActorClass)
{
    // Held for the whole update, so a reader on another thread cannot see the location of one
    // frame with the rotation of another.
    std::lock_guard<std::mutex> Lock(DrawnViewLock);
    ++DrawnView.Frames;
    DrawnView.Location = Location;
    DrawnView.Rotation = Rotation;
    DrawnView.ViewActor = ViewActor;
    DrawnView.ViewActorClass = ViewActorClass;
}

UViewportBase::FDrawnView UViewportBase::LastDrawnView() const
{
    std::lock_guard<std::mutex> Lock(DrawnViewLock);
    // The copy is made while the lock is still held.
    return DrawnView;
}

void UViewportBase::Present()
{
    PresentPending = 1;
    Unlock();
}

int32_t UViewportBase::SetFocusFlag(int32_t Value)
{
    // The engine is told of focus changes by the platform viewport while
    // the main loop runs (the engine's notification belongs to its input).
    return UViewport::SetFocusFlag(Value);
}

void UViewportBase::CaptureScreenshot()
{
    // The sizes must be positive before they are multiplied as unsigned values below.
    if (!RenderDevice || SizeX <= 0 || SizeY <= 0)
        return;
    FMemoryStackMark Mark(FrameScratchStack());
    auto* Pixels =
        reinterpret_cast<FColor*>(FrameScratchStack().AllocateAligned(size_t(SizeX) * size_t(SizeY), sizeof(FColor), 8));
    RenderDevice->CapturePixels(this, Pixels);
    char16_t Name[1024];
    SaveBitmapScreenshot(Name, 1024, GFileService, u"Shot", SizeX, SizeY, Pixels);
    // The pixels live in scratch memory, so it is released only after the file has been written.
    Mark.Pop();
}

void UViewportBase::PushHit(int32_t HitSize, void* HitData)
{
    // The size goes into the record's head, after its table of operations.
    if (HitData && HitSize >= int32_t(HitRecordSizeOffset + sizeof(int32_t)))
        std::memcpy(static_cast<uint8_t*>(HitData) + HitRecordSizeOffset, &HitSize, sizeof(int32_t));
    // Recorded even without data or a render interface, so that each PopHit still finds the size
    // of its own push.
    HitSizes.AddItem(HitSize);
    if (RenderInterface)
        RenderInterface->PushHit(HitData, HitSize);
}

void UViewportBase::PopHit(int32_t Flag)
{
    if (HitSizes.Num() == 0)
        return;
    // Pops run in reverse order of pushes: after pushes of 24 and 32, the first pop passes 32 to
    // the render interface.
    const int32_t Size = HitSizes.Last();
    HitSizes.Remove(HitSizes.Num() - 1);
    if (RenderInterface)
        RenderInterface->PopHit(Size, Flag);
}

// ---------------------------------------------------------------------------
// Force feedback.

int32_t UViewportBase::StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse)
{
    // Only the 14 definitions exist.
    if (EffectIndex < 0 || EffectIndex >= ViewportForceEffectCount)
        return -2;
    FForceEffect* Effect = ForceEffects[EffectIndex];
    if ((FeedbackFlags & FeedbackFlag_Off) || !Effect)
        return -2;
    if (Reuse)
        for (FForceEffectEntry& Entry : ActiveForceEffects)
            if (Entry.Effect && Entry.Effect->Index == EffectIndex)
            {
                // Only the intensity changes; the entry keeps its id and its original start time.
                Entry.Intensity = Intensity;
                return Entry.Id;
            }
    FForceEffectEntry Entry;
    // The counter is shared by all viewports, so ids are not numbered per viewport.
    Entry.Id = GForceFeedbackId++;
    Entry.Intensity = Intensity;
    Entry.Effect = Effect;
    Entry.StartTime = float(World().GetLevelTime(Actor ? Actor->OwningLevel : nullptr));
    ActiveForceEffects.AddItem(Entry);
    return Entry.Id;
}

void UViewportBase::StopForceFeedback(int32_t EffectIndex)
{
    // Walks backwards because a removal shifts later entries down, and those have already been
    // checked.
    for (int32_t I = ActiveForceEffects.Num() - 1; I >= 0; --I)
        if (ActiveForceEffects[I].Effect && ActiveForceEffects[I].Effect->Index == EffectIndex)
            ActiveForceEffects.Remove(I);
}

// ---------------------------------------------------------------------------
// Vision modes.

void UViewportBase::BeginVisionFrame()
{
    if (HitTesting || FrameDone || !RenderInterface)
        return;
    FRenderInterface& RI = *RenderInterface;
    const int32_t Mode = World().GetRenderMode(CameraActor);
    switch (Mode)
    {
    case 34:
        // The scene is drawn in mode 5, and the capture flag remembers that 34 was asked for.
        // EndVisionScene puts the mode back, so the two calls must be paired.
        World().SetRenderMode(CameraActor, 5);
        RI.CaptureFlagA = 1;
        RI.SetCaptureFlag(1);
        RI.BindMainTarget();
        break;
    case 37:
        World().SetRenderMode(CameraActor, 5);
        RI.CaptureFlagB = 1;
        RI.BindMainTarget();
        break;
    case 5: RI.BindMainTarget(); break;
    case 36:
    // These keep their mode during the scene, which also makes the level render leave out its fog.
    case 38: RI.BindVisionTarget(); break;
    default: RI.BindAlternateTarget(); break;
    }
}

void UViewportBase::EndVisionScene(FSceneNodeBase* View)
{
    if (HitTesting || FrameDone || !RenderInterface)
        return;
    FRenderInterface& RI = *RenderInterface;
    auto EffectPass = [&]()
    {
        if (GSceneRenderSteps.DrawEffectPass)
            GSceneRenderSteps.DrawEffectPass(RenderInterface, View);
    };
    // The capture flags are tested before the mode: during a capture the mode reads 5 and would be
    // taken for a normal scene.
    if (RI.CaptureFlagA)
    {
        RI.ComposeVisionA(SizeX, SizeY);
        RI.SetCaptureFlag(0);
        RI.CaptureFlagA = 0;
        // Runs before the mode goes back to 34, so the effects are drawn in mode 5.
        EffectPass();
        World().SetRenderMode(CameraActor, 34);
    }
    else if (RI.CaptureFlagB)
    {
        RI.ComposeVisionB(SizeX, SizeY);
        RI.CaptureFlagB = 0;
        World().SetRenderMode(CameraActor, 37);
    }
    else
    {
        const int32_t Mode = World().GetRenderMode(CameraActor);
        // The level comes from the camera actor, or from the player's actor when there is no
        // camera actor.
        ULevel* Level = CameraActor ? CameraActor->OwningLevel : Actor ? Actor->OwningLevel : nullptr;
        if (Mode == 5)
        {
            RI.ComposeNormal(View);
            EffectPass();
        }
        else if (Mode == 36)
            RI.ComposeVisionC(SizeX, SizeY, World().GetVisionTexture(Level));
        else if (Mode == 38)
            RI.ComposeVisionD(SizeX, SizeY, World().GetVisionTexture(Level));
    }
    // Reached for every mode, including those with nothing to compose, so later overlays draw to
    // the final target.
    RI.BindFinalTarget(SizeX, SizeY);
}

void UViewportBase::RenderActorListView(TArray<AActor*>& ActorList, int32_t UseSelf)
{
    FRenderWorldServices& Services = World();
    const int32_t Saved = Services.GetRenderMode(CameraActor);
    // Mode 5 holds for the length of the call; the saved mode is restored at the end even when the
    // list is empty.
    Services.SetRenderMode(CameraActor, 5);
    if (ActorList.Num() && RenderInterface)
    {
        AActor* Target = Services.GetViewTarget(CameraActor);
        // Chooses only which actor the view belongs to. The location, rotation and field of view
        // come from the camera actor either way.
        AActor* ViewActor = Target && !UseSelf ? Target : CameraActor;
        const FPlayerView Camera = GetPlayerViewOf(CameraActor);
        FViewSceneNode View(&RenderTarget, this, ViewActor, Camera.Location, Camera.Rotation,
                            Services.GetFieldOfView(CameraActor));
        if (GSceneRenderSteps.RenderActorList)
            GSceneRenderSteps.RenderActorList(ActorList, View, RenderInterface);
    }
    Services.SetRenderMode(CameraActor, Saved);
}
