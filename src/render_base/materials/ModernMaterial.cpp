// The modern material family's slots, constants and feature answers.

#include "render_base/materials/ModernMaterial.h"
#include "object/objects/Class.h"

#include "core/CompactIndex.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "core/math/MathUtil.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineSubsystems.h"
#include "object/objects/ObjectTable.h"

#include <algorithm>
#include <cmath>

// Stores, copies and describes the modern materials for the render device. One field routine fixes
// the stored order and serves loading, saving and copying between two materials. Texture slots and
// shader constants are built along the class chain: an override first runs its base class, then
// adds its own slots or planes behind, so earlier positions stay the same in derived classes. The
// multi-layer material instead joins the results of its two layers, shifting their coordinate set
// indices to match the merged list. Teardown and property changes are passed to the render device
// when there is one.
MG_IMPLEMENT_CLASS(UModernMaterial)
MG_IMPLEMENT_CLASS(UDiffuseModernMaterial)
MG_IMPLEMENT_CLASS(UDiffuseSpecularModernMaterial)
MG_IMPLEMENT_CLASS(UDiffuseSpecularMaskModernMaterial)
MG_IMPLEMENT_CLASS(UDiffuseSpecularMaskNormalMapModernMaterial)
MG_IMPLEMENT_CLASS(UBasicModernMaterial)
MG_IMPLEMENT_CLASS(UEmissiveModernMaterial)
MG_IMPLEMENT_CLASS(UBiNormalModernMaterial)
MG_IMPLEMENT_CLASS(UTranspBasicModernMaterial)
MG_IMPLEMENT_CLASS(UTranspEmissiveModernMaterial)
MG_IMPLEMENT_CLASS(UEvolvedModernMaterial)
MG_IMPLEMENT_CLASS(UMultiBasicModernMaterial)

float GLightScale = 1.0f / 1024.0f;

