#pragma once
// Properties: one typed member of a struct, class, state or function. A value
// block (an object, a class's defaults, a parameter block, a struct value) is
// plain bytes; the properties of its struct are its only description.
//
// Element i of a property in block B lies at B + ValueOffset + i * ElementBytes.
// Element sizes and alignments are those of the C++ types that hold the
// values (an object reference is a pointer, a string an FString, a dynamic
// array an FArray or FSArray), so script layouts and C++ layouts agree.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Field.h"

#include <cstdint>

class UPackageMap;

// A map value: never compared, copied, streamed or exported.
struct alignas(4) FScriptMapValue
{
    uint8_t Bytes[20];
};

class UProperty : public UField
{
    MG_DECLARE_CLASS(UProperty, UField, u"Property")

public:
    UProperty() = default;
    ~UProperty() override;

    void SerializeContents(FSerializer& Ar) override;

    // Virtual operations added after UField's, in slot order. Element and
    // value pointers point at the property's element 0 inside a block unless
    // the operation names one element.

    // Clears references held in all elements to objects being destroyed; 1 when any was cleared.
    virtual int32_t ClearDestroyedReferences(uint8_t* Value);
    // Sets ElementBytes and ValueOffset from the owner's current size; may set
    // PropNeedsConstruct; returns the padding inserted before the property.
    virtual int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous);
    // 1 when element A equals element B; B null means the zero value of the kind.
    virtual int32_t IdenticalValues(const uint8_t* A, const uint8_t* B);
    // Streams one element (package form).
    virtual void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit);
    // Network form of one element: Carried on success, -2 when an object
    // reference could not be transferred.
    virtual int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                                      int32_t MemberSlot);
    // Text of one element. Scalars replace Out; arrays and structs append.
    virtual void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                                 uint32_t ExportFlags);
    // Reads one element from text; the position after it, or null on failure.
    virtual const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags);
    // Empties Out; exports element Index of ValueBlock unless it is filtered
    // out (editable-only) or equals the defaults; 1 when it exported.
    virtual int32_t ExportElementText(int32_t Index, FString& Out, const uint8_t* ValueBlock,
                                      const uint8_t* DefaultsBlock, uint32_t ExportFlags);
    virtual void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot);
    // All ElementCount elements; Owner is the object receiving the values (or none).
    virtual void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner);
    // Releases what all elements own.
    virtual void DestroyElements(uint8_t* Value);
    virtual int32_t IsExportable();
    virtual uint8_t GetTypeId();
    virtual int32_t GetAlignment();

    // IdenticalValues of element Index in both blocks (defaults may be null).
    int32_t MatchesDefaults(const uint8_t* ValueBlock, const uint8_t* DefaultsBlock, int32_t Index);
    uint8_t* ElementIn(uint8_t* Block, int32_t Index = 0) const { return Block + ValueOffset + Index * ElementBytes; }
    const uint8_t* ElementIn(const uint8_t* Block, int32_t Index = 0) const
    {
        return Block + ValueOffset + Index * ElementBytes;
    }
    int32_t GetValueBytes() const { return ElementBytes * ElementCount; }
    bool NeedsConstruct() const { return (PropFlags & PropNeedsConstruct) != 0; }
    // A value of this kind can be copied byte for byte (no owned storage, no instancing).
    virtual bool HasPlainValue() { return !NeedsConstruct(); }

    int16_t ElementCount = 1; // elements of a fixed dimension
    int32_t ElementBytes = 0; // bytes of one element, set when the owner links
    uint32_t PropFlags = 0;
    FName GroupName;         // editing group
    FName ExtraName;         // streamed and kept; read by nothing
    int32_t ValueOffset = 0; // offset of element 0 in the owner's value block
    UProperty* NextLinked = nullptr;
    UProperty* NextConfig = nullptr;
    UProperty* NextConstructed = nullptr;
    UProperty* NextReference = nullptr;
    uint16_t ReplicationIndex = 0;

protected:
    // The common link step: ElementBytes = Bytes, ValueOffset = the owner's
    // size rounded up to Alignment; returns the padding.
    int32_t LinkAtAlignment(int32_t Bytes, int32_t Alignment);
};

class UByteProperty : public UProperty
{
    MG_DECLARE_CLASS(UByteProperty, UProperty, u"ByteProperty")

public:
    UByteProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    uint8_t GetTypeId() override { return 1; }
    int32_t GetAlignment() override { return 1; }

    UEnum* EnumType = nullptr;
};

// The plain kinds (int, float, double, name): one value of T per element,
// equal when ==, copied bytewise, streamed as a number (a name through the
// stream's name transfer) in stored and network form alike.
template <class T>
class TPlainProperty : public UProperty
{
public:
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
};
extern template class TPlainProperty<int32_t>;
extern template class TPlainProperty<float>;
extern template class TPlainProperty<double>;
extern template class TPlainProperty<FName>;

