/*
 * Answers the video-memory query from a single number: DirectDrawCreateEx reads the adapter
 * profile once and stores its byte count in a reference-counted object, which reports that count
 * until the last Release.
 */
#include "platform/ddraw/DirectDraw.h"

#include "platform/d3d9/Backend.h"

#include <algorithm>
#include <atomic>

namespace plat::ddraw
{
namespace
{

class FDirectDraw final : public IDirectDraw7
{
public:
    explicit FDirectDraw(uint64_t InBytes) : Bytes(InBytes) {}
    uint32_t AddRef() override { return ++Refs; }
    uint32_t Release() override
    {
        // Kept in a local because Refs no longer exists after delete this.
        const uint32_t Left = --Refs;
        if (!Left)
            delete this;
        return Left;
    }
    HRESULT GetAvailableVidMem(DDSCAPS2* Caps, DWORD* Total, DWORD* Free) override
    {
        // Caps must be non-null, but its bits are not read: every kind of memory gets the same
        // amount.
        if (!Caps)
            return DDERR_INVALIDPARAMS;
        // A 32-bit answer: more than 4 GB is reported as 4 GB less one byte.
        const DWORD Amount = DWORD(std::min<uint64_t>(Bytes, 0xFFFFFFFFull));
        if (Total)
            *Total = Amount;
        if (Free)
            *Free = Amount;
        return DD_OK;
    }

private:
    ~FDirectDraw() override = default;
    std::atomic<uint32_t> Refs{1};
    uint64_t Bytes;
};

} // namespace

HRESULT DirectDrawCreateEx(const GUID* Driver, void** Out, const GUID& Interface, void*)
{
    if (!Out)
        return DDERR_INVALIDPARAMS;
    *Out = nullptr;
    // Out is already null here, so a refusal from this point on leaves the caller no stale
    // pointer.
    if (Driver && !(*Driver == GUID()))
        return DDERR_INVALIDPARAMS;
    if (!(Interface == IID_IDirectDraw7))
        return E_NOINTERFACE;
    const d3d9::FAdapterProfile Profile = d3d9::GetAdapterProfile();
    if (Profile.Formats.empty())
        return DDERR_NODIRECTDRAWHW; // no adapter could be described
    *Out = static_cast<IDirectDraw7*>(new FDirectDraw(Profile.VideoMemoryBytes));
    return DD_OK;
}

} // namespace plat::ddraw
