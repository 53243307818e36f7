/*
 * Implements the mutex as a lock file whose open descriptor carries the lock.
 */
#include "platform/win32/NamedMutex.h"

#include "platform/win32/RuntimeFolder.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat
{

NamedMutex::~NamedMutex()
{
    Close();
}

bool NamedMutex::Create(const char16_t* Name)
{
    // Calling it again gives up an earlier lock first.
    Close();
    const std::string Folder = GetRuntimeFolder();
    const std::string File = RuntimeFileName(Name);
    if (Folder.empty() || File.empty())
        return false;
    const std::string Path = Folder + File + ".lock";
    Descriptor = open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Descriptor < 0)
        return false;
    int Result;
    // LOCK_NB makes a held lock fail at once instead of waiting; only an interrupted call is
    // repeated.
    do
        Result = flock(Descriptor, LOCK_EX | LOCK_NB);
    while (Result != 0 && errno == EINTR);
    Held = Result == 0;
    Existed = !Held;
    return true;
}

void NamedMutex::Close()
{
    if (Descriptor >= 0)
        close(Descriptor); // releases the lock
    // Makes a second Close harmless.
    Descriptor = -1;
    Existed = false;
    Held = false;
}

} // namespace plat
