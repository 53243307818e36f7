/*
 * Turns one chunked multitrack stream into a separate byte supply for each track's decoder. A
 * decoder's read enters ReadBytes, which loads the header and track table on first use, hands out
 * the track's initial data from the table, then takes bytes from the track's queue. When that
 * queue runs short, ReadChunks pulls whole chunks and appends to the queues of all tracks, so one
 * decoder's read also stocks the others. A track count, a connected input and an associated reader
 * must be in place before the first read. SndWriteMultiTrackStream at the end produces the same
 * layout from plain track data.
 */
#include "sound_engine/streams/SndMultiTrackDemux.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/streams/SndSynthSources.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Assembles the word from single bytes, so neither the host's byte order nor the alignment of
// Bytes matters: 08 00 0B 00 gives 0x000B0008. Four readable bytes are required.
uint32_t Le32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

constexpr int32_t Ended16 = -2 * 65536;
} // namespace

// Input is left alone: it belongs to whoever called Connect.
CMultiTrackDemux::~CMultiTrackDemux()
{
    FreeTracks();
    FreeTable();
    if (Chunk)
        SND_fn_vFreeSnd(Chunk);
}

// TrackCount is the length of the array here, so this must run before TrackCount is changed. The
// tracks were built by placement new in a raw block, which is why their destructors are called by
// hand before the block is released.
void CMultiTrackDemux::FreeTracks()
{
    for (uint32_t Index = 0; Tracks && Index < TrackCount; ++Index)
        if (Tracks[Index].Queue)
            SND_fn_vFreeSnd(Tracks[Index].Queue);
    if (Tracks)
    {
        for (uint32_t Index = 0; Index < TrackCount; ++Index)
            Tracks[Index].~FTrack();
        SND_fn_vFreeSnd(Tracks);
    }
    Tracks = nullptr;
}

void CMultiTrackDemux::FreeTable()
{
    if (Table)
        SND_fn_vFreeSnd(Table);
    Table = nullptr;
}

// A count out of range is refused without touching the present tracks. The same count keeps the
// array and the queues' memory, and only the contents are reset.
int32_t CMultiTrackDemux::SetTrackCount(uint32_t Count)
{
    if (Count < 2 || Count > 11)
        return 0;
    if (Count != TrackCount || !Tracks)
    {
        FreeTracks();
        void* Block = SND_fn_pvMallocSnd(sizeof(FTrack) * Count);
        if (!Block)
        {
            // The old array is already gone, so the count must drop to 0 too: TrackEnded indexes
            // Tracks after checking nothing but TrackCount.
            TrackCount = 0;
            return 0;
        }
        Tracks = static_cast<FTrack*>(Block);
        for (uint32_t Index = 0; Index < Count; ++Index)
            new (&Tracks[Index]) FTrack;
        TrackCount = Count;
    }
    Reset();
    return 1;
}

// Goes back to the state before any read and also forgets the readers, so AssociateTrack has to be
// called again afterwards. The input, the stream size and the memory of the queues are kept.
void CMultiTrackDemux::Reset()
{
    std::memset(Header, 0, sizeof(Header));
    HeaderRead = TableRead = false;
    FreeTable();
    Initialised = EndOfInput = InputLastRequested = false;
    ChunksRead = 0;
    NextChunkSize = 0;
    State = Running;
    for (uint32_t Index = 0; Tracks && Index < TrackCount; ++Index)
    {
        Tracks[Index].Rewind();
        Tracks[Index].Reader = nullptr;
    }
}

// Unlike Reset, the readers stay associated, so the same decoders can go on reading. Setting
// KeepRunning means that from now on the end of the last track no longer moves State to Finished.
void CMultiTrackDemux::Restart()
{
    Initialised = false;
    HeaderRead = TableRead = false;
    FreeTable();
    ChunksRead = 0;
    KeepRunning = true;
    EndOfInput = false;
    State = Running;
    for (uint32_t Index = 0; Tracks && Index < TrackCount; ++Index)
        Tracks[Index].Rewind();
}

