// The test failures of the device layer: one armed result and count per call.

#include "platform/dsound8/DSound.h"

#include <array>
#include <mutex>

namespace ds8
{
namespace
{
struct FArmed
{
    HRESULT Result = DS_OK;
    uint32_t Count = 0;
};
std::mutex ArmedMutex;
std::array<FArmed, size_t(ECall::Count_)> Armed;
} // namespace

void InjectFailure(ECall Call, HRESULT Result, uint32_t Count)
{
    std::lock_guard Guard(ArmedMutex);
    Armed[size_t(Call)] = {Result, Count};
}

void ResetInjectedFailures()
{
    std::lock_guard Guard(ArmedMutex);
    Armed.fill({});
}

HRESULT TakeInjectedFailure(ECall Call)
{
    std::lock_guard Guard(ArmedMutex);
    FArmed& Entry = Armed[size_t(Call)];
    if (Entry.Count == 0)
        return DS_OK;
    --Entry.Count;
    return Entry.Result;
}

} // namespace ds8
