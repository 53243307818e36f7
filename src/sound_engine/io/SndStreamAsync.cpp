#include "sound_engine/io/SndStreamAsync.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/io/SndFile.h"

#include "platform/win32/Threads.h"
#include "platform/win32/WaitObjects.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{

constexpr float StartPrefetchSeconds = 0.7f;
constexpr float SmallPrefetchSeconds = 0.01f;
constexpr int32_t DefaultBytesPerSecond = 102400;
constexpr uint32_t SmallestRing = 16000;
constexpr uint32_t RingAlignment = 32;
constexpr size_t ReaderStackBytes = 32000;
constexpr uint32_t FileNameBytes = 260;
constexpr uint32_t StreamNameBytes = 256;

struct SndAsyncRequest;
struct SndStreamReader;

// A request queued to a reader (or to its close list).
struct SndRequestNode
{
    SndAsyncRequest* Request;
    SndRequestNode* Next;
};

struct SndStreamReader
{
    plat::Thread Thread;
    uint32_t ThreadId = 0;
    plat::WaitableMutex ListMutex;
    SndRequestNode* Requests = nullptr; // newest first
    SndRequestNode* Closes = nullptr;
    plat::WaitableEvent Started{false};
    plat::WaitableEvent Quit{false};
    plat::WaitableEvent Wake{false};
    plat::WaitableEvent ReadQueued{false};
    plat::WaitableEvent CloseQueued{false};
};

// The file of one stream, opened by its reader at the first request.
struct SndAsyncFile
{
    char Name[FileNameBytes];
    int32_t Opened;
    SndFileHandle Handle;
    SndAsyncRequest* Outstanding; // under the module mutex
    SndStreamReader* Reader;      // null once the module has stopped
    SndAsyncFile* Next;
};

// One read: the reader holds its mutex while it reads. It reads straight
// into the free part of its stream's ring, which nothing else touches until
// the read is collected; a stream destroyed meanwhile hands its ring to the
// request, to go when the request goes.
struct SndAsyncRequest
{
    plat::WaitableMutex Mutex;
    int32_t Valid = 1;
    int32_t Done = 0;
    int32_t Opened = 0;
    SndFileHandle Handle = nullptr;
    char Name[FileNameBytes] = {};
    uint8_t* Destination = nullptr;
    uint8_t* OwnedRing = nullptr;
    uint32_t Size = 0;
    uint32_t Offset = 0;
    uint32_t BytesRead = 0;
};

} // namespace

struct SndAsyncStream
{
    int32_t State;
    SndAsyncFile* File;
    uint32_t Delivered;
    uint32_t Total;
    uint32_t Offset;
    uint32_t Outstanding;
    uint8_t* Ring;
    uint32_t RingSize;
    uint32_t ReadPosition;
    uint32_t WritePosition;
    uint32_t Available;
    // A read of the range before an abort is still with the file: its bytes
    // are dropped when it is collected, and the next range reads after it.
    int32_t Discarding;
    char Name[StreamNameBytes];
};

