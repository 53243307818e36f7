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
#include "engine/collision/Primitive.h"
#include "engine/level/LevelPostProcess.h"
#include "object/objects/Object.h"
#include "object/objects/ObjectTable.h"

#include <cstdint>

class FLogOutput;
class UEngine;
class UClient;
// UViewport::ViewLocks bits.
inline constexpr uint8_t ViewLock_ViewFactor = 0x2;

class UViewport;
class UInput;
class UInteractionMaster;
class UPlayerProfile;
class AActor;
class APawn;
class AHUD;
class URenderDevice;
class FRenderInterface;
class FSceneNodeBase;
struct FColor;
struct FRotator;
struct FVector;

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

// A player: a viewport of this machine or a network connection to a peer.
class UPlayer : public UObject, public FExec
{
    MG_DECLARE_CLASS(UPlayer, UObject, u"Player")

public:
    UPlayer() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    // On a machine with a client, a controller with authority that this
    // player drives leaves the level with it (engine/maps/GameInfoNatives.cpp).
    void TearDown() override;
    // A console line of the player: the level's commands, the game info's,
    // the controller's input handler's, the controller's and its pawn's
    // script commands, then the launcher's; true when one took it.
    bool ExecCommandChain(const char16_t* Command, FLogOutput& Output);

    AActor* Actor = nullptr;       // the player controller
    AActor* RenderActor = nullptr; // the render copy of Actor (a player controller), or none
};

// Every UPlayer (viewports and connections), in object order.
using FPlayerIterator = TObjectIterator<UPlayer>;

// What a viewport shows between maps: a precache draw is pending, a map is loading.
struct FViewportPresentation
{
    int32_t bPrecache = 0;
    int32_t bLoading = 0;
};

inline constexpr uint32_t ViewportFlag_FreeCursor = 0x4;

// A force-feedback effect definition of a viewport; the platform viewport
// makes them (Index is the definition's own slot) and plays them.
struct FForceEffect
{
    int32_t Index = 0;
    float Strength = 0.0f; // percent
    float Duration = 0.0f; // seconds
};

// A playing force-feedback effect.
struct FForceEffectEntry
{
    int32_t Id = 0;
    float StartTime = 0.0f; // level seconds
    uint8_t Intensity = 0;
    FForceEffect* Effect = nullptr;
};