namespace
{
// Null while there is no engine or it has no device, so callers test the result.
URenderDevice* CurrentRenderDevice()
{
    return GEngine ? GEngine->RenderDevice : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// UModernMaterial.

UModernMaterial::~UModernMaterial()
{
    TearDownOnceInDestructor();
}

void UModernMaterial::TearDown()
{
    if (URenderDevice* Device = CurrentRenderDevice())
    {
        // The device lets go of its record before the base class tears the object down. The
        // pointer is cleared with it, since a set DeviceRecord is what marks a material as in use
        // by the device.
        Device->ReleaseModernMaterial(this);
        DeviceRecord = nullptr;
    }
    URenderedMaterial::TearDown();
}

namespace
{
// A stored material names at most this many coordinate sets, each with at
// most this many transforms; a stream that says more is damaged.
constexpr int32_t MaxStoredCoordinateSets = 8;
constexpr int32_t MaxStoredTransforms = 16;

template <class T> void TransferRef(FSerializer& Ar, T*& Pointer)
{
    // The stream works on a plain object pointer, so the reference passes through a local. On
    // loading, the cast turns an object of the wrong class into null; on saving, Pointer is left
    // alone.
    UObject* Object = Pointer;
    Ar.TransferObjectRef(Object);
    if (Ar.IsLoading())
        Pointer = Cast<T>(Object);
}

void TransferSlot(FSerializer& Ar, FTextureSlot& Slot)
{
    TransferRef(Ar, Slot.Texture);
    Ar << Slot.CoordSet;
}

// False (and the stream's error set) when the stored counts are out of bounds.
bool TransferCoordinateSets(FSerializer& Ar, TArray<FTexCoordSet>& Sets)
{
    // On saving this is the true count; on loading the stream overwrites it.
    int32_t Count = Sets.Num();
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        // The old sets go before the count is checked, so a refused count leaves an empty list.
        Sets.Empty();
        // A count of 8 passes and 9 is refused. The error flag is tested too, because a count from
        // a failed read means nothing.
        if (Ar.Error || Count < 0 || Count > MaxStoredCoordinateSets)
        {
            Ar.Error = 1;
            return false;
        }
        // Default sets are made first so that the loop below can run the same way in both
        // directions.
        for (int32_t I = 0; I < Count; ++I)
            Sets.AddItem(FTexCoordSet());
    }
    for (int32_t I = 0; I < Sets.Num(); ++I)
    {
        // The reference stays valid because Sets does not grow inside this loop.
        FTexCoordSet& Set = Sets[I];
        Ar << Set.Source;
        int32_t Transforms = Set.Transforms.Num();
        SerializeCompactIndex(Ar, Transforms);
        if (Ar.IsLoading())
        {
            Set.Transforms.Empty();
            if (Ar.Error || Transforms < 0 || Transforms > MaxStoredTransforms)
            {
                Ar.Error = 1;
                // Drops the sets already read as well, so no partly filled list is left behind.
                Sets.Empty();
                return false;
            }
            // Null places for the references that are read into them below.
            for (int32_t T = 0; T < Transforms; ++T)
                Set.Transforms.AddItem(nullptr);
        }
        for (int32_t T = 0; T < Set.Transforms.Num(); ++T)
            Ar.TransferObjectRef(Set.Transforms[T]);
    }
    return true;
}

// The stored fields of each class of the family, base class first.
void TransferModernFields(UModernMaterial& M, FSerializer& Ar)
{
    // Every class begins with these two. The order of all transfers here is the stored format:
    // moving, adding or removing one changes how existing data is read.
    Ar << M.ModernKind << M.ModernFlags;
    // A multi-layer material stores its own sets, not the merged CoordinateSets, and leaves here
    // without reaching the fields of the diffuse chain.
    if (auto* Multi = Cast<UMultiBasicModernMaterial>(&M))
    {
        // After refused counts the stream position cannot be relied on, so the remaining fields
        // are not read.
        if (!TransferCoordinateSets(Ar, Multi->OwnCoordinateSets))
            return;
        TransferRef(Ar, Multi->LayerA);
        TransferRef(Ar, Multi->LayerB);
        Ar << Multi->LayerBlend;
        TransferSlot(Ar, Multi->BlendMaskSlot);
        // Its combined sets are made again from the layers when it is drawn.
        Ar << Multi->HardSwitch;
        return;
    }
    if (!TransferCoordinateSets(Ar, M.CoordinateSets))
        return;
    // A material outside the diffuse chain has nothing stored beyond its coordinate sets.
    auto* Diffuse = Cast<UDiffuseModernMaterial>(&M);
    if (!Diffuse)
        return;
    TransferSlot(Ar, Diffuse->PrimarySlot);
    Ar << Diffuse->AlphaReference;
    TransferSlot(Ar, Diffuse->DiffuseSlot);
    Ar << Diffuse->DiffuseColor;
    TransferRef(Ar, Diffuse->DiffuseColorSource);
    Ar << Diffuse->DiffuseFlags;
    // The tests from here on are separate, not alternatives: an object passes each one its class
    // chain holds. An emissive material transfers the specular, mask and normal fields before its
    // own.
    if (auto* Specular = Cast<UDiffuseSpecularModernMaterial>(&M))
        Ar << Specular->SpecularIntensity << Specular->SpecularPower;
    if (auto* Mask = Cast<UDiffuseSpecularMaskModernMaterial>(&M))
    {
        Ar << Mask->MaskChannel;
        TransferSlot(Ar, Mask->SpecularMaskSlot);
    }
    if (auto* Normal = Cast<UDiffuseSpecularMaskNormalMapModernMaterial>(&M))
    {
        TransferSlot(Ar, Normal->NormalMapSlot);
        Ar << Normal->NormalFactorA << Normal->NormalFactorB;
        TransferSlot(Ar, Normal->SecondNormalSlot);
        Ar << Normal->NormalFactorC;
    }
    if (auto* Emissive = Cast<UEmissiveModernMaterial>(&M))
    {
        Ar << Emissive->EmissiveMode << Emissive->EmissiveStrength;
        TransferSlot(Ar, Emissive->EmissiveSlot);
    }
    if (auto* BiNormal = Cast<UBiNormalModernMaterial>(&M))
    {
        TransferSlot(Ar, BiNormal->BiNormalSlot);
        Ar << BiNormal->BiNormalFactor;
    }
    if (auto* Transp = Cast<UTranspBasicModernMaterial>(&M))
        Ar << Transp->Opacity;
    // A translucent emissive material has passed the test above too, so its opacity comes before
    // its strength.
    if (auto* TranspEmissive = Cast<UTranspEmissiveModernMaterial>(&M))
        Ar << TranspEmissive->TranspEmissiveStrength;
    if (auto* Evolved = Cast<UEvolvedModernMaterial>(&M))
    {
        TransferSlot(Ar, Evolved->EvolvedSlotA);
        Ar << Evolved->EvolvedMode << Evolved->EvolvedFactor;
        TransferSlot(Ar, Evolved->EvolvedSlotB);
        Ar << Evolved->EvolvedOffset;
    }
}

// A stream in memory that keeps object references as they are: what one
// material writes, another reads back (a copy of its native fields).
class FFieldCopyStream : public FSerializer
{
public:
    // Starts in writing mode; StartReading must come between the last write and the first read.
    FFieldCopyStream() { Saving = 1; }
    // Switches direction and puts both read positions back to the start, keeping what was written.
    void StartReading()
    {
        Saving = 0;
        Loading = 1;
        Offset = 0;
        NextObject = 0;
    }
    void TransferBytes(void* Data, int32_t Count) override
    {
        auto* Bytes = static_cast<uint8_t*>(Data);
        if (Saving)
        {
            for (int32_t I = 0; I < Count; ++I)
                Buffer.AddItem(Bytes[I]);
            return;
        }
        // Reading past the end gives zero bytes instead of stopping.
        for (int32_t I = 0; I < Count; ++I)
            Bytes[I] = Offset < Buffer.Num() ? Buffer[Offset++] : 0;
    }
    // References go into a list of their own, as pointers, and come back in the order they were
    // written. Past the end the answer is null. The list does not own the objects.
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        if (Saving)
            Objects.AddItem(Object);
        else
            Object = NextObject < Objects.Num() ? Objects[NextObject++] : nullptr;
        return *this;
    }

private:
    TArray<uint8_t> Buffer;
    TArray<UObject*> Objects;
    int32_t Offset = 0;
    int32_t NextObject = 0;
};
} // namespace

