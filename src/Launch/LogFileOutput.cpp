/*
 * Turns each log line into bytes for a file opened on demand, then passes the original text to the
 * log window. WriteLine does both steps, while WriteWithPrefix decides whether they run guarded
 * because a critical error is being handled. OpenedBefore, OpenFailed and Retired carry the file's
 * history from line to line and settle whether it is opened and whether it is appended to. The
 * shared device is closed by a static object at program end.
 */
#include "Launch/LogFileOutput.h"

#include "Launch/LaunchState.h"
#include "core/FileService.h"
#include "core/NoDestroy.h"
#include "core/Serializer.h"
#include "platform/win32/SystemInfo.h"

#include <mutex>
#include <string>

namespace
{

// Appends at Count and stops at Room, so a second piece gets only what the first left. Character
// 0xE9 becomes byte 233, while 0x20AC becomes 127.
void AppendLineText(uint8_t* Line, int32_t& Count, int32_t Room, const char16_t* Text)
{
    if (!Text)
        return;
    for (; *Text && Count < Room; ++Text)
        Line[Count++] = *Text < 256 ? uint8_t(*Text) : uint8_t(127);
}

} // namespace

FLogFileOutput::~FLogFileOutput()
{
    delete Writer;
}

void FLogFileOutput::WriteWithPrefix(const char16_t* First, const char16_t* Second)
{
    if (!CriticalError.load())
    {
        WriteLine(First, Second);
        return;
    }
    // The crash is being reported: whatever goes wrong now must not stop it.
    if (InGuardedWrite)
        return;
    InGuardedWrite = 1;
    try
    {
        WriteLine(First, Second);
    }
    catch (...)
    {
    }
    // Reached after a caught exception too, so one failed write does not block the next.
    InGuardedWrite = 0;
}

void FLogFileOutput::WriteEvent(const char16_t* Text, FName)
{
    WriteWithPrefix(Text, u"");
}

void FLogFileOutput::Flush()
{
    if (Writer)
        Writer->FlushOutput();
}

void FLogFileOutput::CloseFile()
{
    FSerializer* Closing = Writer;
    // Cleared before the delete, so a line logged while the file closes cannot reach the writer
    // being destroyed.
    Writer = nullptr;
    delete Closing;
}

void FLogFileOutput::Shutdown()
{
    Flush();
    CloseFile();
    Retired = 1;
}

void FLogFileOutput::WriteLine(const char16_t* First, const char16_t* Second)
{
    OpenIfNeeded();
    if (Writer)
    {
        uint8_t Line[LineChars];
        int32_t Count = 0;
        // Leaves 4,093 bytes for text: a First of 4,000 characters lets 93 of Second through, and
        // CR LF still fits.
        const int32_t TextRoom = LineChars - 3; // CR LF and the terminator's place
        AppendLineText(Line, Count, TextRoom, First);
        AppendLineText(Line, Count, TextRoom, Second);
        Line[Count++] = '\r';
        Line[Count++] = '\n';
        Writer->TransferBytes(Line, Count);
    }
    // While a crash is reported the lock may be held by the thread that
    // crashed: the echo is then skipped rather than waited for.
    std::unique_lock<std::recursive_mutex> Lock(LogEchoLock, std::defer_lock);
    if (CriticalError.load())
    {
        if (!Lock.try_lock())
            return;
    }
    else
        Lock.lock();
    // The file was written before the lock was tried, so a skipped echo does not cost the line in
    // the file.
    if (FLogOutput* Echo = LogEchoWindow.load())
        Echo->WriteWithPrefix(First ? First : u"", Second ? Second : u"");
}

void FLogFileOutput::OpenIfNeeded()
{
    // A missing file service is not recorded as a failure, so a later line tries again once there
    // is one.
    if (Writer || OpenFailed || Retired || !GFileService)
        return;
    // The name is built once; a reopened log keeps it and the switches are not read again.
    if (!FileName[0])
        BuildFileName();
    const uint32_t Flags = FILEWRITE_AllowRead | FILEWRITE_Unused | (OpenedBefore ? FILEWRITE_Append : 0u);
    Writer = GFileService->OpenForWriting(FileName, Flags, GFileErrorOutput);
    if (Writer)
        OpenedBefore = 1;
    else
        OpenFailed = 1;
}

void FLogFileOutput::BuildFileName()
{
    char16_t Value[FileNameChars];
    auto ReadSwitch = [&](const char16_t* Key)
    {
        Value[0] = 0;
        if (!SwitchReader || !SwitchReader(Key, Value, FileNameChars))
            return false;
        // Ends the text even if the reader filled the whole buffer.
        Value[FileNameChars - 1] = 0;
        return true;
    };

    std::u16string Name = plat::GetExecutableFolder();
    if (ReadSwitch(u"LOG="))
        Name += Value;
    else if (ReadSwitch(u"ABSLOG="))
        Name = Value;
    else
        Name += plat::GetExecutableBaseName() + u".log";

    // Cuts the name to 1,023 characters, because copy adds no terminator and the next line needs a
    // place for it.
    const size_t Length = Name.size() < size_t(FileNameChars - 1) ? Name.size() : size_t(FileNameChars - 1);
    Name.copy(FileName, Length);
    FileName[Length] = 0;
}

namespace
{

// Constant initialization makes the device usable by other static initializers, whatever their
// order.
constinit TNoDestroy<FLogFileOutput> LogFileStorage;

// Closes the log at program end so that every line reaches the disk.
struct FLogFileCloser
{
    ~FLogFileCloser() { LogFileStorage.Value.Shutdown(); }
} LogFileCloser;

} // namespace

FLogFileOutput& LogFileDevice()
{
    return LogFileStorage.Value;
}