// A second input is refused until Disconnect has been called. The pointer is only borrowed and
// must outlive its use here.
int32_t CMultiTrackDemux::Connect(SndByteInput* NewInput)
{
    if (Input || !NewInput || NewInput->FormatTag() != SndDecode::EncodedTag)
        return -1;
    Input = NewInput;
    return 0;
}

// A track serves one reader at a time: a slot that is taken is refused until DissociateTrack frees
// it.
int32_t CMultiTrackDemux::AssociateTrack(const void* Reader, uint32_t Index)
{
    if (!Tracks || Index >= TrackCount || Tracks[Index].Reader)
        return 0;
    Tracks[Index].Reader = Reader;
    return 1;
}

// Only the reader is cleared. Queue, position and initial data state stay, so the next reader
// associated with the track carries on where this one stopped.
void CMultiTrackDemux::DissociateTrack(const void* Reader)
{
    for (uint32_t Index = 0; Tracks && Index < TrackCount; ++Index)
        if (Tracks[Index].Reader == Reader)
            Tracks[Index].Reader = nullptr;
}

// The test of Reader matters: free slots hold a null reader, so a null argument would otherwise
// match the first free track.
CMultiTrackDemux::FTrack* CMultiTrackDemux::TrackOf(const void* Reader)
{
    for (uint32_t Index = 0; Reader && Tracks && Index < TrackCount; ++Index)
        if (Tracks[Index].Reader == Reader)
            return &Tracks[Index];
    return nullptr;
}

int32_t CMultiTrackDemux::GetPosition(const void* Reader) const
{
    for (uint32_t Index = 0; Reader && Tracks && Index < TrackCount; ++Index)
        if (Tracks[Index].Reader == Reader)
            return Tracks[Index].Position;
    SND_fn_vDisplayError(SndErrWarning, "Problem associating tracks!");
    return -1;
}

// Finishing the state makes later reads return Finished at once, without asking the input again,
// until Reset or Restart.
int32_t CMultiTrackDemux::Invalid(const char* Text)
{
    SND_fn_vDisplayError(SndErrReadFile, Text);
    State = Finished;
    return SndDecode::Error;
}

