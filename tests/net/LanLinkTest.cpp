// The LAN error handler's cable question goes to the machine's interfaces.

#include "net/NetNatives.h"
#include "platform/winsock/Winsock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
FNativeFunction NetNative(int32_t Index)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetNetNativeBodies(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (Rows[I].NativeIndex == Index)
            return Rows[I].Entry;
    return nullptr;
}

bool LinkUp = false;
} // namespace

TEST(LanLinkTest, TheCableQuestionAnswersWhatTheLinkStateSays)
{
    const FNativeFunction Plugged = NetNative(1030);
    ASSERT_NE(Plugged, nullptr);
    winsock::SetLinkStateHook([] { return LinkUp; });
    for (const bool Up : {true, false})
    {
        LinkUp = Up;
        uint32_t Result = 7;
        Plugged(nullptr, nullptr, &Result, nullptr);
        EXPECT_EQ(Result, Up ? 1u : 0u);
    }
    winsock::SetLinkStateHook(nullptr);
    // The machine's own answer is a plain yes or no (loopback never counts).
    (void)winsock::IsNetworkLinkUp();
}
