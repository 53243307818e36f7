/*
 * Keeps window classes, windows, per-thread message queues and timers in one global State, whose
 * mutex guards them all. A message sent to a window of the calling thread goes straight to its
 * procedure; one sent to another thread's window waits in that thread's queue until the owner
 * peeks for messages. Posted messages and due timers come out through PeekMessageW and GetMessageW
 * and reach a procedure through DispatchMessageW. Procedures run with the mutex released, because
 * they call back into these functions. Helpers whose names end in Locked expect the caller to hold
 * it.
 */
#include "platform/win32/WindowSystem.h"

#include "platform/win32/Clock.h"
#include "platform/win32/DisplayWindows.h"
#include "platform/win32/SystemControls.h"
#include "platform/win32/WindowSystemLocal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plat
{
using namespace wsys;

namespace wsys
{
// Runs the procedure of a window on the calling thread (the owner).
LRESULT CallProcedure(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    // The procedure pointer is copied out under the lock and called after it is released:
    // std::mutex is not recursive, so a procedure that called SetPropW or DefWindowProcW under the
    // lock would lock it twice. A window that is gone, or has no procedure, answers 0.
    WNDPROC Procedure = nullptr;
    {
        State& S = Global();
        std::lock_guard<std::mutex> Lock(S.Mutex);
        if (Window* W = FindLocked(S, Handle))
            Procedure = W->Procedure;
    }
    if (!Procedure)
        return 0;
    return Procedure(Handle, Message, WParam, LParam);
}

} // namespace wsys

namespace
{

// The result points into W.Properties, so it holds only while the mutex is held and the list is
// unchanged. Names match without regard to case.
Property* FindPropertyLocked(Window& W, const char16_t* Name)
{
    if (!Name)
        return nullptr;
    for (Property& P : W.Properties)
        if (SameNoCase(P.Name, Name))
            return &P;
    return nullptr;
}

// A null Filter accepts every window, and Min and Max both 0 accept every message number. Thread
// messages carry a null hwnd, so a non-null Filter leaves them out, WM_QUIT from PostQuitMessage
// included.
bool Passes(const MSG& Message, HWND Filter, UINT Min, UINT Max)
{
    if (Filter && Message.hwnd != Filter)
        return false;
    if ((Min || Max) && (Message.message < Min || Message.message > Max))
        return false;
    return true;
}

MSG MakeMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    MSG Made;
    Made.hwnd = Window;
    Made.message = Message;
    Made.wParam = WParam;
    Made.lParam = LParam;
    Made.time = ReadMillisecondTimer();
    return Made;
}

// The signed difference keeps the test right when the 32-bit millisecond count wraps. With Due
// 0xFFFFFFFB and Now 5 the difference is 10, so the timer is due; with Due 110 and Now 100 it is
// -10, so it is not. This holds while the two times are less than 2^31 ms apart.
bool IsDue(uint32_t Now, uint32_t Due)
{
    return int32_t(Now - Due) >= 0;
}

// Runs every message other threads have sent to the calling thread.
void RunSentMessages()
{
    State& S = Global();
    const ThreadId Self = CurrentThreadId();
    for (;;)
    {
        // The shared pointer keeps the record alive after it leaves the queue, whatever the sender
        // does meanwhile.
        std::shared_ptr<SentMessage> Next;
        {
            std::lock_guard<std::mutex> Lock(S.Mutex);
            Queue& Q = QueueLocked(S, Self);
            if (Q.Sent.empty())
                return;
            Next = Q.Sent.front();
            // The message leaves the queue before its procedure runs, so a procedure that peeks
            // for messages itself goes on with the next one and does not run this one twice.
            Q.Sent.pop_front();
            // A sender that timed out has marked its message Abandoned; its parameters may point
            // to data that no longer exists, so it is dropped without a call.
            if (Next->State != SentState::Pending)
                continue;
            // Marking it Running under the mutex settles the race with the sender's timeout: from
            // here on the sender waits for Done instead of giving up.
            Next->State = SentState::Running;
        }
        const LRESULT Result = CallProcedure(Next->Target, Next->Message, Next->WParam, Next->LParam);
        // The result is stored before the state becomes Done, both under the mutex the sender
        // waits with, so a woken sender finds the result complete.
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Next->Result = Result;
        Next->State = SentState::Done;
        Next->Finished.notify_all();
    }
}

// A due timer of the calling thread that passes the filter, as WM_TIMER.
bool TakeDueTimerLocked(State& S, ThreadId Self, MSG& Out, HWND Filter, UINT Min, UINT Max, bool Remove)
{
    // WM_TIMER is made on demand and is not stored in the posted queue. A timer that falls behind
    // therefore yields one message, not one for each missed period.
    const uint32_t Now = ReadMillisecondTimer();
    for (Timer& T : S.Timers)
    {
        if (T.Thread != Self || !IsDue(Now, T.NextDue))
            continue;
        MSG Made = MakeMessage(T.Window, WM_TIMER, T.Id, reinterpret_cast<LPARAM>(T.Procedure));
        if (!Passes(Made, Filter, Min, Max))
            continue;
        // The next period counts from now, not from the old due time: with Elapse 10 and NextDue
        // 100, a removal at 135 gives one message and a NextDue of 145. A peek without removal
        // leaves the timer due.
        if (Remove)
            T.NextDue = Now + T.Elapse;
        Out = Made;
        return true;
    }
    return false;
}

bool PeekLocked(State& S, MSG& Out, HWND Filter, UINT Min, UINT Max, UINT Remove)
{
    const ThreadId Self = CurrentThreadId();
    Queue& Q = QueueLocked(S, Self);
    // Posted messages come first, in order of posting; a timer is considered when no posted
    // message passes the filter. Erasing invalidates the iterator, which is harmless as the loop
    // returns at once.
    for (auto It = Q.Posted.begin(); It != Q.Posted.end(); ++It)
    {
        if (!Passes(*It, Filter, Min, Max))
            continue;
        Out = *It;
        if (Remove & PM_REMOVE)
            Q.Posted.erase(It);
        return true;
    }
    return TakeDueTimerLocked(S, Self, Out, Filter, Min, Max, (Remove & PM_REMOVE) != 0);
}

// Looks at the whole queue without a message filter, and counts sent messages too, so that a
// waiting thread wakes up to run them.
bool HasWorkLocked(State& S, ThreadId Self)
{
    Queue& Q = QueueLocked(S, Self);
    if (!Q.Posted.empty() || !Q.Sent.empty())
        return true;
    const uint32_t Now = ReadMillisecondTimer();
    for (const Timer& T : S.Timers)
        if (T.Thread == Self && IsDue(Now, T.NextDue))
            return true;
    return false;
}

bool HasTimersLocked(State& S, ThreadId Self)
{
    for (const Timer& T : S.Timers)
        if (T.Thread == Self)
            return true;
    return false;
}

} // namespace

