// Arbitrary bytes as a multitrack stream: the first byte picks the track
// count (2 to 11) and the read sizes; the rest is served by a byte input
// that now and then answers "not ready". Every track is read in turn until
// each has ended or the demultiplexer refuses the stream; no read may give
// more bytes than asked, and nothing is read past the data.

#include "SoundFuzzInput.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/streams/SndMultiTrackDemux.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

bool Start()
{
    SND_SetMemoryHooks(std::malloc, std::realloc, std::free);
    SND_fn_vInitErrorSnd();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Started = Start();
    (void)Started;
    if (Size < 1)
        return 0;
    const uint32_t Tracks = 2 + Data[0] % 10;
    const uint32_t Request = 1 + (Data[0] >> 4) * 37;
    FSoundFuzzInput Input(Data + 1, Size - 1, 5, 2);
    CMultiTrackDemux Demux;
    if (!Demux.SetTrackCount(Tracks) || Demux.Connect(&Input) != 0)
        std::abort();
    Demux.SetStreamSize(uint32_t(Size - 1));
    int Readers[11] = {};
    for (uint32_t Track = 0; Track < Tracks; ++Track)
        Demux.AssociateTrack(&Readers[Track], Track);
    std::vector<uint8_t> Buffer(Request + 1, 0xA5);
    for (int Round = 0; Round < 2000 && !Demux.IsFinished(); ++Round)
    {
        const uint32_t Track = uint32_t(Round) % Tracks;
        if (Demux.TrackEnded(Track))
            continue;
        uint32_t Count = 0;
        const int32_t Result = Demux.ReadBytes(Request, Buffer.data(), Count, &Readers[Track], true);
        if (Count > Request || Buffer[Request] != 0xA5)
            std::abort();
        if (Result == SndDecode::Error)
            break;
    }
    return 0;
}