class UIntProperty : public TPlainProperty<int32_t>
{
    MG_DECLARE_CLASS(UIntProperty, UProperty, u"IntProperty")

public:
    UIntProperty() = default;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    uint8_t GetTypeId() override { return 2; }
};

class UBoolProperty : public UProperty
{
    MG_DECLARE_CLASS(UBoolProperty, UProperty, u"BoolProperty")

public:
    UBoolProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    uint8_t GetTypeId() override { return 3; }

    bool GetValue(const uint8_t* Element) const { return (*reinterpret_cast<const uint32_t*>(Element) & Mask) != 0; }
    void SetValue(uint8_t* Element, bool Value) const;

    uint32_t Mask = 1; // the bit of the shared 32-bit word
};

class UFloatProperty : public TPlainProperty<float>
{
    MG_DECLARE_CLASS(UFloatProperty, UProperty, u"FloatProperty")

public:
    UFloatProperty() = default;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    uint8_t GetTypeId() override { return 4; }
};

class UObjectProperty : public UProperty
{
    MG_DECLARE_CLASS(UObjectProperty, UProperty, u"ObjectProperty")

public:
    UObjectProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedReferences(uint8_t* Value) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    uint8_t GetTypeId() override { return 5; }
    int32_t GetAlignment() override { return int32_t(alignof(UObject*)); }
    // References are copied byte for byte unless instanced copies are made.
    bool HasPlainValue() override { return true; }

    UClass* ObjectClass = nullptr;

protected:
    UObject* DuplicateInstance(UObject* Source, UObject* Owner);
};

class UClassProperty : public UObjectProperty
{
    MG_DECLARE_CLASS(UClassProperty, UObjectProperty, u"ClassProperty")

public:
    UClassProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;

    UClass* BaseClass = nullptr;
};

class UNameProperty : public TPlainProperty<FName>
{
    MG_DECLARE_CLASS(UNameProperty, UProperty, u"NameProperty")

public:
    UNameProperty() = default;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    uint8_t GetTypeId() override { return 6; }
};

class UDelegateProperty : public UProperty
{
    MG_DECLARE_CLASS(UDelegateProperty, UProperty, u"DelegateProperty")

public:
    UDelegateProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedReferences(uint8_t* Value) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    void DestroyElements(uint8_t* Value) override;
    uint8_t GetTypeId() override { return 7; }
    int32_t GetAlignment() override { return int32_t(alignof(FScriptDelegate)); }
    bool HasPlainValue() override { return true; }

    UFunction* SignatureFunction = nullptr;
};

class UArrayProperty : public UProperty
{
    MG_DECLARE_CLASS(UArrayProperty, UProperty, u"ArrayProperty")

public:
    UArrayProperty() = default;
    void AddChild(UField* Field) override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedReferences(uint8_t* Value) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    void DestroyElements(uint8_t* Value) override;
    uint8_t GetTypeId() override { return 9; }
    int32_t GetAlignment() override { return int32_t(alignof(FArray)); }
    bool HasPlainValue() override { return false; }

    bool IsShortForm() const { return (PropFlags & PropShortArray) != 0; }
    // The data and count of an array value in either form.
    static uint8_t* ArrayData(const uint8_t* Element, bool ShortForm);
    static int32_t ArrayCount(const uint8_t* Element, bool ShortForm);
    // Destroys the elements (when they need it) and releases the storage.
    void EmptyArray(uint8_t* Element);
    // Appends zero-filled elements up to NewCount (growth rule; exact storage
    // in the short form); false when that many elements cannot be held.
    bool GrowZeroed(uint8_t* Element, int32_t NewCount);

    UProperty* ElementProperty = nullptr;
};

class UStructProperty : public UProperty
{
    MG_DECLARE_CLASS(UStructProperty, UProperty, u"StructProperty")

public:
    UStructProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedReferences(uint8_t* Value) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    void DestroyElements(uint8_t* Value) override;
    uint8_t GetTypeId() override { return 10; }
    int32_t GetAlignment() override;
    bool HasPlainValue() override;

    UStruct* StructType = nullptr;
    TArray<FName> ReplicatedMembers; // members sent one by one (network partial updates)
};

class UDoubleProperty : public TPlainProperty<double>
{
    MG_DECLARE_CLASS(UDoubleProperty, UProperty, u"DoubleProperty")

public:
    UDoubleProperty() = default;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    uint8_t GetTypeId() override { return 11; }
    int32_t GetAlignment() override;
};

