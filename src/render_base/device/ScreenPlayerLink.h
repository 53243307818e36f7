#pragma once
// The link between the render device and a full-screen video or loading
// screen player that draws with the same device from its own thread.
//
// The player owns a state word guarded by its own lock. The device never
// writes the word except through the four requests below, and only reads it
// through GetState and WaitStableState. States:
//   0 playing (the player holds the device and may draw)
//   1 paused (the player does not draw; after a release it holds no device)
//   2 stopped
//   4 pause requested (0 -> 4; the player answers with 1)
//   5 resume requested (1 -> 5; the player answers with 0)
//   6 device release requested (0 -> 6; the player drops its device, answers 1)
//   7 new device handed over (1 -> 7; the player takes it, answers 0)
// A request whose starting state does not hold changes nothing and answers false.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FScreenPlayerLink
{
public:
    enum : int32_t
    {
        StatePlaying = 0,
        StatePaused = 1,
        StateStopped = 2,
        StatePauseRequested = 4,
        StateResumeRequested = 5,
        StateReleaseRequested = 6,
        StateNewDevice = 7,
    };

    FScreenPlayerLink() = default;
    FScreenPlayerLink(const FScreenPlayerLink&) = delete;
    FScreenPlayerLink& operator=(const FScreenPlayerLink&) = delete;

    int32_t GetState();
    bool RequestPlayerPause();         // 0 -> 4
    bool RequestPlayerResume();        // 1 -> 5
    bool RequestPlayerDeviceRelease(); // 0 -> 6
    // 1 -> 7 with the device (the native device object; the player takes
    // its own reference when it answers).
    bool HandPlayerNewDevice(void* Device);
    // Blocks until the state is 2 or less (the player answered).
    void WaitStableState();

    // The player's side: its thread calls these under no lock of its own.
    // Waits until a request (4 to 7) is pending or Stop is set, at most
    // TimeoutMs; the state then (without answering it).
    int32_t WaitForRequest(int32_t TimeoutMs);
    // Answers the pending request with the new state; takes the handed
    // device for state 7.
    void Answer(int32_t NewState);
    // The device handed with the last state 7 (null before).
    void* GetHandedDevice();
    void SetState(int32_t NewState); // the player starting or stopping

private:
    bool Transition(int32_t From, int32_t To, void* Device);

    std::mutex Lock;
    std::condition_variable Changed;
    int32_t State = StateStopped;
    void* HandedDevice = nullptr;
};

// The running player, or null when none exists. The player sets it while
// its thread runs; the render device reads it on the game thread.
extern FScreenPlayerLink* GScreenPlayerLink;
