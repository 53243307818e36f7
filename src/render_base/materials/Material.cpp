// The material classes and the shared material operations.

#include "render_base/materials/Material.h"

#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "render_base/materials/BlendModifiers.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>

// Runs the shared operations over graphs of materials. Most answers are found by recursion: a
// material forwards size, channel, normal and time calls to the materials it references, and a
// null reference is skipped or counts as a neutral value. Those calls carry no guard against
// loops, so they rely on a graph that passes HasNoReferenceCycle, which walks the overrides with
// the current path in History. ReferencesMaterial takes another way, reading the reflected
// properties of each object and remembering every material it has visited. Property changes end in
// marking the outermost package as modified.
MG_IMPLEMENT_CLASS(UMaterial)
MG_IMPLEMENT_CLASS(URenderedMaterial)
MG_IMPLEMENT_CLASS(UModifier)
MG_IMPLEMENT_CLASS(UColorModifier)
MG_IMPLEMENT_CLASS(UOpacityModifier)
MG_IMPLEMENT_CLASS(UFinalBlend)
MG_IMPLEMENT_CLASS(UShader)
MG_IMPLEMENT_CLASS(ULitSpecularMaterial)
MG_IMPLEMENT_CLASS(UNormalMappedMaterial)
MG_IMPLEMENT_CLASS(UCombiner)
MG_IMPLEMENT_CLASS(UConstantMaterial)
MG_IMPLEMENT_CLASS(UConstantColor)
MG_IMPLEMENT_CLASS(UEMFChannelTextures)
MG_IMPLEMENT_CLASS(UTexCoordMaterial)

// ---------------------------------------------------------------------------
// Shared steps.

bool IsClimbableMaterial(const UObject* Material)
{
    // Deeper than any wrapping a content tool makes; also ends a loop.
    constexpr int32_t MaxModifierChain = 64;
    // A modifier that wraps itself would stay in this loop forever; the bound ends it after 64
    // steps with the answer false.
    for (int32_t Step = 0; Material && Step < MaxModifierChain; ++Step)
    {
        // The argument is a plain object, so its class must be proved before either cast below.
        if (!Material->IsA(UMaterial::StaticClass()))
            return false;
        // The flags of the modifiers on the way are not read. Only the first material that is no
        // modifier decides: flags 0x201 & 0x200 is nonzero, so it can be climbed.
        if (!Material->IsA(UModifier::StaticClass()))
            return (static_cast<const UMaterial*>(Material)->MaterialFlags & MaterialFlag_Climbable) != 0;
        Material = static_cast<const UModifier*>(Material)->Material;
    }
    // Reached when the chain ends in null or all 64 steps met modifiers.
    return false;
}

// History is the path from the start of the walk to Self, not a list of everything seen. A
// material shared by two branches is therefore no cycle; one that is met again below itself is.
bool CheckReferenceCycles(UMaterial* Self, FMaterialHistory& History, UMaterial* const* References, int32_t Count)
{
    // The qualified name calls the base test directly. A virtual call would land in the override
    // that called this function and recurse without end.
    if (!Self->UMaterial::HasNoReferenceCycle(History))
        return false;
    // Slot still names Self after the loop, because each reference that answers true has taken its
    // own entries off again.
    const int32_t Slot = History.AddItem(Self);
    // A false answer leaves at once with the path still on History, so the list must not be used
    // for another check afterwards.
    for (int32_t I = 0; I < Count; ++I)
        if (References[I] && !References[I]->HasNoReferenceCycle(History))
            return false;
    // Without this, a sibling that references Self again would be reported as a loop.
    History.Remove(Slot);
    return true;
}

// Does nothing when the outermost object is not a package.
void MarkOutermostPackageModified(UObject* Object)
{
    if (UPackage* Package = Cast<UPackage>(UObject::FindOutermost(Object)))
        Package->PackageReserved = 1; // the package's modified flag
}

