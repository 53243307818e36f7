/*
 * Turns small reads and writes of a stream into larger ones on a platform file handle that the
 * stream owns. The reader serves requests from a window of the file and refills it when the
 * position passes its end; the writer gathers bytes and sends them on when its buffer is full, on
 * a seek or at the close. Both keep a logical position apart from the system's file pointer. A
 * failure sets a lasting error flag, which callers learn of from the flag itself or from the
 * result of CloseStream.
 */
#include "Launch/WindowsFileStreams.h"

#include "core/LogOutput.h"
#include "core/Memory.h"
#include "platform/win32/SystemInfo.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>

namespace
{

// The built-in name "Error": the event stream failures are reported under.
constexpr FName ErrorEvent(582);

void WriteError(FLogOutput* Device, const char16_t* Text)
{
    // The device is optional; without one, a failure shows only in the stream's error flag.
    if (Device)
        Device->WriteEvent(Text, ErrorEvent);
}

// The text of a failed read: the system's message, or the end of the file
// when the read simply came up short.
std::u16string ReadErrorText(const plat::File& Handle, int64_t Got)
{
    // EIO stands in when the handle recorded no error code, so the message never describes code 0.
    return Got < 0 ? plat::GetSystemErrorText(Handle.LastError() ? Handle.LastError() : EIO) : u"end of file";
}

} // namespace

// ---------------------------------------------------------------------------
// Reader

FWindowsFileReader::FWindowsFileReader(plat::File&& InHandle, FLogOutput* InErrorOutput, int32_t InSize)
    : Handle(std::move(InHandle)), ErrorOutput(InErrorOutput), Size(InSize)
{
    Loading = 1;
    Persistent = 1;
}

FWindowsFileReader::~FWindowsFileReader() = default; // the handle closes itself

void* FWindowsFileReader::operator new(size_t Bytes) noexcept
{
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor.
    return AllocateMemory(Bytes, u"WindowsFileReader");
}

void FWindowsFileReader::operator delete(void* Block) noexcept
{
    FreeMemory(Block);
}

void FWindowsFileReader::Fail(const char16_t* Format, ...)
{
    if (Error)
        return;
    Error = 1;
    char16_t Text[1024];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Text, sizeof(Text) / sizeof(Text[0]), Format, Args);
    va_end(Args);
    WriteError(ErrorOutput, Text);
}

int64_t FWindowsFileReader::ReadAt(int64_t Offset, void* Dest, int32_t Count)
{
    // Reads in sequence need no seek: the system pointer already stands where the last read ended.
    if (FileOffset != Offset)
    {
        if (!Handle.Seek(Offset))
        {
            FileOffset = -1;
            return -1;
        }
        FileOffset = Offset;
    }
    const int64_t Got = Handle.Read(Dest, size_t(Count));
    // A short read moves the pointer only by what arrived; after a failure its place is unknown,
    // and -1 makes the next read at a real offset seek first.
    FileOffset = Got >= 0 ? Offset + Got : -1;
    return Got;
}

void FWindowsFileReader::PrefetchBytes(int32_t Maximum)
{
    if (Error)
        return;
    // The buffer now starts at the position and runs at most to the next
    // 1,024-byte boundary of the file and to its end.
    BufferStart = Position;
    BufferCount = 0;
    if (Position < 0 || Maximum <= 0)
        return;
    // At position 1000 this gives 24, so the first fill ends at 1024 and later sequential fills
    // cover whole 1,024-byte blocks.
    const int32_t ToBoundary = BufferSize - Position % BufferSize;
    // Zero at or past the end of the file: the buffer is then left empty without an error, and
    // TransferBytes reports the overrun.
    const int32_t Left = std::max(Size - Position, 0);
    const int32_t Want = std::min({Maximum, ToBoundary, Left});
    if (Want <= 0)
        return;
    const int64_t Got = ReadAt(Position, Buffer, Want);
    BufferCount = int32_t(std::max<int64_t>(Got, 0));
    if (Got != Want)
        Fail(u"ReadFile failed: Count=%i BufferCount=%i Error=%s", int32_t(Got < 0 ? 0 : Got), Want,
             ReadErrorText(Handle, Got).c_str());
}