inline constexpr int32_t ViewportForceEffectCount = 14;
// Bits of UViewport::FeedbackFlags.
inline constexpr uint32_t FeedbackFlag_Off = 0x1;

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

    // The frame and command operations of every viewport; the render base
    // gives them their behaviour (render_base/viewport), the platform
    // viewport adds the window's. The bodies here answer neutrally.
    // Starts a frame: true when the render device gave a render interface.
    virtual int32_t Lock(int32_t InHitTesting, void* HitData);
    // Stores the focus flag; the previous value.
    virtual int32_t SetFocusFlag(int32_t Value);
    virtual int32_t IsFullscreen();
    virtual void CaptureScreenshot();
    virtual int32_t GetExtraInfo();
    virtual void PushHit(int32_t HitSize, void* HitData);
    virtual void PopHit(int32_t Flag);
    // The id of the started effect; -2 when it cannot play.
    virtual int32_t StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse);
    virtual void StopForceFeedback(int32_t EffectIndex);
    virtual void BeginVisionFrame();
    virtual void EndVisionScene(FSceneNodeBase* View);
    virtual void RenderActorListView(TArray<AActor*>& ActorList, int32_t UseSelf);

    // The input devices: polled for the delta (key events to the engine's
    // input entry, axes to the input's FeedAxis), or with Reset their state
    // (keyboard, lock keys) cleared. The platform viewport reads them; the
    // body here has none.
    virtual void PollDevices(int32_t Reset, float DeltaSeconds);
    // The platform's name of a key; "UNKNOWN" when it has none.
    virtual void GetKeyNameText(int32_t Key, FString& Out);
    // A world point on the canvas of this viewport as seen from the camera
    // (x, y and depth); the zero vector where the view cannot be built.
    virtual void ProjectToScreen(const FVector& Point, const FVector& CameraLocation, const FRotator& CameraRotation,
                                 FVector& Out);

    UClient* Client = nullptr;
    AHUD* HudActor = nullptr;
    UInput* Input = nullptr;
    UInteractionMaster* InteractionMaster = nullptr;
    UObject* FirstInteraction = nullptr;
    TArray<UObject*> ViewportInteractions;         // the viewport's own interactions
    FViewportPresentation* Presentation = nullptr; // not owned
    UObject* Canvas = nullptr;
    FRenderInterface* RenderInterface = nullptr; // the render device's, not owned
    uint32_t ViewportFlags = 0;
    float MouseX = 0.0f;
    float MouseY = 0.0f;

    // The frame state.
    AActor* CameraActor = nullptr; // the player controller the view is rendered from (set by the engine)
    UObject* Console = nullptr;    // the console interaction
    URenderDevice* RenderDevice = nullptr;
    double LastFrameTime = 0.0; // seconds, of the last presented frame
    // The strength of the radial screen effect the camera sets each frame
    // (unless locked) and the renderer's screen effects read.
    float RadialCoef = 0.0f;
    uint8_t bRadialCoefLocked = 0;
    // How wide the view of the frame is, 1 normally (a drone's view widens
    // it), and the locks that keep it (ViewLock_ViewFactor).
    float ViewFactor = 1.0f;
    uint8_t ViewLocks = 0;
    // The post-process switches of the viewport's frames.
    FViewportPostProcess PostProcess;
    int32_t RepaintRequest = 0; // non-zero asks for a repaint; -1 without blit
    int32_t SizeX = 0;
    int32_t SizeY = 0;
    int32_t ColorBytes = 4;
    int32_t FrameCount = 0;
    int32_t HasFocus = 0;
    int32_t RefRastEnabled = 0;
    int32_t CinematicsMode = 0;    // letterboxed when set
    float CinematicsRatio = 1.66f; // the letterbox's width to height
    double CurrentTime = 0.0;      // seconds, at the last Lock
    uint8_t Locked = 0;
    int32_t FrameDone = 0;      // set by the engine's draw after the frame
    int32_t PresentPending = 0; // a frame awaits Unlock
    int32_t HitTesting = 0;
    TArray<int32_t> HitSizes;
    // The hit rectangle in back-buffer pixels: the engine's draw places its
    // origin at the point asked about; the device tests at most 8 by 8 of it.
    int32_t HitX = 0;
    int32_t HitY = 0;
    int32_t HitXL = 1;
    int32_t HitYL = 1;
    uint32_t FeedbackFlags = 0;
    FForceEffect* ForceEffects[ViewportForceEffectCount] = {};
    TArray<FForceEffectEntry> ActiveForceEffects;
    float ViewScaleX = 1.0f; // applied to the camera matrix (letterbox)
    float ViewScaleY = 1.0f;
    int32_t bNoVisibility = 0; // draw without visibility (fixed camera, zone 0)
    uint8_t FreeNodeBits = 0;  // one bit per nested view; refilled by the engine's draw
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

    // The render devices of the viewports (the render base gives them their
    // behaviour; the bodies here do nothing).
    virtual void FlushAllDevices(int32_t Flag);
    virtual void ApplyGammaAll();
    virtual void ResetGammaAll();

    UViewport* GetFirstViewport() const { return Viewports.Num() ? Viewports[0] : nullptr; }

    UEngine* Engine = nullptr;
    TArray<UViewport*> Viewports;
    UInteractionMaster* InteractionMaster = nullptr;
    float MinDesiredFrameRate = 0.0f;
    int32_t bCaptureMouse = 1;
    int32_t bSuperHighDetail = 0;
    int32_t bHighDetail = 0;

    // Display settings (config properties of the render base's static constructor).
    int32_t NoLighting = 0;
    int32_t NoFractalAnim = 0;
    int32_t DecoLayers = 0;
    int32_t ScreenFlashes = 0;
    int32_t Decals = 0;
    int32_t Coronas = 0;
    int32_t Projectors = 0;
    int32_t ReportDynamicUploads = 0;
    int32_t WindowedViewportX = 0;
    int32_t WindowedViewportY = 0;
    int32_t FullscreenViewportX = 0;
    int32_t FullscreenViewportY = 0;
    float Brightness = 0.5f;
    float Contrast = 0.5f;
    float Gamma = 1.7f;
    uint8_t TextureDetailWorld = 0;
    uint8_t TextureDetailPlayerSkin = 0;
    uint8_t TextureDetailWeaponSkin = 0;
    uint8_t TextureDetailInterface = 0;
    uint8_t TextureDetailRenderMap = 0;
    uint8_t TextureDetailLightmap = 0;
    UViewport* CurrentViewport = nullptr; // the viewport last made current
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

    // The frame operations a device implements; the abstract base answers
    // neutrally (no render interface, nothing captured).
    virtual void SetDeviceMode(UViewport* Viewport, int32_t Width, int32_t Height, int32_t Fullscreen,
                               int32_t ColorBits, int32_t Flag);
    virtual void ShutdownDevice(UViewport* Viewport);
    virtual void FlushAll(UViewport* Viewport);
    // Drops the device's copy of the render resource with that cache id.
    virtual void FlushResource(uint64_t CacheId);
    virtual void ApplyGammaRamp(UViewport* Viewport);
    virtual void ResetGammaRamp();
    // The render interface of the frame, or null when the device cannot draw now.
    virtual FRenderInterface* BeginFrame(UViewport* Viewport, int32_t HitTesting, void* HitData);
    virtual void EndFrame(UViewport* Viewport);
    // Reads the last frame into SizeX * SizeY pixels.
    virtual void CapturePixels(UViewport* Viewport, FColor* Pixels);
    // The fog detail the world render follows (0, 1, 2 or more).
    virtual int32_t GetFogDetail();
    // The device's record of a modern material changes or goes.
    virtual void ModernMaterialChanged(UObject* Material);
    virtual void ReleaseModernMaterial(UObject* Material);

    int32_t AntiAliasing = 0;
    int32_t bGameMapShown = 0;
    int32_t HighDetailActors = 0;      // config
    int32_t SuperHighDetailActors = 0; // config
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
    // A player's round starts (1) or ends (0): the audio's in-round mix.
    virtual void SetRoundActive(int32_t) {}
    // The local player watches (1) or leaves (0) the kill cam's replay.
    virtual void SetKillCamMode(int32_t) {}

    // The actors' sounds and the music, as the actor natives reach them.
    virtual void NoteActorDestroyed(AActor*) {}
    // A sound on the actor in the slot (no volume, radius, pitch or offset changes).
    virtual void PlayActorSound(AActor*, UObject*, int32_t) {}
    virtual bool IsActorSoundPlaying(AActor*, UObject*) { return false; }
    virtual void SetReverbEffect(uint8_t, AActor*) {}
    // A sound resource is going away.
    virtual void ReleaseSound(UObject*) {}
    virtual void StopSound(AActor*, UObject*) {}
    virtual void SetSwitch(uint8_t) {}
    virtual float GetSoundVolume() { return 0.0f; }
    virtual float GetMusicVolume() { return 0.0f; }
    virtual float GetAmbientVolume() { return 0.0f; }
    virtual void GetAllPlayingSounds(UObject*, UObject*) {}
    virtual void SetAudioZoom(float) {}
    virtual void ClearAudioZoom() {}
    virtual void SetWeirdEffect(int32_t) {}
    virtual int32_t PlayMusic(UObject*, float) { return 0; }
    virtual void StopMusic(int32_t, int32_t, int32_t) {}
    virtual void StopAllMusic(float) {}
    virtual int32_t GetCurrentMusic() { return 0; }
    // The volumes of the player's profile, each 0 to 1.
    virtual void SetSoundVolume(float Volume);
    virtual void SetMusicVolume(float Volume);
    virtual void SetAmbientVolume(float Volume);
    virtual int32_t IsEAXAvailable();
    virtual void SetEAXEnabled(int32_t Enabled);

    // Voice chat: the player of the pawn is muted (non-zero) or heard again;
    // 1 mutes the players of the other team, any other value unmutes every one.
    virtual void MuteVoicePlayer(APawn*, int32_t) {}
    virtual void MuteAllVoicePlayers(int32_t) {}
    // How much of a sound gets from the point to the actor: 1 unobstructed
    // down to 0; the path length (engine units) goes to Distance when known.
    // Audio without sound propagation obstructs nothing.
    virtual float GetObstruction(const FVector& Point, AActor* Actor, float* Distance);
};