// The functions here set this on some failures and do not clear it on success, so it means
// something only directly after a call that reported failure.
uint32_t GetLastWindowError()
{
    return LastError;
}

// --- Classes ---------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW& Class)
{
    if (!Class.lpszClassName || !Class.lpszClassName[0])
    {
        LastError = ERROR_CANNOT_FIND_WND_CLASS;
        return 0;
    }
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (FindClassLocked(S, Class.lpszClassName))
    {
        LastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    S.Classes.push_back({Class.lpszClassName, Class.lpfnWndProc, Class.style});
    // The offset keeps the result between 0xC000 and 0xFFFF, so it cannot be mistaken for the 0 of
    // a failure. The first class in an empty table gets 0xC001.
    return ATOM(0xC000 + (S.Classes.size() & 0x3FFF));
}

bool UnregisterClassW(const char16_t* ClassName)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    ClassRecord* Class = FindClassLocked(S, ClassName);
    if (!Class)
    {
        LastError = ERROR_CANNOT_FIND_WND_CLASS;
        return false;
    }
    // A class stays while any window still carries its name, including one that is being destroyed
    // but whose record has not gone yet.
    for (const auto& W : S.Windows)
        if (SameNoCase(W->ClassName, ClassName))
            return false;
    // The distance from the start of the vector turns the found pointer into an index. The erase
    // shifts later records, so no ClassRecord pointer may be kept across it.
    S.Classes.erase(S.Classes.begin() + (Class - S.Classes.data()));
    return true;
}

