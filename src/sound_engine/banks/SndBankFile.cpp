/*
 * Loads and unloads sound banks in small steps, so a caller can poll the work instead of blocking
 * on it. The loader is a state machine driven by Step: it reads the header and tables in file
 * order, brings the sub-blocks in through two alternating buffers, converts the resources one at a
 * time and then binds the events. A failure or an Abort sends it to a clean-up state that undoes
 * the work over further Steps. The unloader stops what still uses the bank before it frees the
 * memory. Both work directly on the caller's SndBank, and their GetStatus reports the outcome once
 * and then lets go of the bank.
 */
#include "sound_engine/banks/SndBankFile.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndFile.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/project/SndProject.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// Both hooks are optional; the unloader tests them for null before each call.
SndStopUnloadedEventHook StopEventHook = nullptr;
SndBankDataGoneHook DataGoneHook = nullptr;

// Asks for room for at least one item, so a null result means out of memory and not an empty
// table. The items are constructed in place in raw memory and freed without running destructors.
template <class T>
T* NewArray(uint32_t Count)
{
    auto* Items = static_cast<T*>(SND_fn_pvMallocSnd(sizeof(T) * std::max<uint32_t>(Count, 1)));
    if (Items)
        for (uint32_t Index = 0; Index < Count; ++Index)
            new (Items + Index) T();
    return Items;
}

// Samples and multitracks held in memory take their sound data from a sub-block. Streamed ones and
// the other types are converted from the bank's shared data block.
bool NeedsSubBlock(const _tdstBlockResourceDisk& Disk)
{
    return (Disk.Type == SndResSample || Disk.Type == SndResMultitrack) && !SndDiskResourceIsStreamed(&Disk);
}

uint64_t TablesBytes(const SndBankHeader& Header)
{
    // The counts come straight from the file, so each product is made in 64 bits; in 32 bits a
    // huge count could wrap to a small, plausible size. A sub-block table entry takes 8 bytes.
    return uint64_t(Header.EventCount) * SndEventRecordBytes + uint64_t(Header.ResourceCount) * SndResourceRecordBytes +
           uint64_t(Header.DataSize) + uint64_t(Header.SubBlockCount) * 8;
}

} // namespace

// Ids 0 and 1 share index 0. Id 2 gives index 1, the sub-blocks that the loader frees again once
// loading is done.
int32_t SndGetSubBlockIndex(uint32_t Id)
{
    if (Id == 0 || Id == 1)
        return 0;
    if (Id == 2)
        return 1;
    SND_fn_vDisplayError(SndErrFatal, "ERROR: Invalid SubBlock Id.");
    return 0;
}

void SndBankFileName(const char* BankName, char* Out, uint32_t Size)
{
    // At most 38 characters are copied into 39 zeroed bytes, so the name is always terminated. A
    // bank "Music" with the letter 0 becomes "Music.SB0".
    char Name[39] = {};
    std::strncpy(Name, BankName ? BankName : "", 38);
    char Letter = '0';
    SndGetPlatformLetter(&Letter);
    std::snprintf(Out, Size, "%s.SB%c", Name, Letter);
}

void SndSetBankUnloadHooks(SndStopUnloadedEventHook StopEvent, SndBankDataGoneHook DataGone)
{
    StopEventHook = StopEvent;
    DataGoneHook = DataGone;
}

// Frees everything a bank holds in one blocking call, whether it is fully or partly loaded, and
// leaves it empty for another load.
void SndFreeBankData(SndBank* Bank)
{
    if (!Bank)
        return;
    if (Bank->Resources)
    {
        // Conversion goes in index order, so just the first ConvertedResources entries hold
        // something to unload; the rest are merely constructed.
        for (uint32_t Index = 0; Index < Bank->ConvertedResources; ++Index)
            SND_fn_vUnLoadResBinarySnd(&Bank->Resources[Index]);
        SND_fn_vFreeSnd(Bank->Resources);
    }
    if (Bank->Events)
    {
        for (uint32_t Index = 0; Index < Bank->Header.EventCount; ++Index)
            SndReleaseEventBlock(&Bank->Events[Index]);
        SND_fn_vFreeSnd(Bank->Events);
    }
    if (Bank->SubBlocks)
    {
        for (uint32_t Index = 0; Index < Bank->Header.SubBlockCount; ++Index)
            SndFreeBlock(Bank->SubBlocks[Index].Data, int32_t(Bank->SubBlocks[Index].Id));
        SND_fn_vFreeSnd(Bank->SubBlocks);
    }
    SND_fn_vFreeSnd(Bank->Data);
    Bank->Resources = nullptr;
    Bank->Events = nullptr;
    Bank->SubBlocks = nullptr;
    Bank->Data = nullptr;
    Bank->ConvertedResources = 0;
    Bank->HasHeader = false;
    // The header goes last because its counts drive the loops above.
    Bank->Header = SndBankHeader();
}

