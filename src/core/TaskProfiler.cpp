/*
 * Keeps one list of timed task runs per thread and turns the lists into an XML report after a
 * captured frame. RecordPerfEvent appends through a thread-local pointer and falls back to the
 * locked map lookup when that pointer is null. StepPerfCapture drives a capture: one step empties
 * the lists and raises GPerfCapturing, the next lowers it and calls WritePerfStatReport.
 * ProfilerLock guards the name, thread and list maps but not the appends, so emptying, reporting
 * and resetting need a moment when no thread is recording.
 */
#include "core/TaskProfiler.h"

#include "core/FileService.h"
#include "core/HashMap.h"
#include "core/LogOutput.h"
#include "core/NoDestroy.h"
#include "core/PlatformServices.h"
#include "core/Serializer.h"
#include "core/TaggedNew.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/TextFormat.h"
#include "platform/win32/ThreadLocal.h"
#include "platform/win32/Threads.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

// Counts down to 0, where it stays for the captured frame; -1 is the step that ends the capture
// and -2 is the resting value.
constinit int32_t GPerfCaptureCountdown = -1;
constinit int32_t GPerfCapturing = 0;
constinit FPerfMapNameHook GPerfMapNameHook = nullptr;

namespace
{

using FEventList = TArray<FPerfEvent>;
using FTaskNameMap = TMapBase<int32_t, FString>;
using FThreadMap = TMapBase<uint32_t, FPerfThreadInfo>;
using FEventListMap = TMapBase<uint32_t, FEventList*>;

// Everything below is created on first use and lives for the process (or
// until ResetTaskProfilerForTests). The maps and lists are guarded by
// ProfilerLock; a thread's own list is appended to without it.
FTaskNameMap* GPerfTaskNames = nullptr;
// Incremented before use, so the first task id handed out is 2.
int32_t TaskIdCounter = 1;
FThreadMap* GPerfThreads = nullptr;
int32_t ThreadNumberCounter = 1;
// Holds pointers rather than the lists themselves, so a list keeps its address when the map grows.
// Threads hold that address in their slot and append through it without the lock.
FEventListMap* GPerfEventLists = nullptr;
// Per thread, the pointer to its own list. Replaced (never reused) by a
// reset, so a thread that outlives a reset cannot reach a freed list.
std::atomic<plat::ThreadLocalSlot*> GPerfEventTls{nullptr};

// Constant-initialised, so the lock is ready before any static constructor runs, including one
// that registers a task name.
constinit TNoDestroy<plat::CriticalSection> ProfilerLockStorage;
plat::CriticalSection& ProfilerLock()
{
    return ProfilerLockStorage.Value;
}

constexpr const char16_t* UnnamedThreadName = u"Unnamed Thread";

// Call it under ProfilerLock: the null test and the creation are separate steps, and two threads
// interleaving them would each create a map and lose one.
template <class TMap>
TMap& CreateOnFirstUse(TMap*& Map)
{
    if (!Map)
    {
        Map = NewTagged<TMap>(u"new");
        if (!Map)
            ArrayOutOfMemory(sizeof(TMap));
    }
    return *Map;
}

// Call it under ProfilerLock, which keeps two threads from creating two slots. The release store
// pairs with the acquire load in RecordPerfEvent, which reads the pointer without the lock and
// must see a fully built slot.
plat::ThreadLocalSlot* EnsureTlsSlot()
{
    plat::ThreadLocalSlot* Slot = GPerfEventTls.load(std::memory_order_acquire);
    if (!Slot)
    {
        Slot = NewTagged<plat::ThreadLocalSlot>(u"new");
        GPerfEventTls.store(Slot, std::memory_order_release);
    }
    return Slot;
}

// Under ProfilerLock.
FEventList* RegisterThreadLocked(uint32_t ThreadId, const FString& Name, int32_t Affinity)
{
    FThreadMap& Threads = CreateOnFirstUse(GPerfThreads);
    FPerfThreadInfo Info;
    Info.Name = Name;
    Info.Number = ++ThreadNumberCounter;
    Info.Affinity = Affinity;
    // Registering an id again replaces its name, number and affinity, while the list lookup below
    // hands back the existing list. Deleting or replacing that list would leave the thread's slot
    // pointing at freed memory.
    Threads.SetValue(ThreadId, std::move(Info));

    EnsureTlsSlot();
    FEventListMap& Lists = CreateOnFirstUse(GPerfEventLists);
    if (FEventList** Found = Lists.FindValue(ThreadId))
        return *Found;
    FEventList* List = NewTagged<FEventList>(u"new");
    if (!List)
        ArrayOutOfMemory(sizeof(FEventList));
    Lists.AddPair(ThreadId, List);
    return List;
}

// Under ProfilerLock: the calling thread's list, registering the thread under
// Name when it has none.
FEventList* FindOrRegisterCurrentLocked(const char16_t* Name, int32_t Affinity)
{
    const uint32_t Me = plat::CurrentThreadId();
    FEventList* List = nullptr;
    if (GPerfEventLists)
        if (FEventList** Found = GPerfEventLists->FindValue(Me))
            List = *Found;
    // Name and Affinity matter only for a thread without a list; one registered earlier, perhaps
    // by another thread, keeps what it was given.
    if (!List)
        List = RegisterThreadLocked(Me, FString(Name ? Name : UnnamedThreadName), Affinity);
    // Set even when the list already existed, because RegisterPerfThread can run on another thread
    // and cannot fill this thread's slot. Without a slot, recording still works but takes the lock
    // for each event.
    if (plat::ThreadLocalSlot* Slot = EnsureTlsSlot())
        Slot->Set(List);
    return List;
}

// --- Report text -----------------------------------------------------------

const char* TaskTypeName(int32_t TypeId)
{
    static const char* const Names[] = {"preTick", "postTick", "parallelTick", "runtick", "fetchtick"};
    // The highest bit picks the name: 4 gives bit 2, "parallelTick", and 12 gives bit 3,
    // "runtick". 0 gives -1 and 32 gives 5, both outside the table, hence "UNKNOWN".
    const int32_t Bit = HighestSetBit(uint32_t(TypeId));
    return Bit >= 0 && Bit < 5 ? Names[Bit] : "UNKNOWN";
}

// A name as UTF-8 with the characters that would end an attribute escaped.
std::string XmlAttributeText(const FString& Name)
{
    const std::string Utf8 = plat::ToUtf8(std::u16string_view(Name.CharsOrEmpty()));
    std::string Out;
    Out.reserve(Utf8.size());
    // Going byte by byte is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above and cannot match these ASCII cases. Each input byte is handled once, so an added
    // "&amp;" is not escaped again.
    for (const char C : Utf8)
    {
        switch (C)
        {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C; break;
        }
    }
    return Out;
}

double CyclesToMilliseconds(uint64_t Cycles)
{
    return double(Cycles) * GCycleSeconds * 1000.0;
}

// Formats twice: the first pass only measures, the second writes into the grown string. Measuring
// uses up its argument list, so it works on a copy.
void AppendFormatted(std::string& Out, const char* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    va_list Copy;
    va_copy(Copy, Args);
    const int Needed = std::vsnprintf(nullptr, 0, Format, Copy);
    va_end(Copy);
    if (Needed > 0)
    {
        const size_t Old = Out.size();
        // One extra char gives vsnprintf room for its terminator, and the second resize drops it.
        // For "id=7", Needed is 4: the string grows by 5, then shrinks by 1.
        Out.resize(Old + size_t(Needed) + 1);
        std::vsnprintf(Out.data() + Old, size_t(Needed) + 1, Format, Args);
        Out.resize(Old + size_t(Needed));
    }
    va_end(Args);
}

// Under ProfilerLock.
std::string BuildReportLocked()
{
    std::string Out;
    Out += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    Out += "<?xml-stylesheet type=\"text/xsl\" href=\"ThreadXMLGantDiagram\\ganttask.xsl\"?>\n";
    Out += "<session>\n";
    Out += "<tasks>\n";
    const FString Unknown(u"UNKNOWN");
    if (GPerfEventLists)
    {
        for (const auto& Pair : *GPerfEventLists)
        {
            // A thread or task id without a registration is still reported, under the name
            // "UNKNOWN".
            const FPerfThreadInfo* Thread = GPerfThreads ? GPerfThreads->FindValue(Pair.Key) : nullptr;
            const std::string ThreadName = XmlAttributeText(Thread ? Thread->Name : Unknown);
            for (const FPerfEvent& Event : *Pair.Value)
            {
                const FString* TaskName = GPerfTaskNames ? GPerfTaskNames->FindValue(Event.TaskId) : nullptr;
                AppendFormatted(
                    Out,
                    "       <task id=\"%d\" name=\"%s\"  parent=\"%d\" start=\"%f\"  end=\"%f\"  thread=\"%d\" "
                    "threadName=\"%s\"  type=\"%s\" typeid=\"%d\" />\n",
                    Event.TaskId, XmlAttributeText(TaskName ? *TaskName : Unknown).c_str(), Event.Parent,
                    CyclesToMilliseconds(Event.Start), CyclesToMilliseconds(Event.End), int32_t(Event.ThreadId),
                    ThreadName.c_str(), TaskTypeName(Event.TypeId), Event.TypeId);
            }
        }
    }
    Out += "</tasks>\n";
    Out += "<threads>\n";
    if (GPerfEventLists)
    {
        for (const auto& Pair : *GPerfEventLists)
        {
            // Threads that recorded nothing are left out, so this section names just the threads
            // that the task section refers to. Both print the id as a signed number, so ids from
            // 0x80000000 up appear negative but still match.
            if (Pair.Value->Num() == 0)
                continue;
            const FPerfThreadInfo* Thread = GPerfThreads ? GPerfThreads->FindValue(Pair.Key) : nullptr;
            AppendFormatted(Out, "       <thread id=\"%d\" name=\"%s\" priority=\"%d\" affinity=\"%d\"/>\n",
                            int32_t(Pair.Key), XmlAttributeText(Thread ? Thread->Name : Unknown).c_str(),
                            Thread ? Thread->Number : 0, Thread ? Thread->Affinity : -1);
        }
    }
    Out += "</threads>\n";
    Out += "</session>\n";
    return Out;
}

// The map name as one path component: separators and other characters that
// a file name cannot hold become '_'.
FString MapNameForFile()
{
    FString Name = GPerfMapNameHook ? GPerfMapNameHook() : FString(u"None");
    if (Name.IsEmpty())
        return FString(u"None");
    for (char16_t& C : Name)
    {
        // The terminator must be tested first: 0 is below 0x20 and would otherwise become '_'. A
        // name such as "Maps/Town:1" comes out as "Maps_Town_1".
        if (C == 0)
            break;
        if (C < 0x20 || C == u'\\' || C == u'/' || C == u':' || C == u'*' || C == u'?' || C == u'"' || C == u'<' ||
            C == u'>' || C == u'|')
            C = u'_';
    }
    return Name;
}

constexpr const char16_t* ReportFolder = u"Performance";

} // namespace