bool GetClassInfoExW(const char16_t* ClassName, WNDCLASSEXW& Out)
{
    EnsureSystemControlClasses();
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    ClassRecord* Class = FindClassLocked(S, ClassName);
    if (!Class)
        return false;
    Out.style = Class->Style;
    Out.lpfnWndProc = Class->Procedure;
    // The caller's own pointer is handed back, not the stored name, so it lives as long as the
    // caller's string. Fields other than these three are left as they were.
    Out.lpszClassName = ClassName;
    return true;
}

bool IsClassRegistered(const char16_t* ClassName)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return FindClassLocked(S, ClassName) != nullptr;
}

// --- Windows ---------------------------------------------------------------

HWND CreateWindowExW(uint32_t ExStyle, const char16_t* ClassName, const char16_t* Title, uint32_t Style, int32_t X,
                     int32_t Y, int32_t Width, int32_t Height, HWND Parent, uintptr_t MenuOrId, void* CreateParam)
{
    State& S = Global();
    HWND Handle = nullptr;
    // This check takes the mutex itself, so it has to come before the locked block below.
    if (!IsClassRegistered(ClassName))
        EnsureSystemControlClasses();
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        ClassRecord* Class = FindClassLocked(S, ClassName);
        if (!Class)
        {
            LastError = ERROR_CANNOT_FIND_WND_CLASS;
            return nullptr;
        }
        if (Parent && !FindLocked(S, Parent))
        {
            LastError = ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
        auto Made = std::make_unique<Window>();
        // Ids only grow and records are appended, so S.Windows stays sorted by id; FindWindowExW
        // relies on that order.
        Made->Id = S.NextWindowId++;
        // Name and procedure are copied, so the window does not depend on the class record, which
        // moves when the class table changes.
        Made->ClassName = Class->Name;
        Made->Procedure = Class->Procedure;
        Made->Style = Style;
        Made->ExStyle = ExStyle;
        Made->Parent = Parent;
        Made->Thread = CurrentThreadId();
        // CW_USEDEFAULT is replaced before anything is stored: position becomes 0 and size the
        // default. Other negative sizes become 0.
        Made->X = X == CW_USEDEFAULT ? 0 : X;
        Made->Y = Y == CW_USEDEFAULT ? 0 : Y;
        Made->Width = Width == CW_USEDEFAULT ? DefaultWindowWidth : std::max(Width, 0);
        Made->Height = Height == CW_USEDEFAULT ? DefaultWindowHeight : std::max(Height, 0);
        Made->ControlId = MenuOrId;
        Handle = HandleOf(Made->Id);
        S.Windows.push_back(std::move(Made));
        QueueLocked(S, CurrentThreadId());
    }

    // The procedure sees the arguments as the caller gave them: a width of CW_USEDEFAULT shows up
    // here unchanged although the record already holds the default width.
    CREATESTRUCTW Create;
    Create.lpCreateParams = CreateParam;
    Create.hwndParent = Parent;
    Create.x = X;
    Create.y = Y;
    Create.cx = Width;
    Create.cy = Height;
    Create.style = Style;
    Create.lpszName = Title;
    Create.lpszClass = ClassName;
    Create.dwExStyle = ExStyle;
    const LPARAM CreateArg = reinterpret_cast<LPARAM>(&Create);
    // WM_NCCREATE must answer non-zero or WM_CREATE is not sent at all. DefWindowProcW answers 1
    // and stores the title, so a procedure that handles WM_NCCREATE itself must either pass it on
    // or return non-zero and do without the stored title.
    if (CallProcedure(Handle, WM_NCCREATE, 0, CreateArg) == 0 || CallProcedure(Handle, WM_CREATE, 0, CreateArg) == -1)
    {
        DestroyWindow(Handle);
        return nullptr;
    }
    // A procedure may destroy its own window during WM_CREATE and still answer success; the handle
    // is then already dead.
    if (!IsWindow(Handle))
        return nullptr;
    // The window becomes visible only after both creation messages, and no WM_SHOWWINDOW is sent
    // for it.
    if (Style & WS_VISIBLE)
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        if (Window* W = FindLocked(S, Handle))
            W->Visible = true;
    }
    return Handle;
}

