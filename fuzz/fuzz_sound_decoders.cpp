// Arbitrary bytes as a streamed voice's encoded data: the first byte picks
// the coding (PCM, block ADPCM, IMA-ADPCM or Ogg Vorbis), the channel count
// and the read size; the rest is served by a byte input that now and then
// answers "not ready". The decoder is read to its end, then replayed after a
// reset or a seek; a refused header must end it with nothing written past
// the frames asked for and nothing read past the data.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/streams/SndDecoder.h"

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
        if (++Reads % 7 == 3)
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

void Drain(TSndDecoder& Decoder, uint32_t Chunk, uint32_t Channels)
{
    // A guard frame after the request catches a decoder writing past it.
    std::vector<int16_t> Buffer((Chunk + 1) * Channels, 0x5A5A);
    for (int32_t Read = 0; Read < 4000; ++Read)
    {
        uint32_t Frames = 0;
        const int32_t Result = Decoder.Read({Chunk, Buffer.data()}, Frames);
        if (Frames > Chunk || Buffer[Chunk * Channels] != 0x5A5A)
            std::abort();
        if (Result != SndDecode::Data && Result != SndDecode::LastRequested && Result != SndDecode::NotReady)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Started = Start();
    (void)Started;
    if (Size < 1)
        return 0;
    const uint8_t Choice = Data[0];
    const int32_t Coding = 1 + (Choice & 3);
    const uint32_t Channels = 1 + ((Choice >> 2) & 1);
    const uint32_t Chunk = 1 + ((Choice >> 3) * 37);
    TSndDecoder* Decoder = nullptr;
    if (SndCreateDecoder(&Decoder, Coding, SndDecoderResource{1, "fuzz"}, SndFormat{1, 16, Channels, 22050}) != 0)
        return 0;
    FInput Input(Data + 1, Size - 1);
    if (Decoder->Connect(&Input) == 0)
    {
        Drain(*Decoder, Chunk, Channels);
        // Played again: a seek into the stream, or a reset and a new start.
        Input.SeekToByte(0);
        Decoder->SeekToTime(SndRealOne / 10);
        Drain(*Decoder, Chunk, Channels);
        Decoder->Disconnect();
        Decoder->Reset();
        Decoder->SetFormat(SndFormat{1, 16, Channels, 22050});
        Input.SeekToByte(0);
        if (Decoder->Connect(&Input) == 0)
            Drain(*Decoder, Chunk, Channels);
    }
    SndNode* Node = Decoder;
    SndDeletePointer(Node);
    return 0;
}