int32_t RegisterPerfTaskType(const FString& Name)
{
    plat::ScopeLock Lock(ProfilerLock());
    FTaskNameMap& Names = CreateOnFirstUse(GPerfTaskNames);
    // Names are not compared, so registering the same name twice gives two ids.
    const int32_t Id = ++TaskIdCounter;
    Names.SetValue(Id, Name);
    return Id;
}

const FString* FindPerfTaskName(int32_t TaskId)
{
    plat::ScopeLock Lock(ProfilerLock());
    // The result points into the map and is read after the lock is released; it must not be kept
    // across ResetTaskProfilerForTests, which deletes the map.
    return GPerfTaskNames ? GPerfTaskNames->FindValue(TaskId) : nullptr;
}

void RegisterPerfThread(uint32_t ThreadId, const FString& Name, int32_t Affinity)
{
    plat::ScopeLock Lock(ProfilerLock());
    RegisterThreadLocked(ThreadId, Name, Affinity);
}

void RegisterCurrentPerfThread(const char16_t* Name, int32_t Affinity)
{
    plat::ScopeLock Lock(ProfilerLock());
    FindOrRegisterCurrentLocked(Name, Affinity);
}

const FPerfThreadInfo* FindPerfThread(uint32_t ThreadId)
{
    plat::ScopeLock Lock(ProfilerLock());
    return GPerfThreads ? GPerfThreads->FindValue(ThreadId) : nullptr;
}

