#pragma once
// The parameter block of a parameter-block native, read in declaration
// order: each parameter lies at the next offset aligned for its kind (a
// by-reference parameter is a pointer, aligned for a pointer); a missing
// block reads as zero values. An optional parameter the caller left out
// (its bit set in the optional bits) takes its default, which is also stored
// in the block, and its bits are cleared.

#include "core/String.h"

#include <cstdint>
#include <cstring>

class FNativeParams
{
public:
    FNativeParams(void* InBlock, uint32_t* InBits) : Block(static_cast<uint8_t*>(InBlock)), Bits(InBits) {}

    template <class T>
    T Get(int32_t Alignment = int32_t(alignof(T)))
    {
        T Value{};
        if (uint8_t* At = Next(int32_t(sizeof(T)), Alignment))
            std::memcpy(&Value, At, sizeof(T));
        return Value;
    }
    // Kinds of four-byte alignment stored as structs (vectors, rotators, quaternions, colours).
    template <class T>
    T GetStruct()
    {
        return Get<T>(4);
    }
    const FString& GetString()
    {
        static const FString Empty;
        uint8_t* At = Next(int32_t(sizeof(FString)), int32_t(alignof(FString)));
        return At ? *reinterpret_cast<const FString*>(At) : Empty;
    }
    // An out parameter: the caller's variable (a scratch one when none was bound).
    template <class T>
    T* Out()
    {
        uint8_t* At = Next(int32_t(sizeof(void*)), int32_t(alignof(void*)));
        uint8_t* Pointer = nullptr;
        if (At)
            std::memcpy(&Pointer, At, sizeof(Pointer));
        return Pointer ? reinterpret_cast<T*>(Pointer) : &Scratch<T>();
    }
    // An optional parameter: its own value when given, else Default (stored in the block).
    template <class T>
    T Optional(T Default, int32_t Alignment = int32_t(alignof(T)))
    {
        const int32_t Index = ParameterIndex;
        uint8_t* At = Next(int32_t(sizeof(T)), Alignment);
        if (Bits && Index < 16)
        {
            *Bits &= ~(0x10000u << Index);
            if (*Bits & (1u << Index))
            {
                *Bits &= ~(1u << Index);
                if (At)
                    std::memcpy(At, &Default, sizeof(T));
                return Default;
            }
        }
        T Value{};
        if (At)
            std::memcpy(&Value, At, sizeof(T));
        else
            Value = Default;
        return Value;
    }
    // Whether the next parameter was left out by the caller (its bits stay).
    bool NextOmitted() const { return Bits && ParameterIndex < 16 && (*Bits & (1u << ParameterIndex)); }
    // Steps over a parameter the native does not read.
    void Skip(int32_t Size, int32_t Alignment) { Next(Size, Alignment); }

private:
    uint8_t* Next(int32_t Size, int32_t Alignment)
    {
        Offset = (Offset + Alignment - 1) / Alignment * Alignment;
        uint8_t* At = Block ? Block + Offset : nullptr;
        Offset += Size;
        ++ParameterIndex;
        return At;
    }
    template <class T>
    static T& Scratch()
    {
        static T Value{};
        Value = T{};
        return Value;
    }

    uint8_t* Block;
    uint32_t* Bits;
    int32_t Offset = 0;
    int32_t ParameterIndex = 0;
};