SndBankLoader::~SndBankLoader()
{
    // Blocks until a load in progress has been undone. A load counts as in progress until
    // GetStatus has reported it, so destroying the loader before that empties even a bank that
    // finished loading.
    if (!Done && Bank)
    {
        Abort();
        while (Current != SndBlFailed)
            Step();
    }
    FinishRelease();
}

// Prepares the state without reading anything. The buffers are kept if they exist and are freed
// when the load ends. If they cannot be made, the load goes straight to clean-up, so the failure
// still arrives through GetStatus.
void SndBankLoader::Start(SndBank* InBank)
{
    Bank = InBank;
    Done = false;
    Current = SndBlStart;
    Reading = false;
    CleanUp = 0;
    CleanUpIndex = 0;
    Resource = 0;
    // -1 means no conversion is running, while a transfer uses 0 for none.
    Conversion = -1;
    Transfer = 0;
    for (int Index = 0; Index < 2; ++Index)
        if (!Buffers[Index])
            Buffers[Index] = static_cast<uint8_t*>(SND_fn_pvMallocSnd(SndBankTransferBytes));
    if (!Buffers[0] || !Buffers[1])
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        Current = SndBlCleanUp;
    }
}

// Returns 0 when idle, 1 while working, 2 after a failure or abort and 3 after success. The last
// two are given once: the call that returns them also drops the bank, and later calls return 0.
int32_t SndBankLoader::GetStatus()
{
    if (Done)
        return 0;
    if (Current == SndBlFailed || Current == SndBlFinished)
    {
        Done = true;
        Bank = nullptr;
        return Current == SndBlFailed ? 2 : 3;
    }
    return 1;
}

// Only redirects the state machine. The caller must keep calling Step until GetStatus returns 2,
// and until then the bank's memory is still in use.
void SndBankLoader::Abort()
{
    if (!Done && Current != SndBlFailed)
    {
        Current = SndBlCleanUp;
        CleanUp = 0;
        CleanUpIndex = 0;
    }
}

_tdstBlockResourceMem* SndBankLoader::ResourceByIndex(uint32_t Index) const
{
    // Works during the load and after it up to the GetStatus call that reports the end. Before
    // conversion gets there, the entry returned is still unfilled.
    if (Done || !Bank || !Bank->Resources || Index >= Bank->Header.ResourceCount)
        return nullptr;
    return &Bank->Resources[Index];
}

_SND_tdstBlockEvent* SndBankLoader::EventByIndex(uint32_t Index) const
{
    if (Done || !Bank || !Bank->Events || Index >= Bank->Header.EventCount)
        return nullptr;
    return &Bank->Events[Index];
}

// Notes where the bytes go and how many are wanted; Continue does the fetching. The stream must
// already have been started over a range that covers them.
void SndBankLoader::BeginRead(void* Into, uint32_t Bytes)
{
    Destination = static_cast<uint8_t*>(Into);
    Wanted = Bytes;
    Got = 0;
    Reading = true;
}