namespace
{

std::atomic<float> GPrefetchSeconds{StartPrefetchSeconds};
uint32_t GSmallPrefetchWord = 0;
uint32_t GStreamCount = 1;
plat::WaitableMutex* GModuleMutex = nullptr;
std::atomic<uint32_t> GReady{0};
SndStreamReader* GReaders = nullptr;
uint32_t GReaderCount = 0;
SndAsyncFile* GOpenFiles = nullptr;

class ModuleLock
{
public:
    explicit ModuleLock(plat::WaitableMutex* InMutex) : Mutex(InMutex)
    {
        if (Mutex)
            plat::WaitForObject(*Mutex);
    }
    ~ModuleLock()
    {
        if (Mutex)
            Mutex->Release();
    }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

private:
    plat::WaitableMutex* Mutex;
};

bool IsValid(SndStreamHandle Stream)
{
    return Stream && Stream != SndInvalidStream();
}

// Releases a request. Its handle is closed when it opened the file and no
// file record took the handle over (CloseHandle).
void ReleaseRequest(SndAsyncRequest* Request, bool CloseHandle)
{
    if (CloseHandle && Request->Opened)
        SND_fn_vCloseFileSnd(Request->Handle);
    if (Request->OwnedRing)
        SND_fn_vFreeSndAligned(Request->OwnedRing, RingAlignment);
    Request->~SndAsyncRequest();
    SND_fn_vFreeSnd(Request);
}

void ServeCloses(SndStreamReader& Reader)
{
    plat::WaitForObject(Reader.ListMutex);
    while (SndRequestNode* Node = Reader.Closes)
    {
        Reader.Closes = Node->Next;
        ReleaseRequest(Node->Request, true);
        SND_fn_vFreeSnd(Node);
    }
    Reader.ListMutex.Release();
}

void Read(SndAsyncRequest& Request)
{
    if (!Request.Opened)
    {
        Request.Handle = SND_fn_hOpenFileReadSnd(Request.Name);
        if (Request.Handle == SndInvalidFile())
        {
            SndReportFormatted(true, SndErrReadFile, "Cannot open file %s (Error %d).", Request.Name,
                               SndLastFileError());
            Request.Valid = 0;
        }
        else
            Request.Opened = 1;
    }
    Request.BytesRead = 0;
    if (Request.Valid)
    {
        const bool Placed = SndSeekFileTo(Request.Handle, Request.Offset);
        Request.BytesRead = Placed ? SND_fn_ulReadFileSnd(Request.Handle, Request.Size, Request.Destination) : 0;
        if (!Placed || SndLastFileError() != 0)
            SndReportFormatted(true, SndErrReadFile, "Cannot read file %s (Error %d).", Request.Name,
                               SndLastFileError());
    }
}

void ServeRequests(SndStreamReader& Reader)
{
    plat::WaitForObject(Reader.ListMutex);
    while (SndRequestNode* Node = Reader.Requests)
    {
        Reader.Requests = Node->Next;
        SndAsyncRequest* Request = Node->Request;
        SND_fn_vFreeSnd(Node);
        plat::WaitForObject(Request->Mutex);
        Reader.ListMutex.Release();
        Read(*Request);
        Request->Done = 1;
        Request->Mutex.Release();
        plat::WaitForObject(Reader.ListMutex);
    }
    Reader.ListMutex.Release();
}

void ReaderMain(void* Argument)
{
    SndStreamReader& Reader = *static_cast<SndStreamReader*>(Argument);
    Reader.Started.Set();
    for (;;)
    {
        plat::WaitForObject(Reader.Wake);
        if (plat::WaitForObject(Reader.Quit, 0) == plat::WaitObject0)
            return;
        // Closes first, then reads, on every wake: a read queued beside a
        // close must not wait for the next unrelated wake.
        if (plat::WaitForObject(Reader.CloseQueued, 0) == plat::WaitObject0)
            ServeCloses(Reader);
        plat::WaitForObject(Reader.ReadQueued, 0);
        ServeRequests(Reader);
    }
}

// Ends the readers and frees their records; requests still queued are
// released and the open files let go of them. Under the module mutex.
void StopReaders()
{
    for (uint32_t Index = 0; Index < GReaderCount; ++Index)
    {
        SndStreamReader& Reader = GReaders[Index];
        if (Reader.Thread.IsStarted())
        {
            Reader.Quit.Set();
            Reader.Wake.Set();
            Reader.Thread.Join();
        }
    }
    // The file a queued request belongs to lets go of it; the request's
    // handle is the file's when the file had opened before the request.
    auto Forget = [](SndAsyncRequest* Request) {
        bool FileHasHandle = false;
        for (SndAsyncFile* File = GOpenFiles; File; File = File->Next)
            if (File->Outstanding == Request)
            {
                File->Outstanding = nullptr;
                FileHasHandle = File->Opened != 0;
            }
        return FileHasHandle;
    };
    for (uint32_t Index = 0; Index < GReaderCount; ++Index)
    {
        SndStreamReader& Reader = GReaders[Index];
        for (SndRequestNode** List : {&Reader.Requests, &Reader.Closes})
            while (SndRequestNode* Node = *List)
            {
                *List = Node->Next;
                const bool FileHasHandle = Forget(Node->Request);
                ReleaseRequest(Node->Request, !FileHasHandle);
                SND_fn_vFreeSnd(Node);
            }
        Reader.~SndStreamReader();
    }
    // Reads done but not yet collected, and the files' hold on the readers.
    for (SndAsyncFile* File = GOpenFiles; File;)
    {
        SndAsyncFile* Next = File->Next;
        if (SndAsyncRequest* Request = File->Outstanding)
            ReleaseRequest(Request, !File->Opened);
        File->Outstanding = nullptr;
        File->Reader = nullptr;
        File->Next = nullptr;
        File = Next;
    }
    GOpenFiles = nullptr;
    if (GReaders)
        SND_fn_vFreeSnd(GReaders);
    GReaders = nullptr;
    GReaderCount = 0;
}

// Queues a read of Size bytes at Offset into Destination for the file.
bool QueueRead(SndAsyncFile& File, uint32_t Size, uint32_t Offset, uint8_t* Destination)
{
    if (!GReady.load())
        return false;
    ModuleLock Lock(GModuleMutex);
    if (File.Outstanding || !File.Reader)
        return false;
    auto* Node = static_cast<SndRequestNode*>(SND_fn_pvMallocSnd(sizeof(SndRequestNode)));
    void* Block = SND_fn_pvMallocSnd(sizeof(SndAsyncRequest));
    if (!Node || !Block)
    {
        if (Node)
            SND_fn_vFreeSnd(Node);
        if (Block)
            SND_fn_vFreeSnd(Block);
        return false;
    }
    SndAsyncRequest* Request = new (Block) SndAsyncRequest();
    Request->Opened = File.Opened;
    Request->Handle = File.Handle;
    SND_fn_vStrncpy(Request->Name, File.Name, FileNameBytes - 1);
    Request->Destination = Destination;
    Request->Size = Size;
    Request->Offset = Offset;

    SndStreamReader& Reader = *File.Reader;
    plat::WaitForObject(Reader.ListMutex);
    Node->Request = Request;
    Node->Next = Reader.Requests;
    Reader.Requests = Node;
    File.Outstanding = Request;
    Reader.ReadQueued.Set();
    Reader.Wake.Set();
    Reader.ListMutex.Release();
    return true;
}

enum class ECollect
{
    Complete,
    Pending,
};

// Takes the file's finished read (its bytes are in the ring already).
// Under the module mutex.
ECollect Collect(SndAsyncFile& File, uint32_t& BytesRead)
{
    BytesRead = 0;
    ModuleLock Lock(GModuleMutex);
    SndAsyncRequest* Request = File.Outstanding;
    if (!Request)
        return ECollect::Complete;
    // The reader holds the request's mutex while it reads: its flags are
    // read only once the mutex is ours.
    if (plat::WaitForObject(Request->Mutex, 0) != plat::WaitObject0)
        return ECollect::Pending;
    if (Request->Valid && !Request->Done)
    {
        Request->Mutex.Release();
        return ECollect::Pending;
    }
    File.Outstanding = nullptr;
    bool HandleTaken = false;
    if (Request->Valid)
    {
        BytesRead = Request->BytesRead;
        if (!File.Opened && Request->Opened)
        {
            File.Handle = Request->Handle;
            File.Opened = 1;
            HandleTaken = true;
        }
    }
    Request->Mutex.Release();
    ReleaseRequest(Request, !HandleTaken && !File.Opened);
    return ECollect::Complete;
}

// Copies Count bytes out of the ring from the read position, wrapping.
void TakeFromRing(SndAsyncStream& Stream, uint8_t* Destination, uint32_t Count)
{
    const uint32_t First = Stream.RingSize - Stream.ReadPosition < Count ? Stream.RingSize - Stream.ReadPosition : Count;
    SND_fn_vMemCopySnd(Destination, Stream.Ring + Stream.ReadPosition, int32_t(First));
    SND_fn_vMemCopySnd(Destination + First, Stream.Ring, int32_t(Count - First));
    Stream.ReadPosition += Count;
    if (Stream.ReadPosition >= Stream.RingSize)
        Stream.ReadPosition -= Stream.RingSize;
}

// Closes a stream's file record: a read under way goes to the reader's close
// list (the reader releases it, the handle and the ring it reads into); else
// the handle closes here and the ring goes at once.
void CloseFileRecord(SndAsyncFile* File, uint8_t* Ring)
{
    ModuleLock Lock(GReady.load() ? GModuleMutex : nullptr);
    SndAsyncRequest* Request = File->Reader ? File->Outstanding : nullptr;
    if (Request && GReady.load())
    {
        Request->OwnedRing = Ring;
        Ring = nullptr;
        SndStreamReader& Reader = *File->Reader;
        plat::WaitForObject(Reader.ListMutex);
        for (SndRequestNode** Link = &Reader.Requests; *Link;)
        {
            SndRequestNode* Node = *Link;
            if (Node->Request == Request)
            {
                *Link = Node->Next;
                SND_fn_vFreeSnd(Node);
            }
            else
                Link = &Node->Next;
        }
        auto* Close = static_cast<SndRequestNode*>(SND_fn_pvMallocSnd(sizeof(SndRequestNode)));
        if (Close)
        {
            Close->Request = Request;
            Close->Next = Reader.Closes;
            Reader.Closes = Close;
            Reader.CloseQueued.Set();
            Reader.Wake.Set();
        }
        Reader.ListMutex.Release();
        if (!Close)
        {
            // Without a node the request is released here once its read is over.
            plat::WaitForObject(Request->Mutex);
            Request->Mutex.Release();
            ReleaseRequest(Request, true);
        }
    }
    else if (File->Opened)
        SND_fn_vCloseFileSnd(File->Handle);
    for (SndAsyncFile** Link = &GOpenFiles; *Link; Link = &(*Link)->Next)
        if (*Link == File)
        {
            *Link = File->Next;
            break;
        }
    SND_fn_vFreeSnd(File);
    if (Ring)
        SND_fn_vFreeSndAligned(Ring, RingAlignment);
}

void ClearProgress(SndAsyncStream& Stream)
{
    Stream.State = 0;
    Stream.Delivered = 0;
    Stream.Total = 0;
    Stream.Offset = 0;
    Stream.Outstanding = 0;
    Stream.ReadPosition = 0;
    Stream.WritePosition = 0;
    Stream.Available = 0;
}

// Asks the reader for the free part of the ring (in state 1, none asked).
// False when a read is due and cannot be queued.
bool Refill(SndAsyncStream& Stream)
{
    if (Stream.State != 1 || Stream.Outstanding || Stream.Discarding)
        return true;
    uint32_t Free = Stream.RingSize - Stream.Available;
    bool EndsAtRingEnd = false;
    if (uint64_t(Stream.WritePosition) + Free >= Stream.RingSize)
    {
        Free = Stream.RingSize - Stream.WritePosition;
        EndsAtRingEnd = true;
    }
    uint32_t Ask;
    if (uint64_t(Stream.Delivered) + Free >= Stream.Total)
        Ask = Stream.Total - Stream.Delivered;
    else if (Free < Stream.RingSize / 8 && !EndsAtRingEnd)
        Ask = 0;
    else
        Ask = Free & ~(RingAlignment - 1);
    if (Ask == 0)
        return true;
    if (!QueueRead(*Stream.File, Ask, Stream.Offset, Stream.Ring + Stream.WritePosition))
        return false;
    Stream.Outstanding = Ask;
    return true;
}

} // namespace