// The network code's own state of a connection or of the net driver
// (net/): the record owns it and deletes it with itself.
class FNetBody
{
public:
    virtual ~FNetBody() = default;
    // Hands the objects the state holds (package maps, channels) to the
    // record's serializer, so the collector keeps them while the record lives.
    virtual void SerializeReferences(FSerializer&) {}
};

// A connection to a peer.
class UNetConnection : public UPlayer
{
    MG_DECLARE_CLASS(UNetConnection, UPlayer, u"NetConnection")

public:
    UNetConnection() = default;
    ~UNetConnection() override;
    void SerializeContents(FSerializer& Ar) override;

    // A package download is pending on the connection.
    virtual int32_t HasPendingDownload();
    virtual void CancelPendingDownload();
    virtual void Close();

    int32_t State = 0; // 1 closed, 2 pending, 3 open, 4 closed, 5 waiting for the handshake's answer
    FNetBody* Body = nullptr;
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
    FNetBody* Body = nullptr;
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
    // Addresses of native variables that hold objects (AddNativeObjectReference):
    // each counts as a reference and is updated like one; they are cleared
    // when the holder goes, as their objects go with the object system.
    TArray<UObject**> NativeReferences;
};

// Loads an engine service class by package and name (quietly); null when
// there is none. A class that the registration tables list but that only has
// the C++ record of the base service (its subsystem is not built) counts as
// missing.
UClass* LoadEngineServiceClass(UClass* BaseClass, const char16_t* PackageName, const char16_t* ClassName);

// The input, interaction and profile records (engine/input), which the
// engine holds through the records above.
#include "engine/input/Input.h"
#include "engine/input/Interactions.h"
#include "engine/input/PlayerProfile.h"