// Takes whatever the stream has ready and returns Waiting instead of blocking. Got keeps the
// progress, so the next Step goes on from there.
SndBankLoader::ERead SndBankLoader::Continue()
{
    while (Got < Wanted)
    {
        uint32_t Count = 0;
        const int32_t Result = SND_fn_eSynchStreamAsyncSnd(Stream, Wanted - Got, Destination + Got, &Count);
        switch (Result)
        {
        case SndStreamDelivered:
        case SndStreamRingTooSmall:
            Got += std::min(Count, Wanted - Got);
            // No progress is possible right now, so looping again would spin; control goes back to
            // the caller.
            if (Result == SndStreamRingTooSmall || Count == 0)
                return Got == Wanted ? ERead::Done : ERead::Waiting;
            break;
        case SndStreamLastDelivered:
            // The stream has no more to give after this, so a shortfall is final: with 100 wanted
            // and 60 held, a last delivery of 30 fails the read.
            Got += std::min(Count, Wanted - Got);
            Reading = false;
            return Got == Wanted ? ERead::Done : ERead::Failed;
        case SndStreamNotReady:
            return ERead::Waiting;
        default:
            SndReportFormatted(false, SndErrReadFile, "Unexpected return value %d of SND_fn_eSynchStreamAsyncSnd.",
                               Result);
            Reading = false;
            return ERead::Failed;
        }
    }
    Reading = false;
    return ERead::Done;
}

// Shared start of the table reads. It makes the raw buffer and begins the read, moves to Arriving,
// or to Skip when the table is empty. ArraysMade tells whether the caller's own allocation worked,
// so both kinds of memory failure are handled here. Raw stays with the loader until the records
// have been decoded.
void SndBankLoader::ReadRecords(bool ArraysMade, uint32_t Count, uint32_t RecordBytes, int32_t Skip, int32_t Arriving)
{
    Raw = ArraysMade && Count ? static_cast<uint8_t*>(SND_fn_pvMallocSnd(size_t(Count) * RecordBytes)) : nullptr;
    if (!ArraysMade || (Count && !Raw))
    {
        SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
        Fail();
        return;
    }
    if (Count == 0)
    {
        Current = Skip;
        return;
    }
    BeginRead(Raw, Count * RecordBytes);
    Current = Arriving;
}

// Changes only the state, so callers have to return right after it. The freeing happens in later
// Steps.
void SndBankLoader::Fail()
{
    Current = SndBlCleanUp;
    CleanUp = 0;
    CleanUpIndex = 0;
}

// Frees what the loader itself owns and leaves the bank alone. The pointers are cleared because
// this runs at the end of a load, in clean-up and again from the destructor.
void SndBankLoader::FinishRelease()
{
    for (int Index = 0; Index < 2; ++Index)
    {
        SND_fn_vFreeSnd(Buffers[Index]);
        Buffers[Index] = nullptr;
    }
    SND_fn_vFreeSnd(Raw);
    Raw = nullptr;
    SND_fn_vFreeSnd(Disks);
    Disks = nullptr;
    if (Stream)
    {
        if (Reading)
            SND_fn_vAbortLastStreamAsyncSnd(Stream);
        SND_fn_vDestroyStreamAsyncSnd(Stream);
        Stream = nullptr;
    }
    Reading = false;
}

