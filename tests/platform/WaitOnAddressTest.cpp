#include "platform/win32/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(WaitOnAddress, ReturnsAtOnceUnlessTheValueHoldsAndWakesOnAWake)
{
    std::atomic<int32_t> Value{5};
    // A value that differs already: no sleep at all.
    EXPECT_TRUE(plat::WaitOnAddress(Value, 4));
    // A value that holds: the time-out ends it.
    EXPECT_FALSE(plat::WaitOnAddress(Value, 5, 1));

    // A sleeper sees the change made before the wake; a wake with nobody
    // sleeping is harmless.
    plat::WakeByAddressSingle(Value);
    std::atomic<bool> Woken{false};
    std::thread Sleeper(
        [&]
        {
            while (Value.load() == 5)
                plat::WaitOnAddress(Value, 5);
            Woken = true;
        });
    Value.store(6);
    plat::WakeByAddressAll(Value);
    Sleeper.join();
    EXPECT_TRUE(Woken.load());
}
