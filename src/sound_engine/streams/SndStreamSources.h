#pragma once
// Streaming sources: the encoded bytes of a streamed or multitrack voice,
// read from a byte range of a file through the engine's stream reader
// (SStream) or served from memory (CSndMemorySource). They head a voice's
// chain; decoders read bytes from them. Every source, decoder and tool of
// the output answers the read results below.

#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/mix/SndNode.h"

#include <cstdint>

enum ESndSourceResult : int32_t
{
    SndSourceData = 0,
    SndSourcePaused = 1,
    SndSourceFinished = 2,
    SndSourceSilence = 3,
    SndSourceEndOfStream = 4,
    SndSourceLastRequested = 5, // the range's last bytes were asked of the file (or: half a second left)
    SndSourceNotReady = 6,
    SndSourceEndWithin = 7,
    SndSourceNearEnd = 8,
    SndSourceError = -1,
};

// A byte range to stream: six words, the second native here (a file name
// for file sources, the data for memory sources).
struct SndStreamDesc
{
    const void* Resource = nullptr; // the streamed file's record; null for data in memory
    const void* NameOrData = nullptr;
    uint32_t Start = 0;
    uint32_t BytesPerSecond = 0;
    uint32_t Size = 0;
    uint32_t Spare = 0;
};

class SndByteSource : public SndSourceNode
{
public:
    // Encoded data only: frames are not read here.
    int32_t Read(const SndReadRequest&, uint32_t& Produced) override
    {
        Produced = 0;
        return SndSourceError;
    }
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t SetFormat(const SndFormat& NewFormat) override;
    virtual int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) = 0;
    virtual void SeekToByte(uint32_t) {}
    // -2.0 (16.16) when finished, else the byte position.
    int32_t GetBytePosition() const;
    virtual int32_t Open(const SndStreamDesc& Desc) = 0;
    virtual int32_t Rebind(const SndStreamDesc& Desc, const char* ResourceName) = 0;

protected:
    // The answer of a source that is not running (paused 1, finished 2,
    // else -1), or 0 when it runs.
    int32_t NotRunning() const;

    uint32_t Position = 0;
    const char* Name = "";
};

class SStream final : public SndByteSource
{
public:
    ~SStream() override;
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) override;
    int32_t Open(const SndStreamDesc& Desc) override;
    int32_t Rebind(const SndStreamDesc& Desc, const char* ResourceName) override;
    bool HoldsSlot() const { return Counted; }

private:
    int32_t ReadFrom(SndStreamHandle& Handle, uint32_t& Remaining, bool Draining, uint32_t Bytes, void* Buffer,
                     uint32_t& Count, bool Strict);
    void EndWith(SndStreamHandle& Handle, bool Draining);
    void GiveSlotBack();

    SndStreamHandle Current = SndInvalidStream();
    SndStreamHandle Draining = SndInvalidStream();
    bool Ended = false;
    uint32_t CurrentSize = 0, CurrentRemaining = 0;
    uint32_t DrainingSize = 0, DrainingRemaining = 0;
    bool Counted = false;
};

class CSndMemorySource final : public SndByteSource
{
public:
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) override;
    void SeekToByte(uint32_t Byte) override;
    int32_t Open(const SndStreamDesc&) override { return 1; }
    int32_t Rebind(const SndStreamDesc& Desc, const char* ResourceName) override;

private:
    SndStreamDesc Desc;
    bool NearEndSignalled = false;
    uint32_t Threshold = 0;
};

// A file source when the descriptor names a resource, else a memory source,
// opened on the range: 0 and the source, or -1 (nothing made).
int32_t SndCreateStreamSource(SndByteSource** Out, const SndStreamDesc& Desc, const char* ResourceName);
// File streams open now (the slots in use).
uint32_t SndOpenStreamCount();