// Undoes a load in stages, one piece of work per call. The order matters: a transfer still writes
// into a sub-block and a conversion still fills a resource entry, so both must be over before
// stages 3 and 4 free that memory.
void SndBankLoader::CleanUpStep()
{
    switch (CleanUp)
    {
    case 0: // the stream goes (an unfinished read is aborted first)
        if (Stream)
        {
            if (Reading)
                SND_fn_vAbortLastStreamAsyncSnd(Stream);
            SND_fn_vDestroyStreamAsyncSnd(Stream);
            Stream = nullptr;
        }
        Reading = false;
        ++CleanUp;
        return;
    case 1: // a transfer or a conversion in progress finishes
        if (Transfer)
        {
            // Returning without raising CleanUp makes the next Step poll the same transfer again.
            if (SndTransferEnd(Transfer) == SndTransferPending)
                return;
            Transfer = 0;
        }
        if (Conversion != -1)
        {
            const int32_t Result = SndPollResourceConversion(Conversion);
            if (Result == 2)
                return;
            Conversion = -1;
            // A conversion that succeeds during clean-up is counted, so that the next stages
            // unload it too.
            if (Result == 3 && Bank)
                ++Bank->ConvertedResources;
        }
        ++CleanUp;
        return;
    case 2:
        if (Bank && Bank->Events)
            for (uint32_t Index = 0; Index < Bank->Header.EventCount; ++Index)
                SndReleaseEventBlock(&Bank->Events[Index]);
        ++CleanUp;
        return;
    case 3: // one converted resource per call
        if (Bank && Bank->Resources && CleanUpIndex < Bank->ConvertedResources)
        {
            SND_fn_vUnLoadResBinarySnd(&Bank->Resources[CleanUpIndex++]);
            return;
        }
        if (Bank)
        {
            SND_fn_vFreeSnd(Bank->Resources);
            // With the pointer and the count cleared, SndFreeBankData in the last stage passes
            // over the resources.
            Bank->Resources = nullptr;
            Bank->ConvertedResources = 0;
        }
        // The sub-block stage uses the same index and has to start from 0.
        CleanUpIndex = 0;
        ++CleanUp;
        return;
    case 4: // one sub-block per call
        if (Bank && Bank->SubBlocks && CleanUpIndex < Bank->Header.SubBlockCount)
        {
            SndSubBlock& Sub = Bank->SubBlocks[CleanUpIndex++];
            SndFreeBlock(Sub.Data, int32_t(Sub.Id));
            Sub.Data = nullptr;
            return;
        }
        if (Bank)
        {
            SND_fn_vFreeSnd(Bank->SubBlocks);
            Bank->SubBlocks = nullptr;
        }
        ++CleanUp;
        return;
    default:
        FinishRelease();
        if (Bank)
        {
            // Frees what the earlier stages left, the event array, the data block and the header,
            // and empties the bank.
            SndFreeBankData(Bank);
            Bank->Loaded = 0;
        }
        Current = SndBlFailed;
        return;
    }
}

// A round fills one buffer while the other is copied out, and ends when both are done. A sub-block
// of 2.5 buffers takes four rounds: read 0; copy 0 and read 1; copy 1 and read the last half into
// 0; copy 0. False means a failed read or transfer, and true covers the case of still waiting.
bool SndBankLoader::StepRound()
{
    SndSubBlock& Sub = Bank->SubBlocks[SubBlock];
    if (!RoundRead)
    {
        const ERead Read = Continue();
        if (Read == ERead::Failed)
            return false;
        if (Read == ERead::Done)
        {
            // The size is saved with the buffer because the next BeginRead overwrites Wanted while
            // this buffer is still to be copied.
            BufferBytes[ReadBuffer] = Wanted;
            SubBlockRead += Wanted;
            RoundRead = true;
        }
    }
    if (!RoundCopied)
    {
        const int32_t Result = SndTransferEnd(Transfer);
        if (Result != SndTransferPending)
        {
            Transfer = 0;
            if (Result != SndTransferDone)
                return false;
            SubBlockCopied += BufferBytes[CopyBuffer];
            RoundCopied = true;
        }
    }
    if (!RoundRead || !RoundCopied)
        return true;
    // The buffer just filled is copied next while the other one fills.
    const int32_t JustRead = ReadBuffer;
    // -2 means that no buffer has this role in the next round.
    CopyBuffer = JustRead >= 0 ? JustRead : -2;
    // 1 - JustRead picks the other buffer, so a read never lands in the one about to be copied.
    ReadBuffer = SubBlockRead < Sub.Size && JustRead >= 0 ? 1 - JustRead : -2;
    // Having read everything is not enough, as the last buffer still needs a round of its own to
    // be copied.
    if (SubBlockRead >= Sub.Size && SubBlockCopied >= Sub.Size)
    {
        ++SubBlock;
        Current = SndBlNextSubBlock;
    }
    else
        Current = SndBlStartRound;
    return true;
}

