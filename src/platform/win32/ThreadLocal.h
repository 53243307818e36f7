#pragma once
// A thread-local storage slot: one pointer-sized value per thread, null in
// every thread until that thread sets it. Values are not destroyed when a
// thread ends; their owner releases them.

namespace plat
{

class ThreadLocalSlot
{
public:
    ThreadLocalSlot();
    ~ThreadLocalSlot();
    ThreadLocalSlot(const ThreadLocalSlot&) = delete;
    ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

    // False when the system had no slot left; Get then gives null and Set fails.
    bool IsValid() const { return Valid; }
    void* Get() const;
    bool Set(void* Value);

private:
    unsigned Key = 0;
    bool Valid = false;
};

} // namespace plat
