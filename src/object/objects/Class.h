#pragma once
// UClass: the class record. A state whose properties describe the objects of
// the class, plus class flags, the class its objects must live within, the
// configuration name, network slots, the default object, the native hooks
// that construct objects and the prime key that turns class membership below
// the prime-key root into a divisibility test.
//
// Every native class has one static class record, prepared on first use of
// its StaticClass() (its flags word holds PendingRegistrationMarker until a
// package registration passes it to UClass::InitNativeClass) and completed
// when the object system starts. The default object is a properly
// constructed C++ object of the class's nearest native ancestor, built in
// DefaultImage and never registered.

#include "core/Array.h"
#include "core/Guid.h"
#include "core/String.h"
#include "object/objects/Field.h"
#include "object/objects/NativeTables.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One network slot: a property element, or one replicated member of a struct element.
struct FRepSlot
{
    UProperty* Property = nullptr;
    int32_t ElementIndex = 0;
    int32_t MemberIndex = -1; // -1 = the whole element
};

// A class this class depends on, and two words kept as they are.
struct FClassDependency
{
    UClass* Class = nullptr;
    uint32_t WordA = 0;
    uint32_t WordB = 0;
};

// A C++ member of a native class mirrored by a script property: the layout
// check compares the property's linked offset and size with these.
struct FNativeMember
{
    const char16_t* PropertyName;
    int32_t Size;
    const void* (*Address)(const UObject* Object); // the member's address in Object
};

// Names one mirrored member: MG_NATIVE_MEMBER(UMyClass, Health, u"Health").
#define MG_NATIVE_MEMBER(TClass, Member, ScriptName)                                                                   \
    FNativeMember                                                                                                      \
    {                                                                                                                  \
        ScriptName, int32_t(sizeof(TClass::Member)),                                                                   \
            [](const UObject* Object) -> const void* { return &static_cast<const TClass*>(Object)->Member; }           \
    }

class UClass : public UState
{
    MG_DECLARE_CLASS(UClass, UState, u"Class")

public:
    UClass();
    ~UClass() override;

    void AfterLoad() override;
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;
    void CompleteRegistration() override;
    void BindNativeCode() override;
    void LinkProperties(FSerializer& Ar, int32_t Relink) override;
    const char16_t* GetNativeTypeName() override;

    UClass* GetSuperClass() const { return static_cast<UClass*>(BaseField); }
    bool IsChildOf(const UClass* Other) const { return UStruct::DerivesFrom(this, Other); }
    // The default object (null while the class has no default image).
    UObject* GetDefaultObject()
    {
        return DefaultImage.Num() ? reinterpret_cast<UObject*>(DefaultImage.GetData()) : nullptr;
    }
    uint8_t* GetDefaults() { return DefaultImage.GetData(); }
    int32_t GetDefaultsCount() const { return DefaultImage.Num(); }
    // Bytes an object of the class needs: the instance size, never less than
    // the C++ object of the nearest native ancestor or the value block.
    int32_t GetAllocationSize();
    // The class whose C++ constructor builds objects of this class.
    UClass* GetNativeAncestor();

    // Destroys the default object (its values and the C++ object) and releases the image.
    void ReleaseDefaultObject();
    // Sizes the image to Size bytes, constructs the default object in it and
    // fills its values from the super class's defaults.
    void PrepareDefaultObject(int32_t Size);

    // -----------------------------------------------------------------------
    // Native class registration.

