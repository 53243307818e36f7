#pragma once
// UWindowsViewport: one game view with its window (WWindowsViewportWindow),
// its render device, the system mouse and the first joystick, its mouse
// capture and cursor, its switches between windowed and full-screen mode and
// its console commands for the display resolution. Its window's messages and
// the per-frame poll of the input devices turn into the engine's input
// events (ViewportInput.cpp).
//
// Without a display the window is a window of the headless message layer:
// tests inject key, mouse and joystick messages, and the viewport repaints
// every frame (no WM_PAINT ever arrives). With a display (platform/win32/
// DisplayWindows.h) the window is also an SDL2 window: its keys, mouse,
// focus, size and close arrive as the same messages, the first game
// controller feeds the joystick, and the render device presents into it.

#include "core/String.h"
#include "platform/dinput8/DirectInput.h"
#include "platform/win32/WindowsMessages.h"
#include "render_base/viewport/ViewportBase.h"
#include "window/Window.h"

#include <atomic>
#include <cstdint>

class UWindowsClient;
class UWindowsViewport;

// Blit flags of a viewport.
enum EViewportBlitFlags : uint32_t
{
    BLIT_Fullscreen = 0x1,
    BLIT_Temporary = 0x2,
    BLIT_DeviceResizesA = 0x10,
    BLIT_KeepPosition = 0x20, // ApplyViewportSize: keep the window where it is
    BLIT_DeviceResizesB = 0x80,
};

// Window states.
enum EViewportWindowState : int32_t
{
    VWS_None = 0,
    VWS_Created = 1,
    VWS_Closing = 2,
};

// The viewport's window: every message goes to the viewport's handler.
class WWindowsViewportWindow : public WWindow
{
public:
    explicit WWindowsViewportWindow(UWindowsViewport* InViewport) : Viewport(InViewport) {}
    ~WWindowsViewportWindow() override;
    const char16_t* GetFrameworkClassName() const override { return u"WWindowsViewportWindow"; }
    plat::LRESULT HandleMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam) override;

    UWindowsViewport* Viewport;
};

// Engine key codes the viewport produces besides the virtual keys.
namespace ViewportKey
{
inline constexpr int32_t MouseX = 228;
inline constexpr int32_t MouseY = 229;
inline constexpr int32_t MouseWheel = 231;
inline constexpr int32_t WheelUp = 236;
inline constexpr int32_t WheelDown = 237;
inline constexpr int32_t JoyButton1 = 200;     // .. 215 for button 16
inline constexpr int32_t JoyAxisButtons = 164; // pairs (low, high) for X, Y, Z, Rx, Ry, Rz, slider 1, slider 2
inline constexpr int32_t HatUp = 212;          // 212 up, 213 right, 214 down, 215 left
inline constexpr int32_t ImeCharacter = 185;
} // namespace ViewportKey

// The engine's input actions.
enum EInputAction : int32_t
{
    IST_Press = 1,
    IST_Hold = 2,
    IST_Release = 3,
    IST_Axis = 4,
};

// What the viewport asks of the menus and the HUD, which sit above it: the
// cursor the engine wants over the viewport, whether it keeps the cursor
// where it is, and the news that the view changed. The defaults answer
// mode 0 (the cross), no, and nothing.
struct FViewportShellHooks
{
    int32_t (*GetCursorMode)(UViewport* Viewport) = nullptr;
    bool (*KeepsCursor)(UViewport* Viewport) = nullptr;
    void (*ViewChanged)(UViewport* Viewport) = nullptr;
    // Whether the current player wants force feedback (the player's option bit).
    bool (*WantsForceFeedback)(UViewport* Viewport) = nullptr;
    // The launcher's slow-task flag (a long operation runs: the wait cursor).
    const std::atomic<int32_t>* SlowTaskFlag = nullptr;
};
extern FViewportShellHooks GViewportShellHooks;

class UWindowsViewport : public UViewportBase
{
    MG_DECLARE_CLASS(UWindowsViewport, UViewport, u"WindowsViewport")

public:
    UWindowsViewport() = default;
    // Runs the tear-down first; frees the queued command.
    ~UWindowsViewport() override;

    // The construction steps of a new viewport (the client runs them after
    // making it): the render base's, the window object, colour bytes,
    // full-screen-only, the cursors, the input devices and the force presets.
    void ConstructViewport();