void CopyModernFields(UModernMaterial& From, UModernMaterial& To)
{
    // To must be of From's class or derived from it, so that it takes in the fields From writes.
    // Otherwise, or when both are the same object, nothing is changed.
    if (&From == &To || !To.IsA(From.GetClass()))
        return;
    FFieldCopyStream Stream;
    // Both passes run the same routine, so the read order matches the write order by itself. The
    // stored limits hold here as well: more than 8 coordinate sets are refused on the way back.
    TransferModernFields(From, Stream);
    Stream.StartReading();
    TransferModernFields(To, Stream);
}

void UModernMaterial::SerializeContents(FSerializer& Ar)
{
    URenderedMaterial::SerializeContents(Ar);
    if (Ar.IsLoading() || Ar.IsSaving())
    {
        // The fields have no reflected properties: a package stores them here.
        TransferModernFields(*this, Ar);
        return;
    }
    // A stream that neither loads nor saves is shown only the transform references. They are
    // passed by reference, so it can replace them.
    for (FTexCoordSet& Set : CoordinateSets)
        for (UObject*& Transform : Set.Transforms)
            Ar.TransferObjectRef(Transform);
}

void UModernMaterial::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    if (URenderDevice* Device = CurrentRenderDevice())
        Device->ModernMaterialChanged(this);
    // Runs with or without a device, so an edit is recorded in the package either way.
    MarkOutermostPackageModified(this);
}

