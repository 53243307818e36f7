/*
 * Callers queue events under Lock and a short-lived worker thread appends them to the log in
 * batches. PostEvent starts a worker when none runs; WorkerMain swaps out the whole queue, writes
 * it with Lock released and ends once it finds the queue empty. WorkerRunning tells both sides
 * whether a worker will still look at the queue. The ended thread stays joinable until PostEvent,
 * Tick or JoinWorker collects it.
 */
#include "Live/UsageTracking.h"

#include "core/FileService.h"
#include "core/Serializer.h"
#include "platform/win32/TextConvert.h"

#include <fstream>
#include <memory>

namespace
{
// Appends the lines to the log; false when the file can't be written.
bool AppendToLog(const std::string& Path, const std::string& Lines)
{
    if (GFileService)
    {
        const std::u16string WidePath = plat::FromUtf8(Path);
        std::unique_ptr<FSerializer> File(
            GFileService->OpenForWriting(WidePath.c_str(), FILEWRITE_Append | FILEWRITE_AllowRead, nullptr));
        if (!File)
            return false;
        File->TransferBytes(const_cast<char*>(Lines.data()), int32_t(Lines.size()));
        return true;
    }
    std::ofstream File(Path, std::ios::app | std::ios::binary);
    if (!File)
        return false;
    File.write(Lines.data(), std::streamsize(Lines.size()));
    return bool(File);
}

// Usage texts stay on one line and short.
std::string CleanText(const char16_t* Text)
{
    std::string Out = Text ? plat::ToUtf8(Text) : std::string();
    constexpr size_t MaxText = 256;
    if (Out.size() > MaxText)
        Out.resize(MaxText);
    for (char& C : Out)
        if (C == '\n' || C == '\r')
            C = ' ';
    return Out;
}
} // namespace

UsageTracking::UsageTracking(std::string InLogPath) : LogPath(std::move(InLogPath))
{
}

UsageTracking::~UsageTracking()
{
    Flush();
    // Destroying a std::thread that is still joinable terminates the process, so the ended worker
    // is collected here.
    JoinWorker();
}

void UsageTracking::Start()
{
    std::lock_guard<std::mutex> Guard(Lock);
    Started = true;
}

bool UsageTracking::PostEvent(int32_t Id, const char16_t* Text, int32_t Flag)
{
    Event Posted;
    Posted.Id = Id;
    Posted.Flag = Flag;
    Posted.Text = CleanText(Text);
    std::thread Finished;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        // The batch being written no longer counts as waiting. With 8 events queued the next one
        // is refused before it takes an index, so a refusal leaves no gap in the numbering.
        if (Pending.size() >= MaxPending)
        {
            ++Dropped;
            return false;
        }
        Posted.Index = ++LastIndex;
        Pending.push_back(std::move(Posted));
        if (WorkerRunning)
            return true;
        // A worker that ended is joined before the next one starts.
        Finished = std::move(Worker);
        WorkerRunning = true;
    }
    if (Finished.joinable())
        Finished.join();
    std::lock_guard<std::mutex> Guard(Lock);
    Worker = std::thread(&UsageTracking::WorkerMain, this);
    return true;
}

void UsageTracking::WorkerMain()
{
    for (;;)
    {
        std::deque<Event> Batch;
        {
            std::lock_guard<std::mutex> Guard(Lock);
            if (Pending.empty())
            {
                // Cleared under the same Lock that saw the queue empty: a concurrent PostEvent
                // either queues before the check or finds no worker and starts one, so no event is
                // left stranded.
                WorkerRunning = false;
                Drained.notify_all();
                return;
            }
            Batch.swap(Pending);
        }
        std::string Lines;
        for (const Event& E : Batch)
            Lines += std::to_string(E.Index) + " " + std::to_string(E.Id) + " " + std::to_string(E.Flag) + " " +
                     E.Text + "\n";
        // Lock is free during the file work, so callers can queue more events meanwhile; the next
        // pass picks them up.
        const bool Ok = AppendToLog(LogPath, Lines);
        std::lock_guard<std::mutex> Guard(Lock);
        // A batch succeeds or fails as a whole, and a failed one is not queued again.
        if (Ok)
            Written += Batch.size();
        else
            Dropped += Batch.size();
    }
}

void UsageTracking::Flush()
{
    std::unique_lock<std::mutex> Guard(Lock);
    Drained.wait(Guard, [this] { return !WorkerRunning; });
}

void UsageTracking::Tick()
{
    std::thread Finished;
    {
        std::lock_guard<std::mutex> Guard(Lock);
        if (WorkerRunning)
            return;
        Finished = std::move(Worker);
    }
    if (Finished.joinable())
        Finished.join();
}

void UsageTracking::JoinWorker()
{
    // Tick returns early while a worker runs, so the wait must come first.
    Flush();
    Tick();
}

uint64_t UsageTracking::GetDropped() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Dropped;
}

uint64_t UsageTracking::GetWritten() const
{
    std::lock_guard<std::mutex> Guard(Lock);
    return Written;
}