class UStrProperty : public UProperty
{
    MG_DECLARE_CLASS(UStrProperty, UProperty, u"StrProperty")

public:
    UStrProperty() = default;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    int32_t NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                              int32_t MemberSlot) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    void DestroyElements(uint8_t* Value) override;
    uint8_t GetTypeId() override { return 13; }
    int32_t GetAlignment() override { return int32_t(alignof(FString)); }
    bool HasPlainValue() override { return false; }
};

class UMapProperty : public UProperty
{
    MG_DECLARE_CLASS(UMapProperty, UProperty, u"MapProperty")

public:
    UMapProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t*, const uint8_t*) override { return 1; }
    void SerializeValue(FSerializer&, uint8_t*, int32_t) override {}
    void ExportValueText(FString&, const uint8_t*, const uint8_t*, uint32_t) override {}
    const char16_t* ImportValueText(const char16_t* Text, uint8_t*, uint32_t) override { return Text; }
    void CopyOneElement(uint8_t*, const uint8_t*, UObject*, int32_t) override {}
    void CopyAllElements(uint8_t*, const uint8_t*, UObject*) override {}
    uint8_t GetTypeId() override { return 14; }
    bool HasPlainValue() override { return false; }

    UProperty* KeyProperty = nullptr;
    UProperty* ValueProperty = nullptr;
};

class UFixedArrayProperty : public UProperty
{
    MG_DECLARE_CLASS(UFixedArrayProperty, UProperty, u"FixedArrayProperty")

public:
    UFixedArrayProperty() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedReferences(uint8_t* Value) override;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
    int32_t IdenticalValues(const uint8_t* A, const uint8_t* B) override;
    void SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit) override;
    void ExportValueText(FString& Out, const uint8_t* Element, const uint8_t* DefaultElement,
                         uint32_t ExportFlags) override;
    const char16_t* ImportValueText(const char16_t* Text, uint8_t* Element, uint32_t ImportFlags) override;
    void CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot) override;
    void CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner) override;
    void DestroyElements(uint8_t* Value) override;
    uint8_t GetTypeId() override { return 15; }
    int32_t GetAlignment() override;
    bool HasPlainValue() override;

    UProperty* ElementProperty = nullptr;
    int32_t FixedCount = 0;
};

// An element's value as its C++ type.
template <class T>
const T& ValueAt(const uint8_t* Element)
{
    return *reinterpret_cast<const T*>(Element);
}
template <class T>
T& ValueAt(uint8_t* Element)
{
    return *reinterpret_cast<T*>(Element);
}

// ---------------------------------------------------------------------------
// Lookup and iteration.

// The first property of the struct, then of each struct up GetParentForInheritance,
// whose name equals Text case-insensitively; null if none.
UProperty* FindNamedProperty(UStruct* Struct, const char16_t* Text);
// The same restricted to struct properties.
UStructProperty* FindStructPropertyByName(UStruct* Struct, const char16_t* Text);
// The generic lookup restricted to class Property inside a class.
UProperty* FindPropertyInClass(UClass* Outer, FName PropertyName);

using FPropertyIterator = TFieldIterator<UProperty>;

UProperty* CastToProperty(UObject* Object);
UBoolProperty* CastToBoolProperty(UObject* Object);
UObjectProperty* CastToObjectProperty(UObject* Object);
UArrayProperty* CastToArrayProperty(UObject* Object);
UDelegateProperty* CastToDelegateProperty(UObject* Object);
UStructProperty* CastToStructProperty(UObject* Object);
UByteProperty* CastToByteProperty(UObject* Object);
UDoubleProperty* CastToDoubleProperty(UObject* Object);
UFloatProperty* CastToFloatProperty(UObject* Object);
UIntProperty* CastToIntProperty(UObject* Object);
UNameProperty* CastToNameProperty(UObject* Object);

// ---------------------------------------------------------------------------
// Native declarations: properties that native code adds to a class or struct
// (usually in a class's static constructor). The property is made inside
// Owner with the given name, element count 1, the offset, group and flags,
// and joins Owner's field list through Owner's AddChild.
UProperty* DeclareNativeProperty(UClass* Kind, UField* Owner, const char16_t* PropertyName, int32_t Offset,
                                 uint32_t Flags = 0, FName Group = FName());
template <class T>
T* DeclareProperty(UField* Owner, const char16_t* PropertyName, int32_t Offset, uint32_t Flags = 0,
                   FName Group = FName())
{
    return static_cast<T*>(DeclareNativeProperty(T::StaticClass(), Owner, PropertyName, Offset, Flags, Group));
}

// The byte offset of a C++ member inside Object (which must be a TClass).
template <class TClass, class TMember>
int32_t NativeMemberOffset(const UObject* Object, TMember TClass::*Member)
{
    const TClass* Typed = static_cast<const TClass*>(Object);
    return int32_t(reinterpret_cast<const char*>(&(Typed->*Member)) - reinterpret_cast<const char*>(Object));
}
