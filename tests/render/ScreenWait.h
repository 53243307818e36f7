#pragma once
// Waiting for a screen thread: the screen tests poll (yielding, without a
// clock) until a condition holds; false after a very generous number of tries.

#include <chrono>
#include <thread>

template <class F>
bool Eventually(F Condition)
{
    for (int I = 0; I < 2'000'000; ++I)
    {
        if (Condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}
