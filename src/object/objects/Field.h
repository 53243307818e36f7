#pragma once
// The reflection layer: UField and the structured fields built on it.
//
//   UField    a reflected member: the field it extends and the next field of its owner
//   UStruct   a list of child fields, a value block laid out by linking, bytecode
//   UFunction a struct whose properties are its parameters and locals
//   UState    a struct used as a script state, with a hash of its own fields
//   UEnum     the names of an enumeration
//   UConst    the text of a script constant
//
// A struct's child list is singly linked through NextField; AddChild pushes at
// the front. Linking lays the properties out and builds four chains over all
// properties (own first, then inherited): every property, the properties that
// hold references, the configuration properties and the properties whose
// values need construction and destruction.
//
// Script bytecode keeps its stored layout: object operands are 32-bit handles
// (object-array index + 1, 0 = none) and name operands 32-bit name indices.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Object.h"

#include <cstdint>

// Bytecode object operands: the 32-bit handle of an object (object-array
// index + 1; 0 for none or an unregistered object) and back (null for a
// handle whose slot is free).
uint32_t MakeBytecodeHandle(const UObject* Object);
UObject* ResolveBytecodeHandle(uint32_t Handle);

// A parameter-block native: (object, parameter block, result address or null,
// address of the optional-parameter bits word).
using FNativeFunction = void (*)(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);

class UField : public UObject
{
    MG_DECLARE_CLASS(UField, UObject, u"Field")

public:
    UField() = default;

    void SerializeContents(FSerializer& Ar) override;
    void CompleteRegistration() override;
    void AfterLoad() override;

    // Virtual operations added after the 25 of UObject, in slot order.
    virtual void AddChild(UField* Field); // nothing
    virtual bool CanHaveDefaults();       // true
    virtual void BindNativeCode();        // nothing
    virtual UClass* FindOwningClass();    // first object up the outer chain (itself first) of class Class
    virtual int32_t GetValueBlockSize();  // 0

    UField* BaseField = nullptr; // super struct, super class, overridden function or parent state
    UField* NextField = nullptr; // next field of the same owner
};

// One property of a struct as the collector walks it (GarbageCollection.cpp):
// only the properties that can hold references, in streaming order.
struct FMarkStep
{
    UProperty* Property = nullptr;
    int32_t Offset = 0; // of the first element in the value block
    int32_t Count = 0;  // elements
    int32_t Stride = 0; // bytes per element
    uint8_t Kind = 0;
};

class UStruct : public UField
{
    MG_DECLARE_CLASS(UStruct, UField, u"Struct")

public:
    UStruct() = default;
    ~UStruct() override;

    void AddChild(UField* Field) override;
    int32_t GetValueBlockSize() override { return ValueBlockSize; }
    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;
    void CompleteRegistration() override;
    // A base just read from a stream: a struct extends only a struct, a class
    // only a class, never itself, and a class whose objects a native
    // constructor already builds keeps a chain to that constructor. A base
    // that breaks these is dropped (PreviousBase or none) and Ar.Error set.
    void CheckLoadedBase(FSerializer& Ar, UField* PreviousBase);

    // Virtual operations added after UField's, in slot order.
    virtual UStruct* GetParentForInheritance(); // BaseField
    // Relink 1 computes the offsets; 0 keeps them (and bool masks) as declared
    // and only rebuilds the chains.
    virtual void LinkProperties(FSerializer& Ar, int32_t Relink);
    // Untagged values in property order; Limit (bytes, 0 = none) serves old data.
    virtual void SerializeBinaryProperties(FSerializer& Ar, uint8_t* Data, int32_t Limit);
    // Tagged values: name, type and size before each value; values equal to
    // DefaultsClass's defaults are left out when writing.
    virtual void SerializeTaggedValues(FSerializer& Ar, uint8_t* Data, UClass* DefaultsClass);
    virtual int32_t ClearDestroyedReferences(uint8_t* Data);
    // Streams one bytecode expression at CodePos (memory offset into Bytecode); returns its token.
    virtual uint8_t SerializeBytecodeExpression(int32_t& CodePos, FSerializer& Ar);
    // "F%s" with the struct's name, in a shared 512-character buffer.
    virtual const char16_t* GetNativeTypeName();
    virtual int32_t GetStructAlignment(int32_t Fresh);

    UStruct* GetSuperStruct() const { return static_cast<UStruct*>(BaseField); }
    // Other is this struct or on its BaseField chain.
    static bool DerivesFrom(const UStruct* Struct, const UStruct* Other);
    bool IsChildOf(const UStruct* Other) const { return DerivesFrom(this, Other); }
    // DestroyElements of every property on the struct's destroy chain.
    static void DestroyPropertyValues(UStruct* Struct, uint8_t* Data);
    // Every element of every property of the struct and its supers equal (B null = zero values).
    static bool ValuesIdentical(UStruct* Struct, const uint8_t* A, const uint8_t* B);

