#pragma once
// The multitrack stream: one byte stream carrying 2 to 11 synchronised
// tracks, each encoded on its own. The demultiplexer sits between one
// streaming source and the tracks' decoders: it reads the stream chunk by
// chunk, splits every chunk into per-track byte queues and serves each
// decoder (known by the reader pointer it passes) the bytes of its track.
//
// Layout, 32-bit little-endian words: a 28-byte header (format 0x000B0008,
// a word not read, track count, chunk count, chunk header size 8 + 4 x
// tracks, track table size, first chunk size); the track table (each
// track's initial data size, then the initial data back to back); chunks
// (kind 3, next chunk's size, each track's byte count, the bytes back to
// back).

#include "sound_engine/streams/SndDecoder.h"

#include <cstdint>
#include <vector>

class CMultiTrackDemux final : public SndByteInput, public CRivoAllocator
{
public:
    static constexpr uint32_t HeaderBytes = 28;
    static constexpr uint32_t FormatWord = 0x000B0008;
    // No chunk or track table of a stream is larger than this.
    static constexpr uint32_t MaxBlockBytes = 16u << 20;

    CMultiTrackDemux() = default;
    CMultiTrackDemux(const CMultiTrackDemux&) = delete;
    CMultiTrackDemux& operator=(const CMultiTrackDemux&) = delete;
    ~CMultiTrackDemux() override;

    // 1, or 0 for a count outside 2..11.
    int32_t SetTrackCount(uint32_t Count);
    uint32_t GetTrackCount() const { return TrackCount; }
    void Reset();
    // Reads header and table again from the start on the next read; the
    // owner rebinds the input to the stream's start.
    void Restart();
    // 0, or -1 when an input is there or it does not deliver encoded bytes.
    int32_t Connect(SndByteInput* NewInput);
    void Disconnect() { Input = nullptr; }
    // The stream's size when known: no chunk may be larger.
    void SetStreamSize(uint32_t Bytes) { StreamSize = Bytes; }

    int32_t AssociateTrack(const void* Reader, uint32_t Index);
    void DissociateTrack(const void* Reader);
    // The reader's track position in bytes (-2.0 in 16.16 once ended), -1 unknown.
    int32_t GetPosition(const void* Reader) const;

    // The byte input of the tracks' decoders: Caller is the decoder.
    int32_t ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool Strict) override;
    void SeekToByte(uint32_t) override {}
    int32_t GetBytePosition() const override { return 0; }
    int32_t GetBytePositionFor(const void* Reader) const override { return GetPosition(Reader); }
    uint32_t FormatTag() const override { return SndDecode::EncodedTag; }

    void Pause() { if (State == Running) State = Paused; }
    void Resume() { if (State == Paused) State = Running; }
    bool IsFinished() const { return State == Finished; }
    bool TrackEnded(uint32_t Index) const { return Index < TrackCount && Tracks[Index].Ended; }

private:
    enum EState
    {
        Running,
        Paused,
        Finished,
    };
    struct FTrack
    {
        uint32_t InitialSize = 0;
        uint32_t InitialOffset = 0;
        uint32_t InitialConsumed = 0;
        bool InitialDone = false;
        bool InitialPending = true;
        bool Ended = false;
        const void* Reader = nullptr;
        int32_t Position = 0;
        uint8_t* Queue = nullptr;
        uint32_t Capacity = 0;
        uint32_t Head = 0;
        uint32_t Fill = 0;
        int64_t Left = -1; // bytes before the track's end, -1 while unknown
        uint32_t Available() const { return Fill - Head; }
        // Back to the stream's start: nothing queued, initial data pending.
        void Rewind()
        {
            Ended = InitialDone = false;
            InitialPending = true;
            InitialConsumed = 0;
            Position = 0;
            Head = Fill = 0;
            Left = -1;
        }
    };

    int32_t Initialise();
    int32_t ReadChunks(uint32_t Index, uint32_t Wanted, bool& LastRequested);
    bool Append(FTrack& Track, const uint8_t* Bytes, uint32_t Count);
    int32_t Invalid(const char* Text);
    void FreeTable();
    void FreeTracks();
    FTrack* TrackOf(const void* Reader);

    uint32_t TrackCount = 0;
    SndByteInput* Input = nullptr;
    uint32_t Header[7] = {};
    bool HeaderRead = false;
    uint8_t* Table = nullptr;
    bool TableRead = false;
    FTrack* Tracks = nullptr;
    uint8_t* Chunk = nullptr;
    uint32_t ChunkCapacity = 0;
    uint32_t ChunksRead = 0;
    uint32_t NextChunkSize = 0;
    bool Initialised = false;
    bool EndOfInput = false;
    bool InputLastRequested = false;
    bool KeepRunning = false;
    uint32_t StreamSize = 0;
    EState State = Running;
};

// -1 for a count of 0; counts outside 2..11 leave the tracks unallocated.
int32_t SndCreateMultiTrackDemux(CMultiTrackDemux** Out, uint32_t TrackCount);

// Writes a multitrack stream of the tracks' encoded bytes (the data
// compiler's and the tests' writer): no initial data, each track's bytes
// spread evenly over Chunks chunks. Empty for a track count outside 2..11
// or no chunk.
std::vector<uint8_t> SndWriteMultiTrackStream(const std::vector<std::vector<uint8_t>>& Tracks, uint32_t Chunks);
