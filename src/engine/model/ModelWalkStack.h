#pragma once
// The explicit stack of the model's tree walks: the walks need no recursion,
// and the first entries live in the walk's own frame, so an ordinary query
// allocates nothing. Deep trees spill into heap storage.

#include "core/Array.h"

#include <cstdint>

template <class T, int32_t InlineCount = 128>
class TModelWalkStack
{
public:
    bool IsEmpty() const { return Count == 0; }
    void Push(const T& Entry)
    {
        if (Count < InlineCount)
            Inline[Count] = Entry;
        else
        {
            const int32_t Spill = Count - InlineCount;
            if (Spill < Overflow.Num())
                Overflow[Spill] = Entry;
            else
                Overflow.AddItem(Entry);
        }
        ++Count;
    }
    T Pop()
    {
        --Count;
        return Count < InlineCount ? Inline[Count] : Overflow[Count - InlineCount];
    }

private:
    T Inline[InlineCount];
    TArray<T> Overflow;
    int32_t Count = 0;
};
