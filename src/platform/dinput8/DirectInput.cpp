/*
 * Emulates a mouse and one joystick over a single process-wide state guarded by a mutex. The
 * feeding functions write events, axes and plug status into it, and the device objects read them
 * back. A device object itself holds only its acquired flag and cooperative level, so devices of
 * one kind share the same data. Force feedback runs the other way: the magnitude is recorded, then
 * passed to an optional sink.
 */
#include "platform/dinput8/DirectInput.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace plat::dinput
{
namespace
{

struct FInputDevices
{
    std::mutex Mutex;
    std::deque<DIDEVICEOBJECTDATA> MouseEvents;
    bool JoystickAttached = false;
    bool JoystickUnplugged = false;
    bool ForceFeedback = false;
    int32_t ForceAxes = 0;
    DIJOYSTATE2 Joystick;
    int32_t Magnitude = -1;
    int32_t EffectStarts = 0;
};

// Atomic and outside the mutex, so the sink can be swapped or read without the lock.
std::atomic<void (*)(int32_t)> GForceSink{nullptr};

FInputDevices& Devices()
{
    // Created on first use and never destroyed, so calls made during static destruction still find
    // a live mutex.
    static FInputDevices* const Instance = new FInputDevices;
    return *Instance;
}

} // namespace

HRESULT FDevice::SetCooperativeLevel(uintptr_t, uint32_t Flags)
{
    CooperativeLevel = Flags;
    return DI_OK;
}

HRESULT FDevice::Acquire()
{
    Acquired = true;
    return DI_OK;
}

HRESULT FDevice::Unacquire()
{
    Acquired = false;
    return DI_OK;
}

// Takes the oldest event, one per call, and removes it for every mouse device. DI_NOEVENT passes
// Succeeded, so a draining loop must test for it by name; Out is then unchanged.
HRESULT FMouseDevice::GetDeviceData(DIDEVICEOBJECTDATA& Out)
{
    if (!Acquired)
        return DIERR_NOTACQUIRED;
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    if (D.MouseEvents.empty())
        return DI_NOEVENT;
    Out = D.MouseEvents.front();
    D.MouseEvents.pop_front();
    return DI_OK;
}

void FMouseDevice::Flush()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.MouseEvents.clear();
}

HRESULT FJoystickDevice::Poll()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    // Unplugged is tested before acquired, so a lost controller is reported as such even to an
    // unacquired device.
    if (D.JoystickUnplugged)
        return DIERR_UNPLUGGED;
    return Acquired ? DI_OK : DIERR_NOTACQUIRED;
}

HRESULT FJoystickDevice::GetDeviceState(DIJOYSTATE2& Out)
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    if (D.JoystickUnplugged)
        return DIERR_UNPLUGGED;
    if (!Acquired)
        return DIERR_NOTACQUIRED;
    Out = D.Joystick;
    return DI_OK;
}

bool FJoystickDevice::HasForceFeedback() const
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    return D.ForceFeedback;
}

int32_t FJoystickDevice::GetForceAxes() const
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    return D.ForceAxes;
}

HRESULT FJoystickDevice::StartEffect()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    ++D.EffectStarts;
    return DI_OK;
}

HRESULT FJoystickDevice::SetEffectMagnitude(int32_t Magnitude)
{
    {
        FInputDevices& D = Devices();
        std::lock_guard<std::mutex> Lock(D.Mutex);
        // The lock ends with this block: the mutex is not recursive, and a sink that called back
        // into these functions would otherwise deadlock.
        D.Magnitude = Magnitude;
    }
    if (auto Sink = GForceSink.load())
        Sink(Magnitude);
    return DI_OK;
}

FMouseDevice* CreateMouseDevice()
{
    return new FMouseDevice;
}

FJoystickDevice* CreateJoystickDevice()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    // JoystickAttached stays true after an unplug, so both flags are needed to tell whether a
    // controller is present.
    return D.JoystickAttached && !D.JoystickUnplugged ? new FJoystickDevice : nullptr;
}

void InjectMouseEvent(uint32_t Offset, int32_t Data)
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    // A negative movement keeps its bits: -3 is stored as 0xFFFFFFFD, and casting back to int32_t
    // gives -3.
    D.MouseEvents.push_back({Offset, uint32_t(Data)});
}

int32_t PendingMouseEvents()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    return int32_t(D.MouseEvents.size());
}

void AttachJoystick(bool ForceFeedback, int32_t ForceAxes)
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.JoystickAttached = true;
    // Clearing this also revives joystick devices created before the unplug, since they read the
    // same state.
    D.JoystickUnplugged = false;
    D.ForceFeedback = ForceFeedback;
    // Clamped to 0..2: -1 becomes 0 and 5 becomes 2.
    D.ForceAxes = ForceAxes < 0 ? 0 : ForceAxes > 2 ? 2 : ForceAxes;
    D.Joystick = DIJOYSTATE2();
}

void UnplugJoystick()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.JoystickUnplugged = true;
}

void SetJoystickState(const DIJOYSTATE2& State)
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.Joystick = State;
}

int32_t GetJoystickEffectMagnitude()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    return D.Magnitude;
}

int32_t GetJoystickEffectStarts()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    return D.EffectStarts;
}

// Restores the initial values of FInputDevices; a field added there needs its reset here too.
void ResetDirectInputForTests()
{
    FInputDevices& D = Devices();
    std::lock_guard<std::mutex> Lock(D.Mutex);
    D.MouseEvents.clear();
    D.JoystickAttached = false;
    D.JoystickUnplugged = false;
    D.ForceFeedback = false;
    D.ForceAxes = 0;
    D.Joystick = DIJOYSTATE2();
    D.Magnitude = -1;
    D.EffectStarts = 0;
}

void AttachJoystickForTests(bool ForceFeedback, int32_t ForceAxes)
{
    AttachJoystick(ForceFeedback, ForceAxes);
}

void UnplugJoystickForTests()
{
    UnplugJoystick();
}

void SetJoystickStateForTests(const DIJOYSTATE2& State)
{
    SetJoystickState(State);
}

void SetForceFeedbackSink(void (*Sink)(int32_t Magnitude))
{
    GForceSink.store(Sink);
}

} // namespace plat::dinput
