#pragma once
// UObject: the base of every engine object. An object is a header (index,
// hash link, state frame, linker, outer, flags, name, class) followed by the
// value block of its class: the C++ members of its native class, then the
// values of the properties its script adds.
//
// Objects are made by UObject::MakeObject (never with new); the memory comes
// from GAllocator and the C++ object is constructed in it through the
// constructor thunk of the class's nearest native ancestor before the header
// and the property values are filled in. Objects are freed by the garbage
// collector (or by delete, which calls the virtual destructor and returns the
// memory to GAllocator).
//
// For native classes this means: members that script properties describe get
// their values from the class defaults (set them in the class's static
// constructor, which runs on the default object); the C++ constructor is for
// members no property describes, which keep what it gives them. A class with
// a tear-down of its own calls TearDownOnceInDestructor() first thing in its
// destructor.

#include "core/Array.h"
#include "core/Guid.h"
#include "core/Names.h"
#include "object/objects/ObjectFlags.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class FSerializer;
class FLogOutput;
class UObject;
class UField;
class UStruct;
class UFunction;
class UState;
class UClass;
class UProperty;
class UPackage;
class ULinkerLoad;
class UPackageMap;
class FScriptFrame;
struct ObjectStateFrame;
struct FScriptDelegate;

// In-place constructor of a native class: constructs the C++ object at Address.
using FConstructorThunk = void (*)(void* Address);
// Static constructor of a class: adds native properties and defaults to the default object.
using FStaticConstructor = void (*)(UObject* DefaultObject);

// Outer argument of the lookups meaning "in any package".
inline UObject* const ANY_PACKAGE = reinterpret_cast<UObject*>(~uintptr_t(0));

// The flags word of a native class record that has been prepared but not yet
// registered by UClass::InitNativeClass.
inline constexpr uint32_t PendingRegistrationMarker = 0xDEADC0DE;

// Declares the reflection members of a native class. Use once at the top of
// the class body; pair it with MG_IMPLEMENT_CLASS in one source file.
#define MG_DECLARE_CLASS(TClass, TSuper, NameText)                                                                     \
public:                                                                                                                \
    using Super = TSuper;                                                                                              \
    static constexpr const char16_t* StaticClassNameText = NameText;                                                   \
    static UClass* StaticClass();                                                                                      \
    /* Storage comes zeroed (every caller clears it first), so the object is  */                                       \
    /* default-initialised: a value-initialisation would clear it all again. */                                        \
    static void InternalConstructor(void* Address)                                                                     \
    {                                                                                                                  \
        ::new (Address) TClass;                                                                                        \
    }                                                                                                                  \
                                                                                                                       \
private:

