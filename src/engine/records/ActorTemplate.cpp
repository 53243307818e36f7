/*
 * Resolves textual property paths against classes and keeps a block of default values that those
 * paths can be read from. There are two walks over a path: Resolve finds the property and may go
 * through other objects, while LocateInBlock adds up byte offsets inside one block; LocateArray
 * trusts an address only when both end at the same property. BuildDefaultsImage fills the block
 * and ReleaseImage destroys its values, with ImageClass recording whose layout the bytes have.
 * Loading rebuilds the block before it reads the stored values into it, and then resolves the
 * stored paths.
 */
#include "engine/records/ActorTemplate.h"

#include "core/EngineError.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/PlainValueRuns.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"

#include <cstring>

MG_IMPLEMENT_CLASS(UActorTemplate)

namespace
{

// The path split at the first occurrence of Separator; false when it has none.
bool SplitAt(const FString& Path, const char16_t* Separator, FString& Head, FString& Rest)
{
    // Rest starts one character after the match, so Separator must be a single character. For
    // "Light.Color" At is 5, Head is "Light" and Rest has 11 - 5 - 1 = 5 characters, "Color".
    const int32_t At = Path.FindText(Separator);
    if (At < 0)
        return false;
    Head = Path.Prefix(At);
    Rest = Path.Substring(At + 1, Path.Len() - At - 1);
    return true;
}

// Bounds the recursion of hostile paths ("a.a.a..." through a struct that
// holds itself cannot exist, but a long path still recurses once per part).
constexpr int32_t MaxPathDepth = 64;

UProperty* Resolve(const UObject* Outer, UStruct* Struct, const FString& Path, int32_t Depth)
{
    if (!Struct || Depth > MaxPathDepth)
        return nullptr;
    FString Head;
    FString Rest;
    if (SplitAt(Path, u"@", Head, Rest))
    {
        UObject* Named = UObject::FindObjectByPath(UObject::StaticClass(), const_cast<UObject*>(Outer), *Head, false);
        // An object that is not found leaves the walk in the current struct, where the rest of the
        // path is then looked up.
        UStruct* Next = Named ? Named->GetClass() : Struct;
        return Resolve(Outer, Next, Rest, Depth + 1);
    }
    if (SplitAt(Path, u".", Head, Rest))
    {
        UStructProperty* Inner = FindStructPropertyByName(Struct, *Head);
        // If Head is not a struct property, it is skipped and Rest is looked up in the same
        // struct. LocateInBlock does the same; the two must stay alike, or LocateArray would
        // reject valid paths.
        return Resolve(Outer, Inner ? Inner->StructType : Struct, Rest, Depth + 1);
    }
    return FindNamedProperty(Struct, *Path);
}

// The property the offset walk ends at (no object lookups) and its offset.
UProperty* LocateInBlock(UStruct* Struct, const FString& Path, int32_t& Offset, int32_t Depth)
{
    // Set first, so that every early return reports "not found" to the caller.
    Offset = -1;
    if (!Struct || Depth > MaxPathDepth)
        return nullptr;
    FString Head;
    FString Rest;
    if (!SplitAt(Path, u".", Head, Rest))
    {
        UProperty* Property = FindNamedProperty(Struct, *Path);
        Offset = Property ? Property->ValueOffset : -1;
        return Property;
    }
    UStructProperty* Inner = FindStructPropertyByName(Struct, *Head);
    if (!Inner)
        return LocateInBlock(Struct, Rest, Offset, Depth + 1);
    UProperty* Found = LocateInBlock(Inner->StructType, Rest, Offset, Depth + 1);
    // Offsets are summed on the way back out: a struct at 40 with the member at 8 gives 48. The
    // test keeps a failed inner walk at -1 instead of turning it into a plausible offset.
    if (Offset >= 0)
        Offset += Inner->ValueOffset;
    return Found;
}

// Every path of a stored template takes at least its length byte.
constexpr int32_t MinStoredPathBytes = 1;

} // namespace

UProperty* UActorTemplate::ResolvePropertyPath(UStruct* Struct, const FString& Path) const
{
    return Resolve(GetOuter(), Struct, Path, 0);
}

// Static, so there is no outer to look objects up in; only paths that stay inside the block give
// an offset.
int32_t UActorTemplate::PropertyPathOffset(UStruct* Struct, const FString& Path)
{
    int32_t Offset = -1;
    LocateInBlock(Struct, Path, Offset, 0);
    return Offset;
}