bool DestroyWindow(HWND Handle)
{
    State& S = Global();
    std::vector<HWND> Children;
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
        {
            LastError = ERROR_INVALID_WINDOW_HANDLE;
            return false;
        }
        // A second call made while the first is running, for instance from the WM_DESTROY handler,
        // succeeds without sending the messages again.
        if (W->Destroying)
            return true;
        W->Destroying = true;
    }
    CallProcedure(Handle, WM_DESTROY, 0, 0);
    {
        // Children are gathered after WM_DESTROY, so those the handler added or removed are
        // accounted for. Handles are collected rather than pointers, because each nested call
        // erases records from S.Windows.
        std::lock_guard<std::mutex> Lock(S.Mutex);
        for (const auto& Other : S.Windows)
            if (Other->Parent == Handle)
                Children.push_back(HandleOf(Other->Id));
    }
    for (HWND Child : Children)
        DestroyWindow(Child);
    // The order is WM_DESTROY to the parent, the complete destruction of each child, then
    // WM_NCDESTROY to the parent. The record still exists here, so a handler can still read and
    // remove its properties.
    CallProcedure(Handle, WM_NCDESTROY, 0, 0);
    ForgetDisplayWindow(Handle);

    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Focus, capture, foreground and activation are cleared silently; no message tells another
    // window about it. Thread timers have a null window and so survive the erase below.
    for (HWND* Slot : {&S.Focus, &S.Capture, &S.Foreground, &S.Active})
        if (*Slot == Handle)
            *Slot = nullptr;
    std::erase_if(S.Timers, [Handle](const Timer& T) { return T.Window == Handle; });
    std::erase_if(S.Windows, [Handle](const std::unique_ptr<Window>& W) { return W->Id == IdOf(Handle); });
    return true;
}

bool IsWindow(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return FindLocked(S, Handle) != nullptr;
}

HWND GetParent(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W ? W->Parent : nullptr;
}

ThreadId GetWindowThreadId(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W ? W->Thread : 0;
}

int32_t GetClassNameW(HWND Handle, char16_t* Out, int32_t Capacity)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W || !Out || Capacity < 1)
        return 0;
    // Capacity includes the terminator: "Button" with a capacity of 4 is stored as "But" and gives
    // 3.
    const int32_t Count = std::min<int32_t>(int32_t(W->ClassName.size()), Capacity - 1);
    std::copy_n(W->ClassName.data(), Count, Out);
    Out[Count] = 0;
    return Count;
}

HWND FindWindowExW(HWND Parent, HWND After, const char16_t* ClassName, const char16_t* Title)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Comparing ids rather than finding After in the list lets a search continue even if that
    // window has been destroyed since. Windows under destruction are skipped.
    const uint64_t AfterId = IdOf(After);
    for (const auto& W : S.Windows)
    {
        if (W->Id <= AfterId || W->Parent != Parent || W->Destroying)
            continue;
        if (ClassName && !SameNoCase(W->ClassName, ClassName))
            continue;
        if (Title && !SameNoCase(W->Text, Title))
            continue;
        return HandleOf(W->Id);
    }
    return nullptr;
}

bool SetPropW(HWND Handle, const char16_t* Name, void* Value)
{
    if (!Name)
        return false;
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
    {
        LastError = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    if (Property* P = FindPropertyLocked(*W, Name))
        P->Value = Value;
    else
        W->Properties.push_back({Name, Value});
    return true;
}

void* GetPropW(HWND Handle, const char16_t* Name)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    Property* P = W ? FindPropertyLocked(*W, Name) : nullptr;
    return P ? P->Value : nullptr;
}

void* RemovePropW(HWND Handle, const char16_t* Name)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    Property* P = W ? FindPropertyLocked(*W, Name) : nullptr;
    if (!P)
        return nullptr;
    // The window holds only the raw pointer and does not release what it points to; the caller
    // gets it back here.
    void* Value = P->Value;
    W->Properties.erase(W->Properties.begin() + (P - W->Properties.data()));
    return Value;
}

bool SetWindowTextW(HWND Handle, const char16_t* Text)
{
    if (!IsWindow(Handle))
        return false;
    // The text goes through the window's procedure, which may keep it its own way. The display is
    // synchronised afterwards so that it follows the change.
    const bool Set = SendMessageW(Handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text ? Text : u"")) != 0;
    SyncDisplayWindow(Handle);
    return Set;
}