uint8_t UModernMaterial::GetTexCoordChannelMask()
{
    TArray<FTextureSlot> Slots;
    GatherTextureSlots(Slots);
    // Starts from 0, unlike the base class, so a material without a usable slot reports no channel
    // at all.
    uint8_t Mask = 0;
    // A slot names a coordinate set and the set names the UV channel. Slots with sources 0 and 2
    // give 1 | 4 = 5. An index beyond the sets, or a source above 7 that has no bit in the byte,
    // adds nothing.
    for (const FTextureSlot& Slot : Slots)
        if (Slot.CoordSet < CoordinateSets.Num() && CoordinateSets[Slot.CoordSet].Source <= 7)
            Mask |= uint8_t(1u << CoordinateSets[Slot.CoordSet].Source);
    return Mask;
}

void UModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    Out.Empty();
}

// The result is the number of planes written from Out on; the multi-layer material uses it to
// place the next layer.
int32_t UModernMaterial::FillShaderConstants(float, FPlane*)
{
    return 0;
}

int32_t UModernMaterial::GetShaderConstantCount()
{
    return 0;
}

uint8_t UModernMaterial::GetModernKind()
{
    return ModernKind;
}

// ---------------------------------------------------------------------------
// The diffuse chain.

int32_t UDiffuseModernMaterial::GetWidth()
{
    return DiffuseSlot.Texture ? DiffuseSlot.Texture->GetWidth() : 512;
}

int32_t UDiffuseModernMaterial::GetHeight()
{
    return DiffuseSlot.Texture ? DiffuseSlot.Texture->GetHeight() : 512;
}

// Sets the positions the derived classes build on: primary 0, diffuse 1, then specular mask 2,
// normal map 3, second normal 4, and the slots of the last class from 5.
void UDiffuseModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    Out.Empty();
    Out.AddItem(PrimarySlot);
    Out.AddItem(DiffuseSlot);
}

// Needs room for two planes, and more in derived classes. Components not assigned keep what the
// caller had in Out. The shading level is rounded to the nearest quarter: 0.3 gives floor(1.2 +
// 0.5) = 1 and 0.75 gives 3.
int32_t UDiffuseModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    // c0: the shading level in quarters (0 to 3) and, with the alpha
    // reference enabled, the reference and its half.
    Out[0].X = float(FloorToInt(4.0f * std::clamp(ShadingLevel, 0.0f, 0.75f) + 0.5f));
    if (ModernFlags & 2)
    {
        // The lower bound keeps an enabled reference above zero: 0 becomes 0.001, while 0.5 gives
        // 0.5 and 0.25.
        const float A = std::clamp(AlphaReference, 0.001f, 1.0f);
        Out[0].Y = A;
        Out[0].Z = A / 2.0f;
    }
    // c1: the diffuse colour.
    UConstantMaterial* Source = Cast<UConstantMaterial>(DiffuseColorSource);
    // A constant material as source replaces the stored colour and brings its own alpha. Without
    // one the alpha sent is 1, whatever DiffuseColor holds.
    const FColor C = Source ? Source->GetColor(Time) : DiffuseColor;
    Out[1] = FPlane(float(C.R) / 255.0f, float(C.G) / 255.0f, float(C.B) / 255.0f, Source ? float(C.A) / 255.0f : 1.0f);
    return 2;
}

int32_t UDiffuseSpecularModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UDiffuseModernMaterial::FillShaderConstants(Time, Out);
    // Clamped before the logarithm, which keeps log2 between 0 and 15. A power of 50 gives
    // floor(5.64 + 0.5) = 6 in Y, while Z carries the 50 itself.
    const float Power = std::clamp(SpecularPower, 1.0f, 32768.0f);
    Out[2].X = SpecularIntensity;
    Out[2].Y = float(FloorToInt(std::log2(Power) + 0.5f));
    Out[2].Z = Power;
    return 3;
}

void UDiffuseSpecularMaskModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    UDiffuseSpecularModernMaterial::GatherTextureSlots(Out);
    Out.AddItem(SpecularMaskSlot);
}

void UDiffuseSpecularMaskNormalMapModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    UDiffuseSpecularMaskModernMaterial::GatherTextureSlots(Out);
    Out.AddItem(NormalMapSlot);
    Out.AddItem(SecondNormalSlot);
}

int32_t UDiffuseSpecularMaskNormalMapModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UDiffuseSpecularMaskModernMaterial::FillShaderConstants(Time, Out);
    // These bounds apply only to the values sent; the stored factors stay as they were set.
    Out[3].X = std::clamp(NormalFactorA, 0.1f, 3.0f);
    Out[3].Y = std::clamp(NormalFactorB, 0.0f, 1.0f);
    Out[3].Z = std::clamp(NormalFactorC, 0.1f, 3.0f);
    return 4;
}

void UBasicModernMaterial::NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2,
                                                 int32_t ElementIndex)
{
    UDiffuseSpecularMaskNormalMapModernMaterial::NotifyPropertyChanged(Reserved, Changed, Reserved2, ElementIndex);
    // Without a device there are no device records to bring up to date.
    if (!CurrentRenderDevice())
        return;
    // The users are collected first and told afterwards, so no notification runs while the object
    // table is being walked.
    TArray<UMultiBasicModernMaterial*> Users;
    for (FObjectIterator It(UMultiBasicModernMaterial::StaticClass()); It; ++It)
    {
        auto* Multi = static_cast<UMultiBasicModernMaterial*>(*It);
        // Only a multi-layer material that the device already holds, and that uses this one as a
        // layer, has to hear of the change.
        if (Multi->DeviceRecord && (Multi->LayerA == this || Multi->LayerB == this))
            Users.AddItem(Multi);
    }
    for (UMultiBasicModernMaterial* Multi : Users)
        Multi->NotifyPropertyChanged(Reserved, Changed, 0, ElementIndex);
}

void UEmissiveModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    UBasicModernMaterial::GatherTextureSlots(Out);
    Out.AddItem(EmissiveSlot);
}

int32_t UEmissiveModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UBasicModernMaterial::FillShaderConstants(Time, Out);
    Out[4].X = 0.0f;
    Out[4].Y = 0.0f;
    // With the initial scale of 1/1024, a strength of 512 is sent as 0.5.
    Out[4].Z = EmissiveStrength * GLightScale;
    return 5;
}

void UBiNormalModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    UBasicModernMaterial::GatherTextureSlots(Out);
    Out.AddItem(BiNormalSlot);
}

int32_t UBiNormalModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UBasicModernMaterial::FillShaderConstants(Time, Out);
    Out[4].X = std::clamp(BiNormalFactor, 0.0f, 1.0f);
    return 5;
}

int32_t UTranspBasicModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UBasicModernMaterial::FillShaderConstants(Time, Out);
    Out[4].X = std::clamp(Opacity, 0.0f, 1.0f);
    return 5;
}

int32_t UTranspEmissiveModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    // Shares the fifth plane with its base class: opacity stays in X and the strength goes into Y,
    // so the count remains 5.
    UTranspBasicModernMaterial::FillShaderConstants(Time, Out);
    Out[4].Y = TranspEmissiveStrength * GLightScale;
    return 5;
}

void UEvolvedModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    UBasicModernMaterial::GatherTextureSlots(Out);
    Out.AddItem(EvolvedSlotA);
    Out.AddItem(EvolvedSlotB);
}

int32_t UEvolvedModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    UBasicModernMaterial::FillShaderConstants(Time, Out);
    Out[4].X = std::clamp(EvolvedFactor, 0.0f, 1.0f);
    Out[4].Y = std::clamp(EvolvedOffset, -10.0f, 10.0f);
    return 5;
}

bool UEvolvedModernMaterial::HasEvolvedOffset()
{
    // Offsets of either sign smaller than 0.0001 count as none.
    return std::fabs(EvolvedOffset) >= 0.0001f;
}

