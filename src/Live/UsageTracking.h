#pragma once
// Usage tracking: the game posts numbered usage events (start, exit, the
// mode and map of each round, the side played); a worker thread appends
// them to a local log file, one line each. Nothing leaves the machine.
//
// PostEvent queues an event under the lock when fewer than MaxPending are
// waiting (else the event is dropped and counted) and starts the worker
// when none runs; the worker writes until the queue is empty and ends.
// Flush waits for the worker. The log goes through the engine's file service
// when one is installed (engine path), else straight to the path given.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class UsageTracking
{
public:
    static constexpr size_t MaxPending = 8;

    explicit UsageTracking(std::string LogPath);
    ~UsageTracking();
    UsageTracking(const UsageTracking&) = delete;
    UsageTracking& operator=(const UsageTracking&) = delete;

    // Opens the session: the start line is written by the first event.
    void Start();
    // False when the queue was full (or the tracker stopped).
    bool PostEvent(int32_t Id, const char16_t* Text, int32_t Flag);
    // Waits until every queued event is written.
    void Flush();
    // The frame step: ends a finished worker.
    void Tick();
    // Counts a map started (the per-map counter).
    void CountMap() { ++MapCounter; }

    int32_t GetMapCounter() const { return MapCounter; }
    int32_t GetLastIndex() const { return LastIndex; }
    uint64_t GetDropped() const;
    uint64_t GetWritten() const;
    const std::string& GetLogPath() const { return LogPath; }
    bool IsStarted() const { return Started; }

private:
    struct Event
    {
        int32_t Index = 0;
        int32_t Id = 0;
        int32_t Flag = 0;
        std::string Text;
    };
    void WorkerMain();
    void JoinWorker();

    std::string LogPath;
    mutable std::mutex Lock;
    std::condition_variable Drained;
    std::deque<Event> Pending;
    std::thread Worker;
    bool WorkerRunning = false;
    bool Started = false;
    int32_t LastIndex = -1;
    int32_t MapCounter = 0;
    uint64_t Dropped = 0;
    uint64_t Written = 0;
};