int32_t GetWindowTextW(HWND Handle, char16_t* Out, int32_t Capacity)
{
    if (!Out || Capacity < 1)
        return 0;
    // Leaves a valid empty string when the window is gone or its procedure ignores WM_GETTEXT. The
    // buffer may be filled on another thread, which works because SendMessageW returns only after
    // the call has ended.
    Out[0] = 0;
    return int32_t(SendMessageW(Handle, WM_GETTEXT, WPARAM(Capacity), reinterpret_cast<LPARAM>(Out)));
}

int32_t GetWindowTextLengthW(HWND Handle)
{
    return int32_t(SendMessageW(Handle, WM_GETTEXTLENGTH, 0, 0));
}

bool ShowWindow(HWND Handle, int32_t Command)
{
    State& S = Global();
    bool Before = false;
    // Every command but SW_HIDE makes the window visible, minimising included. Commands not listed
    // below leave the minimised and maximised marks alone.
    const bool After = Command != SW_HIDE;
    int32_t SizeKind = -1; // the WM_SIZE of a change of the minimised or maximised state
    int32_t Width = 0, Height = 0;
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
            return false;
        Before = W->Visible;
        W->Visible = After;
        const bool WasMinimized = W->Minimized, WasMaximized = W->Maximized;
        if (Command == SW_MINIMIZE || Command == SW_SHOWMINIMIZED)
            W->Minimized = true, W->Maximized = false;
        else if (Command == SW_MAXIMIZE)
            W->Maximized = true, W->Minimized = false;
        else if (Command == SW_RESTORE || Command == SW_SHOWNORMAL)
            W->Maximized = W->Minimized = false;
        // Everything the messages need is taken here under the lock, since W may be gone once a
        // procedure has run.
        if (W->Minimized != WasMinimized || W->Maximized != WasMaximized)
            SizeKind = W->Minimized ? SIZE_MINIMIZED : W->Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Width = W->Width;
        Height = W->Height;
    }
    if (Before != After)
        SendMessageW(Handle, WM_SHOWWINDOW, After ? 1 : 0, 0);
    SyncDisplayWindow(Handle);
    // WM_SIZE packs the height in the high and the width in the low 16 bits: 640 x 480 gives
    // 0x01E00280. The size is the stored one, which this function does not change.
    if (SizeKind >= 0)
        SendMessageW(Handle, WM_SIZE, WPARAM(SizeKind), LPARAM((uint32_t(Height & 0xFFFF) << 16) | (Width & 0xFFFF)));
    return Before;
}

bool IsWindowVisible(HWND Handle)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    return W && W->Visible;
}

// --- Messages --------------------------------------------------------------

LRESULT SendMessageW(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    LRESULT Result = 0;
    // UINT32_MAX means waiting without limit. Result stays 0 if the window does not exist.
    SendMessageTimeoutW(Handle, Message, WParam, LParam, SMTO_NORMAL, UINT32_MAX, &Result);
    return Result;
}

LRESULT SendMessageTimeoutW(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam, UINT, uint32_t TimeoutMs,
                            LRESULT* Result)
{
    State& S = Global();
    ThreadId Owner = 0;
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
        {
            LastError = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        Owner = W->Thread;
    }
    // On the owner's thread the call is direct and the timeout plays no part. Queuing it would
    // block the thread on work only it can do.
    if (Owner == CurrentThreadId())
    {
        const LRESULT Value = CallProcedure(Handle, Message, WParam, LParam);
        if (Result)
            *Result = Value;
        return 1;
    }

    // Shared between this call and the owner's queue, so that either side can let go first: after
    // a timeout the queue may still hold the record.
    auto Sent = std::make_shared<SentMessage>();
    Sent->Target = Handle;
    Sent->Message = Message;
    Sent->WParam = WParam;
    Sent->LParam = LParam;
    std::unique_lock<std::mutex> Lock(S.Mutex);
    Queue& Q = QueueLocked(S, Owner);
    Q.Sent.push_back(Sent);
    Q.Wake.notify_all();
    auto Finished = [&] { return Sent->State == SentState::Done; };
    if (TimeoutMs == UINT32_MAX)
        Sent->Finished.wait(Lock, Finished);
    else if (!Sent->Finished.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), Finished))
    {
        // Still Pending means the owner has not begun, so the message can be withdrawn. The mutex
        // is held again after the wait, so the owner cannot start it in between.
        if (Sent->State == SentState::Pending)
        {
            Sent->State = SentState::Abandoned;
            LastError = ERROR_TIMEOUT;
            return 0;
        }
        // The call has started and uses the caller's data: wait for its end.
        Sent->Finished.wait(Lock, Finished);
    }
    if (Result)
        *Result = Sent->Result;
    return 1;
}

