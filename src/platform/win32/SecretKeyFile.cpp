#include "platform/win32/SecretKeyFile.h"

#include "platform/win32/Paths.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{

namespace
{
// Runs a transfer that may move fewer bytes than asked (read, write,
// getrandom) until all Count bytes have moved; an interrupted call is
// retried, an error or end of data fails.
template <class T, class FStep>
bool MoveAll(T* Bytes, size_t Count, FStep Step)
{
    while (Count)
    {
        const ssize_t Moved = Step(Bytes, Count);
        if (Moved < 0 && errno == EINTR)
            continue;
        if (Moved <= 0)
            return false;
        Bytes += Moved;
        Count -= size_t(Moved);
    }
    return true;
}

bool ReadAll(int Descriptor, uint8_t* Out, size_t Count)
{
    return MoveAll(Out, Count, [Descriptor](uint8_t* At, size_t Left) { return read(Descriptor, At, Left); });
}

bool WriteAll(int Descriptor, const uint8_t* Bytes, size_t Count)
{
    return MoveAll(Bytes, Count, [Descriptor](const uint8_t* At, size_t Left) { return write(Descriptor, At, Left); });
}

// The existing file when it is the owner's alone and of the right size.
bool ReadTrusted(const std::string& Path, uint8_t* Key, size_t Size, bool& Exists)
{
    const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    Exists = Descriptor >= 0 || errno != ENOENT;
    if (Descriptor < 0)
        return false;
    struct stat Info = {};
    const bool Trusted = fstat(Descriptor, &Info) == 0 && S_ISREG(Info.st_mode) && (Info.st_mode & 077) == 0 &&
                         Info.st_uid == geteuid() && Info.st_size == off_t(Size) && ReadAll(Descriptor, Key, Size);
    close(Descriptor);
    return Trusted;
}

bool WriteNew(const std::string& Path, const uint8_t* Key, size_t Size)
{
    const std::string Temporary = Path + ".new";
    unlink(Temporary.c_str());
    const int Descriptor = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Descriptor < 0)
        return false;
    // The mode is set again: a umask cannot widen it, but be explicit.
    bool Ok = fchmod(Descriptor, 0600) == 0 && WriteAll(Descriptor, Key, Size) && fsync(Descriptor) == 0;
    Ok = close(Descriptor) == 0 && Ok;
    if (Ok && rename(Temporary.c_str(), Path.c_str()) == 0)
        return true;
    unlink(Temporary.c_str());
    return false;
}
} // namespace

bool FillRandomBytes(void* Bytes, size_t Count)
{
    return MoveAll(static_cast<uint8_t*>(Bytes), Count,
                   [](uint8_t* At, size_t Left) { return getrandom(At, Left, 0); });
}

ESecretKeySource LoadOrCreateSecretKey(const char16_t* Path, uint8_t* Key, size_t Size)
{
    const std::string SystemPath = ToSystemPath(Path);
    if (SystemPath.empty() || !Key || Size == 0)
        return ESecretKeySource::Failed;
    bool Exists = false;
    if (ReadTrusted(SystemPath, Key, Size, Exists))
        return ESecretKeySource::Read;
    if (!FillRandomBytes(Key, Size) || !WriteNew(SystemPath, Key, Size))
    {
        std::memset(Key, 0, Size);
        return ESecretKeySource::Failed;
    }
    return Exists ? ESecretKeySource::Regenerated : ESecretKeySource::Created;
}

} // namespace plat