// Works in two steps that can each be interrupted. HeaderRead and TableRead record what is done,
// so a call that ended in NotReady can simply be repeated and finished parts are not read from the
// input twice.
int32_t CMultiTrackDemux::Initialise()
{
    int32_t Result = SndDecode::Data;
    if (!HeaderRead)
    {
        uint8_t Bytes[HeaderBytes];
        uint32_t Count = 0;
        Result = Input->ReadBytes(HeaderBytes, Bytes, Count, this, true);
        if (Result == SndDecode::NotReady)
            return Result;
        // Kept in a member because the table may arrive in a later call, and the final result must
        // still report it.
        if (Result == SndDecode::LastRequested)
            InputLastRequested = true;
        if (Result == SndDecode::Error || Count < HeaderBytes)
        {
            State = Finished;
            return SndDecode::Error;
        }
        for (uint32_t Word = 0; Word < 7; ++Word)
            Header[Word] = Le32(Bytes + Word * 4);
        // Sizes are checked against a ceiling (and the stream's size when
        // known) before anything is allocated from them.
        const uint32_t Ceiling = StreamSize ? std::min(StreamSize, MaxBlockBytes) : MaxBlockBytes;
        // The stream must carry exactly the number of tracks set beforehand. With 3 tracks the
        // chunk header has to be 20 bytes and the table at least 12, enough for its list of sizes;
        // the first chunk must at least hold its own header. Later code indexes the table and the
        // chunks on the strength of these checks.
        if (Header[0] != FormatWord || Header[2] != TrackCount || Header[3] == 0 || Header[4] != 8 + 4 * TrackCount ||
            Header[5] < 4 * TrackCount || Header[6] == 0 || Header[5] > Ceiling || Header[6] > Ceiling || Header[6] < Header[4])
            return Invalid("invalid MTT file format");
        HeaderRead = true;
    }
    if (!TableRead)
    {
        // A table block left from an attempt that ended in NotReady is used again instead of being
        // allocated twice.
        if (!Table && !(Table = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Header[5]))))
        {
            SND_fn_vDisplayError(SndErrWarning, "Allocation Failed.");
            return SndDecode::Error;
        }
        uint32_t Count = 0;
        const int32_t TableResult = Input->ReadBytes(Header[5], Table, Count, this, true);
        if (TableResult == SndDecode::NotReady)
            return TableResult; // the header is kept: the next read resumes at the table
        if (TableResult == SndDecode::Error || Count < Header[5])
        {
            SND_fn_vDisplayError(SndErrWarning, "Initialize : Problem getting data from source!");
            return SndDecode::Error;
        }
        if (TableResult == SndDecode::LastRequested)
            InputLastRequested = true;
        Result = TableResult;
        // The sizes list and the data it announces must lie inside the table.
        uint64_t Offset = 4ull * TrackCount;
        // Offset starts behind the list of sizes and runs in 64 bits, so large sizes cannot wrap
        // it. With 2 tracks of 10 and 6 initial bytes the data start at 8 and 18 and end at 24,
        // which a table of 24 bytes just holds.
        for (uint32_t Index = 0; Index < TrackCount; ++Index)
        {
            FTrack& Track = Tracks[Index];
            Track.InitialSize = Le32(Table + 4 * Index);
            // The clamp keeps the value inside the table and within 32 bits; a sum that really
            // goes beyond the table is refused after the loop.
            Track.InitialOffset = uint32_t(std::min<uint64_t>(Offset, Header[5]));
            Track.InitialConsumed = 0;
            Track.InitialDone = false;
            Offset += Track.InitialSize;
        }
        if (Offset > Header[5])
            return Invalid("invalid MTT file format");
        TableRead = true;
    }
    return InputLastRequested ? SndDecode::LastRequested : Result;
}

// The queue is a flat block whose unread bytes lie between Head and Fill. Room is first won by
// moving them to the front, and only then by growing. With Capacity 100, Head 60 and Fill 90,
// adding 30 moves 30 bytes down and ends at Fill 60 without growth.
bool CMultiTrackDemux::Append(FTrack& Track, const uint8_t* Bytes, uint32_t Count)
{
    if (Track.Head && Track.Fill + Count > Track.Capacity)
    {
        // Source and target can overlap, hence memmove.
        std::memmove(Track.Queue, Track.Queue + Track.Head, Track.Available());
        Track.Fill -= Track.Head;
        Track.Head = 0;
    }
    if (Track.Fill + Count > Track.Capacity)
    {
        uint32_t Capacity = Track.Capacity;
        // Asking for at least double the capacity keeps a long run of small appends from growing
        // the block each time.
        if (!SndGrowBlock(Track.Queue, Capacity, std::max(Track.Fill + Count, Track.Capacity * 2)))
            return false;
        Track.Capacity = Capacity;
    }
    std::memcpy(Track.Queue + Track.Fill, Bytes, Count);
    Track.Fill += Count;
    return true;
}

