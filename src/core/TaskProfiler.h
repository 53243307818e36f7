#pragma once
// The task profiler: on request it records, for one frame, when each frame
// task ran and on which thread, and writes the result as an XML file that a
// stylesheet turns into a Gantt chart.
//
// Tasks register a name and get an id when they are built; named worker
// threads are registered when they start, the frame dispatcher's workers when
// they are created, and any other thread on its first record. A capture is
// asked for by setting GPerfCaptureCountdown (the engine's "TASK LOG"
// command); the main loop steps it with StepPerfCapture.
//
// Recording takes no lock: each thread appends to its own list, found once
// through the registration map and then through a thread-local slot.
// Registration, reset and the report share one lock, so threads that start
// or record for the first time at the same moment cannot corrupt the maps.

#include "core/String.h"

#include <bit>
#include <cstdint>

struct FPerfEvent
{
    int32_t TaskId = 0;
    int32_t Parent = 0;    // id of an enclosing task; 0 for the dispatcher's records
    uint32_t ThreadId = 0; // the thread that ran the task
    int32_t TypeId = 0;    // one bit of the task type table
    uint64_t Start = 0;    // cycle counter just before the run
    uint64_t End = 0;      // cycle counter just after the run
};

struct FPerfThreadInfo
{
    FString Name;
    int32_t Number = 0;   // registration number, the report's "priority"
    int32_t Affinity = 0; // the thread's processor hint
};

// Task type ids (bits); the dispatcher records PerfType_ParallelTick.
enum EPerfTaskType : int32_t
{
    PerfType_PreTick = 1,
    PerfType_PostTick = 2,
    PerfType_ParallelTick = 4,
    PerfType_RunTick = 8,
    PerfType_FetchTick = 16,
};

// Main loop iterations until a capture; negative while idle.
extern int32_t GPerfCaptureCountdown;
// 1 during the captured frame; the dispatcher reads it at the start of a frame.
extern int32_t GPerfCapturing;

// Index of the highest set bit: 0 for 1, 31 for 0x80000000 and up, -1 for 0.
constexpr int32_t HighestSetBit(uint32_t Value)
{
    return int32_t(std::bit_width(Value)) - 1;
}

// Gives a task name a new id (2, 3, ...); an empty name stays empty.
int32_t RegisterPerfTaskType(const FString& Name);
// The registered name of a task id, or null.
const FString* FindPerfTaskName(int32_t TaskId);

// Registers a thread under its id: a new number each time, the name and the
// affinity replaced; a thread registered again keeps its record list.
void RegisterPerfThread(uint32_t ThreadId, const FString& Name, int32_t Affinity);
// Registers the calling thread under Name unless it is registered already.
void RegisterCurrentPerfThread(const char16_t* Name, int32_t Affinity = -1);
// What is known of a registered thread, or null.
const FPerfThreadInfo* FindPerfThread(uint32_t ThreadId);

// Appends one record to the calling thread's list. A thread that was never
// registered is registered now, as "Unnamed Thread".
void RecordPerfEvent(int32_t TaskId, int32_t Parent, int32_t TypeId, uint64_t Start, uint64_t End);
// The records of a thread so far (null when it has no list).
const FPerfEvent* GetPerfEvents(uint32_t ThreadId, int32_t& Count);

// Empties every thread's list and frees its storage; registrations stay.
void ResetPerfEvents();

// The name of the current map for the report file name; the engine installs
// it (its current level's package name). Without a hook the name is "None".
using FPerfMapNameHook = FString (*)();
extern FPerfMapNameHook GPerfMapNameHook;

// Writes "Performance\perfstat_<map>_<time>.xml" under the working folder
// through GFileService, creating the folder when it is missing. False, with a
// line in the log, when the file could not be written. The written file name
// goes to OutFileName when given.
bool WritePerfStatReport(FString* OutFileName = nullptr);

// One step of capture control, at the start of every main loop iteration:
// decrements the countdown; at -1 the capture ends and the report is
// written, at 0 the lists are emptied and the capture begins.
void StepPerfCapture();

// Sets the countdown as the "TASK LOG" command does: N frames ahead, 5 when
// the number is 0 (or missing).
void RequestPerfCapture(int32_t Frames);

// Forgets every registration and record and returns to the idle start state
// (for tests; no thread may record meanwhile).
void ResetTaskProfilerForTests();
