// The HUD display elements' settings checks and stream forms: Validate's
// messages in order, every element class saved and loaded back, the fields
// only loading and saving streams carry, and streams that claim more than
// they hold.

#include "HudTestSupport.h"

#include "core/Serializer.h"
#include "hud/items/HudCircularGauge.h"
#include "hud/items/HudGauges.h"
#include "hud/items/HudIconNumber.h"
#include "hud/items/HudText2D.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "render_base/materials/ModernMaterial.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Tests start from an element that passes Validate and then break or fill what they need. Visual
// is the one common setting a new element lacks; its range and scale already pass as constructed,
// which the "valid" case relies on.
class HudElementTest : public HudTest
{
protected:
    // An element of the class with valid common settings.
    UHudDisplayElement* Valid(UClass* Class)
    {
        auto* Element = static_cast<UHudDisplayElement*>(NewObject(Class));
        Element->Visual = Mesh;
        return Element;
    }
    void SetUp() override
    {
        // The base set-up runs first, because the mesh made next needs the object system it
        // prepares.
        HudTest::SetUp();
        Mesh = MakeMesh();
    }
    UStaticMesh* Mesh = nullptr;
};

// One row of the Validate table. Change is applied to an element that would otherwise pass the
// common checks, and Expected is Validate's answer: 1 for accepted, 0 for refused.
struct FValidateCase
{
    const char* Name;
    // Held as a function and called inside the loop, so the class is looked up only when its case
    // runs.
    UClass* (*Class)();
    std::function<void(UHudDisplayElement&)> Change;
    int32_t Expected;
    std::u16string Message; // empty: the error text stays untouched
};

TEST_F(HudElementTest, ValidateAnswersTheFirstFailingCheck)
{
    // Messages are compared whole, so changing a single letter of one in the element code alone
    // fails its case here.
    const std::vector<FValidateCase> Cases = {
        {"valid", &UHudDisplayElement::StaticClass, [](UHudDisplayElement&) {}, 1, u""},
        {"equal range", &UHudDisplayElement::StaticClass, [](UHudDisplayElement& E) { E.MinValue = E.MaxValue = 3; }, 0,
         u"Min Value must be less than Max Value"},
        {"scale zero", &UHudDisplayElement::StaticClass, [](UHudDisplayElement& E) { E.GlobalScale = 0.0f; }, 0,
         u"Global Scale must be a positiv value"},
        {"no visual", &UHudDisplayElement::StaticClass, [](UHudDisplayElement& E) { E.Visual = nullptr; }, 0,
         u"Visual must have a value"},
        {"range before scale", &UHudDisplayElement::StaticClass,
         [](UHudDisplayElement& E)
         {
             // Range and scale are both broken, yet only the range message is expected, which pins
             // the order of the two checks.
             E.MinValue = 9;
             E.GlobalScale = -1.0f;
         },
         0, u"Min Value must be less than Max Value"},
        {"no sections", &UHudCircularGaugeElement::StaticClass,
         [](UHudDisplayElement& E) { static_cast<UHudCircularGaugeElement&>(E).SectionNumber = 0; }, 0,
         u"Section number must be positiv"},
        {"null axis", &UHudCircularGaugeElement::StaticClass,
         [](UHudDisplayElement& E) { static_cast<UHudCircularGaugeElement&>(E).RotationAxis = FVector(); }, 0,
         u"this vector mustn't be null"},
        {"half axis", &UHudCircularGaugeElement::StaticClass,
         [](UHudDisplayElement& E) { static_cast<UHudCircularGaugeElement&>(E).RotationAxis = FVector(0, 0, 0.5f); }, 1,
         u""},
        {"gauge base check first", &UHudCircularGaugeElement::StaticClass,
         [](UHudDisplayElement& E)
         {
             // The missing visual belongs to the base class and the section count to the gauge.
             // Expecting the visual's message means the base checks run before the gauge's own.
             E.Visual = nullptr;
             static_cast<UHudCircularGaugeElement&>(E).SectionNumber = 0;
         },
         0, u"Visual must have a value"},
        {"cursor same point", &UHudCursorGaugeElement::StaticClass,
         [](UHudDisplayElement& E)
         {
             auto& C = static_cast<UHudCursorGaugeElement&>(E);
             C.MinPosition = C.MaxPosition = FVector(1, 2, 3);
         },
         0, u"minPosition and maxPosition mustn't be the same point"},
        {"cursor one component differs", &UHudCursorGaugeElement::StaticClass,
         [](UHudDisplayElement& E)
         {
             // Only Z differs, 3 against 4, and that is enough to pass: the points count as the
             // same only when all three components match.
             auto& C = static_cast<UHudCursorGaugeElement&>(E);
             C.MinPosition = FVector(1, 2, 3);
             C.MaxPosition = FVector(1, 2, 4);
         },
         1, u""},
        {"no axis scale", &UHudRectangularGaugeElement::StaticClass,
         [](UHudDisplayElement& E) { static_cast<UHudRectangularGaugeElement&>(E).AxisScale = FVector(); }, 0,
         u"An axis scale is needed"},
        {"icon without textures", &UHudAnimatedIconElement::StaticClass, [](UHudDisplayElement&) {}, 0,
         u"Texture list must have at least one texture"},
        {"texture gauge", &UHudUVTransformGaugeElement::StaticClass, [](UHudDisplayElement&) {}, 1, u""},
        {"number", &UHud3DNumberElement::StaticClass, [](UHudDisplayElement&) {}, 1, u""},
        {"text without visual", &UHudText2DElement::StaticClass, [](UHudDisplayElement& E) { E.Visual = nullptr; }, 0,
         u"Visual must have a value"},
    };
    for (const FValidateCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UHudDisplayElement* Element = Valid(Case.Class());
        Case.Change(*Element);
        // The text starts with a marker instead of empty, so an accepted element that wrote or
        // cleared the message would be noticed.
        FString Error(u"untouched");
        EXPECT_EQ(Element->Validate(Error), Case.Expected);
        EXPECT_EQ(Str(Error), Case.Message.empty() ? std::u16string(u"untouched") : Case.Message);
    }
}

