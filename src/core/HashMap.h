#pragma once
// TMapBase: the engine's associative container. A growable array of pairs in
// insertion order plus a separate array of hash-chain heads holding pair
// indices (so growing the pairs never invalidates the chains). It is a map
// with unique keys through SetValue and a multi-map through AddPair.
//
// Chains link pairs from higher to lower index (newest first). HashCount is a
// power of two, at least 8; it doubles when count exceeds 2 * HashCount + 8
// and halves on removal while above 2 * count + 8.
//
// Keys hash through TMapKeyTraits: 32-bit integers hash to themselves, names
// to their index, object pointers to the object's Index (0 for null) and
// strings to HashStringCaseless of their text with case-insensitive equality.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

// The hash of an object reference is the object's index, the first field of
// every object. A class whose index is not a public Index member provides an
// overload of GetTypeHash for its pointers.
template <class T>
uint32_t GetTypeHash(const T* Object)
{
    if constexpr (requires { Object->Index; })
        return uint32_t(Object->Index);
    else
        return uint32_t(reinterpret_cast<uintptr_t>(Object) >> 4);
}

template <class K>
struct TMapKeyTraits;

template <>
struct TMapKeyTraits<int32_t>
{
    static uint32_t Hash(int32_t Key) { return uint32_t(Key); }
    static bool Equal(int32_t A, int32_t B) { return A == B; }
};

template <>
struct TMapKeyTraits<uint32_t>
{
    static uint32_t Hash(uint32_t Key) { return Key; }
    static bool Equal(uint32_t A, uint32_t B) { return A == B; }
};

template <>
struct TMapKeyTraits<FName>
{
    static uint32_t Hash(FName Key) { return uint32_t(Key.GetIndex()); }
    static bool Equal(FName A, FName B) { return A == B; }
};

template <class T>
struct TMapKeyTraits<T*>
{
    static uint32_t Hash(const T* Key) { return Key ? GetTypeHash(Key) : 0; }
    static bool Equal(const T* A, const T* B) { return A == B; }
};

// Traits may set CacheHash: the pair then keeps its key's hash in the
// alignment gap after ChainNext, so chain walks compare hashes before keys and
// rebuilds never hash a key again. Only keys aligned to 8 bytes have that gap.
template <>
struct TMapKeyTraits<FString>
{
    static constexpr bool CacheHash = true;
    static uint32_t Hash(const FString& Key) { return HashStringCaseless(Key.CharsOrEmpty()); }
    static uint32_t Hash(const char16_t* Key) { return HashStringCaseless(Key ? Key : u""); }
    static bool Equal(const FString& A, const FString& B) { return A.MatchesNoCase(B); }
    static bool Equal(const FString& A, const char16_t* B) { return A.MatchesTextNoCase(B); }
};

template <class Traits>
inline constexpr bool MapCachesHash = requires
{
    requires Traits::CacheHash;
};

template <class K, class V, bool bCachedHash = false>
struct TMapPair
{
    int32_t ChainNext; // next pair of the same chain, or -1
    K Key;
    V Value;
};

template <class K, class V>
struct TMapPair<K, V, true>
{
    int32_t ChainNext;
    uint32_t KeyHash; // fills what would be padding before the key
    K Key;
    V Value;
};

template <class K, class V, class Traits = TMapKeyTraits<K>>
class TMapBase
{
public:
    using KeyType = K;
    using ValueType = V;
    static constexpr bool CacheHash = MapCachesHash<Traits>;
    using PairType = TMapPair<K, V, CacheHash>;
    static_assert(!CacheHash || sizeof(PairType) == sizeof(TMapPair<K, V>),
                  "a cached hash must fit the key's alignment gap");

    TMapBase() { RebuildHash(); }
    // Pair copies at exactly the source's count (tag "TArray"), then a hash of
    // the source's size.
    TMapBase(const TMapBase& Other) : Pairs(Other.Pairs), HashCount(Other.HashCount) { RebuildHash(); }
    // The source is left empty and owns no hash; its next use rebuilds one.
    TMapBase(TMapBase&& Other) noexcept : Pairs(std::move(Other.Pairs)), Hash(Other.Hash), HashCount(Other.HashCount)
    {
        Other.Hash = nullptr;
        Other.HashCount = 8;
    }
    ~TMapBase()
    {
        if (Hash)
            FreeMemory(Hash);
        // The pairs follow: each destroyed in index order, value before key.
    }