void RecordPerfEvent(int32_t TaskId, int32_t Parent, int32_t TypeId, uint64_t Start, uint64_t End)
{
    FEventList* List = nullptr;
    if (plat::ThreadLocalSlot* Slot = GPerfEventTls.load(std::memory_order_acquire))
        List = static_cast<FEventList*>(Slot->Get());
    // Reached on a thread's first record, and again after a reset has replaced the slot. The
    // lookup also fills the slot, so later records skip the lock.
    if (!List)
    {
        plat::ScopeLock Lock(ProfilerLock());
        List = FindOrRegisterCurrentLocked(nullptr, -1);
    }
    FPerfEvent Event;
    Event.TaskId = TaskId;
    Event.Parent = Parent;
    Event.ThreadId = plat::CurrentThreadId();
    Event.TypeId = TypeId;
    Event.Start = Start;
    Event.End = End;
    List->AddItem(Event);
}

const FPerfEvent* GetPerfEvents(uint32_t ThreadId, int32_t& Count)
{
    plat::ScopeLock Lock(ProfilerLock());
    // Cleared before the lookup, so a null result comes with a count of 0.
    Count = 0;
    FEventList* const* Found = GPerfEventLists ? GPerfEventLists->FindValue(ThreadId) : nullptr;
    if (!Found)
        return nullptr;
    Count = (*Found)->Num();
    // This is the list's own storage, not a copy: a later record or ResetPerfEvents may move or
    // free it.
    return (*Found)->GetData();
}

