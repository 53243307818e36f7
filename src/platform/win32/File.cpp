/*
 * Opens regular files by engine path and moves bytes with plain system calls, one descriptor per
 * object. An open hands back an object that either holds a descriptor or carries the reason in
 * Error. Ownership moves with the object and ends in Close, which the destructor calls too. A
 * later success does not clear Error, so it tells something only right after a failure.
 */
#include "platform/win32/File.h"

#include "platform/win32/Paths.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{

// A signal may interrupt open before it finishes, and the call is then repeated. O_CLOEXEC keeps
// the descriptor out of programs this process starts.
int OpenRetrying(const char* Path, int Flags, mode_t Mode = 0)
{
    int Fd;
    do
        Fd = open(Path, Flags | O_CLOEXEC, Mode);
    while (Fd < 0 && errno == EINTR);
    return Fd;
}

} // namespace

File::~File()
{
    Close();
}

File::File(File&& Other) noexcept
    : Descriptor(std::exchange(Other.Descriptor, -1)), Error(std::exchange(Other.Error, 0))
{
}

File& File::operator=(File&& Other) noexcept
{
    // The file held so far must be closed or its descriptor would leak; without the self test,
    // assigning an object to itself would close the file it is to keep.
    if (this != &Other)
    {
        Close();
        Descriptor = std::exchange(Other.Descriptor, -1);
        Error = std::exchange(Other.Error, 0);
    }
    return *this;
}

bool File::Fail()
{
    // errno is read at once, before another call can change it.
    Error = errno;
    return false;
}

File File::OpenForReading(const char16_t* Path)
{
    File Result;
    const std::string SystemPath = ToSystemPath(Path);
    // Opening a pipe or a device may wait for a peer: nothing is opened
    // without O_NONBLOCK, and only regular files stay open.
    Result.Descriptor = OpenRetrying(SystemPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (Result.Descriptor < 0)
    {
        Result.Error = SystemPath.empty() ? ENOENT : errno;
        return Result;
    }
    struct stat Info;
    const bool Stated = fstat(Result.Descriptor, &Info) == 0;
    // fstat asks about the file actually opened, not about whatever the name leads to by now.
    // F_SETFL with 0 then drops O_NONBLOCK, which was needed for the open alone.
    if (!Stated || !S_ISREG(Info.st_mode) || fcntl(Result.Descriptor, F_SETFL, 0) != 0)
    {
        // A regular file gets this far only when fcntl failed, hence errno in that case. The
        // reason is worked out before close, which may change errno.
        Result.Error = !Stated ? errno : S_ISDIR(Info.st_mode) ? EISDIR : S_ISREG(Info.st_mode) ? errno : EINVAL;
        close(Result.Descriptor);
        Result.Descriptor = -1;
    }
    return Result;
}

File File::OpenForWriting(const char16_t* Path, uint32_t Flags)
{
    File Result;
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty())
    {
        Result.Error = ENOENT;
        return Result;
    }
    struct stat Info;
    // The mode bits are tested because a privileged user could open the file in spite of them. A
    // missing file passes and is created below.
    if (stat(SystemPath.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && !(Info.st_mode & S_IWUSR))
    {
        if (!(Flags & FileWrite::EvenIfReadOnly) || (Flags & FileWrite::NoReplaceExisting))
        {
            // NoReplaceExisting wins over EvenIfReadOnly: the file keeps its mode and the caller
            // gets EEXIST.
            Result.Error = (Flags & FileWrite::NoReplaceExisting) ? EEXIST : EACCES;
            return Result;
        }
        if (chmod(SystemPath.c_str(), Info.st_mode | S_IWUSR) != 0)
        {
            Result.Error = errno;
            return Result;
        }
    }

    // A pipe without a reader fails at once instead of waiting for one.
    int OpenFlags = ((Flags & FileWrite::ReadToo) ? O_RDWR : O_WRONLY) | O_CREAT | O_NONBLOCK | O_NOCTTY;
    if (Flags & FileWrite::NoReplaceExisting)
        OpenFlags |= O_EXCL;
    if (!(Flags & FileWrite::Append))
        OpenFlags |= O_TRUNC;
    // 0666 counts only when the file is created, and the process's umask narrows it.
    Result.Descriptor = OpenRetrying(SystemPath.c_str(), OpenFlags, 0666);
    if (Result.Descriptor < 0 || fcntl(Result.Descriptor, F_SETFL, 0) != 0)
    {
        Result.Error = errno;
        if (Result.Descriptor >= 0)
            close(Result.Descriptor);
        Result.Descriptor = -1;
        return Result;
    }
    // Appending positions at the end once; later seeks still work (no O_APPEND).
    if ((Flags & FileWrite::Append) && lseek(Result.Descriptor, 0, SEEK_END) < 0)
    {
        Result.Error = errno;
        close(Result.Descriptor);
        Result.Descriptor = -1;
    }
    return Result;
}

int64_t File::Read(void* Dest, size_t Bytes)
{
    if (Descriptor < 0)
    {
        Error = EBADF;
        return -1;
    }
    size_t Done = 0;
    // read may deliver less than asked, so the loop runs until the count is full or read gives 0.
    // Asked for 100 bytes with 60 left, it gets 60, then 0, and returns 60. An error gives -1 even
    // when earlier rounds delivered bytes.
    while (Done < Bytes)
    {
        const ssize_t Got = read(Descriptor, static_cast<char*>(Dest) + Done, Bytes - Done);
        if (Got < 0)
        {
            if (errno == EINTR)
                continue;
            Fail();
            return -1;
        }
        if (Got == 0)
            break;
        Done += size_t(Got);
    }
    return int64_t(Done);
}

bool File::Write(const void* Source, size_t Bytes)
{
    if (Descriptor < 0)
    {
        Error = EBADF;
        return false;
    }
    size_t Done = 0;
    while (Done < Bytes)
    {
        const ssize_t Put = write(Descriptor, static_cast<const char*>(Source) + Done, Bytes - Done);
        if (Put < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        // A zero result sets no errno and repeating it might never end, so it is reported as EIO.
        if (Put == 0)
        {
            Error = EIO;
            return false;
        }
        Done += size_t(Put);
    }
    return true;
}

bool File::Seek(int64_t Offset, SeekOrigin Origin)
{
    const int Whence = Origin == SeekOrigin::Begin ? SEEK_SET : Origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // Without an open file Descriptor is -1 and lseek fails with EBADF; Tell, Size and Flush rely
    // on the system's refusal in the same way.
    if (lseek(Descriptor, off_t(Offset), Whence) < 0)
        return Fail();
    return true;
}

int64_t File::Tell()
{
    const off_t Position = lseek(Descriptor, 0, SEEK_CUR);
    if (Position < 0)
        Fail();
    return int64_t(Position);
}

int64_t File::Size()
{
    struct stat Info;
    if (fstat(Descriptor, &Info) != 0)
    {
        Fail();
        return -1;
    }
    return int64_t(Info.st_size);
}

bool File::Flush()
{
    // fdatasync waits for the data and the metadata needed to read it back, such as the size, but
    // not for the timestamps.
    if (fdatasync(Descriptor) != 0)
        return Fail();
    return true;
}

bool File::Close()
{
    if (Descriptor < 0)
        return true;
    // Cleared before close, so that a second Close or the destructor cannot close a number the
    // system has since given to another file.
    const int Fd = std::exchange(Descriptor, -1);
    // The descriptor is released even when close reports EINTR: never retry.
    if (close(Fd) != 0 && errno != EINTR)
        return Fail();
    return true;
}

} // namespace plat