    // Constructs a class record in Storage (a static record): flags word
    // PendingRegistrationMarker, every member empty.
    static UClass* PrepareStaticObject(void* Storage);
    // Fills a native class record; puts it on the autoregistration chain.
    // Passing the record itself as SuperClass means none.
    static UClass* InitNativeClass(UClass* SuperClass, int32_t InstanceBytes, UClass* Record, uint32_t Flags,
                                   UClass* Within, const FGuid& Id, FName ClassName, FName PackageName,
                                   FName InConfigName, uint32_t InObjectFlags, FConstructorThunk Thunk,
                                   FStaticConstructor StaticConstructor);
    // The native table of the class: none for an abstract class, else its thunk.
    void CaptureObjectVtable() { ObjectVtable = (ClassBits & CLASS_Abstract) ? nullptr : ConstructorThunk; }
    // Declares the C++ members that script properties mirror (for the layout
    // check). The table must outlive the class (a static array).
    void SetNativeMembers(const FNativeMember* Members, int32_t Count)
    {
        NativeMembers = Members;
        NativeMemberCount = Count;
    }
    template <size_t N>
    void SetNativeMembers(const FNativeMember (&Members)[N])
    {
        SetNativeMembers(Members, int32_t(N));
    }

    // Prime keys: the root class (the engine sets Actor) and the passes that
    // assign keys and object tables once at engine start-up.
    static void SetPrimeKeyRootClass(UClass* Root);
    static UClass* GetPrimeKeyRootClass();
    static void AssignPrimeKeys();
    static void AssignPrimeKey(UClass* Target);
    static void PropagateObjectVtables();
    static void PropagateObjectVtable(UClass* Target);
    // Forgets the key table (tests, shut-down).
    static void ResetPrimeKeys();

    // Native function tables (NativeTables.h): each stores the entry in its
    // table; out of range or taken slots are reported and ignored (false).
    static bool RegisterNativeFunction(int32_t NativeIndex, FNativeFunction Entry, const char16_t* ClassName,
                                       const char16_t* FunctionName);
    static bool RegisterCastFunction(int32_t CastIndex, FBytecodeHandler Entry);
    static bool RegisterOperatorFunction(int32_t OperatorIndex, FBytecodeHandler Entry, const char16_t* ClassName,
                                         const char16_t* FunctionName);
    static bool RegisterIteratorFunction(int32_t NativeIndex, FBytecodeHandler Entry, const char16_t* ClassName,
                                         const char16_t* FunctionName);

    // -----------------------------------------------------------------------
    uint32_t ClassBits = 0;
    UClass* WithinClass = nullptr; // class the outer of every object must be of (none: any)
    FName ConfigName;              // configuration file key
    TArray<FRepSlot> RepSlots;     // network slots, inherited ones first
    TArray<UField*> NetMembers;    // replicated functions and properties declared here
    TArray<uint8_t> DefaultImage;  // the default object
    FGuid ClassId;                 // all zero for native classes
    FString ClassText;             // not streamed
    TArray<FClassDependency> DependentClasses;
    TArray<FName> ImportedPackages;
    TArray<FName> HiddenCategories;
    TArray<uint8_t> UnnamedArray; // not streamed
    TArray<FName> ListedPropertyNames;
    TArray<UProperty*> ListedProperties; // rebuilt on load from ListedPropertyNames
    FConstructorThunk ConstructorThunk = nullptr;
    FStaticConstructor InitClassDefaults = nullptr;
    int32_t PrimeKey = 0;         // non-zero below the prime-key root
    uint64_t AncestorProduct = 0; // product of the ancestors' keys; 0 = use the chain
    int32_t InstanceSize = 0;
    FConstructorThunk ObjectVtable = nullptr;     // the native table objects get; none when abstract
    const FNativeMember* NativeMembers = nullptr; // mirrored C++ members (native classes only)
    int32_t NativeMemberCount = 0;
    // Objects are streamed by the base walks alone (UObject's contents walk,
    // UStruct's value walk): the C++ class that builds them overrides
    // neither. Set from that C++ class at registration, inherited with the
    // constructor; false (the ordinary walk) when unknown.
    bool BaseWalksOnly = false;
};

// Whether class objects, which are UClass objects, walk the values of their
// objects with UStruct's body.
inline constexpr bool ClassesKeepTheValueWalk =
    std::is_same_v<decltype(&UClass::SerializeBinaryProperties), decltype(&UStruct::SerializeBinaryProperties)>;