bool PostMessageW(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Window* W = FindLocked(S, Handle);
    if (!W)
    {
        LastError = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    Queue& Q = QueueLocked(S, W->Thread);
    Q.Posted.push_back(MakeMessage(Handle, Message, WParam, LParam));
    Q.Wake.notify_all();
    return true;
}

bool PostThreadMessageW(ThreadId Thread, UINT Message, WPARAM WParam, LPARAM LParam)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Looks the queue up without creating one: posting to a thread that has no queue yet fails,
    // which is why PostQuitMessage makes sure of its own first.
    auto It = S.Queues.find(Thread);
    if (It == S.Queues.end() || !It->second)
        return false;
    It->second->Posted.push_back(MakeMessage(nullptr, Message, WParam, LParam));
    It->second->Wake.notify_all();
    return true;
}

void PostQuitMessage(int32_t ExitCode)
{
    EnsureThreadMessageQueue();
    // The code passes through uint32_t, so -1 arrives in wParam as 0xFFFFFFFF without sign
    // extension. WM_QUIT is queued like any other message, behind those posted earlier.
    PostThreadMessageW(CurrentThreadId(), WM_QUIT, WPARAM(uint32_t(ExitCode)), 0);
}

void EnsureThreadMessageQueue()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    QueueLocked(S, CurrentThreadId());
}

bool PeekMessageW(MSG& Out, HWND Filter, UINT Min, UINT Max, UINT Remove)
{
    PumpDisplayEvents();
    // Must run before the lock below, as it takes the same mutex and calls procedures. This is
    // where messages sent by other threads get answered, so a thread that owns windows has to keep
    // peeking.
    RunSentMessages();
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return PeekLocked(S, Out, Filter, Min, Max, Remove);
}

