#pragma once
// Ogg Vorbis through libogg and libvorbis, pulled 512 bytes at a time from
// the input and written as interleaved 16-bit frames. The end comes from
// the input (a page's end-of-stream mark is not used); a loop rewinds the
// input and parses the headers again after a reset.
//
// Our own buffers come from the sound engine's memory; the system's
// libvorbis allocates with the C library, as it is built.

#include "sound_engine/streams/SndDecoder.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

inline constexpr uint32_t SndVorbisPullBytes = 512;

class TOggVorbisReader final : public TSndDecoder
{
public:
    using TSndDecoder::TSndDecoder;
    ~TOggVorbisReader() override;

    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    // Rewinds the input to its first byte; the time is not used.
    void SeekToTime(SndReal) override;
    float GetTime() const override;
    void Reset() override;

    bool HeadersParsed() const { return Parsed; }
    uint32_t BytesRead() const { return InputBytes; }

private:
    enum class EParse
    {
        Done,
        Pending,
        Failed
    };
    EParse ParseHeaders();
    // Pulls 512 bytes into the sync state; the input's result.
    int32_t Pull(uint32_t& Count);
    void NoteInputResult(int32_t Result);
    // Moves decoded frames into the request; true when it is full.
    bool Drain(int16_t* Out, uint32_t Wanted, uint32_t& OutFrames);
    void Clear();
    int32_t Fail();

    bool SyncReady = false;
    bool StreamReady = false;
    bool InfoReady = false;
    bool DspReady = false;
    bool Parsed = false;
    int32_t HeaderCount = 0;
    int32_t LastData = 0;
    int32_t InputState = 0;
    uint32_t Delivered = 0;
    uint32_t InputBytes = 0;

    ogg_sync_state Sync{};
    ogg_stream_state Stream{};
    ogg_page Page{};
    ogg_packet Packet{};
    vorbis_info Info{};
    vorbis_comment Comment{};
    vorbis_dsp_state Dsp{};
    vorbis_block Block{};
};
