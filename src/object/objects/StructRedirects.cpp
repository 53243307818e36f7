// Member redirects of struct values and the list of module structs.

#include "object/objects/StructRedirects.h"

#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/Property.h"

namespace
{
// The module list never goes away, so class records torn down at process
// exit may still ask it.
union FModuleNamesHolder
{
    TArray<FName> Value;
    constexpr FModuleNamesHolder() : Value() {}
    // The empty body keeps the union from destroying Value, so the list outlives static
    // destruction.
    ~FModuleNamesHolder() {}
};
// Constant initialisation makes the list usable before any dynamic initialiser runs.
constinit FModuleNamesHolder GModuleNames;

struct FLightColorRedirect
{
    const char16_t* OldName;
    const char16_t* Component;
};
constexpr FLightColorRedirect LightColorRedirects[] = {
    {u"LightHue", u"hue"},
    {u"LightSaturation", u"saturation"},
    {u"LightBrightness", u"brightness"},
};
} // namespace

void ClearModuleNames()
{
    GModuleNames.Value.Empty();
}

void AddModuleName(FName ModuleName)
{
    // Names are not checked for duplicates; a repeated one only repeats a search that already
    // failed.
    GModuleNames.Value.AddItem(ModuleName);
}

const TArray<FName>& GetModuleNames()
{
    return GModuleNames.Value;
}

UProperty* FindExportableMember(UStructProperty* Property, FName MemberName)
{
    if (!Property || !Property->StructType || MemberName.IsNone())
        return nullptr;
    // A member without bytes is passed over, so a later one of the same name can still match.
    for (FPropertyIterator It(Property->StructType); It; ++It)
        if (It->GetFName() == MemberName && It->ElementBytes * It->ElementCount != 0 && It->IsExportable())
            return *It;
    return nullptr;
}

// Module order decides before property order: a member found in the first listed module hides one
// of the same name in later modules. ExtraOffset is written only on success and leaves out the
// member's own ValueOffset.
UProperty* FindMemberInModules(UStruct* Struct, FName MemberName, int32_t& ExtraOffset)
{
    if (!Struct)
        return nullptr;
    const TArray<FName>& Modules = GModuleNames.Value;
    for (int32_t I = 0; I < Modules.Num(); ++I)
    {
        UProperty* Module = Struct->PropertyChain;
        // Stops at the first property with the module's name, or at null when Struct has none.
        while (Module && Module->GetFName() != Modules[I])
            Module = Module->NextLinked;
        if (UProperty* Member = FindExportableMember(Cast<UStructProperty>(Module), MemberName))
        {
            ExtraOffset = Module->ValueOffset;
            return Member;
        }
    }
    return nullptr;
}

UProperty* FindLightColorMember(UStruct* Struct, FName MemberName, int32_t& ExtraOffset)
{
    if (!Struct || MemberName.IsNone())
        return nullptr;
    FName Component;
    // The old name matches in any letter case, so "lighthue" gives "hue". FNAME_Find adds no name;
    // if the component was never registered, Component stays none and the search ends below.
    for (const FLightColorRedirect& Redirect : LightColorRedirects)
        if (TextEqualsNoCase(MemberName.GetText(), Redirect.OldName))
            Component = FName(Redirect.Component, FNAME_Find);
    if (Component.IsNone())
        return nullptr;
    // Only Struct's own chain is searched, not structs nested in it, so ExtraOffset counts from
    // the start of Struct.
    for (UProperty* Property = Struct->PropertyChain; Property; Property = Property->NextLinked)
        if (Property->GetFName() == FName(NAME_LightColor))
            if (UProperty* Member = FindExportableMember(Cast<UStructProperty>(Property), Component))
            {
                ExtraOffset = Property->ValueOffset;
                return Member;
            }
    return nullptr;
}