namespace
{
uint8_t MaskOr(UMaterial* Material, uint8_t WithoutMaterial)
{
    return Material ? Material->GetTexCoordChannelMask() : WithoutMaterial;
}

bool AnyNeedsNormals(UMaterial* const* References, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
        if (References[I] && References[I]->NeedsVertexNormals())
            return true;
    return false;
}

// Entries are not compared, so a material that fills two slots is prepared twice with the same
// time.
void PrepareEach(UMaterial* const* References, int32_t Count, float Time)
{
    for (int32_t I = 0; I < Count; ++I)
        if (References[I])
            References[I]->PrepareForTime(Time);
}

// Starts from bit 0, so channel 0 is reported even with no references. Masks 4 and 2 give 1 | 4 |
// 2 = 7.
uint8_t MaskOfAll(UMaterial* const* References, int32_t Count)
{
    uint8_t Mask = 1;
    for (int32_t I = 0; I < Count; ++I)
        if (References[I])
            Mask |= References[I]->GetTexCoordChannelMask();
    return Mask;
}

// The reference walk of ReferencesMaterial, with the materials already on the
// way so that a graph with a loop ends instead of recursing without bound.
bool ReferencesIn(UStruct* Struct, const uint8_t* Block, UMaterial* Other, FMaterialHistory& Visited);

bool Matches(UObject* Value, UMaterial* Other, FMaterialHistory& Visited)
{
    if (!Value)
        return false;
    // Tested before the visited list, so a material that references itself is still found when it
    // is also the one asked for.
    if (Value == Other)
        return true;
    UMaterial* Material = CastToMaterial(Value);
    // Visited entries are never taken off, unlike the path of the cycle check. A material searched
    // once without a match need not be searched again, however many branches lead to it.
    if (!Material || Visited.ContainsItem(Material))
        return false;
    Visited.AddItem(Material);
    return ReferencesIn(Material->GetClass(), reinterpret_cast<const uint8_t*>(Material), Other, Visited);
}

// Block is the start of the object or struct value that Struct describes; each property finds its
// own elements relative to it. The first match ends the whole walk.
bool ReferencesIn(UStruct* Struct, const uint8_t* Block, UMaterial* Other, FMaterialHistory& Visited)
{
    for (TFieldIterator<UProperty> It(Struct); It; ++It)
    {
        UProperty* Property = *It;
        if (CastToObjectProperty(Property))
        {
            // A property can be a fixed-size array, so each element is tested, not just the first.
            for (int32_t I = 0; I < Property->ElementCount; ++I)
                if (Matches(*reinterpret_cast<UObject* const*>(Property->ElementIn(Block, I)), Other, Visited))
                    return true;
        }
        else if (UArrayProperty* Array = CastToArrayProperty(Property))
        {
            // Only arrays whose elements are object references are followed; arrays of other
            // elements, structs included, are passed over.
            UProperty* Element = Array->ElementProperty;
            if (!CastToObjectProperty(Element))
                continue;
            const uint8_t* Value = Property->ElementIn(Block);
            // The array is read in place as raw memory. Its header has two layouts, so data and
            // count must be fetched with the same short-form answer.
            const uint8_t* Data = UArrayProperty::ArrayData(Value, Array->IsShortForm());
            const int32_t Count = UArrayProperty::ArrayCount(Value, Array->IsShortForm());
            const int32_t Stride = Element->ElementBytes > 0 ? Element->ElementBytes : int32_t(sizeof(UObject*));
            // An array without storage has null data and is skipped whatever its count.
            for (int32_t I = 0; Data && I < Count; ++I)
                if (Matches(*reinterpret_cast<UObject* const*>(Data + size_t(I) * size_t(Stride)), Other, Visited))
                    return true;
        }
        else if (UStructProperty* StructProperty = CastToStructProperty(Property))
        {
            // A struct value is walked like an object of its own, with Block moved to the element.
            // It shares Visited, so loops through struct members end as well.
            for (int32_t I = 0; StructProperty->StructType && I < Property->ElementCount; ++I)
                if (ReferencesIn(StructProperty->StructType, Property->ElementIn(Block, I), Other, Visited))
                    return true;
        }
    }
    return false;
}
} // namespace

