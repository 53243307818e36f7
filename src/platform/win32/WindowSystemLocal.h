#pragma once
// The records behind the headless window layer, shared by its source files
// (WindowSystem.cpp: classes, windows, messages and timers; WindowState.cpp:
// geometry, focus, capture and the screen). Not for use outside the layer.

#include "platform/win32/Threads.h"
#include "platform/win32/WindowsMessages.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::wsys
{

inline char16_t FoldCase(char16_t C)
{
    return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C;
}

inline bool SameNoCase(const std::u16string& A, const char16_t* B)
{
    size_t I = 0;
    for (; I < A.size(); ++I)
        if (!B[I] || FoldCase(A[I]) != FoldCase(B[I]))
            return false;
    return B[I] == 0;
}

inline std::u16string TextOf(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string();
}

struct ClassRecord
{
    std::u16string Name;
    WNDPROC Procedure = nullptr;
    uint32_t Style = 0;
};

struct Property
{
    std::u16string Name;
    void* Value = nullptr;
};

struct Window
{
    uint64_t Id = 0;
    std::u16string ClassName;
    WNDPROC Procedure = nullptr;
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
    HWND Parent = nullptr;
    ThreadId Thread = 0;
    std::u16string Text;
    bool Visible = false;
    bool Destroying = false;
    std::vector<Property> Properties;
    // Geometry: the outer rectangle, in the parent's client co-ordinates
    // (screen co-ordinates for a top-level window).
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    uintptr_t ControlId = 0; // the control id (or menu) given at creation
    bool Enabled = true;
    bool Minimized = false;
    bool Maximized = false;
    bool Topmost = false;
    intptr_t UserData = 0;
    intptr_t DialogResult = 0;       // DWLP_MSGRESULT
    std::shared_ptr<void> OwnedData; // released with the record
};

enum class SentState
{
    Pending,
    Running,
    Done,
    Abandoned,
};

struct SentMessage
{
    HWND Target = nullptr;
    UINT Message = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
    SentState State = SentState::Pending;
    std::condition_variable Finished;
};

struct Queue
{
    std::deque<MSG> Posted;
    std::deque<std::shared_ptr<SentMessage>> Sent;
    std::condition_variable Wake;
};

struct Timer
{
    HWND Window = nullptr;
    UINT_PTR Id = 0;
    ThreadId Thread = 0;
    uint32_t Elapse = 1;
    uint32_t NextDue = 0;
    TIMERPROC Procedure = nullptr;
};

struct State
{
    std::mutex Mutex;
    std::vector<ClassRecord> Classes;
    std::vector<std::unique_ptr<Window>> Windows; // in order of creation
    uint64_t NextWindowId = 1;
    std::map<ThreadId, std::unique_ptr<Queue>> Queues;
    std::vector<Timer> Timers;
    UINT_PTR NextThreadTimerId = 1;
    std::vector<std::u16string> RegisteredMessages;
    // Input state of the one virtual desktop.
    HWND Focus = nullptr;
    HWND Capture = nullptr;
    HWND Foreground = nullptr;
    HWND Active = nullptr;
};

// Never destroyed: threads may still post while static destructors run.
inline State& Global()
{
    static State* const Instance = new State;
    return *Instance;
}

inline thread_local uint32_t LastError = ERROR_SUCCESS;

inline HWND HandleOf(uint64_t Id)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(Id));
}

inline uint64_t IdOf(HWND Handle)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Handle));
}

// Lookups expect the state's mutex to be held.
inline Window* FindLocked(State& S, HWND Handle)
{
    const uint64_t Id = IdOf(Handle);
    if (!Id)
        return nullptr;
    // Ids grow with the order of creation: a binary search finds the record.
    auto It = std::lower_bound(S.Windows.begin(), S.Windows.end(), Id,
                               [](const std::unique_ptr<Window>& W, uint64_t Value) { return W->Id < Value; });
    return It != S.Windows.end() && (*It)->Id == Id ? It->get() : nullptr;
}

inline ClassRecord* FindClassLocked(State& S, const char16_t* Name)
{
    if (!Name)
        return nullptr;
    for (ClassRecord& Class : S.Classes)
        if (SameNoCase(Class.Name, Name))
            return &Class;
    return nullptr;
}

inline Queue& QueueLocked(State& S, ThreadId Thread)
{
    std::unique_ptr<Queue>& Slot = S.Queues[Thread];
    if (!Slot)
        Slot = std::make_unique<Queue>();
    return *Slot;
}

// Runs the procedure of a window on the calling thread (the owner).
LRESULT CallProcedure(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam);

} // namespace plat::wsys
