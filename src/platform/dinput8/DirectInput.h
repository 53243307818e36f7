#pragma once
// The system mouse and the first game controller, without devices: a test
// (or nothing, in a headless run) feeds them. The mouse is always there and
// gives the buffered relative events injected with InjectMouseEvent; a
// joystick exists only while one is attached (AttachJoystickForTests), with
// its state set by SetJoystickStateForTests and, optionally, one
// constant-force effect whose last magnitude is kept.
//
// Devices must be acquired to give data; reading an unacquired device
// fails with DIERR_NOTACQUIRED.

#include <cstdint>

namespace plat::dinput
{

using HRESULT = int32_t;
inline constexpr HRESULT DI_OK = 0;
inline constexpr HRESULT DI_NOEVENT = 1; // no buffered event (a success code)
inline constexpr HRESULT DIERR_NOTACQUIRED = int32_t(0x8007000Cu);
inline constexpr HRESULT DIERR_INPUTLOST = int32_t(0x8007001Eu);
inline constexpr HRESULT DIERR_UNPLUGGED = int32_t(0x80040209u);
inline bool Succeeded(HRESULT Result)
{
    return Result >= 0;
}

// Cooperative levels.
inline constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
inline constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
inline constexpr uint32_t DISCL_FOREGROUND = 0x4;

// Mouse event offsets (DIMOUSESTATE2).
inline constexpr uint32_t DIMOFS_X = 0;
inline constexpr uint32_t DIMOFS_Y = 4;
inline constexpr uint32_t DIMOFS_Z = 8;
inline constexpr uint32_t DIMOFS_BUTTON0 = 12;
inline constexpr uint32_t DIMOFS_BUTTON4 = 16;

struct DIDEVICEOBJECTDATA
{
    uint32_t dwOfs = 0;
    uint32_t dwData = 0; // an axis: the signed movement; a button: 0x80 when down
};

struct DIJOYSTATE2
{
    int32_t lX = 32768, lY = 32768, lZ = 32768;
    int32_t lRx = 32768, lRy = 32768, lRz = 32768;
    int32_t rglSlider[2] = {32768, 32768};
    uint32_t rgdwPOV[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t rgbButtons[128] = {};
};

class FDevice
{
public:
    virtual ~FDevice() = default;
    HRESULT SetCooperativeLevel(uintptr_t Window, uint32_t Flags);
    HRESULT Acquire();
    HRESULT Unacquire();
    bool IsAcquired() const { return Acquired; }
    uint32_t GetCooperativeLevel() const { return CooperativeLevel; }

protected:
    bool Acquired = false;
    uint32_t CooperativeLevel = 0;
};

class FMouseDevice : public FDevice
{
public:
    // The next buffered event into Out: DI_OK, DI_NOEVENT when none is
    // left, or DIERR_NOTACQUIRED.
    HRESULT GetDeviceData(DIDEVICEOBJECTDATA& Out);
    // Drops the buffered events.
    void Flush();
};

class FJoystickDevice : public FDevice
{
public:
    HRESULT Poll();
    HRESULT GetDeviceState(DIJOYSTATE2& Out);
    bool HasForceFeedback() const;
    int32_t GetForceAxes() const; // 0 to 2
    // The constant-force effect: magnitude 0..10000.
    HRESULT StartEffect();
    HRESULT SetEffectMagnitude(int32_t Magnitude);
};

// The devices: the mouse always; the joystick while one is attached (null
// otherwise). Creating a device answers a new object the caller deletes.
FMouseDevice* CreateMouseDevice();
FJoystickDevice* CreateJoystickDevice();

// --- Device side: the display layer (or a test) feeds these ------------------

// A controller was plugged in (or left): the joystick device exists from now on.
void AttachJoystick(bool ForceFeedback, int32_t ForceAxes);
void UnplugJoystick();
void SetJoystickState(const DIJOYSTATE2& State);
// Where the constant force's magnitude goes (a controller's rumble); null: nowhere.
void SetForceFeedbackSink(void (*Sink)(int32_t Magnitude));

// --- Test side -------------------------------------------------------------

void InjectMouseEvent(uint32_t Offset, int32_t Data);
int32_t PendingMouseEvents();
void AttachJoystickForTests(bool ForceFeedback, int32_t ForceAxes);
// The attached joystick reports DIERR_UNPLUGGED from now on.
void UnplugJoystickForTests();
void SetJoystickStateForTests(const DIJOYSTATE2& State);
// The last magnitude given to the effect, -1 before any; the number of starts.
int32_t GetJoystickEffectMagnitude();
int32_t GetJoystickEffectStarts();
void ResetDirectInputForTests();

} // namespace plat::dinput
