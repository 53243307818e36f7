#pragma once
// The base records of the services the game engine owns: client and
// viewports, render device, audio subsystem, network driver and connections,
// input, interactions, save-game device, player profile holder and the small
// objects the engine makes at start-up.
//
// They live here, below every subsystem that implements them, so the engine
// can hold and call them. Each record carries the fields and virtual
// operations the engine uses; the subsystems that implement them add the
// rest. The abstract bases answer neutrally (EngineSubsystems.cpp); the
// operations of the concrete records whose behaviour belongs to a subsystem
// not built yet have their bodies in PendingSubsystems.cpp.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Box.h"
#include "core/math/Sphere.h"
#include "object/objects/Object.h"

#include <cstdint>

class FLogOutput;
class UEngine;
class UClient;
class UViewport;
class UInput;
class UInteractionMaster;
class AActor;
class AHUD;

// The command interface: a console command text and the device its output
// goes to; 1 when the command was handled.
class FExec
{
public:
    virtual int32_t Exec(const char16_t* Command, FLogOutput& Output) = 0;

protected:
    FExec() = default;
    ~FExec() = default;
};

// A piece of collision geometry (its bounds only, so far).
class UPrimitive : public UObject
{
    MG_DECLARE_CLASS(UPrimitive, UObject, u"Primitive")

public:
    UPrimitive() = default;
    // The object's contents, the bounding box (with its validity byte) and
    // the four floats of the bounding sphere.
    void SerializeContents(FSerializer& Ar) override;

    FBox BoundingBox;
    FSphere BoundingSphere;
};

// A player: a viewport of this machine or a network connection to a peer.
class UPlayer : public UObject, public FExec
{
    MG_DECLARE_CLASS(UPlayer, UObject, u"Player")

public:
    UPlayer() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    AActor* Actor = nullptr; // the player controller
};

// What a viewport shows between maps: a precache draw is pending, a map is loading.
struct FViewportPresentation
{
    int32_t bPrecache = 0;
    int32_t bLoading = 0;
};

inline constexpr uint32_t ViewportFlag_FreeCursor = 0x4;

class UViewport : public UPlayer
{
    MG_DECLARE_CLASS(UViewport, UPlayer, u"Viewport")

public:
    UViewport() = default;
    void SerializeContents(FSerializer& Ar) override;

    // Lets the engine compute the camera of the viewport's player.
    virtual void UpdateCamera();
    virtual void SetMouseCapture(int32_t Capture, int32_t Clip, int32_t Focus);
    // Position and size; -1 asks for the defaults.
    virtual void OpenWindow(int32_t X, int32_t Y, int32_t Width, int32_t Height);
    // 1 when the viewport may be drawn now; pair with Unlock.
    virtual int32_t LockForDrawing();
    virtual void Unlock();
    virtual void Present();
    virtual void FinishPendingScreenshot();
    virtual void ReadInput(float DeltaSeconds);

    UClient* Client = nullptr;
    AHUD* HudActor = nullptr;
    UInput* Input = nullptr;
    UInteractionMaster* InteractionMaster = nullptr;
    UObject* FirstInteraction = nullptr;
    FViewportPresentation* Presentation = nullptr; // not owned
    UObject* Canvas = nullptr;
    void* RenderInterface = nullptr; // the render device's, not owned
    uint32_t ViewportFlags = 0;
    float MouseX = 0.0f;
    float MouseY = 0.0f;
};

// The client: owns the viewports of this machine.
class UClient : public UObject, public FExec
{
    MG_DECLARE_CLASS(UClient, UObject, u"Client")

public:
    UClient() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    virtual void Init(UEngine* InEngine);
    // A new viewport (added to Viewports), or null.
    virtual UViewport* NewViewport(int32_t Kind);
    // Repaints every open viewport; each repaint calls the engine's Draw.
    virtual void RepaintViewports();
    virtual void Tick();
    virtual void Flush(int32_t Value);
    virtual void HookA();
    virtual void HookB();

    UViewport* GetFirstViewport() const { return Viewports.Num() ? Viewports[0] : nullptr; }

    UEngine* Engine = nullptr;
    TArray<UViewport*> Viewports;
    UInteractionMaster* InteractionMaster = nullptr;
    float MinDesiredFrameRate = 0.0f;
    int32_t bCaptureMouse = 1;
    int32_t bSuperHighDetail = 0;
    int32_t bHighDetail = 0;
};

class URenderDevice : public USubsystem
{
    MG_DECLARE_CLASS(URenderDevice, USubsystem, u"RenderDevice")

public:
    URenderDevice() = default;

    // 0 when the device cannot be used.
    virtual int32_t Init();
    virtual void LoadDefaultResources();
    // Checks the device for loss and resets it when needed.
    virtual void CheckDeviceLost(UViewport* Viewport);
    virtual void BeforeRepaint();
    virtual void AfterRepaint();
    virtual void SetMapName(const char16_t* MapName);

    int32_t AntiAliasing = 0;
    int32_t bGameMapShown = 0;
};

// The device that draws nothing: every operation succeeds without effect.
class UNullRenderDevice : public URenderDevice
{
    MG_DECLARE_CLASS(UNullRenderDevice, URenderDevice, u"NullRenderDevice")

public:
    UNullRenderDevice() = default;
    int32_t Init() override { return 1; }
    void LoadDefaultResources() override {}
    void CheckDeviceLost(UViewport*) override {}
    void BeforeRepaint() override {}
    void AfterRepaint() override {}
    void SetMapName(const char16_t*) override {}
};

