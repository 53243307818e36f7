#pragma once
// The log window: a terminal that mirrors the log, takes typed console
// commands and, on a client, receives the command lines of later starts of
// the program (the hand-off of a second start, HandOff.h).
//
// Without a display it is shown by writing to its console (standard output):
// the "LOG" switch opens it shown. Showing it reloads the last lines of the
// log file; closing it only hides it.

#include "platform/win32/CopyDataChannel.h"
#include "window/Terminal.h"

#include <atomic>

// The log file behind the log window.
class FLogFileLink
{
public:
    virtual FString GetLogFileName() = 0;
    // Closes the file; the log device reopens it (appending) on its next line.
    virtual void CloseLogFile() = 0;

protected:
    ~FLogFileLink() = default;
};

// The notification-area menu's commands.
enum ELogWindowCommand : int32_t
{
    LOGCMD_Show = 40002,
    LOGCMD_Exit = 40004,
    LOGCMD_ExitToo = 40005,
    LOGCMD_Preferences = 40006,
    LOGCMD_PreferencesToo = 40007,
};

class WLog : public WTerminal
{
public:
    // Link may be null (no log file to reload).
    WLog(FName InPositionName, WWindow* InOwner, FLogFileLink* InLink);
    ~WLog() override;

    const char16_t* GetFrameworkClassName() const override { return u"WLog"; }

    // Creates the window titled "Ostrel Log Window", shows or hides it and
    // makes it the log's echo window (the slot given to SetEchoSlot). The
    // version text of "Version.ini" follows the title on the console.
    bool OpenWindow(bool Mdi, bool Show);
    // The log device's echo window slot that OpenWindow fills and OnDestroy clears.
    void SetEchoSlot(std::atomic<FLogOutput*>* Slot) { EchoSlot = Slot; }

    // Sets the window property "IsBrowser" and publishes the window for the
    // hand-off of later starts; false when another copy publishes already.
    bool MarkAsBrowser();
    // Removes "IsBrowser" and stops receiving hand-offs.
    void UnmarkBrowser();
    bool IsPublished() const { return HandOffListener.IsRunning(); }

    // A later start's command line: the window's target takes the focus and
    // opens the first token unless it begins with "-".
    void OnCopyData(plat::WPARAM WParam, const plat::COPYDATASTRUCT* Data) override;
    void OnCommand(int32_t Command) override;
    void OnShowWindow(bool Show) override;
    // Hides the window and stops the message.
    int32_t OnClose() override;
    void OnDestroy() override;

    plat::UINT NidMessage = 0;

private:
    void ReloadLogTail();

    FLogFileLink* Link = nullptr;
    std::atomic<FLogOutput*>* EchoSlot = nullptr;
    plat::CopyDataListener HandOffListener;
};

// The window property that marks the log window of a copy that takes the
// command lines of later starts.
inline constexpr const char16_t* BrowserProperty = u"IsBrowser";
