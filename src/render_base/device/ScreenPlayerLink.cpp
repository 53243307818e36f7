/*
 * Carries requests from a render device to a player thread and the answers back, through one state
 * word guarded by a mutex. A request succeeds only from its expected state and wakes the thread
 * sleeping in WaitForRequest; Answer then stores the outcome and wakes a caller blocked in
 * WaitStableState.
 */
#include "render_base/device/ScreenPlayerLink.h"

#include <chrono>

FScreenPlayerLink* GScreenPlayerLink = nullptr;

int32_t FScreenPlayerLink::GetState()
{
    std::lock_guard<std::mutex> Guard(Lock);
    return State;
}

bool FScreenPlayerLink::Transition(int32_t From, int32_t To, void* Device)
{
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // Test and write share one lock, so of two competing requests from the same state only one
        // succeeds.
        if (State != From)
            return false;
        State = To;
        // Stored under the same lock as the state, so a player that sees StateNewDevice also finds
        // its device.
        if (To == StateNewDevice)
            HandedDevice = Device;
    }
    Changed.notify_all();
    return true;
}

bool FScreenPlayerLink::RequestPlayerPause()
{
    return Transition(StatePlaying, StatePauseRequested, nullptr);
}

bool FScreenPlayerLink::RequestPlayerResume()
{
    return Transition(StatePaused, StateResumeRequested, nullptr);
}

bool FScreenPlayerLink::RequestPlayerDeviceRelease()
{
    return Transition(StatePlaying, StateReleaseRequested, nullptr);
}

bool FScreenPlayerLink::HandPlayerNewDevice(void* Device)
{
    return Transition(StatePaused, StateNewDevice, Device);
}

void FScreenPlayerLink::WaitStableState()
{
    std::unique_lock<std::mutex> Guard(Lock);
    // Relies on the numbering: settled states are 0 to 2, requests start at 4.
    Changed.wait(Guard, [this] { return State <= StateStopped; });
}

int32_t FScreenPlayerLink::WaitForRequest(int32_t TimeoutMs)
{
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return State > StateStopped; });
    return State;
}

void FScreenPlayerLink::Answer(int32_t NewState)
{
    SetState(NewState);
}

void* FScreenPlayerLink::GetHandedDevice()
{
    std::lock_guard<std::mutex> Guard(Lock);
    return HandedDevice;
}

void FScreenPlayerLink::SetState(int32_t NewState)
{
    {
        std::lock_guard<std::mutex> Guard(Lock);
        State = NewState;
    }
    Changed.notify_all();
}
