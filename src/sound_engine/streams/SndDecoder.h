#pragma once
// The decoders of streamed voices: each turns the encoded bytes of a
// streaming source (or of one track of a multitrack stream) into
// interleaved 16-bit frames, and is chosen by the coding of the resource.
// A decoder reads its input through SndByteInput, so any byte source can
// feed it; SndByteInputOf adapts a source class that has the byte
// operations under their usual names.

#include "sound_engine/mix/SndNode.h"

#include <cstdint>

// The read results every source, decoder and voice tool of the output answers.
namespace SndDecode
{
inline constexpr int32_t Data = 0;
inline constexpr int32_t Paused = 1;
inline constexpr int32_t Finished = 2;
inline constexpr int32_t Silence = 3;
inline constexpr int32_t EndOfStream = 4;
inline constexpr int32_t LastRequested = 5;
inline constexpr int32_t NotReady = 6;
inline constexpr int32_t Error = -1;
// Format tag of encoded bytes (frames have tag 1).
inline constexpr uint32_t EncodedTag = 2;
} // namespace SndDecode

class SndByteInput
{
public:
    virtual ~SndByteInput() = default;
    // Strict: all the bytes asked or none (a short range still delivers its end).
    virtual int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) = 0;
    virtual void SeekToByte(uint32_t Byte) = 0;
    // -2.0 (16.16) when finished, else the byte position.
    virtual int32_t GetBytePosition() const = 0;
    // The position of one reader's bytes where an input serves several
    // (the multitrack demultiplexer); the byte position elsewhere.
    virtual int32_t GetBytePositionFor(const void* /*Reader*/) const { return GetBytePosition(); }
    virtual uint32_t FormatTag() const = 0;
};

template <class TSource>
class SndByteInputOf final : public SndByteInput
{
public:
    explicit SndByteInputOf(TSource* InSource) : Source(InSource) {}
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) override
    {
        return Source->ReadBytes(Bytes, Buffer, Count, Caller, Strict);
    }
    void SeekToByte(uint32_t Byte) override { Source->SeekToByte(Byte); }
    int32_t GetBytePosition() const override { return Source->GetBytePosition(); }
    uint32_t FormatTag() const override { return Source->GetFormat().Tag; }
    TSource* Get() const { return Source; }

private:
    TSource* Source;
};

// What a decoder knows of its resource: the identifier and file name its
// reports name.
struct SndDecoderResource
{
    uint32_t Id = 0;
    const char* FileName = nullptr;
};

enum ESndCoding : int32_t
{
    SndCodingPcm = 1,
    SndCodingBlockAdpcm = 2,
    SndCodingImaAdpcm = 3,
    SndCodingVorbis = 4,
};

// The base of the decoders: one byte input, frames out through Read.
class TSndDecoder : public SndNode
{
public:
    explicit TSndDecoder(const SndDecoderResource& InResource) : Resource(InResource) {}

    // 0, or -1 when an input is connected already or it does not deliver bytes.
    virtual int32_t Connect(SndByteInput* NewInput);
    virtual void Disconnect();
    // Disconnect, then Connect.
    int32_t Reconnect(SndByteInput* NewInput);
    SndByteInput* GetInput() const { return Input; }

    // 16.16 seconds.
    virtual void SeekToTime(SndReal Time) = 0;
    // Seconds decoded; -2.0 when finished.
    virtual float GetTime() const = 0;
    float PlayTime() const override { return GetTime(); }

    // The frame graph's input operations do not apply to decoders.
    int32_t AttachInput(SndNode*) override { return -1; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return -1; }
    int32_t DetachInput(int32_t) override { return -1; }

protected:
    // What a read answers when it cannot run (finished, paused, no input),
    // or Readable.
    static constexpr int32_t Readable = INT32_MIN;
    int32_t ReadState() const;

    SndByteInput* Input = nullptr;
    uint32_t ConnectCount = 0;
    SndDecoderResource Resource;
};

// 16-bit PCM passed straight through.
class TPcmReader final : public TSndDecoder
{
public:
    using TSndDecoder::TSndDecoder;
    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void SeekToTime(SndReal Time) override;
    float GetTime() const override;
};

// Creates and formats the decoder of a coding: 0 and the decoder, or -1
// (a coding without decoder is reported, code 24).
int32_t SndCreateDecoder(TSndDecoder** Out, int32_t Coding, const SndDecoderResource& Resource,
                         const SndFormat& OutputFormat);