SndStreamHandle SndInvalidStream()
{
    return reinterpret_cast<SndStreamHandle>(intptr_t(-1));
}

bool SND_fn_bInitStreamAsyncSnd(uint32_t Count, float MaxSeconds)
{
    GStreamCount = Count;
    const float Product = float(Count) * GPrefetchSeconds.load();
    if (Product > MaxSeconds)
        SndReportFormatted(false, SndErrWarning,
                           "The sound project's streaming prefetch buffer length is too small.  Current : %.1f > Max : "
                           "%.1f",
                           double(Product), double(MaxSeconds));
    if (Count == 0 || GReady.load())
        return false;

    GModuleMutex = new plat::WaitableMutex(true);
    GReaders = static_cast<SndStreamReader*>(SND_fn_pvMallocSnd(sizeof(SndStreamReader) * Count));
    GReaderCount = 0;
    GOpenFiles = nullptr;
    bool Started = GReaders != nullptr;
    for (uint32_t Index = 0; Started && Index < Count; ++Index)
    {
        SndStreamReader* Reader = new (&GReaders[Index]) SndStreamReader();
        ++GReaderCount;
        plat::ThreadOptions Options;
        Options.Name = u"Sound Stream Reader";
        Options.StackSize = ReaderStackBytes;
        Started = Reader->Thread.Start(ReaderMain, Reader, Options);
        if (Started)
        {
            plat::WaitForObject(Reader->Started);
            Reader->ThreadId = Reader->Thread.GetId();
        }
    }
    if (!Started)
    {
        // Nothing of a failed start is left: readers already running stop.
        StopReaders();
        GModuleMutex->Release();
        delete GModuleMutex;
        GModuleMutex = nullptr;
        SND_fn_vDisplayError(SndErrWarning, "Cannot initialize streaming module.");
        return false;
    }
    GReady.store(1);
    GModuleMutex->Release();
    return true;
}

