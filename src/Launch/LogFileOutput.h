#pragma once
// The log file device: the global log after core start-up.
//
// The file is opened on the first line: its name is the executable's folder
// followed by the value of "LOG=", else the value of "ABSLOG=" alone, else the
// executable's folder, base name and ".log" (at most 1,023 characters). A new
// run replaces the old file; once the file was open in this run, reopening
// appends. When the file cannot be opened no further attempt is made and
// lines go only to the log window.
//
// A line is the prefix, the text and CR LF, one byte per character (a
// character of 256 or more as 127), at most 4,095 bytes: longer text is cut
// and the line end kept. Every line is also passed, unchanged, to the log
// window (LogEchoWindow) when there is one.

#include "core/LogOutput.h"

#include <cstdint>

class FSerializer;

class FLogFileOutput final : public FLogOutput
{
public:
    static constexpr int32_t FileNameChars = 1024;
    static constexpr int32_t LineChars = 4096;

    // Reads the value of a command-line switch (Key such as u"LOG=") into
    // Value (ValueChars characters, terminator included); false when the
    // switch is absent. Core start-up supplies the reader of the stored
    // command line.
    using FSwitchReader = bool (*)(const char16_t* Key, char16_t* Value, int32_t ValueChars);

    FLogFileOutput() = default;
    ~FLogFileOutput() override;

    // One line: First, Second, CR LF. While a critical error is handled the
    // write runs under a guard that swallows every exception, and a write
    // that re-enters the device from inside it is dropped.
    void WriteWithPrefix(const char16_t* First, const char16_t* Second) override;
    // The text alone as a line; the event name is not written.
    void WriteEvent(const char16_t* Text, FName Event) override;
    // Flushes the file when it is open.
    void Flush() override;

    void SetSwitchReader(FSwitchReader Reader) { SwitchReader = Reader; }
    // Deletes the writer, closing the file (the log window does this); the
    // next line reopens it, appending.
    void CloseFile();
    // End of the program: flushes and closes the file for good; later lines
    // reach only the log window.
    void Shutdown();

    // Empty until the first line has built it.
    const char16_t* GetFileName() const { return FileName; }
    bool IsOpen() const { return Writer != nullptr; }

private:
    void WriteLine(const char16_t* First, const char16_t* Second);
    void OpenIfNeeded();
    void BuildFileName();

    FSerializer* Writer = nullptr;
    char16_t FileName[FileNameChars] = {};
    int32_t OpenedBefore = 0;
    int32_t OpenFailed = 0;
    int32_t InGuardedWrite = 0;
    int32_t Retired = 0;
    FSwitchReader SwitchReader = nullptr;
};

// The process's log file device (never destroyed; closed at program end).
FLogFileOutput& LogFileDevice();