// Fills every streamed field of an element with values of its own.
void FillStreamed(UHudDisplayElement& Element, UStaticMesh* Mesh, const std::vector<UCurve*>& Curves, UObject* Material)
{
    // Curves must hold at least three entries, and Material must really be a UMaterial when the
    // element is an icon, as it is cast without a check. The values differ from one another so
    // that two fields swapped in the stream don't go unseen.
    Element.Kind = 7;
    Element.Offset = FVector(1.5f, -2.5f, 3.25f);
    Element.Rotation = FRotator(100, -200, 300);
    Element.MinValue = -4;
    Element.MaxValue = 40;
    Element.GlobalScale = 2.5f;
    Element.AlphaCurve = Curves[0];
    Element.Material = Material;
    Element.RedCurve = Curves[1];
    // Left null on purpose between two set curves, so an empty reference also has to keep its
    // place in the stream.
    Element.GreenCurve = nullptr;
    Element.BlueCurve = Curves[2];
    Element.Visual = Mesh;
    // Cast gives null for an element of another class, so this one function serves every class:
    // blocks that don't apply are skipped, and the base fields above are filled in any case.
    if (auto* Gauge = Cast<UHudCircularGaugeElement>(&Element))
    {
        Gauge->SectionNumber = 7;
        Gauge->SectionAngle = 1234;
        Gauge->RotationAxis = FVector(0, 1, 0);
    }
    if (auto* Cursor = Cast<UHudCursorGaugeElement>(&Element))
    {
        Cursor->MinPosition = FVector(1, 2, 3);
        Cursor->MaxPosition = FVector(4, 5, 6);
    }
    if (auto* Bar = Cast<UHudRectangularGaugeElement>(&Element))
        Bar->AxisScale = FVector(1, 0, 1);
    if (auto* Texture = Cast<UHudUVTransformGaugeElement>(&Element))
    {
        float* Values[] = {&Texture->StartScaleU,  &Texture->EndScaleU,  &Texture->StartScaleV,  &Texture->EndScaleV,
                           &Texture->StartOffsetU, &Texture->EndOffsetU, &Texture->StartOffsetV, &Texture->EndOffsetV};
        // Gives 0.25, 0.75, 1.25 and so on up to 3.75 for the eighth. Each is different and
        // exactly representable as a float, so no rounding blurs a comparison.
        for (int32_t I = 0; I < 8; ++I)
            *Values[I] = float(I) * 0.5f + 0.25f;
    }
    if (auto* Icon = Cast<UHudAnimatedIconElement>(&Element))
    {
        // One real texture and one null make a list of two, so the list's count and an empty entry
        // both go through the stream.
        Icon->AddTexture(static_cast<UMaterial*>(Material));
        Icon->AddTexture(nullptr);
    }
}

