/*
 * Keeps elements in one heap block and handles them as raw bytes: the first Count are live, the
 * rest up to Capacity is spare room. Adding, inserting, appending and copying go through Reserve,
 * which picks the new size, and then Grow, which moves the elements to a new block and frees the
 * old one. Pointers, references and iterators into the array therefore last only until the next
 * growth. Indices are not checked, so callers keep them in range. Elements that are pointers are
 * not owned: dropping one leaves its target alone.
 */
#pragma once
// The propagation's growable array: plain records in sound engine memory,
// grown 32 entries at a time as the module's arrays always were; past a few
// hundred entries by half its size, so filling a large one copies each
// element a bounded number of times. Growth that
// fails reports "Allocation failed." (code 0) and leaves the array as it
// was; callers see false and give up what they were building.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class SndPropArray
{
    // Grow, Insert and RemoveAt move elements with memcpy and memmove, and no destructor is run on
    // removal, so a type with its own copy or destroy logic would break.
    static_assert(std::is_trivially_copyable_v<T>, "the array moves its elements as bytes");

public:
    static constexpr int32_t GrowthStep = 32;

    SndPropArray() = default;
    SndPropArray(const SndPropArray& Other) { CopyFrom(Other); }
    SndPropArray& operator=(const SndPropArray& Other)
    {
        if (this != &Other)
        {
            // Emptied first so that a growth in CopyFrom does not carry the old elements over; a
            // block that is large enough is reused. If growth fails, the array stays empty.
            Count = 0;
            CopyFrom(Other);
        }
        return *this;
    }
    SndPropArray(SndPropArray&& Other) noexcept : Data(Other.Data), Count(Other.Count), Capacity(Other.Capacity)
    {
        Other.Data = nullptr;
        Other.Count = Other.Capacity = 0;
    }
    SndPropArray& operator=(SndPropArray&& Other) noexcept
    {
        if (this != &Other)
        {
            // The old block is freed before the pointer is overwritten; the self test above keeps
            // an array from freeing the block it is about to take.
            Release();
            Data = Other.Data;
            Count = Other.Count;
            Capacity = Other.Capacity;
            Other.Data = nullptr;
            Other.Count = Other.Capacity = 0;
        }
        return *this;
    }
    ~SndPropArray() { Release(); }

    int32_t Num() const { return Count; }
    bool IsEmpty() const { return Count == 0; }
    T* begin() { return Data; }
    T* end() { return Data + Count; }
    const T* begin() const { return Data; }
    const T* end() const { return Data + Count; }
    T& operator[](int32_t Index) { return Data[Index]; }
    const T& operator[](int32_t Index) const { return Data[Index]; }
    // The array must not be empty, or this reads before the block.
    T& Last() { return Data[Count - 1]; }
    const T& Last() const { return Data[Count - 1]; }

    // Room for Needed elements, in steps of 32.
    bool Reserve(int32_t Needed)
    {
        if (Needed <= Capacity)
            return true;
        // From 32 entries, a need for 33 gives a step of 32 and room for 64; from 128 the step is
        // 64 and gives 192; from 0 a need for 100 is rounded up to 128. The sums are in 64 bits so
        // they cannot wrap, and the last test keeps the block's size in bytes within INT32_MAX.
        const int64_t Step = Capacity / 2 > GrowthStep ? Capacity / 2 : GrowthStep;
        const int64_t Wanted = Needed > Capacity + Step ? int64_t(Needed) : Capacity + Step;
        const int64_t Rounded = (Wanted + GrowthStep - 1) / GrowthStep * GrowthStep;
        return Rounded <= INT32_MAX / int64_t(sizeof(T)) ? Grow(int32_t(Rounded)) : Fail();
    }

    // Room for exactly Needed elements (small lists kept by the thousand).
    bool ReserveExact(int32_t Needed)
    {
        return Needed <= Capacity || Grow(Needed);
    }

    bool Add(const T& Value)
    {
        if (Count == Capacity)
        {
            // Growing frees the old block, which would leave Value dangling if it referred to one
            // of this array's elements.
            const T Copy = Value; // Value may live in this array
            if (!Reserve(Count + 1))
                return false;
            Data[Count++] = Copy;
            return true;
        }
        Data[Count++] = Value;
        return true;
    }

    bool AddUnique(const T& Value) { return Find(Value) >= 0 || Add(Value); }

    bool Insert(int32_t Index, const T& Value)
    {
        // Copied for growth as in Add, and also because the shift below may move the element Value
        // refers to.
        const T Copy = Value;
        if (!Reserve(Count + 1))
            return false;
        std::memmove(Data + Index + 1, Data + Index, size_t(Count - Index) * sizeof(T));
        Data[Index] = Copy;
        ++Count;
        return true;
    }

    // Keeps the order of the others.
    void RemoveAt(int32_t Index)
    {
        std::memmove(Data + Index, Data + Index + 1, size_t(Count - Index - 1) * sizeof(T));
        --Count;
    }

    bool Remove(const T& Value)
    {
        const int32_t Index = Find(Value);
        if (Index < 0)
            return false;
        RemoveAt(Index);
        return true;
    }

    int32_t Find(const T& Value) const
    {
        // Equality means equal bytes, so padding counts, and 0.0 and -0.0 differ. The lowest
        // matching index wins.
        for (int32_t Index = 0; Index < Count; ++Index)
            if (std::memcmp(&Data[Index], &Value, sizeof(T)) == 0)
                return Index;
        return -1;
    }

    bool Append(const SndPropArray& Other)
    {
        if (!Reserve(Count + Other.Count))
            return false;
        for (int32_t Index = 0; Index < Other.Count; ++Index)
            Data[Count++] = Other.Data[Index];
        return true;
    }

    void Reverse()
    {
        for (int32_t Low = 0, High = Count - 1; Low < High; ++Low, --High)
        {
            const T Swap = Data[Low];
            Data[Low] = Data[High];
            Data[High] = Swap;
        }
    }

    // Keeps the block for refilling; Release gives it back.
    void Empty() { Count = 0; }

    void Release()
    {
        if (Data)
            SND_fn_vFreeSnd(Data);
        Data = nullptr;
        Count = Capacity = 0;
    }

private:
    bool Grow(int32_t NewCapacity)
    {
        void* Block = SND_fn_pvMallocSnd(size_t(NewCapacity) * sizeof(T));
        if (!Block)
            return Fail();
        // The old block is freed only after the copy, so a failed allocation above loses nothing.
        if (Count)
            std::memcpy(Block, Data, size_t(Count) * sizeof(T));
        if (Data)
            SND_fn_vFreeSnd(Data);
        Data = static_cast<T*>(Block);
        Capacity = NewCapacity;
        return true;
    }

    static bool Fail()
    {
        SND_fn_vDisplayError(SndErrFatal, "Allocation failed.");
        return false;
    }

    void CopyFrom(const SndPropArray& Other)
    {
        if (Other.Count && Reserve(Other.Count))
        {
            std::memcpy(Data, Other.Data, size_t(Other.Count) * sizeof(T));
            Count = Other.Count;
        }
    }

    T* Data = nullptr;
    int32_t Count = 0;
    int32_t Capacity = 0;
};
