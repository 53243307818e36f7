// Arbitrary bytes as a multitrack stream: the first byte picks the track
// count (2 to 11) and the read sizes; the rest is served by a byte input
// that now and then answers "not ready". Every track is read in turn until
// each has ended or the demultiplexer refuses the stream; no read may give
// more bytes than asked, and nothing is read past the data.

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

class FInput final : public SndByteInput
{
public:
    FInput(const uint8_t* InData, size_t InSize) : Data(InData), Size(InSize) {}
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void*, bool) override
    {
        Count = 0;
        if (++Reads % 5 == 2)
            return SndDecode::NotReady;
        Count = uint32_t(std::min<size_t>(Bytes, Size - Position));
        if (Count)
            std::memcpy(Buffer, Data + Position, Count);
        Position += Count;
        return Count < Bytes || Position == Size ? SndDecode::EndOfStream : SndDecode::Data;
    }
    void SeekToByte(uint32_t Byte) override { Position = std::min<size_t>(Byte, Size); }
    int32_t GetBytePosition() const override { return int32_t(Position); }
    uint32_t FormatTag() const override { return SndDecode::EncodedTag; }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
    uint32_t Reads = 0;
};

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
    FInput Input(Data + 1, Size - 1);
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
