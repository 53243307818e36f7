/*
 * Signals another program's event by posting once to the POSIX semaphore of that name.
 */
#include "platform/win32/NamedEvent.h"

#include "platform/win32/TextConvert.h"

#include <string>

#include <fcntl.h>
#include <semaphore.h>

namespace plat
{

bool SignalExistingNamedEvent(const char16_t* Name)
{
    if (!Name || !*Name)
        return false;
    const std::string Utf8 = "/" + ToUtf8(Name);
    // A name with a further '/' is no semaphore name.
    if (Utf8.find('/', 1) != std::string::npos)
        return false;
    // Without O_CREAT a missing semaphore is an error, not a new one.
    sem_t* Semaphore = sem_open(Utf8.c_str(), 0);
    if (Semaphore == SEM_FAILED)
        return false;
    const bool Posted = sem_post(Semaphore) == 0;
    // Closes only this process's handle; the post remains.
    sem_close(Semaphore);
    return Posted;
}

} // namespace plat