// ---------------------------------------------------------------------------
// UMaterial.

bool UMaterial::HasNoReferenceCycle(FMaterialHistory& History)
{
    return !History.ContainsItem(this);
}

void UMaterial::PrepareForTime(float)
{
}

int32_t UMaterial::GetWidth()
{
    return 0;
}

int32_t UMaterial::GetHeight()
{
    return 0;
}

bool UMaterial::IsTranslucent()
{
    return false;
}

bool UMaterial::NeedsBackToFrontSort()
{
    return false;
}

uint8_t UMaterial::GetTexCoordChannelMask()
{
    return 1;
}

bool UMaterial::NeedsVertexNormals()
{
    return false;
}

bool UMaterial::ReferencesMaterial(UMaterial* Other)
{
    // This material counts as visited from the start, so a path that leads back here does not
    // search its properties a second time.
    FMaterialHistory Visited;
    Visited.AddItem(this);
    return ReferencesIn(GetClass(), reinterpret_cast<const uint8_t*>(this), Other, Visited);
}

// ---------------------------------------------------------------------------
// Modifiers.

void UModifier::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    MarkOutermostPackageModified(this);
}

bool UModifier::HasNoReferenceCycle(FMaterialHistory& History)
{
    UMaterial* References[] = {Material};
    return CheckReferenceCycles(this, History, References, 1);
}

void UModifier::PrepareForTime(float Time)
{
    if (Material)
        Material->PrepareForTime(Time);
}

int32_t UModifier::GetWidth()
{
    return Material ? Material->GetWidth() : 0;
}

int32_t UModifier::GetHeight()
{
    return Material ? Material->GetHeight() : 0;
}

bool UModifier::IsTranslucent()
{
    return Material && Material->IsTranslucent();
}

bool UModifier::NeedsBackToFrontSort()
{
    return Material && Material->NeedsBackToFrontSort();
}

uint8_t UModifier::GetTexCoordChannelMask()
{
    // Without a wrapped material the answer is channel 0, the same as in the base class.
    return MaskOr(Material, 1);
}

bool UFinalBlend::IsTranslucent()
{
    // The blend mode alone decides. Mode 0 or 7 answers false even when the wrapped material is
    // translucent, because the modifier's answer is replaced, not extended.
    return FrameBlendMode >= 1 && FrameBlendMode <= 6;
}

bool UFinalBlend::NeedsBackToFrontSort()
{
    // The qualified call fixes the answer to this class's rule, so a derived class that changes
    // IsTranslucent must override this as well.
    return UFinalBlend::IsTranslucent();
}

// ---------------------------------------------------------------------------
// Shaders and layered materials.

void UShader::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    MarkOutermostPackageModified(this);
}

bool UShader::HasNoReferenceCycle(FMaterialHistory& History)
{
    UMaterial* References[] = {MainMaterial, OpacityMaterial,       ShaderLayer2,
                               ShaderLayer3, AlternateMainMaterial, ShaderLayer5};
    return CheckReferenceCycles(this, History, References, 6);
}

void UShader::PrepareForTime(float Time)
{
    UMaterial* References[] = {MainMaterial, OpacityMaterial,       ShaderLayer2,
                               ShaderLayer3, AlternateMainMaterial, ShaderLayer5};
    PrepareEach(References, 6, Time);
}

int32_t UShader::GetWidth()
{
    // The alternate is asked only when the main material is null, not when the main one reports 0.
    return MainMaterial ? MainMaterial->GetWidth() : AlternateMainMaterial ? AlternateMainMaterial->GetWidth() : 0;
}

int32_t UShader::GetHeight()
{
    return MainMaterial ? MainMaterial->GetHeight() : AlternateMainMaterial ? AlternateMainMaterial->GetHeight() : 0;
}

bool UShader::IsTranslucent()
{
    // The opacity material counts in mode 0 alone: modes 2, 3, 5 and 6 are translucent without
    // one, and modes 1 and 4 are not even with one.
    return (ShaderBlendMode == 0 && OpacityMaterial) || ShaderBlendMode == 2 || ShaderBlendMode == 3 ||
           ShaderBlendMode == 5 || ShaderBlendMode == 6;
}

