// The service base records: class records, reference streaming and the
// neutral behaviour of the abstract bases.

#include "engine/EngineSubsystems.h"

#include "core/SerializeMath.h"
#include "core/Serializer.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "object/objects/StreamForms.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"

// Registers the class records of the engine's services and gives their base classes bodies that
// mostly do nothing or answer zero or null, so the engine can call a service without asking first
// whether a fuller class implements it. The SerializeContents overrides pass the parent's
// references to the serializer, then their own. Net driver and connection calls are forwarded to
// GEngineServices.NetDriver and fall back to a neutral result while that pointer is null.
// LoadEngineServiceClass picks the class for a service and turns down one that would only build
// the bare base.
MG_IMPLEMENT_CLASS(UPlayer)
MG_IMPLEMENT_CLASS(UViewport)
MG_IMPLEMENT_CLASS(UClient)
MG_IMPLEMENT_CLASS(URenderDevice)
MG_IMPLEMENT_CLASS(UAudioSubsystem)
MG_IMPLEMENT_CLASS(UNetConnection)
MG_IMPLEMENT_CLASS(UNetDriver)
MG_IMPLEMENT_CLASS(USaveGameDevice)
MG_IMPLEMENT_CLASS(UPersistentData)
MG_IMPLEMENT_CLASS(UGlobalTempObjects)

// ---------------------------------------------------------------------------
// Players and viewports.

void UPlayer::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, Actor);
}

int32_t UPlayer::Exec(const char16_t*, FLogOutput&)
{
    // Zero means not handled, so a caller trying several command handlers can go on to the next.
    return 0;
}

void UViewport::SerializeContents(FSerializer& Ar)
{
    // UPlayer's references come first, then the viewport's own. A serializer that stores by
    // position needs this order unchanged for both reading and writing.
    UPlayer::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, HudActor);
    ObjStream::TypedRef(Ar, Input);
    ObjStream::TypedRef(Ar, InteractionMaster);
    ObjStream::TypedRef(Ar, FirstInteraction);
    ObjStream::TypedRefs(Ar, ViewportInteractions);
    ObjStream::TypedRef(Ar, Canvas);
    ObjStream::TypedRef(Ar, Console);
    ObjStream::TypedRef(Ar, RenderDevice);
    ObjStream::TypedRef(Ar, CameraActor);
}

void UViewport::UpdateCamera()
{
    // Client is null until something sets it, and its Engine stays null until UClient::Init stores
    // one. Before both are in place the call does nothing.
    if (Client && Client->Engine)
        Client->Engine->UpdateCamera(this);
}

void UViewport::SetMouseCapture(int32_t, int32_t, int32_t)
{
}

void UViewport::OpenWindow(int32_t, int32_t, int32_t, int32_t)
{
}

int32_t UViewport::LockForDrawing()
{
    return 0;
}

void UViewport::Unlock()
{
}

void UViewport::Present()
{
}

void UViewport::FinishPendingScreenshot()
{
}

void UViewport::ReadInput(float)
{
}

int32_t UViewport::Lock(int32_t, void*)
{
    // Zero reports that no render interface was obtained, so the caller has no frame to draw.
    return 0;
}

int32_t UViewport::SetFocusFlag(int32_t Value)
{
    // Read before the store so the caller can detect a change or restore the flag: with HasFocus
    // 0, a call with 1 returns 0, and a second call with 1 returns 1.
    const int32_t Previous = HasFocus;
    HasFocus = Value;
    return Previous;
}

int32_t UViewport::IsFullscreen()
{
    return 0;
}

void UViewport::CaptureScreenshot()
{
}

int32_t UViewport::GetExtraInfo()
{
    return -1;
}

void UViewport::PushHit(int32_t, void*)
{
}

void UViewport::PopHit(int32_t)
{
}

int32_t UViewport::StartForceFeedback(int32_t, uint8_t, int32_t)
{
    return -2;
}

void UViewport::StopForceFeedback(int32_t)
{
}

void UViewport::BeginVisionFrame()
{
}

void UViewport::EndVisionScene(FSceneNodeBase*)
{
}

void UViewport::RenderActorListView(TArray<AActor*>&, int32_t)
{
}

void UViewport::PollDevices(int32_t, float)
{
}

void UViewport::GetKeyNameText(int32_t, FString& Out)
{
    Out = u"UNKNOWN";
}

void UViewport::ProjectToScreen(const FVector&, const FVector&, const FRotator&, FVector& Out)
{
    // Out is written even though nothing is projected, so the caller doesn't go on with an old
    // value.
    Out = FVector();
}

// ---------------------------------------------------------------------------
// Client.