    UField* FirstChild = nullptr;  // own fields; the list continues through NextField
    int32_t ValueBlockSize = 0;    // bytes of the value block, inherited part included
    FName DeclaredName;            // the own name, set at registration
    TSArray<uint8_t> Bytecode;     // script code in its stored layout
    UObject* SourceText = nullptr; // text buffer of the script source
    UObject* NativeText = nullptr; // text buffer of the native declaration
    int32_t SourceOffset = 0;
    int32_t SourceLine = 0;
    int32_t ReservedWord = 0;            // zero at construction; unused
    int32_t CachedAlignment = 0;         // 0 = not yet computed
    UProperty* ReferenceChain = nullptr; // properties holding object references or delegates
    UProperty* PropertyChain = nullptr;  // all properties, own first, then inherited
    UProperty* ConfigChain = nullptr;    // properties with PropConfig
    UProperty* DestroyChain = nullptr;   // properties with PropNeedsConstruct
    // The collector's walk of the values, valid for the collection numbered
    // MarkStepsEpoch; MarkStepsUsable false when a value does not fit the
    // block (the ordinary walk then reports it).
    TArray<FMarkStep> MarkSteps;
    uint32_t MarkStepsEpoch = 0;
    bool MarkStepsUsable = false;

protected:
    uint8_t SerializeExpression(int32_t& CodePos, FSerializer& Ar, int32_t Depth);
};

class UFunction : public UStruct
{
    MG_DECLARE_CLASS(UFunction, UStruct, u"Function")

public:
    UFunction() = default;

    bool CanHaveDefaults() override { return false; }
    void BindNativeCode() override;
    void SerializeContents(FSerializer& Ar) override;
    UStruct* GetParentForInheritance() override { return nullptr; }
    int32_t GetStructAlignment(int32_t Fresh) override;

    // ParamCount, ParamBlockSize and ReturnOffset from the leading parameter properties.
    void RecountParameters();
    // The top of the BaseField chain of the first function of this name in the
    // owning class, when it is replicated.
    void ComputeReplicatedRoot();
    // Bit 16 + n for each optional parameter n among the leading parameters:
    // the optional-parameter bits of a call that supplies every parameter.
    uint32_t OptionalParmBits() const;

    uint32_t FuncFlags = 0;
    FNativeFunction NativeEntry = nullptr; // bound by BindNativeCode; null for script functions
    UFunction* ReplicatedRoot = nullptr;
    uint16_t NativeIndex = 0;
    uint16_t ParamBlockSize = 0;
    uint16_t ReturnOffset = 0xFFFF; // 0xFFFF = none
    uint8_t OperatorPrecedence = 0;
    uint8_t ParamCount = 0;
    uint8_t ReplicationOffset = 0; // streamed only with FUNC_Replicated
};

// One entry of a state's field hash: entries 0 to bucket count - 1 are the
// buckets, overflow entries follow; Next 0 ends a chain.
struct FFieldHashEntry
{
    UField* Field = nullptr;
    int32_t Next = 0;
};

class UState : public UStruct
{
    MG_DECLARE_CLASS(UState, UStruct, u"State")

public:
    UState() = default;
    ~UState() override;

    void LinkProperties(FSerializer& Ar, int32_t Relink) override;
    void SerializeContents(FSerializer& Ar) override;
    void TearDown() override;

    // Rebuilds the hash of the own functions, states and structs by name.
    void RebuildFieldHash();
    void ReleaseFieldHash();
    // Recomputes NativeTickEntry (the native "Tick" of actor classes).
    void RefreshNativeTick();
    // The first field of that name in the state's hash, then in each BaseField's in turn.
    static UField* FindFieldInStructChain(const UState* State, FName FieldName);

    uint64_t ProbeBits = 0;
    uint64_t ProbeEnableBits = 0;
    uint32_t StateBits = 0;
    uint16_t LabelTablePos = 0;
    int32_t FieldHashBuckets = 0;              // power of two; 0 = no hash
    FFieldHashEntry* FieldHashBlock = nullptr; // buckets, then overflow entries
    FNativeFunction NativeTickEntry = nullptr;
};

class UEnum : public UField
{
    MG_DECLARE_CLASS(UEnum, UField, u"Enum")

public:
    UEnum() = default;
    void SerializeContents(FSerializer& Ar) override;

    TArray<FName> EnumNames; // value i is element i
};

class UConst : public UField
{
    MG_DECLARE_CLASS(UConst, UField, u"Const")

public:
    UConst() = default;
    void SerializeContents(FSerializer& Ar) override;

    FString ConstText; // the value as script text
};

// Whether a field is a property: its class carries CLASS_PropertyClass.
bool IsPropertyField(const UField* Field);

// Iterates the fields of a struct of one kind: own fields first, then those
// of each struct up GetParentForInheritance.
template <class T>
class TFieldIterator
{
public:
    explicit TFieldIterator(UStruct* InStruct) : Struct(InStruct), Field(InStruct ? InStruct->FirstChild : nullptr)
    {
        SkipToMatch();
    }
    explicit operator bool() const { return Field != nullptr; }
    TFieldIterator& operator++()
    {
        Field = Field->NextField;
        SkipToMatch();
        return *this;
    }
    T* operator*() const { return static_cast<T*>(Field); }
    T* operator->() const { return static_cast<T*>(Field); }
    UStruct* GetStruct() const { return Struct; }

private:
    static bool Accepts(UField* Candidate)
    {
        if constexpr (std::is_same_v<T, UField>)
            return true;
        else if constexpr (std::is_same_v<T, UProperty>)
            return IsPropertyField(Candidate);
        else
            return Candidate->IsA(T::StaticClass());
    }
    void SkipToMatch()
    {
        while (Struct)
        {
            for (; Field; Field = Field->NextField)
                if (Accepts(Field))
                    return;
            Struct = Struct->GetParentForInheritance();
            Field = Struct ? Struct->FirstChild : nullptr;
        }
    }

    UStruct* Struct;
    UField* Field;
};

// Cast operations of the reflection classes.
UClass* CastToClass(UObject* Object);
UFunction* CastToFunction(UObject* Object);
