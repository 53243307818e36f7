#include "game/weapons/DecalPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
constexpr float GrazingCosine = 0.6f;
constexpr float GrazingSine = 0.8f; // sin(acos(0.6))
constexpr float MergeReach = 35.0f;
} // namespace

float FPooledDecal::SizeAt(int32_t AtLevel) const
{
    return Sizes[std::clamp(AtLevel, 0, DecalMaxLevel)];
}

FDecalFacing ComputeDecalFacing(const FVector& Normal, const FVector& Direction)
{
    FDecalFacing Out;
    Out.Cosine = -(Normal | Direction);
    Out.Facing = Direction * -1.0f;
    if (!(Out.Cosine < GrazingCosine))
        return Out;
    const float Sine = std::sin(std::acos(std::clamp(Out.Cosine, -1.0f, 1.0f)));
    if (!(std::fabs(Sine) > 1e-4f))
    {
        // A shot along the normal from behind: no angle to turn by (the ratio
        // would be infinite). The decal faces the normal and merges with nothing.
        Out.Facing = Normal;
        Out.Cosine = GrazingCosine;
        Out.bMerge = false;
        return Out;
    }
    const float F = GrazingSine / Sine;
    Out.Facing = Normal * (GrazingCosine - F * Out.Cosine) - Direction * F;
    Out.Cosine = GrazingCosine;
    return Out;
}

FDecalPool::FDecalPool()
{
    for (int32_t Slot = 0; Slot < DecalPoolSize; ++Slot)
        Refresh(Slot);
}

void FDecalPool::Refresh(int32_t Slot)
{
    const FPooledDecal& Decal = Decals[Slot];
    const FVector Center = Decal.Center();
    CenterX[Slot] = Center.X;
    CenterY[Slot] = Center.Y;
    CenterZ[Slot] = Center.Z;
    const int32_t Now = Decal.bInUse ? -1 : 0;
    FreeSlots += (InUse[Slot] && !Now) - (!InUse[Slot] && Now);
    InUse[Slot] = Now;
}

void FDecalPool::Set(int32_t Slot, const FPooledDecal& Decal)
{
    Decals[Slot] = Decal;
    Refresh(Slot);
}

void FDecalPool::Free(int32_t Slot)
{
    Decals[Slot].bInUse = false;
    Refresh(Slot);
}

void FDecalPool::Place(int32_t Slot, const FVector& Center, int32_t Level, const FDecalFacing& Facing)
{
    PlaceDecal(Decals[Slot], Center, Level, Facing);
    Refresh(Slot);
}

void FDecalPool::Block(int32_t Slot)
{
    Decals[Slot].bInUse = true;
    Decals[Slot].Scale = 0.0f;
    Refresh(Slot);
}

FDecalPool::FScan FDecalPool::Scan(const FVector& Hit, const FVector& Player) const
{
    constexpr float Far = std::numeric_limits<float>::infinity();
    // Both squared distances of every slot in one straight pass (a free
    // slot: infinitely near nothing, nearer than any decal to the player),
    // then the extremes lane by lane, so the compiler can keep each in a
    // vector register without reordering any float operation.
    constexpr uint32_t FarBits = std::bit_cast<uint32_t>(Far), NoneBits = std::bit_cast<uint32_t>(-1.0f);
    alignas(32) float ToHit[Padded];
    alignas(32) float ToPlayer[Padded];
    for (int32_t I = 0; I < Padded; ++I)
    {
        const float HX = CenterX[I] - Hit.X, HY = CenterY[I] - Hit.Y, HZ = CenterZ[I] - Hit.Z;
        const float PX = CenterX[I] - Player.X, PY = CenterY[I] - Player.Y, PZ = CenterZ[I] - Player.Z;
        const float DH = HX * HX + HY * HY + HZ * HZ;
        const float DP = PX * PX + PY * PY + PZ * PZ;
        // Chosen by bit mask rather than by branch, so the loop stays straight.
        const uint32_t Mask = uint32_t(InUse[I]);
        ToHit[I] = std::bit_cast<float>((std::bit_cast<uint32_t>(DH) & Mask) | (FarBits & ~Mask));
        ToPlayer[I] = std::bit_cast<float>((std::bit_cast<uint32_t>(DP) & Mask) | (NoneBits & ~Mask));
    }
    float Least[Lanes], Most[Lanes];
    for (int32_t L = 0; L < Lanes; ++L)
    {
        Least[L] = Far;
        Most[L] = -1.0f;
    }
    for (int32_t I = 0; I < Padded; I += Lanes)
        for (int32_t L = 0; L < Lanes; ++L)
        {
            Least[L] = ToHit[I + L] < Least[L] ? ToHit[I + L] : Least[L];
            Most[L] = ToPlayer[I + L] > Most[L] ? ToPlayer[I + L] : Most[L];
        }
    float MinHit = Far, MaxPlayer = -1.0f;
    for (int32_t L = 0; L < Lanes; ++L)
    {
        MinHit = Least[L] < MinHit ? Least[L] : MinHit;
        MaxPlayer = Most[L] > MaxPlayer ? Most[L] : MaxPlayer;
    }
    // The first slot holding each extreme (the first of equals, as a
    // running comparison from the first decal in use picks): short searches
    // that stop where they find it. A distance that is not a number is never
    // an extreme, unless the first decal in use has it: a running comparison
    // never leaves that one.
    FScan Out;
    if (FreeSlots > 0)
        for (int32_t I = 0; I < DecalPoolSize && Out.FirstFree < 0; ++I)
            if (!InUse[I])
                Out.FirstFree = I;
    int32_t FirstUsed = 0;
    while (FirstUsed < DecalPoolSize && !InUse[FirstUsed])
        ++FirstUsed;
    if (FirstUsed == DecalPoolSize)
        return Out;
    if (std::isnan(ToHit[FirstUsed]))
        Out.Nearest = FirstUsed;
    for (int32_t I = FirstUsed; I < DecalPoolSize && Out.Nearest < 0; ++I)
        if (InUse[I] && ToHit[I] == MinHit)
            Out.Nearest = I;
    for (int32_t I = FirstUsed; I < DecalPoolSize && Out.Farthest < 0; ++I)
        if (InUse[I] && ToPlayer[I] == MaxPlayer)
            Out.Farthest = I;
    if (Out.Nearest >= 0)
        Out.NearestSquared = ToHit[Out.Nearest];
    return Out;
}