    // Pairs destroyed, storage fitted to the source's count, pairs copied, hash
    // rebuilt for the source's size. Assigning a map to itself only rebuilds.
    TMapBase& operator=(const TMapBase& Other)
    {
        if (this != &Other)
        {
            Pairs = Other.Pairs;
            HashCount = Other.HashCount;
        }
        RebuildHash();
        return *this;
    }
    TMapBase& operator=(TMapBase&& Other) noexcept
    {
        if (this != &Other)
        {
            if (Hash)
                FreeMemory(Hash);
            Pairs = std::move(Other.Pairs);
            Hash = Other.Hash;
            HashCount = Other.HashCount;
            Other.Hash = nullptr;
            Other.HashCount = 8;
        }
        return *this;
    }

    int32_t Num() const { return Pairs.Num(); }
    int32_t GetHashCount() const { return HashCount; }
    // Head of bucket B's chain (-1 for an empty chain).
    int32_t GetBucketHead(int32_t B) const { return Hash ? Hash[B] : -1; }

    // The pairs in insertion order. Values may be changed in place; keys must not.
    PairType* begin() { return Pairs.begin(); }
    PairType* end() { return Pairs.end(); }
    const PairType* begin() const { return Pairs.begin(); }
    const PairType* end() const { return Pairs.end(); }
    PairType& GetPair(int32_t Index) { return Pairs[Index]; }
    const PairType& GetPair(int32_t Index) const { return Pairs[Index]; }

    // Rebuilds the chains for the current HashCount (tag "HashMapHash").
    void RebuildHash()
    {
        const size_t Bytes = size_t(HashCount) * sizeof(int32_t);
        int32_t* NewHash = static_cast<int32_t*>(AllocateMemory(Bytes, u"HashMapHash"));
        if (!NewHash)
            ArrayOutOfMemory(Bytes);
        for (int32_t B = 0; B < HashCount; ++B)
            NewHash[B] = -1;
        PairType* Data = Pairs.GetData();
        for (int32_t I = 0; I < Pairs.Num(); ++I)
        {
            int32_t& Head = NewHash[PairHash(Data[I]) & uint32_t(HashCount - 1)];
            Data[I].ChainNext = Head;
            Head = I;
        }
        if (Hash)
            FreeMemory(Hash);
        Hash = NewHash;
    }

    // Appends a pair without looking for the key; returns its value.
    template <class KA, class VA>
    V& AddPair(KA&& Key, VA&& Value)
    {
        return AddPairWithHash(Traits::Hash(Key), std::forward<KA>(Key), std::forward<VA>(Value));
    }

    // Replaces the value of the first pair found for the key (the stored key
    // stays), else adds a pair; returns the value.
    template <class KA, class VA>
    V& SetValue(KA&& Key, VA&& Value)
    {
        const uint32_t KeyHash = Traits::Hash(Key);
        const int32_t Index = FindPairIndex(Key, KeyHash);
        if (Index != -1)
        {
            V& Found = Pairs.GetData()[Index].Value;
            Found = std::forward<VA>(Value);
            return Found;
        }
        return AddPairWithHash(KeyHash, std::forward<KA>(Key), std::forward<VA>(Value));
    }

    // The value of the first pair on the key's chain (the newest among equal keys), or null.
    template <class Q>
    V* FindValue(const Q& Key)
    {
        const int32_t Index = FindPairIndex(Key, Traits::Hash(Key));
        return Index != -1 ? &Pairs.GetData()[Index].Value : nullptr;
    }
    template <class Q>
    const V* FindValue(const Q& Key) const
    {
        const int32_t Index = FindPairIndex(Key, Traits::Hash(Key));
        return Index != -1 ? &Pairs.GetData()[Index].Value : nullptr;
    }

