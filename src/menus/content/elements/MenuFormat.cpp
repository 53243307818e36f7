/*
 * Stores and loads the data shared by menu formats and by menu elements. Each function runs the
 * UObject part first and then its own fields, in an order that is the stored layout.
 */
#include "menus/content/elements/MenuFormat.h"

#include "core/SerializeTypes.h"
#include "menus/content/MenuStreams.h"
#include "menus/content/elements/MenuZone.h"
#include "object/objects/Class.h"
#include "render_base/materials/Material.h"

MG_IMPLEMENT_CLASS(UMenuFormat)
MG_IMPLEMENT_CLASS(UMenuElement)

namespace
{
void SerializeAlignment(FSerializer& Ar, int32_t& Alignment)
{
    Ar << Alignment;
    // Only loading corrects the value: a stored 5 loads as 1, while saving writes what the field
    // holds.
    if (Ar.IsLoading() && Alignment != 0 && Alignment != 2)
        Alignment = 1;
}
} // namespace

void UMenuFormat::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    SerializeAlignment(Ar, VerticalAlignment);
    SerializeAlignment(Ar, HorizontalAlignment);
    Ar << FormatKind;
    if (Ar.Version >= MenuFormatForceDefaultsVersion)
        Ar << ForceDefaults;
    else if (Ar.IsLoading())
        ForceDefaults = 0;
}

void UMenuElement::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    SerializeMenuRef(Ar, Zone);
    SerializeMenuRef(Ar, Format);
    SerializeMenuRef(Ar, Background);
}