void SND_fn_vDesInitStreamAsyncSnd()
{
    if (!GReady.load())
        return;
    plat::WaitForObject(*GModuleMutex);
    StopReaders();
    GReady.store(0);
    GModuleMutex->Release();
    delete GModuleMutex;
    GModuleMutex = nullptr;
}

bool SndIsStreamModuleRunning()
{
    return GReady.load() != 0;
}

void SND_fn_vEnableSmallPrefetchForDaduvIzozuv()
{
    GPrefetchSeconds.store(SmallPrefetchSeconds);
    GSmallPrefetchWord = 1;
}

float SndGetStreamPrefetchLength()
{
    return GPrefetchSeconds.load();
}

void SndResetStreamPrefetchLength()
{
    GPrefetchSeconds.store(StartPrefetchSeconds);
    GSmallPrefetchWord = 0;
}

SndStreamHandle SND_fn_hCreateStreamAsyncSnd(const char* FileName, int32_t BytesPerSecond)
{
    if (!GReady.load())
    {
        SND_fn_vDisplayError(SndErrWarning, "SndStrmFile: streaming module is not running.");
        return SndInvalidStream();
    }
    auto* Stream = static_cast<SndAsyncStream*>(SND_fn_pvMallocSnd(sizeof(SndAsyncStream)));
    if (!Stream)
    {
        SND_fn_vDisplayError(SndErrMemory, "SndStrmFile: Not enough memory to open file.");
        return SndInvalidStream();
    }
    std::memset(Stream, 0, sizeof(SndAsyncStream));
    SND_fn_vStrncpy(Stream->Name, FileName ? FileName : "", StreamNameBytes);

    // The single-precision prefetch times the count and the rate, in double:
    // 0.7f * 102400 is 71679.9988, which truncates to 71679.
    const int32_t Rate = BytesPerSecond == -2 ? DefaultBytesPerSecond : BytesPerSecond;
    const double Wanted = double(GPrefetchSeconds.load()) * double(GStreamCount) * double(Rate);
    uint32_t Size = Wanted >= 2147483647.0 ? 0x7FFFFFFFu : Wanted <= double(SmallestRing) ? SmallestRing : uint32_t(Wanted);
    Size &= ~(RingAlignment - 1);
    Stream->RingSize = Size;
    Stream->Ring = static_cast<uint8_t*>(SND_fn_pvMallocSndAligned(Size, RingAlignment));
    auto* File = static_cast<SndAsyncFile*>(SND_fn_pvMallocSnd(sizeof(SndAsyncFile)));
    if (!Stream->Ring || !File)
    {
        if (Stream->Ring)
            SND_fn_vFreeSndAligned(Stream->Ring, RingAlignment);
        if (File)
            SND_fn_vFreeSnd(File);
        SND_fn_vFreeSnd(Stream);
        SND_fn_vDisplayError(SndErrMemory, "SndStrmFile: Not enough memory for streaming buffer.");
        return SndInvalidStream();
    }

    ModuleLock Lock(GModuleMutex);
    std::memset(File, 0, sizeof(SndAsyncFile));
    SND_fn_vStrncpy(File->Name, FileName ? FileName : "", FileNameBytes - 1);
    File->Handle = SndInvalidFile();
    // The first reader no open file uses, else the first.
    File->Reader = &GReaders[0];
    for (uint32_t Index = 0; Index < GReaderCount; ++Index)
    {
        bool Used = false;
        for (SndAsyncFile* Other = GOpenFiles; Other && !Used; Other = Other->Next)
            Used = Other->Reader == &GReaders[Index];
        if (!Used)
        {
            File->Reader = &GReaders[Index];
            break;
        }
    }
    File->Next = GOpenFiles;
    GOpenFiles = File;
    Stream->File = File;
    return Stream;
}

