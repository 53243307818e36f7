/*
 * Supplies the sound tests with controlled surroundings and ready-made input. The allocation hooks
 * go in during static initialisation and share two atomic counters, one for live blocks and one
 * for how many allocations may still succeed. The report recorder and the log capture put
 * themselves in place of the current observer or log when made and put the former one back when
 * destroyed, so nested ones must end in reverse order. The builders at the end lay out stored
 * files byte by byte in little-endian order.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndThread.h"

#include "platform/win32/TextConvert.h"
#include "sound_engine/base/SndHandleTable.h"
#include "sound_engine/base/SndMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace SndTest
{
namespace
{

std::atomic<int64_t> GLive{0};
std::atomic<int64_t> GAllowed{-1};

// Takes one allocation from the allowance. After FailAllocationsAfter(2) the count goes 2, 1, 0
// and each later request is refused until a new value is stored. A negative value means no limit
// and is never counted down.
bool MayAllocate()
{
    int64_t Allowed = GAllowed.load();
    while (Allowed >= 0)
    {
        if (Allowed == 0)
            return false;
        // When another thread changed the count, or the weak exchange fails by itself, Allowed is
        // reloaded and the loop tests it again, so the allowance cannot drop below 0.
        if (GAllowed.compare_exchange_weak(Allowed, Allowed - 1))
            return true;
    }
    return true;
}

void* Allocate(size_t Size)
{
    if (!MayAllocate())
        return nullptr;
    // A size of 0 asks for one byte, so that null can only mean failure.
    void* Block = std::malloc(Size ? Size : 1);
    if (Block)
        ++GLive;
    return Block;
}

// Counts a new block only when there was none before, as a moved block is still one block. On
// failure the old block stays valid and counted. Size 0 becomes 1 because realloc with 0 may free
// the block.
void* Reallocate(void* Block, size_t Size)
{
    if (!MayAllocate())
        return nullptr;
    void* Moved = std::realloc(Block, Size ? Size : 1);
    if (Moved && !Block)
        ++GLive;
    return Moved;
}

void Release(void* Block)
{
    if (Block)
        --GLive;
    std::free(Block);
}

// Before any test, as the engine's start-up does: the hooks, then every
// report switch set.
const bool HooksInstalled = (SND_SetMemoryHooks(Allocate, Reallocate, Release), SND_fn_vInitErrorSnd(), true);

} // namespace

int64_t LiveBlocks()
{
    (void)HooksInstalled;
    return GLive.load();
}

// Adds and removes one entry, so that the table's lasting growth happens before the count and does
// not look like a leak.
void SndWarmHandleTable()
{
    static int Probe = 0;
    SndHandleTable& Table = SndGetHandleTable();
    Table.Remove(Table.Add(&Probe, 1), 1);
}

void FailAllocationsAfter(int64_t N)
{
    GAllowed.store(N);
}

FReportRecorder::FReportRecorder() : Previous(SndSetErrorObserver(this))
{
}

FReportRecorder::~FReportRecorder()
{
    SndSetErrorObserver(Previous);
}

// Copies the strings under the lock, so a report stays readable after the engine's buffers are
// gone and may come from any thread.
void FReportRecorder::OnReport(int32_t Code, const char* Caption, const char* Text)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Recorded.push_back({Code, Caption, Text});
}

void FReportRecorder::OnAssert(const char* Condition, const char*, int32_t)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Assertions.push_back(Condition);
}

std::vector<FReport> FReportRecorder::Reports() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return Recorded;
}

std::vector<std::string> FReportRecorder::Asserts() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return Assertions;
}

size_t FReportRecorder::Count(int32_t Code) const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    size_t Found = 0;
    for (const FReport& Each : Recorded)
        Found += Each.Code == Code;
    return Found;
}

bool FReportRecorder::Has(int32_t Code, const std::string& Part) const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    for (const FReport& Each : Recorded)
        if (Each.Code == Code && Each.Text.find(Part) != std::string::npos)
            return true;
    return false;
}

void FReportRecorder::Clear()
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Recorded.clear();
    Assertions.clear();
}

FLogCapture::FLogCapture() : Previous(GLogOutput)
{
    GLogOutput = this;
}

FLogCapture::~FLogCapture()
{
    GLogOutput = Previous;
}

void FLogCapture::WriteWithPrefix(const char16_t* Prefix, const char16_t* Text)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Captured.push_back(plat::ToUtf8(std::u16string(Prefix) + Text));
}

void FLogCapture::WriteEvent(const char16_t* Text, FName)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Captured.push_back(plat::ToUtf8(Text));
}

std::vector<std::string> FLogCapture::Lines() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    return Captured;
}

FTempFolder::FTempFolder()
{
    // mkdtemp replaces the six X characters in place, so the template must be a writable string;
    // Root is set only when the folder was made.
    std::string Template = (std::filesystem::temp_directory_path() / "mg_sound_XXXXXX").string();
    if (mkdtemp(Template.data()))
        Root = Template;
}

FTempFolder::~FTempFolder()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code Error;
    std::filesystem::remove_all(Root, Error);
}

std::string FTempFolder::Join(const std::string& Name) const
{
    return (Root / Name).string();
}

std::string FTempFolder::Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const
{
    const std::filesystem::path Target = Root / Name;
    std::filesystem::create_directories(Target.parent_path());
    std::ofstream Out(Target, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return Target.string();
}

std::string FTempFolder::Write(const std::string& Name, const std::string& Text) const
{
    return Write(Name, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// Gives the whole file unchanged, or an empty string when it cannot be opened.
std::string FTempFolder::Read(const std::string& Name) const
{
    std::ifstream In(Root / Name, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void StartSoundLocks()
{
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
}

// A linear congruential generator, so the same size and seed give the same bytes on each run. The
// top byte is taken because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> VariedBytes(size_t Size, uint32_t Seed)
{
    std::vector<uint8_t> Bytes(Size);
    uint32_t State = Seed * 2654435761u + 12345u;
    for (size_t Index = 0; Index < Size; ++Index)
    {
        State = State * 1664525u + 1013904223u;
        Bytes[Index] = uint8_t(State >> 24);
    }
    return Bytes;
}

// Grows the buffer with zeros when the word does not fit, so passing the current size as Offset
// appends. 0x30000000 is stored as 00 00 00 30.
void PutLittle32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value)
{
    if (Bytes.size() < Offset + 4)
        Bytes.resize(Offset + 4);
    for (int Byte = 0; Byte < 4; ++Byte)
        Bytes[Offset + size_t(Byte)] = uint8_t(Value >> (8 * Byte));
}

// Sorts the names into buckets with the engine's own key function, so that its lookup finds them,
// then writes each bucket as a count followed by its entries. Empty buckets still write a count of
// 0.
std::vector<uint8_t> BuildSndToc(const std::vector<FTocName>& Names)
{
    std::vector<std::vector<const FTocName*>> Buckets(SndTocBuckets);
    for (const FTocName& Each : Names)
        Buckets[size_t(SND_fn_lGenerateSndTocKey(Each.Name.c_str()))].push_back(&Each);
    std::vector<uint8_t> Bytes;
    for (const auto& Bucket : Buckets)
    {
        PutLittle32(Bytes, Bytes.size(), uint32_t(Bucket.size()));
        for (const FTocName* Each : Bucket)
        {
            const size_t At = Bytes.size();
            Bytes.resize(At + SndTocEntryBytes, 0);
            // At most 39 characters are copied into the zeroed entry.
            std::memcpy(Bytes.data() + At, Each->Name.c_str(), std::min<size_t>(Each->Name.size(), 39));
            PutLittle32(Bytes, At + SndTocNameBytes, Each->Localised ? 1 : 0);
        }
    }
    return Bytes;
}

// The header is 32 bytes: the eight letters, zeros, the type at 24 and four more zero bytes; the
// payload starts at 32.
std::vector<uint8_t> BuildObjectFile(uint32_t Type, const std::vector<uint8_t>& Payload)
{
    std::vector<uint8_t> Bytes(32, 0);
    std::memcpy(Bytes.data(), "MGOBJECT", 8);
    PutLittle32(Bytes, 24, Type);
    Bytes.insert(Bytes.end(), Payload.begin(), Payload.end());
    return Bytes;
}

} // namespace SndTest
