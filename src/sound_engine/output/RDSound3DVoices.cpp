// The renderer's side of the voice manager: the voice budget, the first
// listener and the sample-data transfers of memory resources.

#include "sound_engine/output/RDSound3D.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

struct FTransfer
{
    intptr_t Handle;
    const _tdstBlockResourceMem* Resource;
};

// Loading threads and the game thread both fix and end transfers.
std::mutex GTransferMutex;
std::vector<FTransfer> GTransfers;
intptr_t GNextTransfer = 1;

} // namespace

uint32_t RDSound3D::GetVoiceCount()
{
    return uint32_t(std::max(0, GetAudibleVoiceCount()));
}

void RDSound3D::SetListenerIfUnset(const SndMicrophone* Microphone)
{
    if (!Microphone || ListenerState == 1)
        return;
    const SndMicrophoneData Record{Microphone->Position, Microphone->Velocity, Microphone->Front, Microphone->Side};
    ActivateListener(&Record);
}

intptr_t RDSound3D::FixSampleResource(const _tdstBlockResourceDisk*, _tdstBlockResourceMem* Mem)
{
    if (!Mem)
        return -1;
    std::lock_guard Guard(GTransferMutex);
    GTransfers.push_back({GNextTransfer, Mem});
    return GNextTransfer++;
}

int32_t RDSound3D::EndTransfer(intptr_t Transfer)
{
    if (Transfer == 0 || Transfer == -1)
        return 0;
    std::lock_guard Guard(GTransferMutex);
    const auto At = std::find_if(GTransfers.begin(), GTransfers.end(),
                                 [Transfer](const FTransfer& Each) { return Each.Handle == Transfer; });
    if (At == GTransfers.end())
        return 1;
    GTransfers.erase(At);
    return 3;
}

void RDSound3D::ReleaseSampleData(_tdstBlockResourceMem* Mem)
{
    ReleaseTransfers(Mem);
}

void RDSound3D::ReleaseTransfers(_tdstBlockResourceMem* Mem)
{
    std::lock_guard Guard(GTransferMutex);
    std::erase_if(GTransfers, [Mem](const FTransfer& Each) { return Each.Resource == Mem; });
}
