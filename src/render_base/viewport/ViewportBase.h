#pragma once
// The behaviour every viewport and every client shares, whatever platform
// shows them. The engine declares the Viewport and Client classes with their
// fields and operations (engine/EngineSubsystems.h); these layers give the
// operations their behaviour, and the platform's client and viewport derive
// from them: the viewport's construction and tear-down, the frame's lock and
// unlock with its clock, the vision-mode hooks around the scene, hit-proxy
// nesting, force feedback, and the console commands of viewports and
// clients (screenshots, report, display settings).
//
// Viewports and clients run on the game thread; Lock, the vision hooks and
// Unlock in the "Rendering" task under the engine's render lock.

#include "core/Names.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/EngineSubsystems.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>
#include <mutex>

class UViewportBase;

// The viewport as a render target: what the canvas batch and the scene nodes
// draw to. Cache id: the viewport object's index * 256 + 0xDD.
class FViewportRenderTarget : public FRenderTarget
{
public:
    explicit FViewportRenderTarget(UViewportBase* InViewport) : Owner(InViewport) {}
    uint64_t GetCacheId() override;
    int32_t GetRevision() override { return 1; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return this; }
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    // 2 when the viewport's colour bytes are 2, else 5.
    int32_t GetFormat() override;

    UViewportBase* Owner;
};

// How deep "EXEC" command files may run each other.
inline constexpr int32_t MaxExecFileNesting = 32;

class UViewportBase : public UViewport
{
public:
    UViewportBase();
    // Runs the tear-down first.
    ~UViewportBase() override;
    // The construction steps the C++ constructor cannot take (they need the
    // viewport registered in its client): joins the client's viewports (the
    // outer), makes the canvas and the input object, starts the clocks and
    // takes the console from the client's interaction master. The platform
    // client runs it right after making the viewport.
    void InitializeViewport();

    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void ReadInput(float DeltaSeconds) override;
    // Lock with no hit testing.
    int32_t LockForDrawing() override;
    int32_t Lock(int32_t InHitTesting, void* HitData) override;
    // Presents the pending frame, if any.
    void Unlock() override;
    // Marks the frame for presenting and unlocks.
    void Present() override;
    int32_t SetFocusFlag(int32_t Value) override;
    void CaptureScreenshot() override;
    void PushHit(int32_t HitSize, void* HitData) override;
    void PopHit(int32_t Flag) override;
    int32_t StartForceFeedback(int32_t EffectIndex, uint8_t Intensity, int32_t Reuse) override;
    void StopForceFeedback(int32_t EffectIndex) override;
    void BeginVisionFrame() override;
    void EndVisionScene(FSceneNodeBase* View) override;
    void RenderActorListView(TArray<AActor*>& ActorList, int32_t UseSelf) override;
    // Through the view of the viewport's camera actor (its field of view) and
    // the canvas's projection.
    void ProjectToScreen(const FVector& Point, const FVector& CameraLocation, const FRotator& CameraRotation,
                         FVector& Out) override;

    // The platform's part: reading the input devices of the window.
    virtual void ReadInputDevices(float DeltaSeconds);
    // The platform's part of the tear-down: closing the window.
    virtual void CloseWindow();

    FViewportRenderTarget RenderTarget;

    // The view the viewport's last level frame handed its render interface:
    // the eye and its rotation the camera transform was built from, and the
    // actor it looked through (names only: the actor may be gone since).
    // Frames counts the frames drawn; "DRAWNVIEW" answers it.
    struct FDrawnView
    {
        int32_t Frames = 0;
        FVector Location;
        FRotator Rotation;
        FName ViewActor;
        FName ViewActorClass;
    };
    // The frame notes its view from the rendering task while the console
    // asks on the game thread: both copy the record under its lock.
    void NoteDrawnView(const FVector& Location, const FRotator& Rotation, FName ViewActor, FName ViewActorClass);
    FDrawnView LastDrawnView() const;

private:
    mutable std::mutex DrawnViewLock;
    FDrawnView DrawnView;

    // Runs a command file through Exec, line by line.
    void ExecFile(const char16_t* FileName, FLogOutput& Output);
    void WriteReport();

    int32_t ExecFileNesting = 0;
};

// The render target of a viewport that has the render base's behaviour; none otherwise.
FTextureResource* GetViewportRenderTarget(UViewport* Viewport);

class UClientBase : public UClient
{
public:
    UClientBase() = default;
    // Runs the tear-down first.
    ~UClientBase() override;
    // Clears the process-wide client pointer first.
    void TearDown() override;
    // After an edit of the display settings: clamped, the gamma applied,
    // every texture marked for the device again, the settings saved.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    // "BRIGHTNESS", "CONTRAST" and "GAMMA".
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void FlushAllDevices(int32_t Flag) override;
    void ApplyGammaAll() override;
    void ResetGammaAll() override;
};

// The process-wide current client (set by the platform client).
extern UClient* GCurrentClient;

// The static constructors: the config properties of the render device and
// of the client (with the enumeration ETextureDetail).
void StaticConstructRenderDevice(UObject* Defaults);
void StaticConstructClient(UObject* Defaults);

// The process-wide force-feedback id counter (tests reset it).
void ResetForceFeedbackIds();