FDecalChoice ChooseDecalSlot(const FDecalPool& Pool, const FVector& Hit, float Size, float Cosine,
                             const FVector& Player, bool bNoMerge)
{
    constexpr int32_t Count = DecalPoolSize;
    const FDecalPool::FScan Found = Pool.Scan(Hit, Player);
    const int32_t FirstFree = Found.FirstFree, Nearest = Found.Nearest, Farthest = Found.Farthest;
    const float NearestSquared = Found.NearestSquared;
    const float NearestDistance = std::sqrt(NearestSquared);
    FDecalChoice Choice;
    // A decal whose recorded cosine is not positive cannot be measured
    // against (its size would divide by it): it takes no merge.
    if (!bNoMerge && Nearest >= 0 && Pool[Nearest].Scale > 0.0f)
    {
        const FPooledDecal& M = Pool[Nearest];
        if (M.Level >= DecalMaxLevel)
        {
            if (NearestDistance - (M.SizeAt(M.Level) / M.Scale + Size) * MergeReach <= 0.0f)
            {
                Choice.Slot = Nearest;
                return Choice;
            }
        }
        else
        {
            const float Next = M.SizeAt(M.Level + 1);
            if (NearestDistance - (Next / M.Scale + Size) * MergeReach <= 0.0f)
            {
                const float Grown = M.Scale > Cosine ? Next * (1.0f / Cosine) : Next / M.Scale;
                const FVector Center = M.Center();
                for (int32_t Index = 0; Index < Count; ++Index)
                {
                    const FPooledDecal& L = Pool[Index];
                    if (Index == Nearest || !L.bInUse || !(L.Scale > 0.0f))
                        continue;
                    const float Reach = (L.SizeAt(L.Level) / L.Scale + Grown) * MergeReach;
                    if (Reach < 0.0f || (L.Center() - Center).SizeSquared() > Reach * Reach)
                        continue;
                    if (L.Level > M.Level)
                    {
                        // The ones already absorbed stay free; the grown one stays as it was.
                        Choice.Slot = Nearest;
                        return Choice;
                    }
                    Choice.Freed.Add(Index);
                }
                Choice.Slot = Nearest;
                Choice.bPlace = true;
                Choice.Center = Center;
                Choice.Level = M.Level + 1;
                return Choice;
            }
        }
    }
    // The full pool gives up the decal farthest from the player (the first
    // of equals).
    Choice.Slot = FirstFree >= 0 ? FirstFree : Farthest;
    Choice.bPlace = Choice.Slot >= 0;
    Choice.Center = Hit;
    Choice.Level = 0;
    return Choice;
}

void PlaceDecal(FPooledDecal& Decal, const FVector& Center, int32_t Level, const FDecalFacing& Facing)
{
    const float Length = Facing.Facing.Length();
    const FVector Unit = Length > 1e-6f ? Facing.Facing / Length : FVector(1, 0, 0);
    Decal.Level = std::clamp(Level, 0, DecalMaxLevel);
    Decal.DrawScale = Decal.SizeAt(Decal.Level);
    Decal.Scale = Facing.Cosine;
    Decal.Location = Center + Unit * 10.0f;
    Decal.Facing = Unit * -1.0f;
    Decal.bInUse = true;
}
