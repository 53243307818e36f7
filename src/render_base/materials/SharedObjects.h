#pragma once
// Objects that native drawing code makes for itself (overlay blends, line
// materials, the canvas style wrapper, sequence fade materials) and keeps in
// process-wide pointers. They are made on first use in the transient
// package and their pointers are registered with AddNativeObjectReference,
// so garbage collection keeps the objects and clears the pointers when the
// object system lets them go.

#include "object/objects/Object.h"

// Registers the address of a native variable that holds an object with the
// engine's native-reference holder (GTempObjects). Without a holder the
// object is rooted instead. Every registered address is also cleared by
// ResetSharedRenderObjects.
void AddNativeObjectReference(UObject** Address);
template <class T>
void AddNativeObjectReference(T** Address)
{
    AddNativeObjectReference(reinterpret_cast<UObject**>(Address));
}

// A new object of the class in the transient package (with its class's
// native construction), or null when it cannot be made.
UObject* MakeTransientObject(UClass* Class);
template <class T>
T* MakeTransientObject()
{
    return static_cast<T*>(MakeTransientObject(T::StaticClass()));
}

// Sets every registered address to null and forgets them (process end, tests).
void ResetSharedRenderObjects();