class UAudioSubsystem : public USubsystem, public FExec
{
    MG_DECLARE_CLASS(UAudioSubsystem, USubsystem, u"AudioSubsystem")

public:
    UAudioSubsystem() = default;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    // 0 when the audio cannot start.
    virtual int32_t Init(UEngine* InEngine);
    virtual void Shutdown();
    virtual void SetViewport(UViewport* Viewport);
    virtual UViewport* GetViewport();
    virtual void Update();
    virtual void StopForMapChange();
    // After a profile change.
    virtual void Refresh();
};

// A connection to a peer.
class UNetConnection : public UPlayer
{
    MG_DECLARE_CLASS(UNetConnection, UPlayer, u"NetConnection")

public:
    UNetConnection() = default;

    // A package download is pending on the connection.
    virtual int32_t HasPendingDownload();
    virtual void CancelPendingDownload();
    virtual void Close();

    int32_t State = 0; // 1 closed, 2 pending, 3 open
};

inline constexpr int32_t NetConnection_Open = 3;

class UNetDriver : public USubsystem, public FExec
{
    MG_DECLARE_CLASS(UNetDriver, USubsystem, u"NetDriver")

public:
    UNetDriver() = default;
    // Forgets itself as the process-wide driver.
    ~UNetDriver() override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    virtual void Tick(float DeltaSeconds);
    // True while a connection lags; each call made while it does counts the frame.
    virtual int32_t CheckLag();
    virtual void EmptyPackageMap();
    virtual void AddPackageToMap(UObject* Package);
    virtual void ComputePackageMap();

    double Time = 0.0;
    UNetConnection* ServerConnection = nullptr; // none on a server
    TArray<UNetConnection*> ClientConnections;
    float WorstLoss = 0.0f; // the worst connection's loss, 0 to 1
    int32_t LagCount = 0;
    int32_t MapGeneration = 0;
};

// Keyboard, mouse and joystick state of a viewport and its bindings.
class UInput : public USubsystem
{
    MG_DECLARE_CLASS(UInput, USubsystem, u"Input")

public:
    UInput() = default;

    // Records the key's state; non-zero when bindings should run for it.
    virtual int32_t UpdateKeyState(int32_t Key, int32_t Action, float Delta);
    // Runs the bindings of the key; non-zero when one handled it.
    virtual int32_t RunBindings(FLogOutput& Output, int32_t Key, int32_t Action, float Delta);
    virtual void Attach(UViewport* Viewport);
    virtual void ClearInputState();
};

class UInteractions : public UObject
{
    MG_DECLARE_CLASS(UInteractions, UObject, u"Interactions")

public:
    UInteractions() = default;
};

// Holds the interactions (the console, the menus) of the client and offers
// them input and drawing before the level.
class UInteractionMaster : public UInteractions
{
    MG_DECLARE_CLASS(UInteractionMaster, UInteractions, u"InteractionMaster")

public:
    UInteractionMaster() = default;
    void SerializeContents(FSerializer& Ar) override;

    // 1 when an interaction consumed the typed character.
    virtual int32_t DispatchKeyType(UViewport* Viewport, int32_t Key, int32_t Character);
    // 1 when an interaction consumed the key event.
    virtual int32_t DispatchKeyEvent(UViewport* Viewport, int32_t Key, int32_t Action, float Delta);
    virtual void Tick(float DeltaSeconds);
    // Adds an interaction of the named class for the viewport; the new interaction or null.
    virtual UObject* AddInteraction(const char16_t* ClassPath, UViewport* Viewport);

    UClient* Client = nullptr;
    UObject* Console = nullptr;
    TArray<UObject*> GlobalInteractions;
    int32_t bKeepKeyStateOnConsume = 0;
};

// Saves and loads games; a platform package implements it.
class USaveGameDevice : public USubsystem, public FExec
{
    MG_DECLARE_CLASS(USaveGameDevice, USubsystem, u"SaveGameDevice")

public:
    USaveGameDevice() = default;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    virtual void Init(UEngine* InEngine);
    virtual void Tick(float DeltaSeconds);
};

// The player profile of this machine.
class UPlayerProfile : public UObject
{
    MG_DECLARE_CLASS(UPlayerProfile, UObject, u"PlayerProfile")

public:
    UPlayerProfile() = default;

    // Configures the profile from its file and starts it with the engine.
    virtual void StartWithEngine(UEngine* InEngine);
};

// What the engine keeps across maps: the player profile.
class UPersistentData : public UObject
{
    MG_DECLARE_CLASS(UPersistentData, UObject, u"PersistentData")

public:
    UPersistentData() = default;
    void SerializeContents(FSerializer& Ar) override;

    UPlayerProfile* Profile = nullptr;
};

// Keeps objects that must live as long as the engine without other owner.
class UGlobalTempObjects : public UObject
{
    MG_DECLARE_CLASS(UGlobalTempObjects, UObject, u"GlobalTempObjects")

public:
    UGlobalTempObjects() = default;
    // Forgets itself as the process-wide holder.
    ~UGlobalTempObjects() override;
    void SerializeContents(FSerializer& Ar) override;

    TArray<UObject*> Objects;
};

// Loads an engine service class by package and name (quietly); while the
// subsystem that provides it is not built, answers the class that stands in
// for it (FStandInClassServices), else null. A class that the registration
// tables list but that only has the C++ record of the base service (its
// subsystem is not built) counts as not built.
UClass* LoadEngineServiceClass(UClass* BaseClass, const char16_t* PackageName, const char16_t* ClassName);
