#pragma once
// A boolean property whose value always occupies a 32-bit word of its own
// (mask 1): linking aligns it to its own word and never packs it into the
// previous boolean's word, as the ordinary boolean property does. The
// device's configuration booleans are separate 32-bit members.

#include "object/objects/Property.h"

class UWordBoolProperty : public UBoolProperty
{
    MG_DECLARE_CLASS(UWordBoolProperty, UBoolProperty, u"WordBoolProperty")

public:
    UWordBoolProperty() = default;
    int32_t LinkValueOffset(FSerializer& Ar, UProperty* Previous) override;
};