// Does the work of one state per call. A state that has to wait returns with Current unchanged, so
// the caller simply calls again.
void SndBankLoader::Step()
{
    if (Done)
        return;
    // Gives the Header reference something to bind to when there is no bank. Only clean-up runs in
    // that case.
    static SndBankHeader NoHeader;
    SndBankHeader& Header = Bank ? Bank->Header : NoHeader;
    if (!Bank && Current != SndBlCleanUp)
        Fail();
    switch (Current)
    {
    case SndBlStart:
        // A bank that is already loaded finishes at once and is left untouched.
        Current = Bank->Loaded ? SndBlFinished : SndBlOpen;
        return;
    case SndBlOpen:
    {
        char FileName[48];
        char Path[SndDirectoryBytes];
        SndBankFileName(Bank->Name, FileName, sizeof(FileName));
        SND_fn_vResolveFileName(FileName, Path, sizeof(Path));
        const SndFileHandle File = SND_fn_hOpenFileReadSnd(Path);
        if (File != SndInvalidFile())
        {
            // The file is opened by itself just to learn its size, which later bounds the counts
            // and sizes read from it.
            FileSize = uint64_t(SndGetFileSize64(File));
            SND_fn_vCloseFileSnd(File);
            Stream = SND_fn_hCreateStreamAsyncSnd(Path, -2);
        }
        if (File == SndInvalidFile() || !Stream || Stream == SndInvalidStream())
        {
            // Cleared so that clean-up does not try to destroy an invalid handle, which may differ
            // from null.
            Stream = nullptr;
            SndReportFormatted(false, SndErrOpenFile, "Problem while opening the bank file %s.", Bank->Name);
            Fail();
            return;
        }
        Current = SndBlReadHeader;
        return;
    }
    case SndBlReadHeader:
        Raw = static_cast<uint8_t*>(SND_fn_pvMallocSnd(SndBankHeaderBytes));
        if (!Raw)
        {
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            Fail();
            return;
        }
        // Only the header is requested, because the extent of the tables is not known until its
        // counts are read.
        SND_fn_vStartStreamAsyncSnd(Stream, 0, SndBankHeaderBytes);
        BeginRead(Raw, SndBankHeaderBytes);
        Current = SndBlHeaderArriving;
        return;
    case SndBlHeaderArriving:
    case SndBlEventsArriving:
    case SndBlDiskArriving:
    case SndBlDataArriving:
    case SndBlTableArriving:
    {
        const ERead Read = Continue();
        if (Read == ERead::Waiting)
            return;
        if (Read == ERead::Failed)
        {
            SndReportFormatted(false, SndErrReadFile, "The bank %s is corrupted.", Bank->Name);
            Fail();
            return;
        }
        // Event and resource records are decoded from Raw, which is then free for the next table.
        // The data block needs no such step, since it is read straight into Bank->Data.
        if (Current == SndBlEventsArriving)
        {
            for (uint32_t Index = 0; Index < Header.EventCount; ++Index)
                SndReadEventBlock(Raw + size_t(Index) * SndEventRecordBytes, SndEventRecordBytes, Bank->Events[Index]);
            SND_fn_vFreeSnd(Raw);
            Raw = nullptr;
        }
        else if (Current == SndBlDiskArriving)
        {
            for (uint32_t Index = 0; Index < Header.ResourceCount; ++Index)
                SndReadResourceDisk(Raw + size_t(Index) * SndResourceRecordBytes, SndResourceRecordBytes, Disks[Index]);
            SND_fn_vFreeSnd(Raw);
            Raw = nullptr;
        }
        // Relies on the order of the enumerators: each arriving state must be directly followed by
        // the state that comes after it.
        Current = Current + 1; // the next read, or the version check after the header
        if (Current != SndBlCheckVersion && Current != SndBlNextSubBlock)
            return;
        if (Current == SndBlNextSubBlock)
        {
            // The sub-block table arrived: check its ids and sizes against the file.
            uint64_t Sum = 0;
            for (uint32_t Index = 0; Index < Header.SubBlockCount; ++Index)
            {
                SndSubBlock& Sub = Bank->SubBlocks[Index];
                // Each table entry is two 32-bit words, the id and then the size.
                Sub.Id = SndLoad32(Raw + 8 * Index);
                Sub.Size = SndLoad32(Raw + 8 * Index + 4);
                Sum += Sub.Size;
                if (Sub.Id > 2)
                {
                    SND_fn_vDisplayError(SndErrFatal, "ERROR: Invalid SubBlock Id.");
                    Fail();
                    return;
                }
            }
            SND_fn_vFreeSnd(Raw);
            Raw = nullptr;
            const uint64_t Start = SndBankHeaderBytes + TablesBytes(Header);
            // The check at SndBlCheckVersion ensured that the tables fit the file, so the
            // subtraction does not wrap. With a file of 10000 bytes and Start at 4000, the
            // sub-blocks may total 6000.
            if (Sum > FileSize - Start)
            {
                SndReportFormatted(false, SndErrReadFile, "The bank %s is corrupted.", Bank->Name);
                Fail();
                return;
            }
            SubBlock = 0;
            // One stream range covers the data of all the sub-blocks, which must therefore be read
            // in table order.
            if (Sum > 0)
                SND_fn_vStartStreamAsyncSnd(Stream, uint32_t(Start), uint32_t(Sum));
        }
        return;
    }
    case SndBlCheckVersion:
    {
        Header.Version = SndLoad32(Raw);
        Header.EventCount = SndLoad32(Raw + 4);
        Header.ResourceCount = SndLoad32(Raw + 8);
        Header.SubBlockCount = SndLoad32(Raw + 12);
        Header.DataSize = SndLoad32(Raw + 16);
        Header.Memory[0] = SndLoad32(Raw + 20);
        Header.Memory[1] = SndLoad32(Raw + 24);
        SND_fn_vFreeSnd(Raw);
        Raw = nullptr;
        Bank->HasHeader = true;
        if (Header.Version != SndEngineVersionWord)
        {
            SndReportFormatted(false, SndErrObsoleteFile, "The version of the bank %s is incorrect.", Bank->Name);
            Fail();
            return;
        }
        // Every count and size must fit the file before anything is allocated for it.
        const uint64_t Tables = TablesBytes(Header);
        // The second limit is there because the stream takes the range as a 32-bit size.
        if (Tables > FileSize - SndBankHeaderBytes || Tables > 0xFFFFFFFFu)
        {
            SndReportFormatted(false, SndErrReadFile, "The bank %s is corrupted.", Bank->Name);
            Fail();
            return;
        }
        Current = SndBlReadEvents;
        return;
    }
    case SndBlReadEvents:
        // One range spans events, resources, data and sub-block table, and the next states consume
        // it in turn. Changing their order would put the wrong bytes into each table.
        if (TablesBytes(Header) > 0)
            SND_fn_vStartStreamAsyncSnd(Stream, SndBankHeaderBytes, uint32_t(TablesBytes(Header)));
        Bank->Events = NewArray<_SND_tdstBlockEvent>(Header.EventCount);
        ReadRecords(Bank->Events != nullptr, Header.EventCount, SndEventRecordBytes, SndBlReadDisk, SndBlEventsArriving);
        return;
    case SndBlReadDisk:
        Bank->Resources = NewArray<_tdstBlockResourceMem>(Header.ResourceCount);
        Disks = NewArray<_tdstBlockResourceDisk>(Header.ResourceCount);
        ReadRecords(Bank->Resources && Disks, Header.ResourceCount, SndResourceRecordBytes, SndBlReadData,
                    SndBlDiskArriving);
        return;
    case SndBlReadData:
        // A bank without shared data keeps a null Data pointer and goes straight to the table.
        if (Header.DataSize == 0)
        {
            Current = SndBlReadTable;
            return;
        }
        Bank->Data = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Header.DataSize));
        if (!Bank->Data)
        {
            SND_fn_vDisplayError(SndErrMemory, "Problem while Allocating memory.");
            Fail();
            return;
        }
        BeginRead(Bank->Data, Header.DataSize);
        Current = SndBlDataArriving;
        return;
    case SndBlReadTable:
        Bank->SubBlocks = NewArray<SndSubBlock>(Header.SubBlockCount);
        // Without sub-blocks there is nothing to transfer, so the load skips ahead to conversion.
        ReadRecords(Bank->SubBlocks != nullptr, Header.SubBlockCount, 8, SndBlConvert, SndBlTableArriving);
        return;
    case SndBlNextSubBlock:
    {
        if (SubBlock >= Header.SubBlockCount)
        {
            Current = SndBlConvert;
            return;
        }
        SndSubBlock& Sub = Bank->SubBlocks[SubBlock];
        if (Sub.Size == 0)
        {
            // An empty sub-block gets no memory. Its Data stays null, and the search during
            // conversion passes over it.
            ++SubBlock;
            return;
        }
        Sub.Data = static_cast<uint8_t*>(SndTransferAlloc(Sub.Size, Header.Memory[0], Sub.Id));
        if (!Sub.Data)
        {
            SndReportFormatted(false, SndErrMemory, "Problem while Allocating memory for Bank %s.", Bank->Name);
            Fail();
            return;
        }
        SubBlockRead = SubBlockCopied = 0;
        ReadBuffer = 0;
        // Nothing has been read yet, so the first round only reads.
        CopyBuffer = -2;
        Current = SndBlStartRound;
        return;
    }
    case SndBlStartRound:
    {
        SndSubBlock& Sub = Bank->SubBlocks[SubBlock];
        // A role without a buffer counts as done from the start, so StepRound waits just for what
        // was begun here.
        RoundRead = ReadBuffer < 0;
        RoundCopied = CopyBuffer < 0;
        // The last read of a sub-block is shortened so that it does not run into the next one,
        // which follows directly in the stream.
        if (!RoundRead)
            BeginRead(Buffers[ReadBuffer], std::min(SndBankTransferBytes, Sub.Size - SubBlockRead));
        if (!RoundCopied)
        {
            Transfer = SndTransferStart(Buffers[CopyBuffer], Sub.Data + SubBlockCopied, BufferBytes[CopyBuffer], Sub.Id);
            if (!Transfer)
            {
                SND_fn_vDisplayError(SndErrWarning, "Problem while transfering data to memory.");
                Fail();
                return;
            }
        }
        // Set before falling through, so later Steps poll this round instead of starting it again.
        Current = SndBlAdvance;
        [[fallthrough]];
    }
    case SndBlAdvance:
        if (!StepRound())
        {
            SndReportFormatted(false, SndErrReadFile, "The bank %s is corrupted.", Bank->Name);
            Fail();
        }
        return;
    case SndBlConvert:
    {
        if (Resource >= Header.ResourceCount)
        {
            Current = SndBlBindEvents;
            return;
        }
        // Started once per resource; while Conversion holds a handle, later Steps go straight to
        // the poll below.
        if (Conversion == -1)
        {
            const _tdstBlockResourceDisk& Disk = Disks[Resource];
            SndDataBlock Block = {Bank->Data, Header.DataSize};
            if (NeedsSubBlock(Disk))
            {
                // The sound data of a sample or multitrack held in memory is its sub-block.
                const int32_t Wanted = SndResourceSubBlockId(&Disk);
                const SndSubBlock* Found = nullptr;
                for (uint32_t Index = 0; Index < Header.SubBlockCount && !Found; ++Index)
                    if (int32_t(Bank->SubBlocks[Index].Id) == Wanted && Bank->SubBlocks[Index].Data)
                        Found = &Bank->SubBlocks[Index];
                // A sub-block that is absent or empty leaves the sound without data, so the whole
                // load fails.
                if (!Found)
                {
                    SndReportFormatted(false, SndErrReadFile, "The bank %s is corrupted.", Bank->Name);
                    Fail();
                    return;
                }
                Block = {Found->Data, Found->Size};
            }
            Conversion = SndStartResourceConversion(&Disk, &Bank->Resources[Resource], Bank->Name, Block);
            if (Conversion == -1)
            {
                SndReportFormatted(false, SndErrWarning, "Resource %u of bank %s cannot be loaded.", Resource,
                                   Bank->Name);
                Fail();
                return;
            }
        }
        const int32_t Result = SndPollResourceConversion(Conversion);
        // A result of 2 means still converting, 3 means success, and anything else fails the load.
        if (Result == 2)
            return;
        Conversion = -1;
        if (Result != 3)
        {
            SndReportFormatted(false, SndErrWarning, "Resource %u of bank %s cannot be loaded.", Resource, Bank->Name);
            Fail();
            return;
        }
        // The two counters rise together, so the converted entries are always the first ones in
        // the array, which the unloading loops rely on.
        ++Bank->ConvertedResources;
        ++Resource;
        return;
    }
    case SndBlBindEvents:
    {
        // Events are bound after the last conversion, when Bank->Data and every resource are in
        // place.
        const SndDataBlock Block = {Bank->Data, Header.DataSize};
        for (uint32_t Index = 0; Index < Header.EventCount; ++Index)
            SND_fn_bInitBinEvent(&Bank->Events[Index], Block);
        Current = SndBlReleaseLoadingOnly;
        return;
    }
    case SndBlReleaseLoadingOnly:
        for (uint32_t Index = 0; Index < Header.SubBlockCount; ++Index)
            if (SndGetSubBlockIndex(Bank->SubBlocks[Index].Id) == 1)
            {
                SndFreeBlock(Bank->SubBlocks[Index].Data, int32_t(Bank->SubBlocks[Index].Id));
                // Cleared because the table entry stays in the bank, and a later pass over it must
                // not find freed memory.
                Bank->SubBlocks[Index].Data = nullptr;
            }
        FinishRelease();
        Current = SndBlFinished;
        return;
    case SndBlCleanUp:
        CleanUpStep();
        return;
    default:
        return;
    }
}