// ---------------------------------------------------------------------------
// Multi-layer. A layer that is the material itself, or a chain of layers
// deeper than MaxLayerNesting, is left out rather than followed without end.

namespace
{
constexpr int32_t MaxLayerNesting = 8;
// One counter for gathering, filling and counting. It is a plain global, so these calls must not
// run on several threads at once.
int32_t GLayerNesting = 0;

// Raises the depth for the life of a scope, so every way out of a function lowers it again.
// Copying is barred because a copy would lower it once too often.
struct FLayerNesting
{
    FLayerNesting() { ++GLayerNesting; }
    ~FLayerNesting() { --GLayerNesting; }
    FLayerNesting(const FLayerNesting&) = delete;
    FLayerNesting& operator=(const FLayerNesting&) = delete;
};

// The caller has already counted itself, so the outermost material tests with depth 1. The eighth
// nested one tests with 8 and leaves its layers out, which also ends a loop of layers that
// reference each other.
bool Followable(UModernMaterial* Layer, UModernMaterial* Self)
{
    return Layer && Layer != Self && GLayerNesting < MaxLayerNesting;
}
} // namespace

void UMultiBasicModernMaterial::GatherTextureSlots(TArray<FTextureSlot>& Out)
{
    Out.Empty();
    Out.AddItem(BlendMaskSlot);
    // Layer indices count from their own first set, so they are moved to where MergeCoordinateSets
    // puts that set. With 2 own sets and 3 in LayerA, index 1 of LayerA becomes 3 and index 0 of
    // LayerB becomes 5.
    int32_t Shift = OwnCoordinateSets.Num();
    FLayerNesting Nesting;
    for (UModernMaterial* Layer : {LayerA, LayerB})
    {
        if (!Followable(Layer, this))
            continue;
        // A separate list is needed because the layer empties the one it is given, which would
        // lose the slots gathered so far.
        TArray<FTextureSlot> LayerSlots;
        Layer->GatherTextureSlots(LayerSlots);
        for (FTextureSlot Slot : LayerSlots)
        {
            Slot.CoordSet = uint8_t(Slot.CoordSet + Shift); // a byte: wraps
            Out.AddItem(Slot);
        }
        Shift += Layer->CoordinateSets.Num();
    }
}

// The blend takes the first plane and each layer follows directly behind the last. If LayerA
// writes 5 planes, LayerB begins at Out + 6. Out must have room for all of them.
int32_t UMultiBasicModernMaterial::FillShaderConstants(float Time, FPlane* Out)
{
    Out[0].X = std::clamp(LayerBlend, 0.0f, 1.0f);
    int32_t Written = 1;
    FLayerNesting Nesting;
    for (UModernMaterial* Layer : {LayerA, LayerB})
        if (Followable(Layer, this))
            Written += Layer->FillShaderConstants(Time, Out + Written);
    return Written;
}

// Uses the same test and nesting count as FillShaderConstants, so both leave out the same layers.
int32_t UMultiBasicModernMaterial::GetShaderConstantCount()
{
    int32_t Count = 1;
    FLayerNesting Nesting;
    for (UModernMaterial* Layer : {LayerA, LayerB})
        if (Followable(Layer, this))
            Count += Layer->GetShaderConstantCount();
    return Count;
}

// Rebuilds the merged list from scratch: own sets, then LayerA, then LayerB, the order the shifted
// slot indices count on. The channel mask looks slots up in this list, so it must be current
// before that is asked. Layers are not merged from here; a layer that is itself multi-layer must
// have been merged first.
void UMultiBasicModernMaterial::MergeCoordinateSets()
{
    CoordinateSets.Empty(OwnCoordinateSets.Num());
    for (const FTexCoordSet& Set : OwnCoordinateSets)
        CoordinateSets.AddItem(Set);
    for (UModernMaterial* Layer : {LayerA, LayerB})
        if (Layer && Layer != this)
            for (const FTexCoordSet& Set : Layer->CoordinateSets)
                CoordinateSets.AddItem(Set);
}
