/*
 * Builds test classes whose properties cover the configuration and localization flags, and runs
 * the core start-up and shut-down around a test. The StaticConstructor functions describe their
 * class's properties against a default object, and some also set default values there;
 * RegisterConfigTestPackage hands them to the class registry. SetUp makes the folders and installs
 * the manual clock, Start registers names and classes before it starts the services, and TearDown
 * stops them and restores the global state. Write, Read and Exists work on paths below the system
 * folder.
 */
#include "StartupTestSupport.h"

#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/PlatformServices.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/CoreStartup.h"

#include <cstddef>
#include <fstream>

MG_IMPLEMENT_CLASS(UConfigBase)
MG_IMPLEMENT_CLASS(UConfigDerived)
MG_IMPLEMENT_CLASS(UPerObjectConfig)
MG_IMPLEMENT_CLASS(UInputConfig)
MG_IMPLEMENT_CLASS(ULocalizedThing)

namespace
{
template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = 0)
{
    return DeclareProperty<T>(Owner, Name, Offset, Flags);
}
} // namespace

// Covers single values, a global value, a fixed array and both dynamic array kinds. Unsaved and
// Bare lack PropConfig, so they serve as the contrast.
void UConfigBase::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // Offsets are taken from the default object and a member pointer, so reordering the members in
    // the header needs no change here.
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    Declare<UIntProperty>(Class, u"BaseValue", Offset(&UConfigBase::BaseValue), PropConfig);
    Declare<UStrProperty>(Class, u"Text", Offset(&UConfigBase::Text), PropConfig);
    Declare<UIntProperty>(Class, u"GlobalValue", Offset(&UConfigBase::GlobalValue), PropConfig | PropGlobalConfig);
    // One property describes the whole fixed array; the 3 must match Statics[3].
    Declare<UIntProperty>(Class, u"Statics", Offset(&UConfigBase::Statics), PropConfig)->ElementCount = 3;
    UArrayProperty* Items = Declare<UArrayProperty>(Class, u"Items", Offset(&UConfigBase::Items), PropConfig);
    // The element property belongs to the array property and has offset 0, because it is measured
    // from the start of an element.
    Declare<UStrProperty>(Items, u"Items", 0);
    UArrayProperty* Exact =
        Declare<UArrayProperty>(Class, u"ExactItems", Offset(&UConfigBase::ExactItems), PropConfig | PropShortArray);
    Declare<UIntProperty>(Exact, u"ExactItems", 0);
    Declare<UIntProperty>(Class, u"Unsaved", Offset(&UConfigBase::Unsaved), PropEditable);
    Declare<UIntProperty>(Class, u"Bare", Offset(&UConfigBase::Bare), 0);
    UConfigBase* Typed = static_cast<UConfigBase*>(Defaults);
    // Replaces the initialisers 0 and empty, on the default object alone.
    Typed->BaseValue = -1;
    Typed->Text = u"built in";
}

void UConfigDerived::StaticConstructor(UObject* Defaults)
{
    Declare<UIntProperty>(Defaults->GetClass(), u"DerivedValue",
                          NativeMemberOffset(Defaults, &UConfigDerived::DerivedValue), PropConfig);
}

void UPerObjectConfig::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    Declare<UStrProperty>(Class, u"Label", NativeMemberOffset(Defaults, &UPerObjectConfig::Label), PropConfig);
    Declare<UIntProperty>(Class, u"Level", NativeMemberOffset(Defaults, &UPerObjectConfig::Level), PropConfig);
}

void UInputConfig::StaticConstructor(UObject* Defaults)
{
    Declare<UIntProperty>(Defaults->GetClass(), u"Sensitivity",
                          NativeMemberOffset(Defaults, &UInputConfig::Sensitivity), PropConfig);
}

