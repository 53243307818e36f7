#pragma once
// A named mutex that other processes of the same user can see: a lock file
// "<name>.lock" in the runtime folder (RuntimeFolder.h) under an exclusive
// advisory lock (flock) for as long as the object holds it. The lock goes
// with the process, so a copy that crashed leaves no stale lock behind.

#include <cstdint>

namespace plat
{

class NamedMutex
{
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates (or opens) the mutex and takes it when nobody holds it. False
    // when the lock file cannot be opened at all. Held by another holder (of
    // this or another process), it is still open and AlreadyExisted() is true.
    bool Create(const char16_t* Name);
    // Another holder had the mutex when it was created.
    bool AlreadyExisted() const { return Existed; }
    bool IsHeld() const { return Held; }
    // Releases and closes it.
    void Close();

private:
    int Descriptor = -1;
    bool Existed = false;
    bool Held = false;
};

} // namespace plat