// Reads whole chunks until track Index has received Wanted more bytes or the input ends. The other
// tracks' shares wait in their queues, so a track that is read slowly makes its queue grow.
int32_t CMultiTrackDemux::ReadChunks(uint32_t Index, uint32_t Wanted, bool& LastRequested)
{
    int32_t Result = SndDecode::Data;
    const uint32_t HeaderSize = Header[4];
    const uint32_t Ceiling = StreamSize ? std::min(StreamSize, MaxBlockBytes) : MaxBlockBytes;
    while (!EndOfInput && Wanted > 0)
    {
        // The file header gives the size of the first chunk, and each chunk gives the size of the
        // one after it.
        const uint32_t Size = ChunksRead == 0 ? Header[6] : NextChunkSize;
        // This also catches an input that goes on after a chunk announcing 0 as the next size.
        if (Size < HeaderSize || Size > Ceiling)
            return Invalid("invalid MTT file format");
        if (!SndGrowBlock(Chunk, ChunkCapacity, Size))
        {
            SND_fn_vDisplayError(SndErrWarning, "Allocation Failed.");
            return SndDecode::Error;
        }
        uint32_t Got = 0;
        // On NotReady the counters are still unchanged, so the next call asks for the same chunk
        // again.
        Result = Input->ReadBytes(Size, Chunk, Got, this, true);
        // The end is expected together with the bytes of the last chunk, so an end without bytes
        // is an error. ChunksRead does not include this chunk yet: in a stream of 4 chunks it must
        // be 3 here.
        if (Result == SndDecode::EndOfStream)
        {
            EndOfInput = true;
            NextChunkSize = 0;
            if (Got == 0)
            {
                SND_fn_vDisplayError(SndErrWarning,
                                     "Problem found with stream source, C_END_OF_STREAM returned without last chunck retrieved!!");
                return SndDecode::Error;
            }
            if (ChunksRead + 1 != Header[3])
            {
                SND_fn_vDisplayError(SndErrWarning, "Problem found with stream source, C_END_OF_STREAM never returned!!");
                return SndDecode::Error;
            }
        }
        else if (Result != SndDecode::Data && Result != SndDecode::LastRequested)
            return Result;
        // Collected in the caller's flag because the next turn of the loop overwrites Result.
        if (Result == SndDecode::LastRequested)
            LastRequested = true;
        if (Got < HeaderSize)
            return Invalid("invalid MTT file format");
        ++ChunksRead;
        if (Le32(Chunk) != 3)
        {
            SndReportFormatted(false, SndErrReadFile, "Chunk (ID = %d) is not valid, invalid data received from source",
                               int(ChunksRead));
            return SndDecode::Error;
        }
        if (!EndOfInput)
            NextChunkSize = Le32(Chunk + 4);
        // The track counts must fit the bytes the chunk brought.
        uint64_t Total = HeaderSize;
        // The sum runs in 64 bits so that huge counts cannot wrap it below Got. With 2 tracks of
        // 100 and 50 bytes it is 16 + 100 + 50 = 166, and the tracks' bytes start at 16 and 116.
        for (uint32_t Each = 0; Each < TrackCount; ++Each)
            Total += Le32(Chunk + 8 + 4 * Each);
        if (Total > Got)
            return Invalid("invalid MTT file format");
        uint32_t At = HeaderSize;
        for (uint32_t Each = 0; Each < TrackCount; ++Each)
        {
            const uint32_t Count = Le32(Chunk + 8 + 4 * Each);
            if (Count && !Append(Tracks[Each], Chunk + At, Count))
            {
                SND_fn_vDisplayError(SndErrWarning, "Failed to transfer requested data bytes");
                return SndDecode::Error;
            }
            At += Count;
        }
        const uint32_t Mine = Le32(Chunk + 8 + 4 * Index);
        // Stops at 0, since an unsigned subtraction would wrap when the chunk brings more than was
        // wanted.
        Wanted = Wanted > Mine ? Wanted - Mine : 0;
        // Only now are the tracks' lengths known: whatever is queued is all that is left. This
        // turns Left from -1 into a countdown for all tracks, not just the one being read.
        if (EndOfInput)
            for (uint32_t Each = 0; Each < TrackCount; ++Each)
                Tracks[Each].Left = Tracks[Each].Available();
    }
    return LastRequested ? SndDecode::LastRequested : Result;
}