void ULocalizedThing::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };
    // FCfgInfo is a plain C++ struct with no class of its own, so its description is built by hand
    // and placed inside the class.
    UStruct* Info =
        static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Class, FName(u"CfgInfo"), OF_Public));
    Declare<UStrProperty>(Info, u"Caption", int32_t(offsetof(FCfgInfo, Caption)), PropLocalized);
    Declare<UIntProperty>(Info, u"Count", int32_t(offsetof(FCfgInfo, Count)));
    // Taken from sizeof so that the described size matches the Info member, padding included.
    Info->ValueBlockSize = int32_t(sizeof(FCfgInfo));
    FSerializer Empty;
    Info->LinkProperties(Empty, 0);

    Declare<UStrProperty>(Class, u"Title", Offset(&ULocalizedThing::Title), PropLocalized);
    Declare<UStrProperty>(Class, u"Lines", Offset(&ULocalizedThing::Lines), PropLocalized)->ElementCount = 2;
    // The Info property has no localized flag itself; the flag sits on Caption inside it.
    Declare<UStructProperty>(Class, u"Info", Offset(&ULocalizedThing::Info))->StructType = Info;
    Declare<UStrProperty>(Class, u"Plain", Offset(&ULocalizedThing::Plain));
    static_cast<ULocalizedThing*>(Defaults)->Title = u"untitled";
}

void RegisterConfigTestPackage()
{
    const FName Package(u"ObjCfg");
    UClass* Object = UObject::StaticClass();
    RegisterNativeClass<UConfigBase>(Package, CLASS_Config, Object, &UConfigBase::StaticConstructor);
    RegisterNativeClass<UConfigDerived>(Package, 0, Object, &UConfigDerived::StaticConstructor);
    RegisterNativeClass<UPerObjectConfig>(Package, CLASS_Config | CLASS_PerObjectConfig, Object,
                                          &UPerObjectConfig::StaticConstructor);
    RegisterNativeClass<UInputConfig>(Package, CLASS_Config, Object, &UInputConfig::StaticConstructor,
                                      FName(u"PC_input"));
    RegisterNativeClass<ULocalizedThing>(Package, CLASS_Localized, Object, &ULocalizedThing::StaticConstructor);
}

void CoreStartupTest::SetUp()
{
    std::filesystem::create_directories(SystemFolder());
    std::filesystem::create_directories(Folder.GetPath() / "Packages");
    // The folder must exist by now, because current_path fails on a missing one.
    std::filesystem::current_path(SystemFolder());
    PreviousService = GFileService;
    Clock.SetAutoAdvance(1'000'000);
    plat::SetClock(&Clock);
}

void CoreStartupTest::TearDown()
{
    // Stopping comes first, while the manual clock and the file service are still in place. It
    // does nothing if the test has already stopped or never started.
    Stop();
    // Clock is a member of the fixture, so the platform must let go of it before the fixture is
    // destroyed.
    plat::ResetClock();
    ResetPlatformDescription();
    RequestingExit.store(0);
    ResetGlobalOutputs();
    GFileService = PreviousService;
}

void CoreStartupTest::Start(const char16_t* ProcessCommandLine)
{
    // Names last longer than one test, so a later start in the same process skips this step. The
    // registrations below need them.
    if (!NamesInitialized())
        RegisterBuiltInNames();
    RegisterCorePackage();
    RegisterConfigTestPackage();
    StartCoreServices(&Files, ProcessCommandLine, GAllocator, &Log, &Errors, &Feedback);
    Started = true;
}

void CoreStartupTest::Stop()
{
    if (!Started)
        return;
    // Cleared first, so the call from TearDown returns at once after a test's own Stop.
    Started = false;
    ReleaseMemoryAndObjects();
    StopCoreServices();
}

void CoreStartupTest::Write(const std::string& Relative, const std::string& Bytes) const
{
    const std::filesystem::path Path = SystemFolder() / Relative;
    // Relative may contain folders that do not exist yet.
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream Out(Path, std::ios::binary);
    Out << Bytes;
}

std::string CoreStartupTest::Read(const std::string& Relative) const
{
    std::ifstream In(SystemFolder() / Relative, std::ios::binary);
    // A file that cannot be opened gives an empty string; Exists tells the two cases apart.
    return std::string(std::istreambuf_iterator<char>(In), {});
}

bool CoreStartupTest::Exists(const std::string& Relative) const
{
    return std::filesystem::exists(SystemFolder() / Relative);
}
