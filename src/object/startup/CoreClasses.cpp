// The Core package's class registrations.

#include "object/startup/CoreClasses.h"

#include "object/config/PublicRegistry.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/Linker.h"
#include "object/packages/PackageMap.h"
#include "object/startup/Commandlet.h"
#include "object/startup/GameString.h"
#include "object/text/Factory.h"
#include "object/text/ObjectText.h"
#include "object/text/TextBuffer.h"

namespace
{
// In the Core order. Several classes come before their super class (Exporter
// before Object; Const, Enum, Property and Struct before Field). Properties
// live inside fields, enumerations and constants inside structs, functions
// inside states (classes are states), classes inside packages.
const FNativeClassRow CoreClassRows[] = {
    NativeClassRow<UExporter>(CLASS_Abstract, &UExporter::StaticConstructor),
    NativeClassRow<UConst, UStruct>(0),
    NativeClassRow<UPackageMap>(CLASS_Transient),
    NativeClassRow<UPackageMapData>(CLASS_Transient),
    NativeClassRow<UObject>(CLASS_Abstract),
    NativeClassRow<UTextBuffer>(0),
    NativeClassRow<UEnum, UStruct>(0),
    NativeClassRow<ULinker>(CLASS_Transient),
    NativeClassRow<ULinkerLoad>(CLASS_Transient),
    NativeClassRow<ULinkerSave>(CLASS_Transient),
    NativeClassRow<USubsystem>(CLASS_Abstract | CLASS_Transient),
    NativeClassRow<UCommandlet>(CLASS_Abstract | CLASS_Transient | CLASS_Localized),
    NativeClassRow<UPackage>(0),
    NativeClassRow<UTextBufferFactory>(0, &UTextBufferFactory::StaticConstructor),
    NativeClassRow<ULanguage>(CLASS_Abstract | CLASS_Transient),
    NativeClassRow<UProperty, UField>(CLASS_PropertyClass | CLASS_Abstract),
    NativeClassRow<UByteProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UIntProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UDelegateProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UBoolProperty, UField>(CLASS_PropertyClass | CLASS_BoolPropertyClass),
    NativeClassRow<UFloatProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UDoubleProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UObjectProperty, UField>(CLASS_PropertyClass | CLASS_ObjectPropertyClass),
    NativeClassRow<UClassProperty, UField>(0),
    NativeClassRow<UNameProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UStrProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UFixedArrayProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UArrayProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UMapProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<UStructProperty, UField>(CLASS_PropertyClass),
    NativeClassRow<USystem>(CLASS_Config, &USystem::StaticConstructor),
    NativeClassRow<UStruct>(0),
    NativeClassRow<UField>(CLASS_Abstract),
    NativeClassRow<UState>(CLASS_StateClass),
    NativeClassRow<UClass, UPackage>(0),
    NativeClassRow<UFunction, UState>(CLASS_FunctionClass),
    NativeClassRow<UObjectExporterT3D>(0, &UObjectExporterT3D::StaticConstructor),
    NativeClassRow<UFactory>(CLASS_Abstract, &UFactory::StaticConstructor),
    NativeClassRow<UGameString>(0),
};
// Pins the number of rows, so adding or removing a class fails the build until the figure here is
// changed with it. Only the count is checked: swapping two rows or replacing one with another
// still compiles, so the order needs care by hand.
static_assert(sizeof(CoreClassRows) / sizeof(CoreClassRows[0]) == 39);
} // namespace

// Hands over the whole table under the package name Core, so a class joins this registration by
// having a row. Registration cannot count on a super class having come earlier: UExporter is row 0
// while UObject is row 4, and UTextBufferFactory is row 13 while UFactory is row 37.
void RegisterCorePackage()
{
    RegisterNativeClassRows(FName(NAME_Core), CoreClassRows);
}

// Gives out the same table that RegisterCorePackage registers, not a copy. It has static storage,
// so the pointer stays valid while the program runs and the caller must not free it.
const FNativeClassRow* GetCoreClassRows(int32_t& Count)
{
    // Whatever Count held before is overwritten. The table has no closing row, so Count is the
    // caller's only bound: with 39 rows the valid indices are 0 to 38. The division works because
    // CoreClassRows is a true array here; applied to the returned pointer it would give a wrong
    // number.
    Count = int32_t(sizeof(CoreClassRows) / sizeof(CoreClassRows[0]));
    return CoreClassRows;
}