// The result points into DefaultsImage and holds only until the image is rebuilt or released.
// Array may be set even when the result is null, so callers test the pointer first.
const uint8_t* UActorTemplate::LocateArray(const FString& Path, UArrayProperty*& Array) const
{
    Array = CastToArrayProperty(ResolvePropertyPath(TemplateClass, Path));
    // TemplateClass is public and can change after the image was built; offsets of the new class
    // would then misread the old layout.
    if (!Array || !Array->ElementProperty || ImageClass != TemplateClass)
        return nullptr;
    // A path through another object names a property of that object's class;
    // the image holds only the template class's values, so the offset walk
    // must end at the very same property.
    int32_t Offset = -1;
    // The whole array header must fit: at offset 96 with 16 bytes, the image needs at least 112.
    if (LocateInBlock(TemplateClass, Path, Offset, 0) != Array || Offset < 0 ||
        int64_t(Offset) + Array->ElementBytes > DefaultsImage.Num())
        return nullptr;
    return DefaultsImage.GetData() + Offset;
}

uint32_t UActorTemplate::GetArrayElementFromPath(const FString& Path, int32_t Index) const
{
    UArrayProperty* Array = nullptr;
    const uint8_t* Element = LocateArray(Path, Array);
    if (!Element || Index < 0 || Index >= UArrayProperty::ArrayCount(Element, Array->IsShortForm()))
        return 0;
    UProperty* Inner = Array->ElementProperty;
    const uint8_t* Value =
        UArrayProperty::ArrayData(Element, Array->IsShortForm()) + int64_t(Index) * Inner->ElementBytes;
    // An object pointer may be wider than the 32-bit result, so it is turned into a handle instead
    // of being cut.
    if (CastToObjectProperty(Inner))
    {
        UObject* Object = nullptr;
        std::memcpy(&Object, Value, sizeof(Object));
        return MakeBytecodeHandle(Object);
    }
    uint32_t Word = 0;
    // Elements shorter than 4 bytes leave the remaining bytes of Word zero; longer ones give only
    // their first 4 bytes.
    std::memcpy(&Word, Value, size_t(Inner->ElementBytes < 4 ? Inner->ElementBytes : 4));
    return Word;
}

UObject* UActorTemplate::GetArrayObject(const FString& Path, int32_t Index) const
{
    UArrayProperty* Array = nullptr;
    const uint8_t* Element = LocateArray(Path, Array);
    if (!Element || !CastToObjectProperty(Array->ElementProperty) || Index < 0 ||
        Index >= UArrayProperty::ArrayCount(Element, Array->IsShortForm()))
        return nullptr;
    UObject* Object = nullptr;
    std::memcpy(&Object,
                UArrayProperty::ArrayData(Element, Array->IsShortForm()) + int64_t(Index) * int64_t(sizeof(Object)),
                sizeof(Object));
    return Object;
}

bool UActorTemplate::HasEditedPath(const FString& Path) const
{
    for (const FEditedProperty& Entry : EditedPaths)
        if (Entry.Path == Path)
            return true;
    return false;
}

// Keeps each path once. Adding a listed path again changes nothing, not even the Property stored
// with it.
void UActorTemplate::AddEditedPath(UProperty* Property, const FString& Path)
{
    if (!HasEditedPath(Path))
        EditedPaths.AddItem(FEditedProperty{Property, Path});
}

void UActorTemplate::RemoveEditedPath(const FString& Path)
{
    for (int32_t I = 0; I < EditedPaths.Num(); ++I)
        if (EditedPaths[I].Path == Path)
        {
            EditedPaths.Remove(I);
            return;
        }
}

void UActorTemplate::ReleaseImage()
{
    // The values are destroyed by the class that made them, while that class
    // is still the one in its slot; a class already gone leaves them be.
    if (ImageClass && DefaultsImage.Num() && GetObjectAt(ImageClassIndex) == ImageClass)
        UStruct::DestroyPropertyValues(ImageClass, DefaultsImage.GetData());
    // Cleared whether or not the values were destroyed, so a second call finds no class and does
    // nothing. TearDown and BuildDefaultsImage can both call it freely.
    DefaultsImage.Empty();
    ImageClass = nullptr;
    ImageClassIndex = -1;
}