void FWindowsFileReader::TransferBytes(void* Data, int32_t Count)
{
    uint8_t* Dest = static_cast<uint8_t*>(Data);
    while (Count > 0 && !Error)
    {
        int32_t Available = BufferStart + BufferCount - Position;
        if (Available <= 0)
        {
            // Checked before any read, in 64 bits, so that advancing the 32-bit position cannot
            // overflow.
            if (int64_t(Position) + Count > INT32_MAX)
            {
                Fail(u"ReadFile beyond EOF %i+%i/%i", Position, Count, Size);
                return;
            }
            // Count is what remains after the buffered bytes were used: with 24 buffered, a
            // request for 3,000 copies 24 and reads 2,976 directly.
            if (Count >= BufferSize)
            {
                // A large request skips the buffer.
                const int64_t Got = ReadAt(Position, Dest, Count);
                const int32_t Done = int32_t(std::max<int64_t>(Got, 0));
                Position += Done;
                // Leaves an empty window at the new position, so the next request cannot match
                // stale bytes.
                BufferStart = Position;
                BufferCount = 0;
                if (Got != Count)
                    Fail(u"ReadFile failed: Count=%i Length=%i Error=%s", Done, Count,
                         ReadErrorText(Handle, Got).c_str());
                return;
            }
            PrefetchBytes(INT32_MAX);
            if (Error)
                return;
            Available = BufferCount;
            if (Available == 0)
            {
                Fail(u"ReadFile beyond EOF %i+%i/%i", Position, Count, Size);
                return;
            }
        }
        const int32_t Take = std::min(Count, Available);
        std::memcpy(Dest, Buffer + (Position - BufferStart), size_t(Take));
        Position += Take;
        Dest += Take;
        Count -= Take;
    }
}

void FWindowsFileReader::SetPosition(int32_t Offset)
{
    if (Handle.Seek(Offset))
        FileOffset = Offset;
    else
    {
        FileOffset = -1;
        // Reported before the position changes, so the message shows both the target and the old
        // position.
        Fail(u"SetFilePointer Failed %i/%i: %i %s", Offset, Size, Position,
             plat::GetSystemErrorText(Handle.LastError() ? Handle.LastError() : EINVAL).c_str());
    }
    Position = BufferStart = Offset;
    BufferCount = 0;
}

bool FWindowsFileReader::CloseStream()
{
    Handle.Close();
    return !Error;
}

// ---------------------------------------------------------------------------
// Writer

FWindowsFileWriter::FWindowsFileWriter(plat::File&& InHandle, FLogOutput* InErrorOutput, int32_t InPosition)
    : Handle(std::move(InHandle)), ErrorOutput(InErrorOutput), Position(InPosition)
{
    Saving = 1;
    Persistent = 1;
}

FWindowsFileWriter::~FWindowsFileWriter()
{
    // A failure here can reach only the error device; callers who need the result call CloseStream
    // first.
    Close();
}

void* FWindowsFileWriter::operator new(size_t Bytes) noexcept
{
    return AllocateMemory(Bytes, u"WindowsFileWriter");
}

void FWindowsFileWriter::operator delete(void* Block) noexcept
{
    FreeMemory(Block);
}

void FWindowsFileWriter::Fail(const char16_t* Text)
{
    if (Error)
        return;
    Error = 1;
    WriteError(ErrorOutput, Text);
}

void FWindowsFileWriter::TransferBytes(void* Data, int32_t Count)
{
    if (Count <= 0)
        return;
    // The position is 32-bit: a file may not grow past 2 GiB.
    if (int64_t(Position) + Count > INT32_MAX)
    {
        // The whole request is refused: nothing is buffered and the position stays.
        Fail(u"Error writing to file");
        return;
    }
    const uint8_t* Source = static_cast<const uint8_t*>(Data);
    // The position counts bytes accepted, including those still in the buffer.
    Position += Count;
    // With 4,000 bytes waiting, a request for 200 fills the last 96, flushes 4,096 and leaves 104
    // buffered.
    while (Count > BufferSize - BufferCount)
    {
        const int32_t Room = BufferSize - BufferCount;
        std::memcpy(Buffer + BufferCount, Source, size_t(Room));
        BufferCount += Room;
        Source += Room;
        Count -= Room;
        FlushOutput();
    }
    std::memcpy(Buffer + BufferCount, Source, size_t(Count));
    BufferCount += Count;
}

void FWindowsFileWriter::FlushOutput()
{
    if (BufferCount == 0)
        return;
    // After a failure nothing more is written, so the file keeps a clean prefix.
    if (!Error && !Handle.Write(Buffer, size_t(BufferCount)))
        Fail(u"Error writing to file");
    // Emptied even after a failure; otherwise the loop in TransferBytes would find no room and
    // never end.
    BufferCount = 0;
}

void FWindowsFileWriter::SetPosition(int32_t Offset)
{
    // Waiting bytes belong at the old offset, so they must go out before the file pointer moves.
    FlushOutput();
    if (!Handle.Seek(Offset))
        Fail(u"Error seeking file");
    Position = Offset;
}

bool FWindowsFileWriter::Close()
{
    // Bytes written after the close fail here rather than vanish.
    FlushOutput();
    // The open check lets the destructor follow CloseStream without closing the handle twice.
    if (Handle.IsOpen() && !Handle.Close())
        Fail(u"Error writing to file");
    return !Error;
}

bool FWindowsFileWriter::CloseStream()
{
    return Close();
}