// Each class is filled, saved, loaded into a new object and saved again. The base fields are
// partly checked by name; what a subclass adds, such as the gauge's sections or the icon's
// textures, is covered by comparing the two saved forms. A new streamed element class should be
// added to the list, and its fields to FillStreamed.
TEST_F(HudElementTest, EveryElementClassRoundTrips)
{
    UClass* Classes[] = {UHudDisplayElement::StaticClass(),
                         UHudStaticMeshElement::StaticClass(),
                         UHudCircularGaugeElement::StaticClass(),
                         UHudCursorGaugeElement::StaticClass(),
                         UHudRectangularGaugeElement::StaticClass(),
                         UHudUVTransformGaugeElement::StaticClass(),
                         UHudAnimatedIconElement::StaticClass(),
                         UHud3DNumberElement::StaticClass(),
                         UHudText2DElement::StaticClass()};
    const std::vector<UCurve*> Curves = {MakeCurve({{0, 1}, {1, 2}}), MakeCurve({{0, 3}, {1, 4}}),
                                         MakeCurve({{0, 5}, {1, 6}})};
    UObject* Material = MeshMaterial(Mesh);
    for (UClass* Class : Classes)
    {
        // The class index names the failing class in the output, since the loop runs the same
        // checks for all of them.
        SCOPED_TRACE(::testing::Message() << Class->GetIndex());
        auto* Original = static_cast<UHudDisplayElement*>(NewObject(Class));
        FillStreamed(*Original, Mesh, Curves, Material);
        const TArray<uint8_t> Bytes = Save(Original);
        int32_t Error = 0;
        auto* Loaded = static_cast<UHudDisplayElement*>(Load(Bytes, Class, Error));
        // Stops here on a load error, before the loaded object is read.
        ASSERT_EQ(Error, 0);
        EXPECT_EQ(Loaded->Kind, 7);
        EXPECT_EQ(Loaded->Offset, Original->Offset);
        EXPECT_EQ(Loaded->Rotation, Original->Rotation);
        EXPECT_EQ(Loaded->BlueCurve, Curves[2]);
        EXPECT_EQ(Loaded->GreenCurve, nullptr);
        EXPECT_EQ(Loaded->Visual, Mesh);
        // Saving the loaded element gives the same bytes: nothing streamed was lost.
        const TArray<uint8_t> Again = Save(Loaded);
        // The lengths must agree before the comparison below, which reads Bytes.Num() bytes from
        // both arrays and would run past a shorter second one.
        ASSERT_EQ(Again.Num(), Bytes.Num());
        EXPECT_EQ(std::memcmp(Again.GetData(), Bytes.GetData(), size_t(Bytes.Num())), 0);
    }
}

// A stream that neither loads nor saves (a reference walk): the bytes and
// references that pass through it.
class FWalkStream final : public FSerializer
{
public:
    // Only the size is added up; the memory itself is neither read nor written, so walking an
    // element leaves it unchanged.
    void TransferBytes(void*, int32_t Count) override { Bytes += Count; }
    // References are kept apart from the byte count and the pointer is left as it was. Null
    // references are recorded too, so the list may hold empty entries.
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        References.push_back(Object);
        return *this;
    }
    int32_t Bytes = 0;
    std::vector<UObject*> References;
};