// Delivers initial data first and queued bytes after it, possibly both in one call. Count stays 0
// on the early returns, so a caller that gets NotReady repeats the whole request.
int32_t CMultiTrackDemux::ReadBytes(uint32_t Bytes, void* Buffer, uint32_t& Count, void* Caller, bool)
{
    Count = 0;
    if (State == Paused)
        return SndDecode::Paused;
    if (State == Finished)
        return SndDecode::Finished;
    FTrack* Track = TrackOf(Caller);
    if (!Track || !Input)
    {
        SND_fn_vDisplayError(SndErrWarning, "Problem associating tracks!");
        return SndDecode::Error;
    }
    const uint32_t Index = uint32_t(Track - Tracks);
    int32_t InitResult = SndDecode::Data;
    if (!Initialised)
    {
        EndOfInput = false;
        InitResult = Initialise();
        if (InitResult == SndDecode::NotReady || InitResult == SndDecode::Error)
            return InitResult;
        if (InitResult != SndDecode::Data && InitResult != SndDecode::LastRequested)
        {
            SND_fn_vDisplayError(SndErrWarning, "Failed to get data from source");
            return SndDecode::Error;
        }
        Initialised = true;
    }
    auto* Out = static_cast<uint8_t*>(Buffer);

    // The track's initial data (its codec header) come first.
    uint32_t Served = 0;
    if (Track->InitialPending && Table)
    {
        const uint32_t Left = Track->InitialSize - Track->InitialConsumed;
        // With 40 initial bytes and a request for 100, 40 come from the table and 60 remain for
        // the queue. A track without initial data passes through here with 0 bytes and just clears
        // the flag.
        Served = std::min(Bytes, Left);
        std::memcpy(Out, Table + Track->InitialOffset + Track->InitialConsumed, Served);
        Track->InitialConsumed += Served;
        if (Track->InitialConsumed == Track->InitialSize)
        {
            Track->InitialDone = true;
            Track->InitialPending = false;
        }
    }
    else if (Track->InitialPending)
        Track->InitialPending = false;
    // Undoes the step above when the rest of the request cannot be met. The bytes already copied
    // to Out are not reported, so the repeated request has to receive them again.
    const auto TakeBack = [&] {
        if (Served)
        {
            Track->InitialConsumed -= Served;
            Track->InitialDone = false;
            Track->InitialPending = true;
        }
    };
    if (Served == Bytes)
    {
        Count = Served;
        Track->Position += int32_t(Served);
        return InitResult;
    }

    const uint32_t Wanted = Bytes - Served;
    bool LastRequested = false;
    // Only the shortfall is requested: with 60 bytes wanted and 25 queued, ReadChunks is asked for
    // 35.
    if (!EndOfInput && Track->Available() < Wanted)
    {
        const int32_t Result = ReadChunks(Index, Wanted - Track->Available(), LastRequested);
        if (Result == SndDecode::NotReady || Result == SndDecode::Paused || Result == SndDecode::Finished ||
            Result == SndDecode::Silence || Result == SndDecode::Error)
        {
            TakeBack();
            return Result;
        }
    }
    int32_t Result = SndDecode::Data;
    uint32_t Taken = 0;
    // While the end is unknown the request is met in full or not at all. Once Left is known, the
    // last read may be shorter than asked.
    if (Track->Left < 0)
    {
        if (Track->Available() < Wanted)
        {
            TakeBack();
            return SndDecode::NotReady;
        }
        Taken = Wanted;
    }
    else
        Taken = uint32_t(std::min<int64_t>(Wanted, Track->Left));
    if (Taken)
        std::memcpy(Out + Served, Track->Queue + Track->Head, Taken);
    Track->Head += Taken;
    // An empty queue starts again at the front, which saves Append from moving bytes later.
    if (Track->Head == Track->Fill)
        Track->Head = Track->Fill = 0;
    if (Track->Left >= 0)
    {
        Track->Left -= Taken;
        if (Track->Left == 0)
        {
            // The end is reported together with the track's last bytes. The initial data are made
            // pending again so that another pass over the stream begins with them.
            Result = SndDecode::EndOfStream;
            Track->Ended = true;
            Track->InitialPending = true;
            Track->InitialConsumed = 0;
            Track->InitialDone = false;
            bool AllEnded = true;
            for (uint32_t Each = 0; Each < TrackCount; ++Each)
                AllEnded &= Tracks[Each].Ended;
            // The demultiplexer finishes only when its last track has ended, and not at all after
            // a Restart.
            if (AllEnded && !KeepRunning)
                State = Finished;
        }
    }
    Count = Served + Taken;
    // Once the track has ended the position is a marker, no longer a byte count, until the track
    // is rewound.
    Track->Position = Track->Ended ? Ended16 : Track->Position + int32_t(Count);
    if (LastRequested && Result != SndDecode::EndOfStream)
        return SndDecode::LastRequested;
    return Result;
}