void SND_fn_vStartStreamAsyncSnd(SndStreamHandle Stream, uint32_t Offset, uint32_t Length)
{
    if (!IsValid(Stream) || Length == 0 || Stream->State == 1)
        return;
    ClearProgress(*Stream);
    Stream->Offset = Offset;
    Stream->Total = Length;
    if (Stream->Discarding)
    {
        // The dropped read goes first; the first read of this range follows it.
        Stream->State = 1;
        return;
    }
    const uint32_t First = Stream->RingSize < Length ? Stream->RingSize : Length;
    if (QueueRead(*Stream->File, First, Offset, Stream->Ring))
    {
        Stream->Outstanding = First;
        Stream->State = 1;
    }
}

int32_t SND_fn_eSynchStreamAsyncSnd(SndStreamHandle Stream, uint32_t Wanted, void* Destination, uint32_t* OutCount)
{
    if (OutCount)
        *OutCount = 0;
    if (!IsValid(Stream))
        return SndStreamInvalid;
    if (Wanted == 0)
        return SndStreamDelivered;

    if (Stream->Discarding)
    {
        uint32_t Dropped = 0;
        if (Collect(*Stream->File, Dropped) == ECollect::Complete)
            Stream->Discarding = 0;
    }
    else if (Stream->Outstanding)
    {
        uint32_t Read = 0;
        if (Collect(*Stream->File, Read) == ECollect::Complete)
        {
            if (Read != Stream->Outstanding)
            {
                SndReportFormatted(true, SndErrReadFile, "Error reading file %s; cannot read expected number of bytes.",
                                   Stream->Name);
                Stream->Outstanding = 0;
                return SndStreamEnded;
            }
            Stream->Available += Read;
            Stream->WritePosition += Read;
            if (Stream->WritePosition >= Stream->RingSize)
                Stream->WritePosition = 0;
            Stream->Delivered += Read;
            Stream->Offset += Read;
            if (Stream->Delivered >= Stream->Total)
                Stream->State = 2;
            Stream->Outstanding = 0;
        }
    }

    uint32_t Count = 0;
    int32_t Status;
    auto* Out = static_cast<uint8_t*>(Destination);
    if (Stream->Available >= Wanted)
    {
        Count = Wanted;
        Status = Stream->State == 2 && Stream->Available == Wanted ? SndStreamLastDelivered : SndStreamDelivered;
    }
    else if ((Stream->State == 2 && Stream->Available > 0) || Wanted > Stream->RingSize)
    {
        Count = Stream->Available;
        Status = Wanted > Stream->RingSize ? SndStreamRingTooSmall : SndStreamEnded;
    }
    else
        Status = SndStreamNotReady;
    if (Count)
        TakeFromRing(*Stream, Out, Count);
    Stream->Available -= Count;

    if (!Refill(*Stream))
        return SndStreamEnded;
    if (OutCount)
        *OutCount = Count;
    return Status;
}

bool SND_fn_bIsLastStreamAsyncDoneSnd(SndStreamHandle Stream)
{
    return IsValid(Stream) && Stream->State == 2;
}

void SND_fn_vAbortLastStreamAsyncSnd(SndStreamHandle Stream)
{
    if (!IsValid(Stream))
        return;
    if (Stream->Outstanding)
        Stream->Discarding = 1;
    ClearProgress(*Stream);
}

void SND_fn_vDestroyStreamAsyncSnd(SndStreamHandle Stream)
{
    if (!IsValid(Stream))
        return;
    ClearProgress(*Stream);
    CloseFileRecord(Stream->File, Stream->Ring);
    SND_fn_vFreeSnd(Stream);
}

uint32_t SndGetStreamRingSize(SndStreamHandle Stream)
{
    return IsValid(Stream) ? Stream->RingSize : 0;
}

int32_t SndGetStreamState(SndStreamHandle Stream)
{
    return IsValid(Stream) ? Stream->State : -1;
}