TEST_F(HudElementTest, AReferenceWalkPassesOverKindButVisitsValuesAndReferences)
{
    auto* Element = Valid(UHudDisplayElement::StaticClass());
    const std::vector<UCurve*> Curves = {MakeCurve({{0, 1}, {1, 2}}), MakeCurve({{0, 3}, {1, 4}}),
                                         MakeCurve({{0, 5}, {1, 6}})};
    FillStreamed(*Element, Mesh, Curves, MeshMaterial(Mesh));
    FWalkStream Walk;
    Element->SerializeContents(Walk);
    // Offset and Rotation give three values each, and MinValue, MaxValue and GlobalScale one each:
    // 9 values of 4 bytes, 36 in all. A new plain field that passes through a walk changes this
    // sum.
    EXPECT_EQ(Walk.Bytes, 9 * 4); // the nine values, no Kind
    // Looks for each object anywhere in the list, so the order in which the element visits its
    // references is left open.
    for (UObject* Expected : {static_cast<UObject*>(Curves[0]), static_cast<UObject*>(Curves[1]),
                              static_cast<UObject*>(Curves[2]), static_cast<UObject*>(Mesh)})
        EXPECT_NE(std::find(Walk.References.begin(), Walk.References.end(), Expected), Walk.References.end());

    // The kinds' own objects pass too, so the collector keeps them.
    auto* Icon = static_cast<UHudAnimatedIconElement*>(Valid(UHudAnimatedIconElement::StaticClass()));
    // Taken from a second mesh, not from the element's own Visual, so that finding it points to
    // the icon's texture list.
    UObject* Texture = MeshMaterial(MakeMesh());
    Icon->AddTexture(static_cast<UMaterial*>(Texture));
    FWalkStream IconWalk;
    Icon->SerializeContents(IconWalk);
    EXPECT_NE(std::find(IconWalk.References.begin(), IconWalk.References.end(), Texture), IconWalk.References.end());
}

// Loading into an element that already has textures doesn't clear its list first. Code that loads
// into a used icon must expect the old entries to stay in front.
TEST_F(HudElementTest, LoadingAnIconAppendsItsTextures)
{
    auto* Icon = static_cast<UHudAnimatedIconElement*>(Valid(UHudAnimatedIconElement::StaticClass()));
    UMaterial* First = MeshMaterial(Mesh);
    Icon->AddTexture(First);
    const TArray<uint8_t> Bytes = Save(Icon);
    int32_t Error = 0;
    // The existing icon is passed as the target, so no class is needed. The bytes hold one texture
    // and the icon already has one, which makes two, with the loaded one at index 1.
    Load(Bytes, nullptr, Error, Icon);
    ASSERT_EQ(Error, 0);
    ASSERT_EQ(Icon->TextureList.Num(), 2);
    EXPECT_EQ(Icon->TextureList[1], First);
}

TEST_F(HudElementTest, ACountLargerThanTheStreamIsRefused)
{
    auto* Icon = static_cast<UHudAnimatedIconElement*>(Valid(UHudAnimatedIconElement::StaticClass()));
    Icon->AddTexture(MeshMaterial(Mesh));
    // The count follows the base form, as long as a base element's whole form.
    const int32_t CountAt = Save(Valid(UHudDisplayElement::StaticClass())).Num();
    const TArray<uint8_t> Bytes = Save(Icon);
    // A huge count, a negative one, and one just past the truth: the stream holds a single
    // texture, so even 2 claims more than is there.
    for (int32_t Count : {0x7fffffff, -1, 2})
    {
        SCOPED_TRACE(Count);
        // A fresh copy for each count, so one patch never carries over into the next case.
        TArray<uint8_t> Crafted = Bytes;
        // Overwrites the count in place as a raw 4-byte integer; the stream's length and the
        // texture after it stay as saved.
        std::memcpy(Crafted.GetData() + CountAt, &Count, 4);
        int32_t Error = 0;
        auto* Loaded =
            static_cast<UHudAnimatedIconElement*>(Load(Crafted, UHudAnimatedIconElement::StaticClass(), Error));
        EXPECT_EQ(Error, 1);
        // The object is still returned after a refusal, and the one texture really present may
        // have been read by then. What must not happen is a list grown to the claimed count.
        EXPECT_LE(Loaded->TextureList.Num(), 1);
    }
}
} // namespace