// The result of SetTrackCount is not passed on. BuildSource sets the count again on the new object
// and checks it there.
int32_t SndCreateMultiTrackDemux(CMultiTrackDemux** Out, uint32_t TrackCount)
{
    if (!Out || TrackCount == 0)
        return -1;
    auto* Made = new CMultiTrackDemux;
    if (!Made)
        return -1;
    Made->SetTrackCount(TrackCount);
    *Out = Made;
    return 0;
}

namespace
{
// The inverse of Le32: 0x000B0008 is stored as 08 00 0B 00.
void PutWord(std::vector<uint8_t>& Bytes, uint32_t Value)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Bytes.push_back(uint8_t(Value >> (8 * Byte)));
}
} // namespace

// The chunk bodies are built first because the header and each chunk need the size of a body that
// comes later.
std::vector<uint8_t> SndWriteMultiTrackStream(const std::vector<std::vector<uint8_t>>& Tracks, uint32_t Chunks)
{
    const uint32_t Count = uint32_t(Tracks.size());
    if (Count < 2 || Count > 11 || Chunks == 0)
        return {};
    std::vector<std::vector<uint8_t>> Bodies(Chunks);
    for (uint32_t Chunk = 0; Chunk < Chunks; ++Chunk)
    {
        std::vector<uint8_t>& Body = Bodies[Chunk];
        PutWord(Body, 3);
        PutWord(Body, 0); // the next chunk's size, filled below
        std::vector<uint8_t> Data;
        for (const std::vector<uint8_t>& Track : Tracks)
        {
            // Neighbouring chunks share the same rounded border, so no byte is lost or doubled: 10
            // bytes over 3 chunks are cut at 3 and 6 and give 3, 3 and 4 bytes.
            const size_t From = Track.size() * Chunk / Chunks, To = Track.size() * (Chunk + 1) / Chunks;
            PutWord(Body, uint32_t(To - From));
            Data.insert(Data.end(), Track.begin() + std::ptrdiff_t(From), Track.begin() + std::ptrdiff_t(To));
        }
        Body.insert(Body.end(), Data.begin(), Data.end());
    }
    // The size goes into the second word of each chunk, at byte 4. The last chunk has no successor
    // and keeps the 0.
    for (uint32_t Chunk = 0; Chunk + 1 < Chunks; ++Chunk)
        for (int Byte = 0; Byte < 4; ++Byte)
            Bodies[Chunk][4 + size_t(Byte)] = uint8_t(Bodies[Chunk + 1].size() >> (8 * Byte));
    std::vector<uint8_t> Out;
    PutWord(Out, CMultiTrackDemux::FormatWord);
    PutWord(Out, 0);
    PutWord(Out, Count);
    PutWord(Out, Chunks);
    PutWord(Out, 8 + 4 * Count);
    // The table consists of the list of sizes alone, and the sizes written below are all 0.
    PutWord(Out, 4 * Count);
    PutWord(Out, uint32_t(Bodies[0].size()));
    for (uint32_t Track = 0; Track < Count; ++Track)
        PutWord(Out, 0);
    for (const std::vector<uint8_t>& Body : Bodies)
        Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}