    void TearDown() override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void ReadInput(float DeltaSeconds) override;
    int32_t Lock(int32_t InHitTesting, void* HitData) override;
    void Unlock() override;
    int32_t IsFullscreen() override { return (BlitFlags & BLIT_Fullscreen) ? 1 : 0; }
    void OpenWindow(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
    void CloseWindow() override;
    void ReadInputDevices(float DeltaSeconds) override;
    void PollDevices(int32_t Reset, float DeltaSeconds) override;
    void SetMouseCapture(int32_t Capture, int32_t Clip, int32_t FocusOnly) override;
    void GetKeyNameText(int32_t Key, FString& Out) override;

    // Creates or moves the window; a temporary viewport has memory only.
    void OpenWindowEx(plat::HWND Parent, bool Temporary, int32_t Width, int32_t Height, int32_t X, int32_t Y);
    // Destroys the window (the system window, when it exists).
    void Destroy();
    // The mode switch: flags are the blit flags of the new mode.
    void ApplyViewportSize(uint32_t Flags, int32_t Width, int32_t Height, bool Save);
    void EndFullscreen();
    void ToggleFullscreen();
    // Replaces the viewport's render device by one of the class; false when
    // none could be made or it refused the mode.
    bool OpenRenderDevice(const char16_t* Package, const char16_t* ClassName, int32_t Width, int32_t Height);
    void UpdateCursor();
    void UpdateWindowTitle();
    plat::HWND GetWindow() const { return Window ? Window->Handle : nullptr; }
    // Removes (Allow) or installs the low-level keyboard hook; 1 when no hook
    // is installed afterwards.
    int32_t BlockSystemKeys(bool Allow);
    float JoystickAxisX();
    float JoystickAxisY();
    float JoystickAxisZ();
    float JoystickAxisRz();
    // Runs the command once the engine has started up (UViewport::QueueCommand).
    void QueueCommand(const char16_t* Command, FLogOutput& Output);
    void RunQueuedCommand();

    // The window's messages (ViewportInput.cpp).
    plat::LRESULT ViewportMessage(plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam);
    // The force records still running feed the joystick's effect.
    void UpdateForces();
    void SetForce(float Strength);

    UWindowsClient* GetWindowsClient() const;

    // --- Fields after the base ---------------------------------------------
    FForceEffect Presets[ViewportForceEffectCount];
    WWindowsViewportWindow* Window = nullptr;
    int32_t WindowState = VWS_None;
    plat::HWND ParentWindow = nullptr;
    int32_t InsideChange = 0;
    uint32_t BlitFlags = 0;
    int32_t StyleChanged = 0;
    int32_t MouseCaptured = 0;
    int32_t HasImeContext = 0;
    int32_t JoystickHatKey = 0;
    int32_t HasForceEffect = 0;
    int32_t ForceAxes = 0;
    float LastForceMagnitude = 0.0f;
    FLogOutput* QueuedOutput = nullptr;
    FString QueuedCommand;
    plat::POINT SavedCursor{-1, 0};
    plat::RECT SavedWindowRect;
    int32_t SavedMenu = 0;
    uintptr_t Cursors[7] = {};
    int32_t FullscreenOnly = 0;
    // The wheel presses that the next ReadInput releases.
    int32_t WheelUpPressed = 0;
    int32_t WheelDownPressed = 0;
    // No paint message reaches a headless window: it repaints every frame.
    int32_t ContinuousRepaint = 1;
    int32_t ShowCursorFlag = 1;
    TArray<uint8_t> TemporaryScreen;
};

// The engine key of a virtual key, after the keypad mapping of a key that is
// not extended (bit 24 of LParam clear).
int32_t MapKeypadKey(int32_t Key, plat::LPARAM LParam);
// The process-wide input devices (tests and the client's tear-down).
plat::dinput::FMouseDevice* GetViewportMouseDevice();
plat::dinput::FJoystickDevice* GetViewportJoystickDevice();
// Creates the devices when missing (the mouse always; the joystick when one is attached).
void CreateViewportInputDevices();
void ReleaseViewportInputDevices();
// Forgets the joystick button states and the keyboard hook (tests).
void ResetViewportInputState();
// A slow task runs (the launcher's flag, when it gave one).
bool SlowTaskRunning();
