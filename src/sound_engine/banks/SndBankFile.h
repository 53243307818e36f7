#pragma once
// Bank files: a bank holds a set of events, the resources they play and the
// resources' sound data. The loader reads one bank file through the stream
// reader one bounded step per call (no call blocks); the unloader takes a
// loaded bank apart step by step. One of each exists while a project runs.
//
// File (little-endian): 0 version ((24 << 16) + 6), 4 event count E,
// 8 resource count R, 12 sub-block count S, 16 data block size D,
// 20 an 8-byte memory descriptor; 28 the E 104-byte event records, the R
// 120-byte resource records, the D bytes of data, the S 8-byte sub-block
// entries (id 0-2, size), then the sub-blocks' contents in table order.
// Sub-blocks 0 and 1 stay while the bank is loaded; 2 is needed only while
// it loads. Every count and size is checked against the file in 64-bit
// arithmetic before anything is allocated for it.

#include "sound_engine/base/SndHandleTable.h"
#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/io/SndStreamAsync.h"
#include "sound_engine/resources/SndResource.h"

#include <cstdint>

inline constexpr uint32_t SndBankHeaderBytes = 28;
inline constexpr uint32_t SndBankNameBytes = 33;
inline constexpr uint32_t SndBankTransferBytes = 32768;

struct SndBankHeader
{
    uint32_t Version = 0;
    uint32_t EventCount = 0;
    uint32_t ResourceCount = 0;
    uint32_t SubBlockCount = 0;
    uint32_t DataSize = 0;
    uint32_t Memory[2] = {};
};

struct SndSubBlock
{
    uint32_t Id = 0;
    uint32_t Size = 0;
    uint8_t* Data = nullptr; // sound engine memory, owned
};

// A bank's record: load state (the bank system's) and its data (the loader's).
struct SndBank
{
    uint32_t Loaded = 0;
    int32_t PendingChange = 0;
    int32_t SetUseCount = 0;
    char Name[SndBankNameBytes + 1] = {};
    bool HasHeader = false;
    SndBankHeader Header;
    _SND_tdstBlockEvent* Events = nullptr;
    _tdstBlockResourceMem* Resources = nullptr;
    uint32_t ConvertedResources = 0;
    SndSubBlock* SubBlocks = nullptr;
    uint8_t* Data = nullptr;
    int32_t Status = 8;
    uint32_t KeepCopies = 0;
};

// 0 for sub-block ids 0 and 1, 1 for id 2; another id reports code 0
// "ERROR: Invalid SubBlock Id." and gives 0.
int32_t SndGetSubBlockIndex(uint32_t Id);

// The bank's file name: its name (38 characters at most) + ".SB0".
void SndBankFileName(const char* BankName, char* Out, uint32_t Size);

enum ESndBankLoaderState : int32_t
{
    SndBlStart = 0,
    SndBlOpen = 1,
    SndBlReadHeader = 2,
    SndBlHeaderArriving = 3,
    SndBlCheckVersion = 4,
    SndBlReadEvents = 5,
    SndBlEventsArriving = 6,
    SndBlReadDisk = 7,
    SndBlDiskArriving = 8,
    SndBlReadData = 9,
    SndBlDataArriving = 10,
    SndBlReadTable = 11,
    SndBlTableArriving = 12,
    SndBlNextSubBlock = 13,
    SndBlStartRound = 14,
    SndBlAdvance = 15,
    SndBlConvert = 16,
    SndBlBindEvents = 17,
    SndBlReleaseLoadingOnly = 18,
    SndBlCleanUp = 19,
    SndBlFailed = 20,
    SndBlFinished = 21,
};

class SndBankLoader
{
public:
    SndBankLoader() = default;
    ~SndBankLoader();
    SndBankLoader(const SndBankLoader&) = delete;
    SndBankLoader& operator=(const SndBankLoader&) = delete;

    void Start(SndBank* Bank);
    // 0 idle, 1 busy, 2 failed, 3 finished (2 and 3 once).
    int32_t GetStatus();
    void Abort();
    void Step();
    SndBank* CurrentBank() const { return Bank; }
    int32_t State() const { return Current; }
    // Resource or event records by index of the bank being loaded.
    _tdstBlockResourceMem* ResourceByIndex(uint32_t Index) const;
    _SND_tdstBlockEvent* EventByIndex(uint32_t Index) const;

private:
    enum class ERead
    {
        Waiting,
        Done,
        Failed
    };
    void BeginRead(void* Destination, uint32_t Bytes);
    ERead Continue();
    // Reads Count stored records into a new raw buffer (none: skips to Skip).
    void ReadRecords(bool ArraysMade, uint32_t Count, uint32_t RecordBytes, int32_t Skip, int32_t Arriving);
    void Fail();
    void CleanUpStep();
    void FinishRelease();
    bool StepRound();

    bool Done = true;
    int32_t Current = SndBlStart;
    SndBank* Bank = nullptr;
    SndStreamHandle Stream = nullptr;
    uint64_t FileSize = 0;
    // The read in progress.
    uint8_t* Destination = nullptr;
    uint32_t Wanted = 0;
    uint32_t Got = 0;
    bool Reading = false;
    uint8_t* Raw = nullptr; // stored records being read (sound engine memory)
    _tdstBlockResourceDisk* Disks = nullptr;
    uint8_t* Buffers[2] = {};
    uint32_t BufferBytes[2] = {};
    int32_t ReadBuffer = -2;
    int32_t CopyBuffer = -2;
    uint32_t SubBlockRead = 0;
    uint32_t SubBlockCopied = 0;
    uint32_t SubBlock = 0;
    bool RoundRead = false;
    bool RoundCopied = false;
    SndHandle Transfer = 0;
    uint32_t Resource = 0;
    intptr_t Conversion = -1;
    int32_t CleanUp = 0;
    uint32_t CleanUpIndex = 0;
};

class SndBankUnloader
{
public:
    void Start(SndBank* Bank);
    // 0 idle, 1 busy, 2 finished (once).
    int32_t GetStatus();
    void Step();

private:
    SndBank* Bank = nullptr;
    int32_t SubStep = 0;
    uint32_t Index = 0;
    bool Reported = true;
};

// Frees what the loader gave the bank (events, resources, sub-blocks, data).
void SndFreeBankData(SndBank* Bank);

// The hooks the unloader calls: the event engine's stop of a bank's events
// and its notice that bank data went away (none installed: nothing to stop).
using SndStopUnloadedEventHook = void (*)(const _SND_tdstBlockEvent* Event);
using SndBankDataGoneHook = void (*)();
void SndSetBankUnloadHooks(SndStopUnloadedEventHook StopEvent, SndBankDataGoneHook DataGone);
