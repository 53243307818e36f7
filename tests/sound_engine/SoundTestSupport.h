#pragma once
// What the sound engine's tests share: memory hooks over the C library
// (installed for the whole program before any test runs) that count live
// blocks and can be told to fail, a recorder of the engine's reports and
// assertions, a capture of the engine's log, a temporary folder and varied
// test bytes.

#include "core/LogOutput.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/io/SndToc.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace SndTest
{

// Blocks the hooks handed out and have not had back.
int64_t LiveBlocks();
// Grows the engine's shared handle table (which keeps the slots it grew for
// good) before a test counts its live blocks.
void SndWarmHandleTable();
// The next N allocations succeed, the ones after fail; -1: none fails.
void FailAllocationsAfter(int64_t N);

struct FReport
{
    int32_t Code;
    std::string Caption;
    std::string Text;
};

// Records every report and assertion while it lives (thread-safe).
class FReportRecorder final : public SndErrorObserver
{
public:
    FReportRecorder();
    ~FReportRecorder();
    FReportRecorder(const FReportRecorder&) = delete;
    FReportRecorder& operator=(const FReportRecorder&) = delete;

    void OnReport(int32_t Code, const char* Caption, const char* Text) override;
    void OnAssert(const char* Condition, const char* Source, int32_t Line) override;

    std::vector<FReport> Reports() const;
    std::vector<std::string> Asserts() const;
    size_t Count(int32_t Code) const;
    // A report of the code whose text contains Part.
    bool Has(int32_t Code, const std::string& Part) const;
    void Clear();

private:
    mutable std::mutex Mutex;
    std::vector<FReport> Recorded;
    std::vector<std::string> Assertions;
    SndErrorObserver* Previous;
};

// The engine's log lines while it lives.
class FLogCapture final : public FLogOutput
{
public:
    FLogCapture();
    ~FLogCapture() override;
    void WriteWithPrefix(const char16_t* Prefix, const char16_t* Text) override;
    void WriteEvent(const char16_t* Text, FName Event) override;
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex Mutex;
    std::vector<std::string> Captured;
    FLogOutput* Previous;
};

// A fresh temporary folder, removed with everything in it.
class FTempFolder
{
public:
    FTempFolder();
    ~FTempFolder();
    FTempFolder(const FTempFolder&) = delete;
    FTempFolder& operator=(const FTempFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    // The path of a name inside, as 8-bit text ("/" separated).
    std::string Join(const std::string& Name) const;
    // Writes a file (folders made as needed); answers its path.
    std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const;
    std::string Write(const std::string& Name, const std::string& Text) const;
    std::string Read(const std::string& Name) const;

private:
    std::filesystem::path Root;
};

// Makes the sound lock and the tool lock and leaves them owned by no thread,
// as the engine's start-up does; SND_fn_vDesInitThreadSnd ends them.
void StartSoundLocks();

// Bytes that differ from one offset to the next and between seeds.
std::vector<uint8_t> VariedBytes(size_t Size, uint32_t Seed);

// The stored form of a SndToc holding these names (and their localised flags).
struct FTocName
{
    std::string Name;
    bool Localised;
};
std::vector<uint8_t> BuildSndToc(const std::vector<FTocName>& Names);

// An object file: 24 header bytes, the type word, 4 bytes, then the payload.
std::vector<uint8_t> BuildObjectFile(uint32_t Type, const std::vector<uint8_t>& Payload);
void PutLittle32(std::vector<uint8_t>& Bytes, size_t Offset, uint32_t Value);

} // namespace SndTest
