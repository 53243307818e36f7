#pragma once
// Reading the parameter block of a parameter-block native and writing its
// result. The block is laid out as the script declares the function and as
// struct linking places its parameters: each at the next offset aligned for
// its kind; a by-reference parameter (out, or a static array) is a pointer
// slot. Natives of every package read their parameters through this one
// reader, in declaration order.

#include "core/String.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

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
    // A bool parameter: bit 0 of its word.
    bool GetBool() { return (Get<uint32_t>() & 1u) != 0; }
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
    // An out parameter that the caller may leave out: null when no variable was bound.
    template <class T>
    T* OutOrNull()
    {
        uint8_t* At = Next(int32_t(sizeof(void*)), int32_t(alignof(void*)));
        uint8_t* Pointer = nullptr;
        if (At)
            std::memcpy(&Pointer, At, sizeof(Pointer));
        return reinterpret_cast<T*>(Pointer);
    }
    // An optional parameter: its own value when given, else Default (stored
    // in the block, and its left-out bit cleared).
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
    template <class T>
    T OptionalStruct(T Default)
    {
        return Optional<T>(Default, 4);
    }
    // An optional bool: bit 0 of its word, Default when left out.
    bool OptionalBool(bool Default) { return (Optional<uint32_t>(Default ? 1u : 0u) & 1u) != 0; }
    // Whether the next parameter was left out by the caller (its bits stay).
    bool NextOmitted() const { return Bits && ParameterIndex < 16 && (*Bits & (1u << ParameterIndex)); }
    // Steps over a parameter the native does not read.
    void Skip(int32_t Size, int32_t Alignment) { Next(Size, Alignment); }
    // Whether parameter Index was left out (before Optional consumed its bit).
    bool WasLeftOut(int32_t Index) const { return Bits && Index < 16 && (*Bits & (1u << Index)); }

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

// Writes a native's result (nothing when the function returns nothing).
template <class T>
void ReturnNativeValue(void* Result, const T& Value)
{
    if (!Result)
        return;
    if constexpr (std::is_same_v<T, FString>)
        *static_cast<FString*>(Result) = Value;
    else
        std::memcpy(Result, &Value, sizeof(T));
}
// A bool result: a 32-bit word of 0 or 1.
inline void ReturnNativeBool(void* Result, bool Value)
{
    ReturnNativeValue(Result, int32_t(Value ? 1 : 0));
}