// Whether some class from UObject down to the C++ class T declares its own
// SerializeContents: a member pointer's class is the class that declares the
// body it reaches.
template <class T>
inline constexpr bool DeclaresOwnContentsWalk =
    !std::is_same_v<decltype(&T::SerializeContents), decltype(&UObject::SerializeContents)>;

// Whether objects of the C++ class T are streamed by the base walks alone.
template <class T>
inline constexpr bool StreamsThroughBaseWalks = ClassesKeepTheValueWalk && !DeclaresOwnContentsWalk<T>;

// Native class registration for a class declared with MG_DECLARE_CLASS:
// InitNativeClass with the class's size, name and thunk, then the capture of
// its native table.
template <class T>
UClass* RegisterNativeClass(FName PackageName, uint32_t Flags, UClass* Within,
                            FStaticConstructor StaticConstructor = nullptr, FName InConfigName = FName(NAME_System),
                            uint32_t InObjectFlags = OF_NativeClassRegistration)
{
    UClass* Record = T::StaticClass();
    UClass* SuperClass;
    if constexpr (std::is_same_v<T, typename T::Super>)
        SuperClass = Record;
    else
        SuperClass = T::Super::StaticClass();
    UClass::InitNativeClass(SuperClass, int32_t(sizeof(T)), Record, Flags, Within, FGuid(),
                            FName(T::StaticClassNameText, FNAME_Add), PackageName, InConfigName, InObjectFlags,
                            &T::InternalConstructor, StaticConstructor);
    Record->CaptureObjectVtable();
    Record->BaseWalksOnly = StreamsThroughBaseWalks<T>;
    return Record;
}

// The static storage of a native class record, prepared on first use.
class FStaticClassRecord
{
public:
    FStaticClassRecord() : Record(UClass::PrepareStaticObject(Storage)) {}
    ~FStaticClassRecord() { Record->~UClass(); }
    FStaticClassRecord(const FStaticClassRecord&) = delete;
    FStaticClassRecord& operator=(const FStaticClassRecord&) = delete;
    UClass* Get() const { return Record; }

private:
    // Objects are allocated in whole units of the largest fundamental
    // alignment; a record rebuilt in place needs the same room.
    static constexpr size_t Unit = alignof(std::max_align_t);
    alignas(std::max_align_t) unsigned char Storage[(sizeof(UClass) + Unit - 1) / Unit * Unit];
    UClass* Record;
};

// Defines StaticClass() of a class declared with MG_DECLARE_CLASS.
#define MG_IMPLEMENT_CLASS(TClass)                                                                                     \
    UClass* TClass::StaticClass()                                                                                      \
    {                                                                                                                  \
        static FStaticClassRecord Record;                                                                              \
        return Record.Get();                                                                                           \
    }

// Every registered class object.
class FClassIterator : public FObjectIterator
{
public:
    FClassIterator() : FObjectIterator(UClass::StaticClass()) {}
    UClass* operator*() const { return static_cast<UClass*>(FObjectIterator::operator*()); }
    UClass* operator->() const { return static_cast<UClass*>(FObjectIterator::operator*()); }
};

// Checks the linked offsets and sizes of the mirrored members of a native
// class (and its value block size) against the C++ layout. A mismatch is a
// fatal error on GErrorOutput; the result is then false.
bool VerifyNativeLayout(UClass* Class);
// VerifyNativeLayout for every registered native class that declared members.
bool VerifyAllNativeLayouts();

// The second class's descendant count minus the first's (the counts the
// class key assignment keeps in AncestorProduct while it runs): sorting by
// it puts the classes with the most descendants first.
int32_t CompareDescendantCount(const UClass* A, const UClass* B);
// Whether objects of a class (one read from a file above all) can be built
// on the C++ class of its native ancestor: that ancestor has a registered C++
// class whose constructor builds them, their storage holds that C++ object,
// every property lies inside them at its alignment, and no property read
// from a file lies over the C++ members, except one that mirrors a member of
// its own native class exactly. Problem gets the reason when not.
bool CheckClassFitsNativeAncestor(UClass* Class, FString* Problem = nullptr);