bool UShader::NeedsBackToFrontSort()
{
    // As in UFinalBlend, the call is not virtual.
    return UShader::IsTranslucent();
}

uint8_t UShader::GetTexCoordChannelMask()
{
    UMaterial* References[] = {MainMaterial, OpacityMaterial,       ShaderLayer2,
                               ShaderLayer3, AlternateMainMaterial, ShaderLayer5};
    return MaskOfAll(References, 6);
}

bool UShader::NeedsVertexNormals()
{
    UMaterial* References[] = {MainMaterial, OpacityMaterial,       ShaderLayer2,
                               ShaderLayer3, AlternateMainMaterial, ShaderLayer5};
    return AnyNeedsNormals(References, 6);
}

// ---------------------------------------------------------------------------
// Combiners, constants and the rest.

void UCombiner::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    MarkOutermostPackageModified(this);
}

bool UCombiner::HasNoReferenceCycle(FMaterialHistory& History)
{
    UMaterial* References[] = {Material1, Material2, Mask};
    return CheckReferenceCycles(this, History, References, 3);
}

void UCombiner::PrepareForTime(float Time)
{
    if (Material1)
        Material1->PrepareForTime(Time);
    if (Material2)
        Material2->PrepareForTime(Time);
    // A mask that is also one of the two inputs has been prepared above already.
    if (Mask && Mask != Material1 && Mask != Material2)
        Mask->PrepareForTime(Time);
}

int32_t UCombiner::GetWidth()
{
    // The larger input gives the size and a missing one counts as 0, so 256 beside 64 gives 256.
    // The mask has no say.
    return std::max(Material1 ? Material1->GetWidth() : 0, Material2 ? Material2->GetWidth() : 0);
}

int32_t UCombiner::GetHeight()
{
    return std::max(Material1 ? Material1->GetHeight() : 0, Material2 ? Material2->GetHeight() : 0);
}

uint8_t UCombiner::GetTexCoordChannelMask()
{
    // A missing input counts as channel 0: null beside a material that reads only channel 1 gives
    // 1 | 2 = 3.
    return uint8_t(MaskOr(Material1, 1) | MaskOr(Material2, 1));
}

FColor UConstantMaterial::GetColor(float)
{
    return FColor(0, 0, 0, 0);
}

void UEMFChannelTextures::NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t)
{
    MarkOutermostPackageModified(this);
}

bool UEMFChannelTextures::HasNoReferenceCycle(FMaterialHistory& History)
{
    // Null entries in the array are allowed; the shared check passes over them.
    return CheckReferenceCycles(this, History, ChannelMaterials.GetData(), ChannelMaterials.Num());
}

void UEMFChannelTextures::PrepareForTime(float Time)
{
    PrepareEach(ChannelMaterials.GetData(), ChannelMaterials.Num(), Time);
}

int32_t UTexCoordMaterial::GetWidth()
{
    return SourceMaterial ? SourceMaterial->GetWidth() : 0;
}

int32_t UTexCoordMaterial::GetHeight()
{
    return SourceMaterial ? SourceMaterial->GetHeight() : 0;
}

// ---------------------------------------------------------------------------
// Casts.

UMaterial* CastToMaterial(UObject* Object)
{
    return Cast<UMaterial>(Object);
}

UModifier* CastToModifier(UObject* Object)
{
    return Cast<UModifier>(Object);
}

UFinalBlend* CastToFinalBlend(UObject* Object)
{
    return Cast<UFinalBlend>(Object);
}

UBasicModernMaterial* CastToBasicModernMaterial(UObject* Object)
{
    return Cast<UBasicModernMaterial>(Object);
}

UTranspEmissiveModernMaterial* CastToTranspEmissiveModernMaterial(UObject* Object)
{
    return Cast<UTranspEmissiveModernMaterial>(Object);
}

UNormalMappedMaterial* CastToNormalMappedMaterial(UObject* Object)
{
    return Cast<UNormalMappedMaterial>(Object);
}