class UObject
{
    MG_DECLARE_CLASS(UObject, UObject, u"Object")

public:
    UObject() = default;
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    // -----------------------------------------------------------------------
    // The 25 virtual operations, in slot order.
    virtual int32_t QueryInterface(const FGuid& InterfaceId, void** Result); // 0
    virtual uint32_t AddRef();                                               // 0
    virtual uint32_t Release();                                              // 0
    // Runs UnregisterObject. delete additionally returns the memory to GAllocator.
    virtual ~UObject();
    // Script virtual machine calls (the machine provides the bodies).
    virtual void CallScriptFunction(UFunction* Function, void* Params, uint32_t OptionalBits);
    virtual void CallNativeFunction(UFunction* Function, void* Params, uint32_t OptionalBits);
    virtual void CallDelegate(FName DefaultFunction, FScriptDelegate* Delegate, void* Params);
    virtual void RunStateCode(float DeltaSeconds); // nothing; actors run their state code
    // Non-zero when the call has been taken over (actors send remote calls). Base: 0.
    virtual int32_t InterceptFunctionCall(UFunction* Function, void* Params, void* Result);
    // Sets OF_BaseReached; reads per-object localized text when OF_PerObjectLocalized.
    virtual void AfterLoad();
    virtual void TearDown();
    virtual void SerializeContents(FSerializer& Ar);
    virtual int32_t IsBeingDestroyed(); // 0; actors answer their deleted bit
    virtual int32_t EnterState(FName StateName);
    virtual int32_t EnterStateAtLabel(FName StateName, FName LabelName, int32_t Unused);
    virtual int32_t JumpToLabel(FName LabelName);
    virtual ObjectStateFrame* CreateStateFrame();
    virtual void ReleaseAfterFailure(); // classes holding outside resources override it
    virtual void RefreshDerivedFlags(int32_t A, int32_t B, int32_t C);
    // After console, configuration or default-value changes: (0, property or object, 0, element or -1).
    virtual void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex);
    // Final: compiled script code calls its planned script functions itself,
    // so an override here would be skipped by those calls.
    virtual void CallFunctionFromFrame(FScriptFrame& Frame, void* Result, UFunction* Function) final;
    // 1 when a console-command function of the command's name exists on the object.
    virtual int32_t ExecCommandFunction(const char16_t* Command, FLogOutput& Output, UObject* Executor);
    // Completes the registration of an autoregistered (statically built) object.
    virtual void CompleteRegistration();
    virtual void RefreshLocalizedText();
    virtual void MarkPropertyModified(UProperty* Property); // nothing; actors set a net-dirty bit

    // -----------------------------------------------------------------------
    // Accessors.
    int32_t GetIndex() const { return ObjectIndex; }
    FName GetFName() const { return Name; }
    const char16_t* GetName() const { return Name.GetText(); }
    UClass* GetClass() const { return Class; }
    UObject* GetOuter() const { return Outer; }
    ULinkerLoad* GetLinker() const { return ObjectLinker; }
    uint32_t GetFlags() const { return ObjectFlags; }
    bool HasAnyFlags(uint32_t Flags) const { return (ObjectFlags & Flags) != 0; }
    void SetFlags(uint32_t Flags) { ObjectFlags |= Flags; }
    void ClearFlags(uint32_t Flags) { ObjectFlags &= ~Flags; }
    bool IsRegistered() const { return ObjectIndex != -1; }

    // Class membership: the class or any class up its super-class chain. False
    // for an object without class.
    bool IsA(const UClass* SomeClass) const;
    // Membership by prime keys (classes below the prime-key root). Falls back
    // to IsA whenever a key or a product is not usable.
    bool IsAPrimeKeyed(const UClass* SomeClass) const;
    // Not null, a valid index, and the object array holds this very object there.
    static bool IsValidObject(const UObject* Object);

    // Tear-down and destruction.
    void BindToLinker(ULinkerLoad* Linker, int32_t Index);
    int32_t TearDownOnce();
    // TearDownOnce for destructors: a class with a tear-down of its own calls
    // it first thing in its destructor. The base part then leaves the values
    // inside the C++ object to the C++ member destructors (some may have run
    // already) and destroys only the values beyond it.
    int32_t TearDownOnceInDestructor();
    void RunTearDown() { UObject::TearDown(); }
    void UnregisterObject();
    void ReleaseAfterFailureOnce();

    // State frames.
    bool IsInStateNamed(FName StateName) const;
    // Frees the state frame (if any) and clears OF_HasStateFrame.
    void FreeStateFrame();

    // Fills the value block of a new object (see the construction code).
    static void InitializePropertyValues(int32_t Size, UObject* Object, UClass* ObjectClass, UObject* Template,
                                         int32_t TemplateSize, UObject* Context, UObject* SubobjectRoot);

    // -----------------------------------------------------------------------
    // Names and paths. The texts of GetPathText and GetClassAndPath live in one
    // shared 512-character buffer that the next call overwrites.
    char16_t* WritePathName(const UObject* StopOuter, char16_t* Buffer, int32_t Length) const;
    const char16_t* GetPathText() const;
    static char16_t* WriteClassAndPath(const UObject* Object, char16_t* Buffer, int32_t Length);
    static const char16_t* GetClassAndPath(const UObject* Object);
    static UObject* FindOutermost(UObject* Object);
    static bool IsInside(const UObject* Object, const UObject* InOuter);

    // Lookup of objects already in memory.
    static UObject* FindObjectByName(UClass* ObjectClass, UObject* InOuter, FName PackageName, FName GroupName,
                                     FName ObjectName, bool ExactClass);
    static UObject* FindObjectByPath(UClass* ObjectClass, UObject* InOuter, const char16_t* Path, bool ExactClass);
    static void RegisterIfPending(UObject* Object);

    // Finding, else loading from package files (ObjectLoad.h has the load
    // flags). Null after a failure, which is reported (or thrown with
    // LOAD_Throw); LoadExportExistsMarker when LOAD_Verify found the export.
    static UObject* LoadObjectByPath(UClass* ObjectClass, UObject* InOuter, const char16_t* Path,
                                     const char16_t* FileName = nullptr, uint32_t LoadFlags = 0,
                                     UPackageMap* Sandbox = nullptr);
    static UObject* LoadObjectFromPackage(UClass* ObjectClass, UObject* InOuter, FName PackageName, FName GroupName,
                                          FName ObjectName, const char16_t* FileName = nullptr, uint32_t LoadFlags = 0,
                                          UPackageMap* Sandbox = nullptr);
    // The package of a package file, with its exports (none with LOAD_Verify).
    static UObject* LoadPackageByName(UObject* InOuter, const char16_t* FileName, uint32_t LoadFlags = 0);
    // Gives a registered object a new name and, when NewOuter is given, a new
    // outer (which must satisfy the class's within class). Refused (false,
    // nothing changes) for the name None or when the outer already holds an
    // object of that name.
    bool Rename(FName NewName, UObject* NewOuter = nullptr);

    // -----------------------------------------------------------------------
    // Construction. MakeObject builds the C++ object, the header and the
    // property values and registers the object; CreateAndConstruct also runs
    // the class's native construction step. Null after a logged refusal.
    static UObject* MakeObject(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                               UObject* Template = nullptr, void* Memory = nullptr, UObject* SubobjectRoot = nullptr);
    static UObject* CreateAndConstruct(UClass* ObjectClass, UObject* InOuter, FName ObjectName, uint32_t Flags,
                                       UObject* Template = nullptr, UObject* SubobjectRoot = nullptr);
    // The native construction step that callers run after MakeObject. The
    // C++ constructor already ran inside MakeObject, so this does nothing more.
    static void RunNativeConstructor(UObject* Object);

    // -----------------------------------------------------------------------
    // Configuration and localized text (provided by the configuration code).
    void ReadConfig(UClass* ConfigClass = nullptr, int32_t Propagate = 0, const char16_t* FileName = nullptr);
    void ReadLocalizedText();
    // Writes the values of every property whose flags are not 0 and hold all
    // of Mask; Flush saves the modified files.
    void SaveConfigProperties(uint32_t Mask = PropConfig, const char16_t* FileName = nullptr, int32_t Flush = 1);
    // Makes Language (with its number) the current language and refreshes
    // every object's localized text; nothing when it is current already.
    static void SwitchLanguage(const char16_t* Language, int32_t Number);

    // Objects live in GAllocator memory; delete returns it there.
    static void operator delete(void* Memory);