void UClient::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRefs(Ar, Viewports);
    ObjStream::TypedRef(Ar, InteractionMaster);
}

int32_t UClient::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

void UClient::Init(UEngine* InEngine)
{
    // Stores the pointer only. UViewport::UpdateCamera reaches the engine through it, so camera
    // updates have no effect until this has run.
    Engine = InEngine;
}

UViewport* UClient::NewViewport(int32_t)
{
    // No viewport is made and Viewports is left as it was, so GetFirstViewport gives null on a
    // client that has no others.
    return nullptr;
}

void UClient::RepaintViewports()
{
}

void UClient::Tick()
{
}

void UClient::Flush(int32_t)
{
}

void UClient::HookA()
{
}

void UClient::HookB()
{
}

void UClient::FlushAllDevices(int32_t)
{
}

void UClient::ApplyGammaAll()
{
}

void UClient::ResetGammaAll()
{
}

// ---------------------------------------------------------------------------
// Render device and audio (abstract bases: nothing happens).

int32_t URenderDevice::Init()
{
    return 0;
}

void URenderDevice::LoadDefaultResources()
{
}

void URenderDevice::CheckDeviceLost(UViewport*)
{
}

void URenderDevice::BeforeRepaint()
{
}

void URenderDevice::AfterRepaint()
{
}

void URenderDevice::SetMapName(const char16_t*)
{
}

void URenderDevice::SetDeviceMode(UViewport*, int32_t, int32_t, int32_t, int32_t, int32_t)
{
}

void URenderDevice::ShutdownDevice(UViewport*)
{
}

void URenderDevice::FlushAll(UViewport*)
{
}

void URenderDevice::FlushResource(uint64_t)
{
}

void URenderDevice::ApplyGammaRamp(UViewport*)
{
}

void URenderDevice::ResetGammaRamp()
{
}

FRenderInterface* URenderDevice::BeginFrame(UViewport*, int32_t, void*)
{
    // Null tells the caller that there is no frame to draw.
    return nullptr;
}

void URenderDevice::EndFrame(UViewport*)
{
}

void URenderDevice::CapturePixels(UViewport*, FColor*)
{
}

int32_t URenderDevice::GetFogDetail()
{
    // Not a zero answer like Init's: 2 falls in the last of the levels the world render
    // distinguishes (0, 1, 2 or more).
    return 2;
}

void URenderDevice::ModernMaterialChanged(UObject*)
{
}

void URenderDevice::ReleaseModernMaterial(UObject*)
{
}

int32_t UAudioSubsystem::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

int32_t UAudioSubsystem::Init(UEngine*)
{
    return 0;
}

void UAudioSubsystem::Shutdown()
{
}

void UAudioSubsystem::SetViewport(UViewport*)
{
}

UViewport* UAudioSubsystem::GetViewport()
{
    // SetViewport above keeps nothing, so this is null even after a viewport was passed in.
    return nullptr;
}

void UAudioSubsystem::Update()
{
}

void UAudioSubsystem::StopForMapChange()
{
}

void UAudioSubsystem::Refresh()
{
}

void UAudioSubsystem::SetSoundVolume(float)
{
}

void UAudioSubsystem::SetMusicVolume(float)
{
}

void UAudioSubsystem::SetAmbientVolume(float)
{
}

int32_t UAudioSubsystem::IsEAXAvailable()
{
    return 0;
}

void UAudioSubsystem::SetEAXEnabled(int32_t)
{
}

float UAudioSubsystem::GetObstruction(const FVector&, AActor*, float*)
{
    // Reports a clear path at full strength. The distance pointer is not written, so a caller that
    // passes one must set its variable beforehand.
    return 1.0f;
}

// ---------------------------------------------------------------------------
// Network driver.

void UNetDriver::SerializeContents(FSerializer& Ar)
{
    USubsystem::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, ServerConnection);
    ObjStream::TypedRefs(Ar, ClientConnections);
    // The objects held by the network state are reachable only through Body, which is null until
    // the network code attaches one.
    if (Body)
        Body->SerializeReferences(Ar);
}

UNetDriver::~UNetDriver()
{
    // Tested first because another driver may have become the process-wide one; destroying this
    // one must not clear that pointer.
    if (GNetDriver == this)
        GNetDriver = nullptr;
    delete Body;
}

UNetConnection::~UNetConnection()
{
    // The connection owns Body. Deleting null is harmless, so a connection that never got one
    // needs no test.
    delete Body;
}

void UNetConnection::SerializeContents(FSerializer& Ar)
{
    UPlayer::SerializeContents(Ar);
    if (Body)
        Body->SerializeReferences(Ar);
}

// ---------------------------------------------------------------------------
// Devices, profile holders.