void SndBankUnloader::Start(SndBank* InBank)
{
    Bank = InBank;
    SubStep = 0;
    Index = 0;
    Reported = false;
}

// Returns 1 while unloading and 2 once when finished, then 0. Reported keeps the result from being
// given twice.
int32_t SndBankUnloader::GetStatus()
{
    if (!Bank && Reported)
        return 0;
    if (SubStep >= 5)
    {
        Reported = true;
        Bank = nullptr;
        return 2;
    }
    return Bank ? 1 : 0;
}

// Takes the bank apart one stage per call. Whatever plays from it is stopped before its data goes,
// and the header stays until the end because its counts bound the loops.
void SndBankUnloader::Step()
{
    if (!Bank || SubStep >= 5)
        return;
    switch (SubStep)
    {
    case 0:
        Bank->Loaded = 0;
        ++SubStep;
        return;
    case 1:
        for (uint32_t Event = 0; Bank->Events && Event < Bank->Header.EventCount; ++Event)
        {
            // Called before the event is released, so the hook still sees it whole.
            if (StopEventHook)
                StopEventHook(&Bank->Events[Event]);
            SndReleaseEventBlock(&Bank->Events[Event]);
        }
        // All resources are stopped in this Step, before the next one starts freeing them.
        for (uint32_t Resource = 0; Bank->Resources && Resource < Bank->ConvertedResources; ++Resource)
            SND_fn_vStopBeforeUnLoadResSnd(&Bank->Resources[Resource]);
        // At this point nothing has been freed yet except what the event blocks released; the
        // arrays and data go in the following stage.
        if (DataGoneHook)
            DataGoneHook();
        ++SubStep;
        return;
    case 2:
        // One resource per call keeps each Step short.
        if (Bank->Resources && Index < Bank->ConvertedResources)
        {
            SND_fn_vUnLoadResBinarySnd(&Bank->Resources[Index++]);
            return;
        }
        SND_fn_vFreeSnd(Bank->Resources);
        SND_fn_vFreeSnd(Bank->Data);
        SND_fn_vFreeSnd(Bank->Events);
        Bank->Resources = nullptr;
        Bank->Data = nullptr;
        Bank->Events = nullptr;
        Bank->ConvertedResources = 0;
        // The next stage counts sub-blocks with the same index.
        Index = 0;
        ++SubStep;
        return;
    case 3:
        if (Bank->SubBlocks && Index < Bank->Header.SubBlockCount)
        {
            SndSubBlock& Sub = Bank->SubBlocks[Index++];
            // Id 2 is left out because the loader already freed those blocks at the end of the
            // load.
            if (Sub.Id <= 1)
                SndFreeBlock(Sub.Data, int32_t(Sub.Id));
            Sub.Data = nullptr;
            return;
        }
        SND_fn_vFreeSnd(Bank->SubBlocks);
        Bank->SubBlocks = nullptr;
        ++SubStep;
        return;
    default:
        Bank->HasHeader = false;
        Bank->Header = SndBankHeader();
        ++SubStep;
        return;
    }
}
