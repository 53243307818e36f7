#pragma once
// Windows and messages without a display: window classes, windows found by
// class name, window properties, per-thread message queues, messages sent
// within and across threads, and timers. Nothing is drawn; a window is a
// record with a class, a procedure, a text, a visibility flag, a parent and
// properties, owned by the thread that created it.
//
// Window handles are numbers that are never reused, so a handle kept after
// its window was destroyed never names another window. Class names, property
// names and registered message names compare without regard to ASCII case.
//
// A thread has a message queue from its first call of a queue function
// (EnsureThreadMessageQueue makes one explicitly, so other threads can post
// to it before it pumps). Posted messages are retrieved in order; a message
// sent from another thread waits until the owning thread retrieves messages
// (PeekMessageW, GetMessageW) and runs its window procedure there. Timers are
// driven by the platform's millisecond timer (Clock.h), so a test clock moves
// them.

#include "platform/win32/Threads.h"
#include "platform/win32/WindowsMessages.h"

#include <cstdint>

namespace plat
{

// The error of the last failing call of this layer on the calling thread.
uint32_t GetLastWindowError();

// --- Classes ---------------------------------------------------------------

// 0 when the name is taken (ERROR_CLASS_ALREADY_EXISTS) or missing.
ATOM RegisterClassExW(const WNDCLASSEXW& Class);
// False when the class does not exist or still has windows.
bool UnregisterClassW(const char16_t* ClassName);
bool IsClassRegistered(const char16_t* ClassName);

// --- Windows ---------------------------------------------------------------

// Creates a window of a registered class owned by the calling thread. Its
// procedure gets WM_NCCREATE (answering 0 refuses the window) and WM_CREATE
// (answering -1 refuses it) with a CREATESTRUCTW; the default procedure takes
// the title from WM_NCCREATE. WS_VISIBLE makes it visible. Null on failure.
HWND CreateWindowExW(uint32_t ExStyle, const char16_t* ClassName, const char16_t* Title, uint32_t Style, int32_t X,
                     int32_t Y, int32_t Width, int32_t Height, HWND Parent, uintptr_t MenuOrId, void* CreateParam);
// Sends WM_DESTROY, destroys the children, sends WM_NCDESTROY and removes
// the window with its timers; its posted messages are dropped when met.
bool DestroyWindow(HWND Window);
bool IsWindow(HWND Window);
HWND GetParent(HWND Window);
ThreadId GetWindowThreadId(HWND Window); // 0 for no window
// The window's class name into Out (Capacity characters, terminator
// included); the count copied, 0 for no window.
int32_t GetClassNameW(HWND Window, char16_t* Out, int32_t Capacity);

// The windows with the given parent (null: the top-level ones) in order of
// creation, the first after After (null: from the start) whose class and
// title match; a null class or title matches any.
HWND FindWindowExW(HWND Parent, HWND After, const char16_t* ClassName, const char16_t* Title);

// Properties: named values kept with the window.
bool SetPropW(HWND Window, const char16_t* Name, void* Value);
void* GetPropW(HWND Window, const char16_t* Name);    // null when missing
void* RemovePropW(HWND Window, const char16_t* Name); // the value it had

// Text through WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
bool SetWindowTextW(HWND Window, const char16_t* Text);
int32_t GetWindowTextW(HWND Window, char16_t* Out, int32_t Capacity);
int32_t GetWindowTextLengthW(HWND Window);

// Shows or hides the window (WM_SHOWWINDOW when the state changes); answers
// whether it was visible before.
bool ShowWindow(HWND Window, int32_t Command);
bool IsWindowVisible(HWND Window);

// --- Messages --------------------------------------------------------------

// Runs the window procedure and answers its result. A window of another
// thread runs it on that thread when it next retrieves messages, and the
// caller waits for it.
LRESULT SendMessageW(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
// The same with a time-out for a window of another thread: 0 with
// ERROR_TIMEOUT when the owning thread did not start the call in time (a
// call that has started is always waited for, since it uses the caller's
// data). Non-zero on success; the procedure's result goes to Result.
LRESULT SendMessageTimeoutW(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam, UINT Flags, uint32_t TimeoutMs,
                            LRESULT* Result);
// Appends to the queue of the window's thread; false for no window.
bool PostMessageW(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
// Appends a message without window to a thread's queue; false when that
// thread has no queue.
bool PostThreadMessageW(ThreadId Thread, UINT Message, WPARAM WParam, LPARAM LParam);
// Posts WM_QUIT with the code to the calling thread.
void PostQuitMessage(int32_t ExitCode);
void EnsureThreadMessageQueue();

// Runs the messages sent to the calling thread, then takes the first posted
// message that passes the filter (Window null: every message of the thread;
// Min = Max = 0: every number); with no posted message a due timer gives
// WM_TIMER. PM_REMOVE takes the message out of the queue.
bool PeekMessageW(MSG& Out, HWND Window, UINT Min, UINT Max, UINT Remove);
// Waits for a message like PeekMessageW with PM_REMOVE; 0 for WM_QUIT, 1
// otherwise.
int32_t GetMessageW(MSG& Out, HWND Window, UINT Min, UINT Max);
// Waits at most TimeoutMs for a posted or sent message or a due timer on the
// calling thread; true when one is there.
bool WaitForThreadMessage(uint32_t TimeoutMs);
// Nothing to translate without a keyboard; answers false.
bool TranslateMessage(const MSG& Message);
// Runs the window procedure of the message's window (0 when it has none any
// more); WM_TIMER with a timer procedure in lParam runs that procedure.
LRESULT DispatchMessageW(const MSG& Message);
// The default handling: WM_NCCREATE and WM_SETTEXT store the text,
// WM_GETTEXT and WM_GETTEXTLENGTH read it, WM_CLOSE destroys the window.
LRESULT DefWindowProcW(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

// A number for a message name, the same for the same name; 0 for none.
UINT RegisterWindowMessageW(const char16_t* Name);

// --- Timers ----------------------------------------------------------------

// Starts or restarts a timer that gives WM_TIMER every ElapseMs (at least
// 1) to the window's queue (Window null: a thread timer with a new id).
// Answers the timer id, 0 on failure.
UINT_PTR SetTimer(HWND Window, UINT_PTR Id, uint32_t ElapseMs, TIMERPROC Procedure);
bool KillTimer(HWND Window, UINT_PTR Id);

// Forgets every window, class, queue, timer and registered message without
// calling any procedure (tests).
void ResetWindowSystemForTests();

} // namespace plat
