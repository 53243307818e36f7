#include "game/weapons/DecalPool.h"

#include <algorithm>
#include <cmath>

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

FDecalChoice ChooseDecalSlot(const FPooledDecal* Pool, int32_t Count, const FVector& Hit, float Size, float Cosine,
                             const FVector& Player, bool bNoMerge)
{
    // One pass finds the first free slot, the nearest decal and the decal
    // farthest from the player (squared distances; the one root taken is the
    // nearest's): a full pool that merges nothing gives up the farthest, and
    // a second pass for it would cost as much as this one.
    int32_t FirstFree = -1, Nearest = -1, Farthest = -1;
    float NearestSquared = 0.0f, FarthestSquared = -1.0f;
    for (int32_t Index = 0; Index < Count; ++Index)
    {
        const FPooledDecal& Decal = Pool[Index];
        if (!Decal.bInUse)
        {
            if (FirstFree < 0)
                FirstFree = Index;
            continue;
        }
        const FVector Center = Decal.Center();
        const float D = (Center - Hit).SizeSquared();
        if (Nearest < 0 || D < NearestSquared)
        {
            Nearest = Index;
            NearestSquared = D;
        }
        const float FromPlayer = (Center - Player).SizeSquared();
        if (FromPlayer > FarthestSquared)
        {
            Farthest = Index;
            FarthestSquared = FromPlayer;
        }
    }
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
