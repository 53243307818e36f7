#pragma once
// The buffered file streams that FWindowsFileService opens.
//
// A stream reports only its first failure to its error device (event
// "Error"); the error flag then stays set and the stream keeps what it has:
// a reader stops reading, a writer stops writing, so a failed file holds a
// clean prefix of what was asked. Positions and sizes are 32-bit: files of
// 2 GiB or more are refused when they are opened.

#include "core/Serializer.h"
#include "platform/win32/File.h"

#include <cstddef>
#include <cstdint>

class FLogOutput;

// Reads through a 1,024-byte buffer whose contents are aligned to 1,024-byte
// file offsets; a request of 1,024 bytes or more that finds the buffer used up
// goes straight into the caller's memory.
class FWindowsFileReader final : public FSerializer
{
public:
    static constexpr int32_t BufferSize = 1024;

    FWindowsFileReader(plat::File&& InHandle, FLogOutput* InErrorOutput, int32_t InSize);
    ~FWindowsFileReader() override;

    void TransferBytes(void* Data, int32_t Count) override;
    int32_t GetPosition() override { return Position; }
    int32_t GetTotalSize() override { return Size; }
    void SetPosition(int32_t Offset) override;
    void PrefetchBytes(int32_t Maximum) override;
    void FlushOutput() override {}
    bool CloseStream() override;

    // Stream objects are allocated through GAllocator (tag "WindowsFileReader").
    static void* operator new(size_t Bytes) noexcept;
    static void operator delete(void* Block) noexcept;

    // The buffer's window on the file (for diagnostics and tests).
    int32_t GetBufferStart() const { return BufferStart; }
    int32_t GetBufferCount() const { return BufferCount; }

private:
    // Reads Count bytes at file offset Offset; the count read, -1 on a system error.
    int64_t ReadAt(int64_t Offset, void* Dest, int32_t Count);
    // Sets the error flag; the first failure is reported.
    void Fail(const char16_t* Format, ...);

    plat::File Handle;
    FLogOutput* ErrorOutput;
    int32_t Size;
    int32_t Position = 0;
    int32_t BufferStart = 0;
    int32_t BufferCount = 0;
    int64_t FileOffset = 0; // where the system file pointer is; -1 when unknown
    uint8_t Buffer[BufferSize];
};

// Writes through a 4,096-byte buffer; a buffer filled exactly is written when
// the next byte arrives, on a seek, a flush or the close.
class FWindowsFileWriter final : public FSerializer
{
public:
    static constexpr int32_t BufferSize = 4096;

    // Position: the file offset writing starts at (the old size when appending).
    FWindowsFileWriter(plat::File&& InHandle, FLogOutput* InErrorOutput, int32_t InPosition);
    // Flushes and closes an open file.
    ~FWindowsFileWriter() override;

    void TransferBytes(void* Data, int32_t Count) override;
    int32_t GetPosition() override { return Position; }
    void SetPosition(int32_t Offset) override;
    void FlushOutput() override;
    bool CloseStream() override;

    // Stream objects are allocated through GAllocator (tag "WindowsFileWriter").
    static void* operator new(size_t Bytes) noexcept;
    static void operator delete(void* Block) noexcept;

    // Bytes waiting in the buffer (for diagnostics and tests).
    int32_t GetBufferCount() const { return BufferCount; }

private:
    void Fail(const char16_t* Text);
    bool Close();

    plat::File Handle;
    FLogOutput* ErrorOutput;
    int32_t Position;
    int32_t BufferCount = 0;
    uint8_t Buffer[BufferSize];
};
