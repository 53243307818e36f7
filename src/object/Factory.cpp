// UFactory: streaming, property declarations and the neutral creation operations.

#include "object/Factory.h"

#include "core/Serializer.h"
#include "object/Class.h"
#include "object/Property.h"

MG_IMPLEMENT_CLASS(UFactory)

void UFactory::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    // The two references go through UObject locals because the stream may replace them, for
    // example with null. Writing them back through Cast keeps the members typed, so anything that
    // is not a class ends up as null.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        UObject* Produced = ProducedClass;
        UObject* Auxiliary = AuxiliaryClass;
        Ar.TransferObjectRef(Produced);
        Ar.TransferObjectRef(Auxiliary);
        ProducedClass = Cast<UClass>(Produced);
        AuxiliaryClass = Cast<UClass>(Auxiliary);
    }
}

void UFactory::StaticConstructor(UObject* Defaults)
{
    // The properties are added to the class of the defaults object, and each offset is measured
    // inside that same object.
    UClass* Class = Defaults->GetClass();
    DeclareProperty<UStrProperty>(Class, u"Description", NativeMemberOffset(Defaults, &UFactory::Description));
    DeclareProperty<UStrProperty>(Class, u"InContextCommand", NativeMemberOffset(Defaults, &UFactory::InContextCommand));
    DeclareProperty<UStrProperty>(Class, u"OutOfContextCommand",
                                  NativeMemberOffset(Defaults, &UFactory::OutOfContextCommand));
    UArrayProperty* FormatList =
        DeclareProperty<UArrayProperty>(Class, u"Formats", NativeMemberOffset(Defaults, &UFactory::Formats));
    // The element property belongs to the array property, not to the class. Its offset is 0
    // because each element is itself the string.
    DeclareProperty<UStrProperty>(FormatList, u"StrProperty0", 0);
}

// The three neutral bodies create nothing and leave Buffer where it was, so a factory overrides
// the ones it supports.
UObject* UFactory::CreateObjectFromText(UObject*, UClass*, UObject*, FName, uint32_t, UObject*, const char16_t*,
                                        const char16_t*&, const char16_t*, FFeedbackOutput*)
{
    return nullptr;
}

UObject* UFactory::CreateObjectFromBytes(UClass*, UObject*, FName, uint32_t, UObject*, const char16_t*,
                                         const uint8_t*&, const uint8_t*, FFeedbackOutput*)
{
    return nullptr;
}

UObject* UFactory::CreateNewObject(UClass*, UObject*, FName, uint32_t, UObject*, FFeedbackOutput*)
{
    return nullptr;
}
