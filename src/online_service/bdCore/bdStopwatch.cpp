/*
 * Measures elapsed seconds as the difference of two performance-counter readings, the second being
 * the current one while the watch runs.
 */
#include "online_service/bdCore/bdStopwatch.h"

#include "platform/win32/Clock.h"

void bdStopwatch::start()
{
    m_start = plat::ReadPerformanceCounter();
    m_stop = m_start;
    m_running = true;
}

void bdStopwatch::stop()
{
    // A second stop keeps the first stop's reading.
    if (m_running)
        m_stop = plat::ReadPerformanceCounter();
    m_running = false;
}

void bdStopwatch::reset()
{
    m_start = 0;
    m_stop = 0;
    m_running = false;
}

float bdStopwatch::getElapsedTimeInSeconds() const
{
    const int64_t End = m_running ? plat::ReadPerformanceCounter() : m_stop;
    return float(double(End - m_start) / double(plat::PerformanceFrequency));
}
