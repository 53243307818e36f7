/*
 * Keeps at most one owned request behind a mutex; whichever request loses its place in a set or
 * restore is deleted.
 */
#include "render/screens/ScreenRequest.h"

#include <mutex>

namespace
{
std::mutex GPendingLock;
FScreenRequest* GPendingRequest = nullptr;
} // namespace

void SetPendingScreenRequest(FScreenRequest* Request)
{
    FScreenRequest* Old;
    {
        std::lock_guard<std::mutex> Guard(GPendingLock);
        Old = GPendingRequest;
        GPendingRequest = Request;
    }
    // Deleted outside the lock, so a destructor that releases a texture holds up no other thread.
    // Setting the same pointer again deletes nothing.
    if (Old != Request)
        delete Old;
}

FScreenRequest* TakePendingScreenRequest()
{
    std::lock_guard<std::mutex> Guard(GPendingLock);
    FScreenRequest* Request = GPendingRequest;
    GPendingRequest = nullptr;
    return Request;
}

bool HasPendingScreenRequest()
{
    std::lock_guard<std::mutex> Guard(GPendingLock);
    return GPendingRequest != nullptr;
}

void RestorePendingScreenRequest(FScreenRequest* Request)
{
    FScreenRequest* Older = nullptr;
    {
        std::lock_guard<std::mutex> Guard(GPendingLock);
        if (!GPendingRequest)
            GPendingRequest = Request;
        else if (GPendingRequest != Request)
            Older = Request;
    }
    delete Older;
}
