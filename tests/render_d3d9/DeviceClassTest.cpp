// The device's class: registered natively in package "D3DDrv", found by name,
// with its configuration declared as word-sized booleans, integers and a float.

#include "render_base/RenderBaseTestSupport.h"

#include "core/MemoryStream.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/device/WordBoolProperty.h"

#include <set>

namespace
{
// Checks the device's class through the object system, without a mode set. The fixture registers
// the driver's classes for each test. One test finds the class by its path, walks its field chain
// to check the type, mask, offset and flags of the configuration properties, and links one boolean
// by hand. The other makes a bare device object and lets it load its default resources, then looks
// at the flags this leaves on two textures made beforehand.
class D3DDeviceClass : public RenderBaseTest
{
protected:
    void RegisterExtraClasses() override { RegisterD3DDrvClassesAlone(); }
};

// Follows the chain from FirstChild and stops at the first field of that name. Null means the
// chain ended without it, which the test also uses to show that a property is not declared.
UProperty* FindOwnProperty(UClass* Class, const char16_t* Name)
{
    for (UField* Field = Class->FirstChild; Field; Field = Field->NextField)
        if (Field->GetFName() == FName(Name))
            return Cast<UProperty>(Field);
    return nullptr;
}
} // namespace

TEST_F(D3DDeviceClass, RegisteredAndFoundByName)
{
    UObject* Found = UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"D3DDrv.D3DRenderDevice", true);
    ASSERT_NE(Found, nullptr);
    auto* Class = static_cast<UClass*>(Found);
    EXPECT_EQ(Class, UD3DRenderDevice::StaticClass());
    EXPECT_TRUE(Class->IsChildOf(URenderDevice::StaticClass()));

    std::set<int32_t> Offsets;
    for (const char16_t* Name : {u"UsePrecaching", u"UseTrilinear", u"UseVSync", u"UseLetterboxing",
                                 u"HighDetailTransparency", u"UseAntiAliasing", u"CheckForOverflow"})
    {
        UProperty* Property = FindOwnProperty(Class, Name);
        ASSERT_NE(Property, nullptr) << std::u16string(Name).size();
        ASSERT_TRUE(Property->IsA(UWordBoolProperty::StaticClass()));
        EXPECT_EQ(static_cast<UBoolProperty*>(Property)->Mask, 1u);
        // The insert fails for an offset already seen, so two booleans packed into one word are
        // caught here.
        EXPECT_TRUE(Offsets.insert(Property->ValueOffset).second) << "each boolean has a word of its own";
        EXPECT_NE(Property->PropFlags & PropConfig, 0u);
    }
    for (const char16_t* Name : {u"AdapterNumber", u"LevelOfAnisotropy", u"ShadowResolution"})
    {
        UProperty* Property = FindOwnProperty(Class, Name);
        ASSERT_NE(Property, nullptr);
        EXPECT_TRUE(Property->IsA(UIntProperty::StaticClass()));
    }
    UProperty* Bias = FindOwnProperty(Class, u"DefaultTexMipBias");
    ASSERT_NE(Bias, nullptr);
    EXPECT_TRUE(Bias->IsA(UFloatProperty::StaticClass()));
    EXPECT_EQ(FindOwnProperty(Class, u"MaxPixelShaderVersion"), nullptr);

    // A word-sized boolean after another boolean takes a word of its own
    // when the class links, where an ordinary one shares the word.
    UWordBoolProperty* Second = static_cast<UWordBoolProperty*>(FindOwnProperty(Class, u"UseTrilinear"));
    UBoolProperty* First = static_cast<UBoolProperty*>(FindOwnProperty(Class, u"UsePrecaching"));
    // Puts the boolean in front on the lowest bit. An ordinary boolean sharing that word would
    // need another bit, so a mask of 1 after linking shows that Second started a new word.
    First->Mask = 1;
    TArray<uint8_t> Bytes;
    FMemoryWriter Unused(Bytes);
    Second->LinkValueOffset(Unused, First);
    EXPECT_EQ(Second->Mask, 1u);
}

TEST_F(D3DDeviceClass, RendererContentKeepsTheEmpTextureAndToleratesMissingPackages)
{
    UPackage* Sfx = FindOrMakePackage(nullptr, FName(u"SFX_txt"));
    UPackage* Emp = FindOrMakePackage(Sfx, FName(u"EMP"));
    UTexture* Animated = MakeTexture(4, 4, Emp, u"FX_EMP_anim01_D");
    // The control: same package and size, another name. It must stay without the flag, so the load
    // may not mark the whole group.
    UTexture* Other = MakeTexture(4, 4, Emp, u"FX_EMP_anim02_D");
    ASSERT_NE(Animated, nullptr);
    // Without this the check after the load could pass on a flag that was there from the start.
    ASSERT_FALSE(Animated->HasAnyFlags(OF_Native));

    auto* Device = static_cast<UD3DRenderDevice*>(
        UObject::MakeObject(UD3DRenderDevice::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Device, nullptr);
    // Neither package file exists: the loads fail without harm.
    Device->LoadDefaultResources();
    EXPECT_TRUE(Animated->HasAnyFlags(OF_Native)) << "kept by every collection";
    EXPECT_FALSE(Other->HasAnyFlags(OF_Native));
    Animated->ClearFlags(OF_Native); // the test's object system frees it
}