bool WaitForThreadMessage(uint32_t TimeoutMs)
{
    State& S = Global();
    const ThreadId Self = CurrentThreadId();
    std::unique_lock<std::mutex> Lock(S.Mutex);
    Queue& Q = QueueLocked(S, Self);
    if (HasWorkLocked(S, Self))
        return true;
    // Timers follow the platform clock, which may be a test clock: with
    // timers the wait is cut into short slices so a moved clock is noticed.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;)
    {
        auto Until = Deadline;
        if (HasTimersLocked(S, Self))
            Until = std::min(Until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        // Wakes may be spurious or come from the 5 ms slice, so the work is checked again each
        // time, and only the full deadline ends the wait with false.
        Q.Wake.wait_until(Lock, Until);
        if (HasWorkLocked(S, Self))
            return true;
        if (std::chrono::steady_clock::now() >= Deadline)
            return false;
    }
}

int32_t GetMessageW(MSG& Out, HWND Filter, UINT Min, UINT Max)
{
    for (;;)
    {
        if (PeekMessageW(Out, Filter, Min, Max, PM_REMOVE))
            return Out.message == WM_QUIT ? 0 : 1;
        // The result is not needed: the next peek decides, and it also runs the sent messages that
        // may have ended the wait.
        WaitForThreadMessage(1000);
    }
}

bool TranslateMessage(const MSG&)
{
    return false;
}

LRESULT DispatchMessageW(const MSG& Message)
{
    // For a timer set with a procedure, lParam carries that pointer from TakeDueTimerLocked; it is
    // called instead of the window's procedure, and also serves thread timers, which have no
    // window.
    if (Message.message == WM_TIMER && Message.lParam)
    {
        auto Procedure = reinterpret_cast<TIMERPROC>(Message.lParam);
        Procedure(Message.hwnd, WM_TIMER, Message.wParam, Message.time);
        return 0;
    }
    if (!Message.hwnd)
        return 0;
    return CallProcedure(Message.hwnd, Message.message, Message.wParam, Message.lParam);
}

LRESULT DefWindowProcW(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    State& S = Global();
    switch (Message)
    {
    case WM_NCCREATE:
    case WM_SETTEXT:
    {
        const char16_t* Text = nullptr;
        if (Message == WM_NCCREATE)
            Text = LParam ? reinterpret_cast<const CREATESTRUCTW*>(LParam)->lpszName : nullptr;
        else
            Text = reinterpret_cast<const char16_t*>(LParam);
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        if (!W)
            return 0;
        W->Text = TextOf(Text);
        return 1;
    }
    case WM_GETTEXT:
    {
        auto* Out = reinterpret_cast<char16_t*>(LParam);
        // The clamp comes before the cast, so a huge WPARAM cannot turn into a negative capacity.
        // The capacity counts the terminator: "hello" with 4 gives "hel" and 3.
        const int32_t Capacity = int32_t(std::min<WPARAM>(WParam, INT32_MAX));
        if (!Out || Capacity < 1)
            return 0;
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        const int32_t Count = W ? std::min<int32_t>(int32_t(W->Text.size()), Capacity - 1) : 0;
        if (W)
            std::copy_n(W->Text.data(), Count, Out);
        Out[Count] = 0;
        return Count;
    }
    case WM_GETTEXTLENGTH:
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        Window* W = FindLocked(S, Handle);
        return W ? LRESULT(W->Text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(Handle); return 0;
    default: return 0;
    }
}

UINT RegisterWindowMessageW(const char16_t* Name)
{
    if (!Name || !Name[0])
        return 0;
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // The number is the name's position added to the first registered number. Names are only
    // appended until the test reset, so a number stays valid, and the same name in another case
    // gives the same one.
    for (size_t I = 0; I < S.RegisteredMessages.size(); ++I)
        if (SameNoCase(S.RegisteredMessages[I], Name))
            return FirstRegisteredMessage + UINT(I);
    if (S.RegisteredMessages.size() >= 0x3FFF)
        return 0;
    S.RegisteredMessages.emplace_back(Name);
    return FirstRegisteredMessage + UINT(S.RegisteredMessages.size() - 1);
}

// --- Timers ----------------------------------------------------------------

UINT_PTR SetTimer(HWND Handle, UINT_PTR Id, uint32_t ElapseMs, TIMERPROC Procedure)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    ThreadId Thread = CurrentThreadId();
    if (Handle)
    {
        Window* W = FindLocked(S, Handle);
        if (!W)
        {
            LastError = ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        // The timer belongs to the window's thread, not the caller's, so WM_TIMER appears in the
        // queue of the thread that runs the window's procedure.
        Thread = W->Thread;
    }
    else
    {
        // Without a window the given id is ignored and a new one made; the caller needs the
        // returned value for KillTimer.
        Id = S.NextThreadTimerId++;
    }
    QueueLocked(S, Thread);
    // A period of 0 would leave the timer due again at the very moment it was taken, so the least
    // is 1 ms.
    const uint32_t Elapse = ElapseMs ? ElapseMs : 1;
    Timer* Existing = nullptr;
    // Setting a window's timer again with the same id replaces its period and procedure and
    // restarts the countdown instead of adding a second timer.
    for (Timer& T : S.Timers)
        if (T.Window == Handle && T.Id == Id)
            Existing = &T;
    if (!Existing)
    {
        S.Timers.emplace_back();
        Existing = &S.Timers.back();
    }
    Existing->Window = Handle;
    Existing->Id = Id;
    Existing->Thread = Thread;
    Existing->Elapse = Elapse;
    Existing->NextDue = ReadMillisecondTimer() + Elapse;
    Existing->Procedure = Procedure;
    return Id;
}

bool KillTimer(HWND Handle, UINT_PTR Id)
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    const size_t Before = S.Timers.size();
    // As due timers are not queued, no WM_TIMER of the killed timer is left waiting. A thread
    // timer is killed with a null handle and the id SetTimer returned.
    std::erase_if(S.Timers, [&](const Timer& T) { return T.Window == Handle && T.Id == Id; });
    return S.Timers.size() != Before;
}

void ResetWindowSystemForTests()
{
    State& S = Global();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Records are dropped without WM_DESTROY or any other message, and queues go with their
    // condition variables, so no other thread may be waiting in this layer. NextWindowId is not
    // reset, so handles from before do not match new windows.
    S.Classes.clear();
    S.Windows.clear();
    S.Queues.clear();
    S.Timers.clear();
    S.RegisteredMessages.clear();
    S.NextThreadTimerId = 1;
    S.Focus = S.Capture = S.Foreground = S.Active = nullptr;
}

} // namespace plat