private:
    void DestroyPropertyValuesForTearDown();
    // SerializeContents of the object part, on a stream of type TStream.
    template <class TStream>
    void StreamObjectPart(TStream& Ar);

public:
    // -----------------------------------------------------------------------
    // The object header, in order after the table of virtual operations.
    int32_t ObjectIndex = -1;     // slot in the object array; -1 while unregistered
    UObject* ChainNext = nullptr; // next object of the same hash bucket (next pending object before registration)
    ObjectStateFrame* StateFrame = nullptr; // script state record; null unless the object runs state code
    ULinkerLoad* ObjectLinker = nullptr;    // linker the object was loaded from
    int32_t LinkerIndex = -1;               // export index in that linker (package name index while pending)
    UObject* Outer = nullptr;               // the containing object; null at top level
    uint32_t ObjectFlags = 0;
    FName Name;
    UClass* Class = nullptr;
};

// Object references hash to the object's index (maps keyed by objects).
template <class T>
requires std::is_base_of_v<UObject, T> uint32_t GetTypeHash(const T* Object)
{
    return uint32_t(Object->ObjectIndex);
}

// A delegate value: an object and the name of a function on it.
struct FScriptDelegate
{
    UObject* Object = nullptr;
    FName FunctionName;
};

// USubsystem: base of the render device, client, input, net driver and audio
// subsystem (abstract and transient).
class USubsystem : public UObject
{
    MG_DECLARE_CLASS(USubsystem, UObject, u"Subsystem")

public:
    USubsystem() = default;
    ~USubsystem() override;
};

// Cast to a native class: the object when its class chain contains T's class, else null.
template <class T>
T* Cast(UObject* Object)
{
    return Object && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}
template <class T>
const T* Cast(const UObject* Object)
{
    return Object && Object->IsA(T::StaticClass()) ? static_cast<const T*>(Object) : nullptr;
}