    // Appends the value of every pair with the key, newest first.
    template <class Q>
    void CollectValuesForKey(const Q& Key, TArray<V>& Out) const
    {
        if (!Hash)
            return;
        const uint32_t KeyHash = Traits::Hash(Key);
        const PairType* Data = Pairs.GetData();
        for (int32_t I = Hash[KeyHash & uint32_t(HashCount - 1)]; I != -1; I = Data[I].ChainNext)
            if (PairMatches(Data[I], Key, KeyHash))
                Out.AddItem(Data[I].Value);
    }

    // Removes the pair with the key that was added last; 1 when one went, else 0.
    template <class Q>
    int32_t RemovePair(const Q& Key)
    {
        for (int32_t I = Pairs.Num() - 1; I >= 0; --I)
            if (Traits::Equal(Pairs.GetData()[I].Key, Key))
            {
                Pairs.Remove(I);
                while (HashCount > 2 * Pairs.Num() + 8)
                    HashCount /= 2;
                RebuildHash();
                return 1;
            }
        return 0;
    }

    // Destroys every pair; HashCount returns to 8.
    void Empty()
    {
        Pairs.Empty();
        HashCount = 8;
        RebuildHash();
    }

    // Hash statistics: "TMapBase: %i items, %i hash slots", then one line
    // "   Hash[%i] = %i" per bucket with its chain length. Write receives each
    // line as const char16_t* (the debug log, once output devices exist).
    template <class FWriteLine>
    void LogHashStats(FWriteLine&& Write) const
    {
        FString Line = FString(u"TMapBase: ") + FString::FromInt(Pairs.Num()) + u" items, " +
                       FString::FromInt(HashCount) + u" hash slots";
        Write(Line.CharsOrEmpty());
        for (int32_t B = 0; B < HashCount; ++B)
        {
            int32_t Length = 0;
            for (int32_t I = Hash ? Hash[B] : -1; I != -1; I = Pairs.GetData()[I].ChainNext)
                ++Length;
            Line = FString(u"   Hash[") + FString::FromInt(B) + u"] = " + FString::FromInt(Length);
            Write(Line.CharsOrEmpty());
        }
    }

private:
    static uint32_t PairHash(const PairType& Pair)
    {
        if constexpr (CacheHash)
            return Pair.KeyHash;
        else
            return Traits::Hash(Pair.Key);
    }

    template <class Q>
    static bool PairMatches(const PairType& Pair, const Q& Key, uint32_t KeyHash)
    {
        if constexpr (CacheHash)
            return Pair.KeyHash == KeyHash && Traits::Equal(Pair.Key, Key);
        else
            return Traits::Equal(Pair.Key, Key);
    }

    template <class Q>
    int32_t FindPairIndex(const Q& Key, uint32_t KeyHash) const
    {
        if (!Hash)
            return -1;
        const PairType* Data = Pairs.GetData();
        for (int32_t I = Hash[KeyHash & uint32_t(HashCount - 1)]; I != -1; I = Data[I].ChainNext)
            if (PairMatches(Data[I], Key, KeyHash))
                return I;
        return -1;
    }

    template <class KA, class VA>
    V& AddPairWithHash(uint32_t KeyHash, KA&& Key, VA&& Value)
    {
        if (!Hash)
            RebuildHash();
        // Built aside first: the arguments may live in this map's own pairs.
        alignas(PairType) unsigned char Buffer[sizeof(PairType)];
        PairType* Pair;
        if constexpr (CacheHash)
            Pair = new (Buffer) PairType{-1, KeyHash, K(std::forward<KA>(Key)), V(std::forward<VA>(Value))};
        else
            Pair = new (Buffer) PairType{-1, K(std::forward<KA>(Key)), V(std::forward<VA>(Value))};
        const int32_t Index = Pairs.AddUninitialized(1);
        PairType* Slot = Pairs.GetData() + Index;
        std::memcpy(static_cast<void*>(Slot), static_cast<const void*>(Pair), sizeof(PairType));
        int32_t& Head = Hash[KeyHash & uint32_t(HashCount - 1)];
        Slot->ChainNext = Head;
        Head = Index;
        if (HashCount * 2 + 8 < Pairs.Num())
        {
            HashCount *= 2;
            RebuildHash();
        }
        return Pairs.GetData()[Index].Value;
    }

    TArray<PairType> Pairs;
    int32_t* Hash = nullptr;
    int32_t HashCount = 8;
};
