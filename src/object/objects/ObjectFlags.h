#pragma once
// Flag words of the object system: object flags, class flags, property flags,
// function flags, state flags and package flags. Each is listed once here and
// used by every part of the object system.

#include <cstdint>

// ---------------------------------------------------------------------------
// Object flags (UObject::ObjectFlags).
inline constexpr uint32_t OF_Unreachable = 0x00000002;        // unreached in the current collection
inline constexpr uint32_t OF_Public = 0x00000004;             // may be referenced from other packages
inline constexpr uint32_t OF_TextExported = 0x00000008;       // sub-object already exported / tagged as import
inline constexpr uint32_t OF_Tagged = 0x00000010;             // working mark of searches and save tagging
inline constexpr uint32_t OF_Rooted = 0x00000020;             // in the root set (also the singular-call marker)
inline constexpr uint32_t OF_PerObjectLocalized = 0x00000100; // localized text is read per instance
inline constexpr uint32_t OF_DataPending = 0x00000200;        // data must still be read from its linker
inline constexpr uint32_t OF_Condemned = 0x00000400;          // may not be marked reachable
inline constexpr uint32_t OF_PhaseLoaded = 0x00000800;        // loaded outside load phases 0 and 2
inline constexpr uint32_t OF_StateChanged = 0x00001000;       // a state has been entered
inline constexpr uint32_t OF_InEndState = 0x00002000;         // EndState of the state being left is running
inline constexpr uint32_t OF_Transient = 0x00004000;          // never saved
inline constexpr uint32_t OF_BeingLoaded = 0x00008000;        // data is being read from the linker
inline constexpr uint32_t OF_ClientLoads = 0x00010000;        // export load conditions
inline constexpr uint32_t OF_ServerLoads = 0x00020000;
inline constexpr uint32_t OF_EditorLoads = 0x00040000;
inline constexpr uint32_t OF_ClientSkips = 0x00100000; // export exclusions
inline constexpr uint32_t OF_ServerSkips = 0x00200000;
inline constexpr uint32_t OF_EditorSkips = 0x00400000;
inline constexpr uint32_t OF_Destroyed = 0x00800000;            // tear-down has run
inline constexpr uint32_t OF_NeedAfterLoad = 0x01000000;        // the after-load operation is still due
inline constexpr uint32_t OF_HasStateFrame = 0x02000000;        // owns a state frame, serialized with it
inline constexpr uint32_t OF_Native = 0x04000000;               // native object; never deleted by collection
inline constexpr uint32_t OF_Marked = 0x08000000;               // set by "OBJ MARK"
inline constexpr uint32_t OF_ReleasedAfterFailure = 0x10000000; // release after a fatal error has run
inline constexpr uint32_t OF_BaseReached = 0x20000000;          // base after-load / tear-down reached
inline constexpr uint32_t OF_BaseSerializeReached = 0x40000000; // base serialize reached
inline constexpr uint32_t OF_ContentSetLoaded = 0x80000000;     // created in load phase 2
// A singular script function runs on the object (a bit neither loading nor
// the script's object creation ever sets).
inline constexpr uint32_t OF_InSingularFunction = 0x00000040;

// The object flags every native class registration passes.
inline constexpr uint32_t OF_NativeClassRegistration = 0x04084004;