void ResetPerfEvents()
{
    plat::ScopeLock Lock(ProfilerLock());
    if (!GPerfEventLists)
        return;
    // The list objects must survive, since the threads' slots still point to them; only their
    // contents go.
    for (auto& Pair : *GPerfEventLists)
        Pair.Value->Empty();
}

bool WritePerfStatReport(FString* OutFileName)
{
    const plat::LocalTime Now = plat::GetLocalTime();
    char16_t Time[64];
    // 7 March 2024, 09:05 becomes "20240307-09h05"; the zero padding makes names for one map sort
    // by time.
    plat::FormatText(Time, 64, u"%i%02i%02i-%02ih%02i", Now.Year, Now.Month, Now.Day, Now.Hour, Now.Minute);
    const FString MapName = MapNameForFile();
    char16_t FileName[1024];
    if (plat::FormatText(FileName, 1024, u"%sperfstat_%s_%s.xml", u"Performance\\", MapName.CharsOrEmpty(), Time) < 0)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Task report not written: the file name is too long");
        return false;
    }
    // Filled in before anything is written, so the caller has the name even if a later step fails.
    // It stays untouched when the name was too long.
    if (OutFileName)
        *OutFileName = FileName;

    // The text is built under the lock but written after its release, so threads that need to
    // register do not wait for the disk.
    std::string Report;
    {
        plat::ScopeLock Lock(ProfilerLock());
        Report = BuildReportLocked();
    }

    if (!GFileService)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Task report %s not written: no file service", FileName);
        return false;
    }
    if (!GFileService->CreateFolder(ReportFolder, 0))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Task report %s not written: cannot create the folder %s", FileName,
                                   ReportFolder);
        return false;
    }
    FSerializer* Writer = GFileService->OpenForWriting(FileName, 0, GFileErrorOutput);
    if (!Writer)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Task report %s not written: cannot create the file", FileName);
        return false;
    }
    // Written in pieces a 32-bit count can hold.
    size_t Done = 0;
    while (Done < Report.size())
    {
        // A report of 3,000,000,000 bytes goes out as 2,147,483,647 and then 852,516,353.
        const size_t Piece = Report.size() - Done < size_t(INT32_MAX) ? Report.size() - Done : size_t(INT32_MAX);
        Writer->TransferBytes(Report.data() + Done, int32_t(Piece));
        Done += Piece;
    }
    const bool Closed = Writer->CloseStream();
    // The error flag is read after closing, so errors raised by the close count too, and before
    // the writer is deleted.
    const bool Failed = !Closed || Writer->GetErrorFlag() != 0;
    delete Writer;
    if (Failed)
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Task report %s not written: writing the file failed", FileName);
        return false;
    }
    FLogOutput::WriteFormatted(GLogOutput, u"Task report written to %s", FileName);
    return true;
}

void StepPerfCapture()
{
    // Idle countdowns stop at -2 instead of running on towards an overflow.
    if (GPerfCaptureCountdown > -2)
        --GPerfCaptureCountdown;
    // After RequestPerfCapture(5), the fifth step reaches 0 and starts the capture, and the sixth
    // reaches -1 and ends it. The start value of -1 moves straight to -2, so no report is written
    // at startup.
    if (GPerfCaptureCountdown == -1)
    {
        // Lowered before the report, which reads the lists while appends are not locked out.
        GPerfCapturing = 0;
        WritePerfStatReport();
    }
    else if (GPerfCaptureCountdown == 0)
    {
        // Emptied before the flag goes up, so the report holds this capture's records alone.
        ResetPerfEvents();
        GPerfCapturing = 1;
    }
}

void RequestPerfCapture(int32_t Frames)
{
    GPerfCaptureCountdown = Frames == 0 ? 5 : Frames;
}

void ResetTaskProfilerForTests()
{
    plat::ScopeLock Lock(ProfilerLock());
    // The map holds bare pointers, so the lists must be deleted before it.
    if (GPerfEventLists)
        for (auto& Pair : *GPerfEventLists)
            DeleteTagged(Pair.Value);
    DeleteTagged(GPerfEventLists);
    GPerfEventLists = nullptr;
    DeleteTagged(GPerfThreads);
    GPerfThreads = nullptr;
    DeleteTagged(GPerfTaskNames);
    GPerfTaskNames = nullptr;
    DeleteTagged(GPerfEventTls.exchange(nullptr));
    TaskIdCounter = 1;
    ThreadNumberCounter = 1;
    GPerfCaptureCountdown = -1;
    GPerfCapturing = 0;
}
