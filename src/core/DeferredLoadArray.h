#pragma once
// Arrays whose data stays in the package file until asked for.
//
// Stored form: a 32-bit absolute stream position just past the array, then
// the array itself (compact count and elements). On load, the stream is asked
// to attach the loader (a package linker remembers itself and the current
// position in it); the data is read at once unless GKeepDeferredArraysOnDisk
// is set, and the stream moves on past the array. A stream that cannot defer
// (it leaves the loader unattached) reads the array in place.

#include "core/SerializeTypes.h"
#include "core/Serializer.h"

#include <cstdint>

// When not 0, deferred arrays met in a stream stay on disk until loaded on
// demand; 0 (the default) reads them at once.
extern int32_t GKeepDeferredArraysOnDisk;

class FDeferredLoader
{
public:
    FDeferredLoader() = default;
    FDeferredLoader(const FDeferredLoader&) = delete;
    FDeferredLoader& operator=(const FDeferredLoader&) = delete;

    // Reads the data from the remembered stream and position when it is on
    // disk and not loaded; nothing otherwise.
    virtual void LoadDeferred() = 0;
    // Frees the data of a loaded array so the next load reads it again.
    virtual void UnloadDeferred() = 0;

    // Set by the stream that attached the loader and cleared when it detaches.
    FSerializer* SourceStream = nullptr;
    // Position of the data: positive while on disk and unloaded, negated once
    // loaded, 0 when never attached.
    int32_t SourcePosition = 0;

protected:
    // Detaches from the stream that still holds this loader.
    ~FDeferredLoader()
    {
        if (SourceStream)
            SourceStream->DetachDeferredLoader(this);
    }
};

template <class T>
class TDeferredLoadArray : public FDeferredLoader, public TArray<T>
{
public:
    TDeferredLoadArray() = default;
    // Count elements, capacity exactly Count (tag "TArray"); none for 0.
    explicit TDeferredLoadArray(int32_t Count)
    {
        if (Count > 0)
        {
            this->ResizeExact(Count, sizeof(T), u"TArray", TypedArrayTags.Realloc);
            for (T& Element : *this)
                new (&Element) T();
        }
    }
    void LoadDeferred() override
    {
        if (SourcePosition <= 0 || !SourceStream)
            return;
        FSerializer& Ar = *SourceStream;
        const int32_t Resume = Ar.GetPosition();
        Ar.SetPosition(SourcePosition);
        Ar << static_cast<TArray<T>&>(*this);
        SourcePosition = -SourcePosition;
        Ar.SetPosition(Resume);
    }
    void UnloadDeferred() override
    {
        if (SourcePosition >= 0)
            return;
        this->Empty();
        SourcePosition = -SourcePosition;
    }
    bool IsLoaded() const { return SourcePosition <= 0; }
};

template <class T>
FSerializer& operator<<(FSerializer& Ar, TDeferredLoadArray<T>& Array)
{
    TArray<T>& Elements = Array;
    if (Ar.IsLoading())
    {
        int32_t End = 0;
        Ar << End;
        Ar.AttachDeferredLoader(&Array);
        if (!Array.SourceStream)
        {
            Ar << Elements;
            return Ar;
        }
        if (!GKeepDeferredArraysOnDisk)
            Array.LoadDeferred();
        Ar.SetPosition(End);
        return Ar;
    }
    // A placeholder for the end position, the array, then the real end
    // position written back over the placeholder.
    const int32_t Start = Ar.GetPosition();
    int32_t End = 0;
    Ar << End << Elements;
    End = Ar.GetPosition();
    if (Start >= 0 && End >= 0)
    {
        Ar.SetPosition(Start);
        Ar << End;
        Ar.SetPosition(End);
    }
    return Ar;
}