// A null class or an empty value block leaves the template without an image and with ImageClass
// null.
void UActorTemplate::BuildDefaultsImage(UClass* Class)
{
    ReleaseImage();
    if (!Class)
        return;
    const int32_t Size = Class->GetValueBlockSize();
    if (Size <= 0)
        return;
    // Zeroed because only property values are copied in; bytes that no copy reaches must stay
    // zero.
    DefaultsImage.AddZeroed(Size);
    uint8_t* Data = DefaultsImage.GetData();
    // The class defaults hold the inherited values already.
    const uint8_t* Defaults = Class->GetDefaults();
    // The defaults can be shorter than the block. With 160 bytes of defaults for a block of 200,
    // only values inside the first 160 are copied.
    const int32_t DefaultsCount = Class->GetDefaultsCount() < Size ? Class->GetDefaultsCount() : Size;
    if (Defaults && DefaultsCount > 0)
    {
        PlainValueRuns::CopyPlainValues(Class, Data, Defaults, DefaultsCount);
        // Properties on this chain are copied one by one through their own copy method rather than
        // as plain bytes, and only when the whole value lies inside the defaults.
        for (UProperty* Property = Class->DestroyChain; Property; Property = Property->NextConstructed)
            if (Property->ValueOffset >= 0 && Property->ValueOffset + Property->GetValueBytes() <= DefaultsCount)
                Property->CopyAllElements(Data + Property->ValueOffset, Defaults + Property->ValueOffset, nullptr);
    }
    ImageClass = Class;
    // Noted now so that ReleaseImage can compare the table slot with the pointer without reading
    // from a class that may be gone by then.
    ImageClassIndex = Class->GetIndex();
}

void UActorTemplate::WalkReferences(FSerializer& Ar)
{
    for (FEditedProperty& Entry : EditedPaths)
    {
        // The reference goes through a UObject pointer and is written back, so an entry follows
        // whatever the walk does to it.
        UObject* Property = Entry.Property;
        Ar.TransferObjectRef(Property);
        Entry.Property = CastToProperty(Property);
    }
    if (ImageClass && ImageClass == TemplateClass && DefaultsImage.Num())
        ImageClass->SerializeBinaryProperties(Ar, DefaultsImage.GetData(), 0);
}

void UActorTemplate::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, TemplateClass);
    // Older archives hold no flags, and TemplateFlags then keeps its value.
    if (Ar.Version >= FlagsVersion)
        Ar << TemplateFlags;

    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        // A reference walk (the collector): what the entries and the image point at.
        WalkReferences(Ar);
        return;
    }

    int32_t Count = EditedPaths.Num();
    Ar << Count;
    if (Ar.IsSaving())
    {
        for (FEditedProperty& Entry : EditedPaths)
            Ar << Entry.Path;
        if (TemplateClass && ImageClass == TemplateClass && DefaultsImage.Num())
            TemplateClass->SerializeTaggedValues(Ar, DefaultsImage.GetData(), TemplateClass);
        return;
    }

    // The count is tested before any path is read, so a damaged one cannot start a huge loop: 1000
    // paths with 400 bytes left throws. A negative Left skips the size test.
    const int64_t Left = ObjStream::BytesLeft(Ar);
    if (Ar.Error || Count < 0 || (Left >= 0 && int64_t(Count) * MinStoredPathBytes > Left))
        ThrowFormattedError(u"Actor template %s: %i edited paths cannot fit the %i bytes left", GetName(), Count,
                            int32_t(Left));
    // Paths precede the values in the stream but are resolved only after them, so they wait here.
    TArray<FString> Paths;
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        FString Path;
        Ar << Path;
        Paths.AddItem(std::move(Path));
    }
    // The old entries go first, so loading into a used template does not mix two lists.
    EditedPaths.Empty();
    BuildDefaultsImage(TemplateClass);
    if (Ar.Error)
        return;
    if (TemplateClass && DefaultsImage.Num())
        TemplateClass->SerializeTaggedValues(Ar, DefaultsImage.GetData(), TemplateClass);
    for (const FString& Path : Paths)
        if (UProperty* Property = ResolvePropertyPath(TemplateClass, Path))
            AddEditedPath(Property, Path);
}

void UActorTemplate::TearDown()
{
    EditedPaths.Empty();
    ReleaseImage();
    UObject::TearDown();
}
