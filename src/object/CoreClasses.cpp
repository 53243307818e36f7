// The Core package's class registrations.

#include "object/CoreClasses.h"

#include "object/Class.h"
#include "object/Linker.h"
#include "object/ObjectNames.h"
#include "object/Package.h"
#include "object/Property.h"

// The sequence of the calls is the registration order, so a row's position matters: UConst comes
// before UObject, and sorting the rows would change the order. Each row passes the package name,
// the class flags and one further class.
void RegisterCorePackage()
{
    const FName Core(NAME_Core);
    // These three classes are the last argument of most rows; UClass and UFunction pass UPackage
    // and UState instead.
    UClass* Object = UObject::StaticClass();
    UClass* Field = UField::StaticClass();
    UClass* Struct = UStruct::StaticClass();

    // In the Core order. The classes of later parts (exporters, package maps,
    // text buffers, linkers, commandlets, factories, languages, the system
    // object, game strings) take their rows here as they are built.
    RegisterNativeClass<UConst>(Core, 0, Struct);
    RegisterNativeClass<UObject>(Core, CLASS_Abstract, Object);
    RegisterNativeClass<UEnum>(Core, 0, Struct);
    RegisterNativeClass<USubsystem>(Core, CLASS_Abstract | CLASS_Transient, Object);
    RegisterNativeClass<UPackage>(Core, 0, Object);
    // The one property row that is also abstract; the concrete kinds follow it.
    RegisterNativeClass<UProperty>(Core, CLASS_PropertyClass | CLASS_Abstract, Field);
    RegisterNativeClass<UByteProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UIntProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UDelegateProperty>(Core, CLASS_PropertyClass, Field);
    // Bool and object properties carry a second flag of their own beside CLASS_PropertyClass.
    RegisterNativeClass<UBoolProperty>(Core, CLASS_PropertyClass | CLASS_BoolPropertyClass, Field);
    RegisterNativeClass<UFloatProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UDoubleProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UObjectProperty>(Core, CLASS_PropertyClass | CLASS_ObjectPropertyClass, Field);
    // Unlike the other property rows, this one passes no flags at all.
    RegisterNativeClass<UClassProperty>(Core, 0, Field);
    RegisterNativeClass<UNameProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UStrProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UFixedArrayProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UArrayProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UMapProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UStructProperty>(Core, CLASS_PropertyClass, Field);
    RegisterNativeClass<UStruct>(Core, 0, Object);
    RegisterNativeClass<UField>(Core, CLASS_Abstract, Object);
    // UState and UFunction are marked by different flags, CLASS_StateClass and
    // CLASS_FunctionClass.
    RegisterNativeClass<UState>(Core, CLASS_StateClass, Object);
    RegisterNativeClass<UClass>(Core, 0, UPackage::StaticClass());
    RegisterNativeClass<UFunction>(Core, CLASS_FunctionClass, UState::StaticClass());
    RegisterNativeClass<ULinker>(Core, CLASS_Transient, Object);
    RegisterNativeClass<ULinkerLoad>(Core, CLASS_Transient, Object);
    RegisterNativeClass<ULinkerSave>(Core, CLASS_Transient, Object);
}