// ---------------------------------------------------------------------------
// Class flags (UClass::ClassBits).
inline constexpr uint32_t CLASS_Abstract = 0x00000001;       // no object may be created; no ObjectVtable
inline constexpr uint32_t CLASS_NativeCompiled = 0x00000002; // status bits of registered native classes
inline constexpr uint32_t CLASS_Config = 0x00000004;         // configuration class
inline constexpr uint32_t CLASS_Transient = 0x00000008;      // objects are created with OF_Transient
inline constexpr uint32_t CLASS_NativeParsed = 0x00000010;
inline constexpr uint32_t CLASS_Localized = 0x00000020;         // localized-text class
inline constexpr uint32_t CLASS_KeepLinkerBinding = 0x00000080; // objects stay bound when loaders reset exports
inline constexpr uint32_t CLASS_PerObjectConfig = 0x00000400;   // every object has its own config section
inline constexpr uint32_t CLASS_PropertyClass = 0x00008000;     // the property classes
inline constexpr uint32_t CLASS_ObjectPropertyClass = 0x00010000;
inline constexpr uint32_t CLASS_BoolPropertyClass = 0x00020000;
inline constexpr uint32_t CLASS_StateClass = 0x00040000;
inline constexpr uint32_t CLASS_FunctionClass = 0x00080000;
inline constexpr uint32_t CLASS_ConstructRefs = 0x00200000; // references to its objects need construction
inline constexpr uint32_t CLASS_SoftBody = 0x00400000;

// Bits a class takes over from its super class when its registration completes.
inline constexpr uint32_t CLASS_InheritMask = 0x004F86EC;
// Bits every native class registration adds.
inline constexpr uint32_t CLASS_NativeRegistrationBits = CLASS_NativeCompiled | CLASS_NativeParsed;

// ---------------------------------------------------------------------------
// Property flags (UProperty::PropFlags); other bits are carried unchanged.
inline constexpr uint32_t PropEditable = 0x00000001;
inline constexpr uint32_t PropConst = 0x00000002;
inline constexpr uint32_t PropInput = 0x00000004; // set by the input bindings (a player controller's byte or float)
inline constexpr uint32_t PropOwnedRef = 0x00000008;
inline constexpr uint32_t PropOptional = 0x00000010;
inline constexpr uint32_t PropReplicated = 0x00000020;
inline constexpr uint32_t PropParameter = 0x00000080;
inline constexpr uint32_t PropOutParameter = 0x00000100;
inline constexpr uint32_t PropFullNetForm = 0x00000200;
inline constexpr uint32_t PropReturnValue = 0x00000400;
inline constexpr uint32_t PropNativeOnly = 0x00001000;
inline constexpr uint32_t PropTransient = 0x00002000;
inline constexpr uint32_t PropConfig = 0x00004000;
inline constexpr uint32_t PropLocalized = 0x00008000;
inline constexpr uint32_t PropGlobalConfig = 0x00040000;
inline constexpr uint32_t PropNeedsConstruct = 0x00400000;
inline constexpr uint32_t PropInstanced = 0x04000000;
inline constexpr uint32_t PropShortArray = 0x80000000;

// ---------------------------------------------------------------------------
// Function flags (UFunction::FuncFlags) that the object system tests.
inline constexpr uint32_t FUNC_Singular = 0x00000020;
inline constexpr uint32_t FUNC_Replicated = 0x00000040;
inline constexpr uint32_t FUNC_ConsoleCommand = 0x00000200;
inline constexpr uint32_t FUNC_Native = 0x00000400;

// State flags (UState::StateBits).
inline constexpr uint32_t STATE_Automatic = 0x00000002;
inline constexpr uint32_t STATE_RunsOnSimulatedProxies = 0x00000004;

// ---------------------------------------------------------------------------
// Package flags (UPackage::PackageFlags) that the object system tests.
inline constexpr uint32_t PKG_ImportBindFailed = 0x00000008; // an import of the package failed to bind
inline constexpr uint32_t PKG_FileMissing = 0x00000020;      // no file was found for the package
inline constexpr uint32_t PKG_NativeOnly = 0x00010000;       // the package has no file

// ---------------------------------------------------------------------------
// Export and import flags of the value text operations.
inline constexpr uint32_t ExportLocalized = 0x1;
inline constexpr uint32_t ExportQuoted = 0x2;
inline constexpr uint32_t ExportEditableOnly = 0x8;
inline constexpr uint32_t ImportReportErrors = 0x4;
