#pragma once
// An open file: unbuffered reads and writes on a system file descriptor.
// Paths are engine paths (see Paths.h).
//
// The read-only attribute of the original platform is honoured: a file
// without its owner's write permission is not opened for writing (nor
// removed or replaced, see FileSystem.h) unless the caller asks for it.

#include <cstddef>
#include <cstdint>

namespace plat
{

// Flags of File::OpenForWriting. Without Append an existing file is emptied.
namespace FileWrite
{
constexpr uint32_t NoReplaceExisting = 0x02; // fail when the file exists
constexpr uint32_t EvenIfReadOnly = 0x04;    // make a read-only file writable first
constexpr uint32_t Append = 0x10;            // keep the contents and start at the end
constexpr uint32_t AllowRead = 0x20;         // others may read meanwhile (always so here)
constexpr uint32_t ReadToo = 0x40;           // this handle may read as well
} // namespace FileWrite

enum class SeekOrigin
{
    Begin,
    Current,
    End,
};

class File
{
public:
    File() = default;
    ~File();
    File(File&& Other) noexcept;
    File& operator=(File&& Other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // An existing regular file; check IsOpen() and LastError() (EISDIR for a
    // folder, EINVAL for a pipe, socket or device, which are never waited on).
    static File OpenForReading(const char16_t* Path);
    // Creates the file or opens it per the FileWrite flags.
    static File OpenForWriting(const char16_t* Path, uint32_t Flags = 0);

    bool IsOpen() const { return Descriptor >= 0; }
    // The system error of the last failed operation (or open).
    int LastError() const { return Error; }

    // Reads until Bytes are read or the file ends; the count read, -1 on error.
    int64_t Read(void* Dest, size_t Bytes);
    // Writes every byte; false on error (some may have been written).
    bool Write(const void* Source, size_t Bytes);
    // Positions beyond the end are allowed (a later write fills the gap with zeros).
    bool Seek(int64_t Offset, SeekOrigin Origin = SeekOrigin::Begin);
    int64_t Tell(); // -1 on error
    int64_t Size(); // -1 on error
    // Commits the written data to the storage device.
    bool Flush();
    // False when closing reported an error (for example a delayed write failure).
    bool Close();

private:
    int Descriptor = -1;
    int Error = 0;

    bool Fail();
};

} // namespace plat
