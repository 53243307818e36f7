#pragma once
// bdStopwatch: the online kit's stopwatch over the performance counter (and
// so over the injectable clock). It keeps the counter values of its start
// and of its stop; the elapsed time is 0 until it is first started.

#include <cstdint>

class bdStopwatch
{
public:
    // Starts again from now.
    void start();
    // Freezes the elapsed time.
    void stop();
    // Never started: elapsed time 0.
    void reset();
    bool isRunning() const { return m_running; }
    // Seconds from the start to now (running) or to the stop.
    float getElapsedTimeInSeconds() const;

private:
    int64_t m_start = 0;
    int64_t m_stop = 0;
    bool m_running = false;
};
