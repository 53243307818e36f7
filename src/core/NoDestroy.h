#pragma once
// Storage for a process-wide object that is built by constant initialisation
// and never destroyed: it stays usable from every static initialiser and
// from every static destructor, whatever their order.

template <class T>
union TNoDestroy
{
    T Value;
    constexpr TNoDestroy() : Value() {}
    constexpr ~TNoDestroy() {}
};