int32_t USaveGameDevice::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

void USaveGameDevice::Init(UEngine*)
{
}

void USaveGameDevice::Tick(float)
{
}

void UPersistentData::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, Profile);
}

void UGlobalTempObjects::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRefs(Ar, Objects);
    // Two levels of pointer: Address is where a native variable lives, and *Address is the object
    // it holds. Passing the variable itself lets the serializer update it in place. Null entries
    // are skipped.
    for (UObject** Address : NativeReferences)
        if (Address)
            Ar.TransferObjectRef(*Address);
}

UGlobalTempObjects::~UGlobalTempObjects()
{
    // Writes through the registered addresses, so those variables must still exist when the holder
    // is destroyed. Afterwards they read null instead of pointing at objects that are gone.
    for (UObject** Address : NativeReferences)
        if (Address)
            *Address = nullptr;
    if (GTempObjects == this)
        GTempObjects = nullptr;
}

// ---------------------------------------------------------------------------
// The net driver and its connections go to the net driver service.

// Without the network code installed the driver does nothing.
int32_t UNetDriver::Exec(const char16_t* Command, FLogOutput& Output)
{
    // The service is looked up on each call, so it may be installed after the driver was made.
    // Without it the answer is 0, command not handled.
    return GEngineServices.NetDriver ? GEngineServices.NetDriver->Exec(this, Command, Output) : 0;
}

void UNetDriver::Tick(float DeltaSeconds)
{
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->Tick(this, DeltaSeconds);
}

int32_t UNetDriver::CheckLag()
{
    // Without the service no connection counts as lagging.
    return GEngineServices.NetDriver ? GEngineServices.NetDriver->CheckLag(this) : 0;
}

void UNetDriver::EmptyPackageMap()
{
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->EmptyPackageMap(this);
}

void UNetDriver::AddPackageToMap(UObject* Package)
{
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->AddPackageToMap(this, Package);
}

void UNetDriver::ComputePackageMap()
{
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->ComputePackageMap(this);
}

int32_t UNetConnection::HasPendingDownload()
{
    return GEngineServices.NetDriver ? GEngineServices.NetDriver->HasPendingDownload(this) : 0;
}

void UNetConnection::CancelPendingDownload()
{
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->CancelPendingDownload(this);
}

void UNetConnection::Close()
{
    // With the service present, the change of State is left to it; without it the connection is
    // simply marked closed (1). Body is not deleted here but in the destructor.
    if (GEngineServices.NetDriver)
        GEngineServices.NetDriver->Close(this);
    else
        State = 1;
}

// ---------------------------------------------------------------------------
// Engine service classes.

namespace
{
// A class of the registration tables whose subsystem is not built yet is
// registered with the C++ record of its nearest built ancestor: its objects
// would be bare objects of the base service (a client without viewports, a
// render device that refuses to start). Such a class provides no service.
bool ProvidesService(UClass* Class, UClass* BaseClass)
{
    // Without a base there is nothing to compare against, and the base itself is accepted when
    // asked for by name.
    if (!BaseClass || Class == BaseClass)
        return true;
    // A class that is not native passes whatever its constructor. A native one must have a
    // constructor thunk different from the base's: if a listed render device still carries
    // URenderDevice's thunk, its objects would be plain URenderDevice objects, whose Init returns
    // 0, so it is refused.
    return !(Class->ObjectFlags & OF_Native) || Class->ConstructorThunk != BaseClass->ConstructorThunk;
}
} // namespace

UClass* LoadEngineServiceClass(UClass* BaseClass, const char16_t* PackageName, const char16_t* ClassName)
{
    // A class registered natively (or already loaded) is found in memory first.
    const FString Path = FString(PackageName) + u"." + ClassName;
    // The load in the else branch runs only when nothing was found under this path. A class that
    // is found but refused below is not loaded again, and the result is null.
    if (UObject* Found = UObject::FindObjectByPath(UClass::StaticClass(), nullptr, *Path, true))
    {
        UClass* Class = static_cast<UClass*>(Found);
        // The name alone does not prove the family: a class found under the right path but not
        // derived from BaseClass is refused too.
        if (!BaseClass || Class->IsChildOf(BaseClass))
        {
            if (ProvidesService(Class, BaseClass))
                return Class;
        }
    }
    else if (UClass* Loaded = LoadClassByName(BaseClass, nullptr, FName(PackageName), FName(), FName(ClassName),
                                              nullptr, LOAD_Quiet))
        return Loaded;
    // Reached when the found class has the wrong base, when it provides no service, or when the
    // quiet load gave nothing. The caller can't tell these apart and must treat null as a missing
    // service.
    return nullptr;
}
