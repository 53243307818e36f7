/*
 * Wraps a pthread key, created on construction and deleted on destruction, that holds one pointer
 * per thread.
 */
#include "platform/win32/ThreadLocal.h"

#include <pthread.h>

#include <type_traits>

namespace plat
{

static_assert(std::is_same_v<pthread_key_t, unsigned>, "the slot holds a pthread_key_t");

ThreadLocalSlot::ThreadLocalSlot()
{
    pthread_key_t Created;
    // No destructor callback is registered, so stored pointers are not freed at thread exit.
    Valid = pthread_key_create(&Created, nullptr) == 0;
    if (Valid)
        Key = Created;
}

ThreadLocalSlot::~ThreadLocalSlot()
{
    if (Valid)
        pthread_key_delete(Key);
}

void* ThreadLocalSlot::Get() const
{
    return Valid ? pthread_getspecific(Key) : nullptr;
}

bool ThreadLocalSlot::Set(void* Value)
{
    return Valid && pthread_setspecific(Key, Value) == 0;
}

} // namespace plat
