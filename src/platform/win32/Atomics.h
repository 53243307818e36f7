#pragma once
// Interlocked operations on plain integers and pointers that several threads
// share (sequentially consistent, like the system's interlocked calls).
// The value must be naturally aligned. Increment, decrement and add return
// the new value; exchange and compare-exchange return the previous one.

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace plat
{

template <class T>
T AtomicLoad(T& Value)
{
    return std::atomic_ref<T>(Value).load();
}

template <class T>
void AtomicStore(T& Value, T NewValue)
{
    std::atomic_ref<T>(Value).store(NewValue);
}

// Wraps around like the system's calls (no signed overflow).
template <class T>
T AtomicAdd(T& Value, T Amount)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    using U = std::make_unsigned_t<T>;
    return T(U(std::atomic_ref<T>(Value).fetch_add(Amount)) + U(Amount));
}

template <class T>
T AtomicIncrement(T& Value)
{
    return AtomicAdd(Value, T(1));
}

template <class T>
T AtomicDecrement(T& Value)
{
    return AtomicAdd(Value, T(-1));
}

template <class T>
T AtomicExchange(T& Value, T NewValue)
{
    return std::atomic_ref<T>(Value).exchange(NewValue);
}

// Stores NewValue when Value equals Expected; returns what Value held.
template <class T>
T AtomicCompareExchange(T& Value, T NewValue, T Expected)
{
    std::atomic_ref<T>(Value).compare_exchange_strong(Expected, NewValue);
    return Expected;
}

} // namespace plat
