// Materials: the shared operations, texture modifiers over time, animated
// materials, the modern family's parameter blocks, textures' loading steps
// and the bitmap animation.

#include "RenderBaseTestSupport.h"

#include "core/math/MathUtil.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

#include <cmath>

namespace
{
// Creates an unnamed object of T's own class, which is what makes the static_cast valid. Without
// an outer it goes into the transient package.
template <class T>
T* Make(UObject* Outer = nullptr)
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer ? Outer : GetTransientPackage(), FName(), 0));
}

// Rows holds the matrix row by row, so element (R, C) is at R * 4 + C and the translation sits at
// positions 12 to 14. The list is read without a length check: callers must pass sixteen values.
void ExpectMatrix(const FMatrix& M, std::initializer_list<float> Rows, float Tolerance = 1e-4f)
{
    const float* Expected = Rows.begin();
    for (int32_t R = 0; R < 4; ++R)
        for (int32_t C = 0; C < 4; ++C)
            EXPECT_NEAR(M.M[R][C], Expected[R * 4 + C], Tolerance) << "row " << R << " column " << C;
}

// The translation row of a modifier's matrix at a time.
FVector Translation(UTexModifier* Modifier, float Time)
{
    const FMatrix* M = Modifier->GetTexCoordMatrix(Time);
    // A modifier without a matrix gives -1 in each component, a value none of the expected
    // translations uses, so a missing matrix fails the comparison instead of crashing the test.
    return M ? FVector(M->M[3][0], M->M[3][1], 0.0f) : FVector(-1, -1, -1);
}
} // namespace

TEST_F(RenderBaseTest, ReferenceCyclesAreFoundFromEverySide)
{
    UShader* Shader = Make<UShader>();
    FMaterialHistory History;
    EXPECT_TRUE(Shader->HasNoReferenceCycle(History));
    Shader->OpacityMaterial = Shader;
    // History is not emptied between these two calls, because a check that finds no cycle leaves
    // it as it was. After a check that did find one, the test empties it before going on.
    EXPECT_FALSE(Shader->HasNoReferenceCycle(History));

    UCombiner* A = Make<UCombiner>();
    UCombiner* B = Make<UCombiner>();
    // The loop runs through two different slots, Material1 one way and Mask the other, so both
    // have to be followed. It must be found whichever combiner the search starts from.
    A->Material1 = B;
    B->Mask = A;
    History.Empty();
    EXPECT_FALSE(A->HasNoReferenceCycle(History));
    History.Empty();
    EXPECT_FALSE(B->HasNoReferenceCycle(History));

    // A diamond is no cycle, and History is back as it was afterwards.
    UConstantColor* Leaf = Make<UConstantColor>();
    UFinalBlend* Left = Make<UFinalBlend>();
    UFinalBlend* Right = Make<UFinalBlend>();
    Left->Material = Leaf;
    Right->Material = Leaf;
    UCombiner* Top = Make<UCombiner>();
    // Leaf is reached twice, through Left and through Right. A search that remembered all
    // materials it had ever visited would call that a cycle; History must hold just the path from
    // the start to the current material.
    Top->Material1 = Left;
    Top->Material2 = Right;
    History.Empty();
    EXPECT_TRUE(Top->HasNoReferenceCycle(History));
    EXPECT_EQ(History.Num(), 0);
}

TEST_F(RenderBaseTest, MaterialAnswersFollowTheirReferences)
{
    // A modifier that wraps nothing still answers: channel 0, no width, not translucent.
    UModifier* Bare = Make<UTexModifier>();
    EXPECT_EQ(Bare->GetTexCoordChannelMask(), 0x1);
    EXPECT_EQ(Bare->GetWidth(), 0);
    EXPECT_FALSE(Bare->IsTranslucent());

    UTexture* Texture = MakeTexture(64, 32);
    UTexModifier* Channel3 = Make<UTexModifier>();
    Channel3->Material = Texture;
    // Source 3 sets bit 3, and bit 0 is set as well: 8 + 1 = 0x09. An environment map source, set
    // next, is no mesh channel and adds no bit, which leaves 0x01.
    Channel3->TexCoordSource = 3;
    EXPECT_EQ(Channel3->GetTexCoordChannelMask(), 0x09);
    Channel3->TexCoordSource = TexCoordSource_EnvMapA;
    EXPECT_EQ(Channel3->GetTexCoordChannelMask(), 0x01);
    EXPECT_EQ(Channel3->GetWidth(), 64);

    UShader* Shader = Make<UShader>();
    Shader->OpacityMaterial = Texture;
    // Blend modes 1 and 4 are opaque even with an opacity material present. In mode 0 the answer
    // depends on whether there is an opacity material.
    for (uint8_t Mode : {1, 4})
    {
        Shader->ShaderBlendMode = Mode;
        EXPECT_FALSE(Shader->IsTranslucent()) << int(Mode);
    }
    Shader->ShaderBlendMode = 0;
    EXPECT_TRUE(Shader->IsTranslucent());
    Shader->OpacityMaterial = nullptr;
    EXPECT_FALSE(Shader->IsTranslucent());
    // With the opacity slot emptied, the size has to come from the alternate main material, whose
    // texture is 64 by 32.
    Shader->AlternateMainMaterial = Texture;
    EXPECT_EQ(Shader->GetHeight(), 32);

    UFinalBlend* Blend = Make<UFinalBlend>();
    // Modes 1 to 6 count as translucent; 0, 7 and 8 do not.
    for (uint8_t Mode = 0; Mode < 9; ++Mode)
    {
        Blend->FrameBlendMode = Mode;
        EXPECT_EQ(Blend->IsTranslucent(), Mode >= 1 && Mode <= 6) << int(Mode);
    }
    UNormalMappedMaterial* Normal = Make<UNormalMappedMaterial>();
    Normal->LitLayer0 = Blend;
    // The loop above left the blend at mode 8, which is opaque, so a translucent mode is set
    // again. The normal mapped material ignores its layer's translucency, while the lit specular
    // one passes it on.
    Blend->FrameBlendMode = 3;
    EXPECT_FALSE(Normal->IsTranslucent());
    ULitSpecularMaterial* Lit = Make<ULitSpecularMaterial>();
    Lit->LitLayer0 = Blend;
    EXPECT_TRUE(Lit->IsTranslucent());
    EXPECT_EQ(CastToNormalMappedMaterial(Normal), Normal);
    EXPECT_EQ(CastToFinalBlend(Normal), nullptr);
}

TEST_F(RenderBaseTest, TheClimbFlagIsReadThroughTheModifierChain)
{
    UTexture* Fence = MakeTexture(8, 8);
    UTexture* Wall = MakeTexture(8, 8);
    // Fence has an unrelated bit set beside the climb flag, and Wall has all bits except that
    // flag. The test must therefore look at the one bit and not at the whole value.
    Fence->MaterialFlags = MaterialFlag_Climbable | 0x1;
    Wall->MaterialFlags = ~MaterialFlag_Climbable;
    EXPECT_TRUE(IsClimbableMaterial(Fence));
    EXPECT_FALSE(IsClimbableMaterial(Wall));
    EXPECT_FALSE(IsClimbableMaterial(nullptr));
    EXPECT_FALSE(IsClimbableMaterial(GetTransientPackage())); // no material

    // Two modifiers deep: the wrapped material answers, not the wrappers' own flags.
    UTexModifier* Inner = Make<UTexModifier>();
    UFinalBlend* Outer = Make<UFinalBlend>();
    Outer->Material = Inner;
    Inner->Material = Fence;
    EXPECT_TRUE(IsClimbableMaterial(Outer));
    Inner->Material = Wall;
    // Both wrappers now carry the flag while the wrapped wall does not, so a true answer could
    // only come from reading a wrapper. They keep it for the two cases below, where no wrapped
    // material is ever reached.
    Outer->MaterialFlags = MaterialFlag_Climbable;
    Inner->MaterialFlags = MaterialFlag_Climbable;
    EXPECT_FALSE(IsClimbableMaterial(Outer));
    // A modifier wrapping nothing, and a loop of modifiers, are not climbable.
    Inner->Material = nullptr;
    EXPECT_FALSE(IsClimbableMaterial(Outer));
    // Outer wraps Inner and Inner wraps Outer, so the walk down the chain has to notice the loop
    // or it would not end.
    Inner->Material = Outer;
    EXPECT_FALSE(IsClimbableMaterial(Outer));
}

TEST_F(RenderBaseTest, ReferencesAreFoundThroughPropertiesArraysAndStructs)
{
    // The properties the script classes would declare.
    UClass* ShaderClass = UShader::StaticClass();
    auto* Opacity = DeclareProperty<UObjectProperty>(
        ShaderClass, u"OpacityMaterial",
        int32_t(reinterpret_cast<uintptr_t>(&static_cast<UShader*>(nullptr)->OpacityMaterial)));
    Opacity->ObjectClass = UMaterial::StaticClass();
    UClass* ChannelClass = UEMFChannelTextures::StaticClass();
    // The probe objects in this test serve to measure where a member lies within its class; their
    // contents do not matter.
    UEMFChannelTextures Probe;
    auto* Channels = DeclareProperty<UArrayProperty>(
        ChannelClass, u"ChannelMaterials", NativeMemberOffset(&Probe, &UEMFChannelTextures::ChannelMaterials));
    // An array's element is described by a property inside the array property. Its offset is 0
    // because it counts from the start of the element, not from the owning object.
    auto* ChannelElement = DeclareProperty<UObjectProperty>(Channels, u"ChannelMaterials", 0);
    ChannelElement->ElementBytes = int32_t(sizeof(UObject*));
    UMultiBasicModernMaterial MultiProbe;
    UStruct* SlotStruct = static_cast<UStruct*>(UObject::MakeObject(
        UStruct::StaticClass(), UMultiBasicModernMaterial::StaticClass(), FName(u"TextureSlot"), OF_Public));
    // This offset counts from the start of the slot structure. The struct property declared next
    // supplies the slot's own offset within the material, and the two together locate the texture
    // pointer.
    DeclareProperty<UObjectProperty>(SlotStruct, u"Texture", int32_t(offsetof(FTextureSlot, Texture)));
    auto* Slot =
        DeclareProperty<UStructProperty>(UMultiBasicModernMaterial::StaticClass(), u"BlendMaskSlot",
                                         NativeMemberOffset(&MultiProbe, &UMultiBasicModernMaterial::BlendMaskSlot));
    Slot->StructType = SlotStruct;
    UMaterialSequence SequenceProbe;
    UStruct* ItemStruct = static_cast<UStruct*>(UObject::MakeObject(
        UStruct::StaticClass(), UMaterialSequence::StaticClass(), FName(u"MaterialSequenceItem"), OF_Public));
    DeclareProperty<UObjectProperty>(ItemStruct, u"Material", int32_t(offsetof(FMaterialSequenceItem, Material)));
    auto* Items = DeclareProperty<UArrayProperty>(UMaterialSequence::StaticClass(), u"Items",
                                                  NativeMemberOffset(&SequenceProbe, &UMaterialSequence::Items));
    auto* ItemElement = DeclareProperty<UStructProperty>(Items, u"Items", 0);
    ItemElement->StructType = ItemStruct;

    UTexture* Target = MakeTexture(8, 8);
    UShader* Shader = Make<UShader>();
    UEMFChannelTextures* Channel = Make<UEMFChannelTextures>();
    // A null entry comes before the target, so the walk has to step over it instead of stopping
    // there.
    Channel->ChannelMaterials.AddItem(nullptr);
    Channel->ChannelMaterials.AddItem(Target);
    Shader->OpacityMaterial = Channel;
    // Two levels deep: the shader's object property leads to the channel textures, whose array
    // leads to the target. The unrelated texture below guards against an answer that is true for
    // everything.
    EXPECT_TRUE(Shader->ReferencesMaterial(Target));
    EXPECT_TRUE(Channel->ReferencesMaterial(Target));
    EXPECT_FALSE(Shader->ReferencesMaterial(MakeTexture(8, 8)));

    UMultiBasicModernMaterial* Multi = Make<UMultiBasicModernMaterial>();
    Multi->BlendMaskSlot.Texture = Target;
    EXPECT_TRUE(Multi->ReferencesMaterial(Target));

    // An array of structs is not walked.
    UMaterialSequence* Sequence = Make<UMaterialSequence>();
    // The item does hold the target, and its type was declared above with a Material property. The
    // false answer thus comes from how arrays of structs are treated, not from a missing
    // declaration.
    FMaterialSequenceItem Item;
    Item.Material = Target;
    Sequence->Items.AddItem(Item);
    EXPECT_FALSE(Sequence->ReferencesMaterial(Target));

    // A loop of references ends.
    UShader* Loop = Make<UShader>();
    Loop->OpacityMaterial = Shader;
    // This replaces the shader's link to the channel textures, so the target is out of reach as
    // well. The search has to end with false instead of circling between the two shaders.
    Shader->OpacityMaterial = Loop;
    EXPECT_FALSE(Shader->ReferencesMaterial(Target));
}

// ---------------------------------------------------------------------------
// Texture modifiers over time.

TEST_F(RenderBaseTest, PannersWrapTheirTranslation)
{
    UTexPanner* Panner = Make<UTexPanner>();
    Panner->PanSpeed = 1.0f;
    struct FCase
    {
        float Time;
        float U;
    };
    // The offset is time times speed, wrapped into the range from 0 up to but not including 1. A
    // negative time wraps upward, so -0.25 gives 0.75, where a plain fmod would keep the sign and
    // give -0.25.
    for (const FCase Case : {FCase{0.25f, 0.25f}, FCase{0.999f, 0.999f}, FCase{1.0f, 0.0f}, FCase{-0.25f, 0.75f}})
    {
        const FVector T = Translation(Panner, Case.Time);
        EXPECT_NEAR(T.X, Case.U, 1e-5f) << Case.Time;
        EXPECT_NEAR(T.Y, 0.0f, 1e-5f);
    }
    ExpectMatrix(*Panner->GetTexCoordMatrix(0.5f), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1});
    // A quarter turn pans along V.
    Panner->PanRotation = FRotator(0, 16384, 0);
    EXPECT_NEAR(Translation(Panner, 0.3f).Y, 0.3f, 1e-4f);

    UTexPannerTriggered* Triggered = Make<UTexPannerTriggered>();
    Triggered->PanSpeed = 1.0f;
    Triggered->PanLimit = 0.5f;
    // A negative trigger time means not triggered yet, so the offset stays 0 however late it is.
    Triggered->TriggerTime = -1.0f;
    EXPECT_NEAR(Translation(Triggered, 7.3f).X, 0.0f, 1e-5f);
    // Time counts from the trigger: 1.25 - 1 = 0.25 is below the limit, while 9 - 1 = 8 is held at
    // 0.5.
    Triggered->TriggerTime = 1.0f;
    EXPECT_NEAR(Translation(Triggered, 1.25f).X, 0.25f, 1e-5f);
    EXPECT_NEAR(Translation(Triggered, 9.0f).X, 0.5f, 1e-5f);
    Triggered->TriggerFlags = 1; // Reverse: from the limit back to 0, then 0
    // In reverse the distance travelled is taken off the limit, 0.5 - 0.4 = 0.1, and the result
    // stops at 0.
    EXPECT_NEAR(Translation(Triggered, 1.4f).X, 0.1f, 1e-5f);
    EXPECT_NEAR(Translation(Triggered, 3.0f).X, 0.0f, 1e-5f);

    UTexFriendlyPanner* Friendly = Make<UTexFriendlyPanner>();
    Friendly->ScaleU = 2.0f;
    Friendly->ScaleV = 3.0f;
    Friendly->PanU = 0.5f;
    Friendly->PanV = 1.25f;
    Friendly->PanSpeed = 1.0f;
    // The scales go on the diagonal and do not affect the offsets. Each offset is pan times speed
    // times time, wrapped: PanV 1.25 at time 1 leaves 0.25.
    ExpectMatrix(*Friendly->GetTexCoordMatrix(1.0f), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1});
}

TEST_F(RenderBaseTest, ScalersAndRotatorsUseTheWrappedTexture)
{
    UTexScaler* Scaler = Make<UTexScaler>();
    Scaler->Material = MakeTexture(256, 128);
    Scaler->ScaleU = 2.0f;
    Scaler->ScaleV = 4.0f;
    Scaler->OffsetU = 64.0f;
    Scaler->OffsetV = 64.0f;
    // The diagonal holds the reciprocals of the scales, 1/2 and 1/4. Offsets are in texels and are
    // divided by the wrapped texture's size: 64/256 = 0.25 and 64/128 = 0.5. The time is
    // arbitrary, since the expected values contain no time term.
    ExpectMatrix(*Scaler->GetTexCoordMatrix(123.0f), {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1});

    UTexRotator* Rotator = Make<UTexRotator>();
    Rotator->Material = MakeTexture(256, 256);
    Rotator->Mode = RM_Spin;
    Rotator->BaseRotation = FRotator(0, 16384, 0); // a quarter turn a second
    // The matrix is copied instead of kept by pointer, so later calls on the rotator cannot change
    // it. After one second the turn is 90 degrees, hence a cosine of 0 and a sine of 1.
    const FMatrix Spin = *Rotator->GetTexCoordMatrix(1.0f);
    EXPECT_NEAR(Spin.M[0][0], 0.0f, 1e-4f);
    EXPECT_NEAR(Spin.M[0][1], 1.0f, 1e-4f);
    // Half a turn at two seconds.
    EXPECT_NEAR(Rotator->GetTexCoordMatrix(2.0f)->M[0][0], -1.0f, 1e-4f);

    Rotator->Mode = RM_Swing;
    // The base rotation is cleared so that the swing alone turns the matrix. With a rate of 16384
    // out of 65536 a second, one second is a quarter of the period, where the sine is 1.
    Rotator->BaseRotation = FRotator(0, 0, 0);
    Rotator->SwingRate = FRotator(0, 16384, 0);
    Rotator->SwingAmplitude = FRotator(0, 16384, 0);
    // A quarter of the swing period: the full amplitude, a quarter turn.
    EXPECT_NEAR(Rotator->GetTexCoordMatrix(1.0f)->M[0][1], 1.0f, 1e-3f);

    // About the offset point: that point stays where it is.
    Rotator->Mode = RM_Fixed;
    Rotator->BaseRotation = FRotator(0, 10000, 0);
    Rotator->OffsetU = 128.0f;
    Rotator->OffsetV = 64.0f;
    const FMatrix* About = Rotator->GetTexCoordMatrix(0.0f);
    // The offsets 128 and 64 on a 256 by 256 texture are the point (0.5, 0.25). Passing W as 1
    // makes the translation row count, and that row is what brings the rotated point back to its
    // place.
    const FPlane Fixed = About->TransformPlane(FPlane(0.5f, 0.25f, 0.0f, 1.0f));
    EXPECT_NEAR(Fixed.X, 0.5f, 1e-4f);
    EXPECT_NEAR(Fixed.Y, 0.25f, 1e-4f);
}

TEST_F(RenderBaseTest, OscillatorsFollowTheirModes)
{
    UTexOscillator* Oscillator = Make<UTexOscillator>();
    Oscillator->RateU = 1.0f;
    Oscillator->AmplitudeU = 0.5f;
    Oscillator->ModeU = OM_Pan;
    Oscillator->ModeV = 7; // no effect on V
    // A quarter of a cycle puts the sine at its peak, so the offset equals the amplitude. One
    // whole cycle later, at 1.25, it is the same again.
    EXPECT_NEAR(Oscillator->GetTexCoordMatrix(0.25f)->M[3][0], 0.5f, 1e-4f);
    EXPECT_NEAR(Oscillator->GetTexCoordMatrix(1.25f)->M[3][0], 0.5f, 1e-4f);
    Oscillator->ModeU = OM_Stretch;
    // Stretching adds the wave to a scale of 1, so the peak gives 1 + 0.5 on the diagonal instead
    // of an offset in the translation row.
    EXPECT_NEAR(Oscillator->GetTexCoordMatrix(0.25f)->M[0][0], 1.5f, 1e-4f);
    Oscillator->ModeU = OM_StretchQuarterWave;
    Oscillator->PhaseU = 0.25f;
    // At a time of 1.0 the whole cycle contributes nothing, and the phase of 0.25 alone brings the
    // wave to its peak.
    EXPECT_NEAR(Oscillator->GetTexCoordMatrix(1.0f)->M[0][0], 1.5f, 1e-4f);

    // Jitter changes at most once per whole cycle and keeps its value between.
    Oscillator->ModeU = OM_Jitter;
    Oscillator->PhaseU = 0.0f;
    Oscillator->AmplitudeU = 1.0f;
    Oscillator->NotifyPropertyChanged(0, nullptr, 0, -1);
    // No whole cycle has passed at 0.5, so there is no jitter yet.
    EXPECT_FLOAT_EQ(Oscillator->GetTexCoordMatrix(0.5f)->M[3][0], 0.0f);
    // The value is not known in advance, so it is compared with the stored one. Times 1.6 and 1.9
    // lie in the same cycle and must agree, and the stored time is the start of that cycle, 1.0.
    const float First = Oscillator->GetTexCoordMatrix(1.6f)->M[3][0];
    EXPECT_FLOAT_EQ(Oscillator->JitterValueU, First);
    EXPECT_FLOAT_EQ(Oscillator->GetTexCoordMatrix(1.9f)->M[3][0], First);
    EXPECT_FLOAT_EQ(Oscillator->NextJitterTimeU, 1.0f);
    // This call skips the cycle that began at 2, and the stored time goes straight to 3.0. The V
    // side is not in jitter mode, so its time is untouched.
    Oscillator->GetTexCoordMatrix(3.2f);
    EXPECT_FLOAT_EQ(Oscillator->NextJitterTimeU, 3.0f);
    EXPECT_FLOAT_EQ(Oscillator->NextJitterTimeV, 0.0f);

    UTexOscillatorTriggered* Triggered = Make<UTexOscillatorTriggered>();
    Triggered->RateU = 1.0f;
    Triggered->AmplitudeU = 0.5f;
    Triggered->CycleLimit = 0.25f;
    Triggered->TriggerTime = 2.0f;
    // Seven seconds after the trigger the oscillation has long passed its limit of 0.25 cycles. It
    // is held there, which is the peak of the wave, so the offset remains at the full amplitude.
    EXPECT_NEAR(Triggered->GetTexCoordMatrix(9.0f)->M[3][0], 0.5f, 1e-4f);
    Triggered->TriggerTime = -1.0f;
    EXPECT_NEAR(Triggered->GetTexCoordMatrix(9.0f)->M[3][0], 0.0f, 1e-4f);

    UTexEnvMap* EnvMap = Make<UTexEnvMap>();
    EXPECT_EQ(EnvMap->GetTexCoordMatrix(0.0f), nullptr);
    EXPECT_EQ(EnvMap->TexCoordSource, TexCoordSource_EnvMapA);
    EnvMap->EnvMapKind = 1;
    // The coordinate source is updated by the matrix call, although that call returns null. Code
    // that reads TexCoordSource after changing EnvMapKind has to make the call first.
    EnvMap->GetTexCoordMatrix(0.0f);
    EXPECT_EQ(EnvMap->TexCoordSource, TexCoordSource_EnvMapB);

    UTexCoordSource* Source = Make<UTexCoordSource>();
    Source->Channel = 9;
    // The notification brings the channel into range, 9 down to 7, and copies it into
    // TexCoordSource.
    Source->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Source->Channel, 7);
    EXPECT_EQ(Source->TexCoordSource, 7);
    EXPECT_EQ(Source->GetTexCoordMatrix(0.0f), nullptr);
}

TEST_F(RenderBaseTest, FadeColorsPingPong)
{
    UFadeColor* Fade = Make<UFadeColor>();
    Fade->Color1 = FColor(200, 0, 0, 255);
    Fade->Color2 = FColor(0, 100, 0, 255);
    Fade->FadePeriod = 1.0f;
    EXPECT_EQ(Fade->GetColor(0.0f), Fade->Color1);
    EXPECT_EQ(Fade->GetColor(1.0f), Fade->Color2);
    EXPECT_EQ(Fade->GetColor(2.0f), Fade->Color1);
    // The exact midpoint would be 100, 50, 0, 255. The three nonzero channels come out one lower
    // because the blend rounds down.
    EXPECT_EQ(Fade->GetColor(0.5f), FColor(99, 49, 0, 254));
    Fade->FadeMode = FM_Cosine;
    // The same time gave Color1 in the default mode, so changing the mode also changes where in
    // the fade a given time falls, not just the shape of the curve.
    EXPECT_EQ(Fade->GetColor(2.0f), Fade->Color2);
    // An unknown mode gives Color1 whatever the time is.
    Fade->FadeMode = 9;
    EXPECT_EQ(Fade->GetColor(0.7f), Fade->Color1);
}

TEST_F(RenderBaseTest, SequencesShowAndCrossFadeTheirItems)
{
    UConstantColor* First = Make<UConstantColor>();
    UConstantColor* Second = Make<UConstantColor>();
    UMaterialSequence* Sequence = Make<UMaterialSequence>();
    FMaterialSequenceItem Show, Fade;
    Show.Material = First;
    Show.Duration = 1.0f;
    Fade.Material = Second;
    Fade.Duration = 2.0f;
    Fade.Action = SA_Fade;
    Sequence->Items.AddItem(Show);
    Sequence->Items.AddItem(Fade);
    Sequence->SequenceFlags = SequenceFlag_Loop;
    // The notification adds up the durations, 1 + 2 = 3. Without it the total that looping relies
    // on would not follow from the items just added.
    Sequence->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_FLOAT_EQ(Sequence->TotalTime, 3.0f);

    // The first call sets the start of the clock, so later times count from 10.
    Sequence->PrepareForTime(10.0f);
    EXPECT_EQ(Sequence->Material, First);
    Sequence->PrepareForTime(12.0f); // the clock is at 2
    UCombiner* Combiner = GetSequenceFadeCombiner();
    ASSERT_NE(Combiner, nullptr);
    EXPECT_EQ(Sequence->Material, Combiner);
    EXPECT_EQ(Combiner->Material1, First);
    EXPECT_EQ(Combiner->Material2, Second);
    // The clock at 2 is one second into the two-second fade that follows the first item. Half way
    // gives an alpha of 128, carried by a colour object that the sequence reaches through a global
    // getter.
    EXPECT_EQ(GetSequenceFadeColor()->Color, FColor(255, 255, 255, 128));
    Sequence->PrepareForTime(13.5f); // 3.5 wraps to 0.5
    EXPECT_EQ(Sequence->Material, First);

    // Past its end a sequence that does not loop keeps its last item, shown
    // directly.
    Sequence->SequenceFlags = 0;
    // The clock is now at 20, far past the total of 3. The last item is a fade, yet its material
    // is shown itself and not through the combiner.
    Sequence->PrepareForTime(30.0f);
    EXPECT_EQ(Sequence->Material, Second);
    EXPECT_EQ(Sequence->GetWidth(), 8);

    UMaterialSwitch* Switch = Make<UMaterialSwitch>();
    Switch->Materials.AddItem(First);
    Switch->Materials.AddItem(Second);
    Switch->CurrentIndex = 1;
    // Changing CurrentIndex alone does not change Material; the notification looks it up. Index 2
    // is one past the two entries and gives null.
    Switch->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Switch->Material, Second);
    Switch->CurrentIndex = 2;
    Switch->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Switch->Material, nullptr);
}

// ---------------------------------------------------------------------------
// The modern family.

TEST_F(RenderBaseTest, ModernConstantsAreQuantisedAndClamped)
{
    UBasicModernMaterial* Basic = Make<UBasicModernMaterial>();
    // The buffer is larger than the five registers the materials in this test fill, and it is
    // reused between calls. Values a call does not write therefore remain from before, which the
    // alpha reference check depends on.
    FPlane Out[16];
    struct FShading
    {
        float Level;
        float Quantised;
    };
    for (const FShading Case : {FShading{0.3f, 1}, FShading{0.4f, 2}, FShading{0.9f, 3}})
    {
        Basic->ShadingLevel = Case.Level;
        Basic->FillShaderConstants(0.0f, Out);
        EXPECT_FLOAT_EQ(Out[0].X, Case.Quantised) << Case.Level;
    }
    struct FPower
    {
        float Power;
        float Log;
        float Clamped;
    };
    // The power is clamped to 1 to 32768 before its base 2 logarithm is taken, so 0 becomes 1 with
    // logarithm 0, and 100000 becomes 2^15. For 48 the logarithm is about 5.58 and is stored as 6,
    // while the power itself stays 48.
    for (const FPower Case : {FPower{0, 0, 1}, FPower{100000, 15, 32768}, FPower{48, 6, 48}})
    {
        Basic->SpecularPower = Case.Power;
        EXPECT_EQ(Basic->FillShaderConstants(0.0f, Out), 4);
        EXPECT_FLOAT_EQ(Out[2].Y, Case.Log) << Case.Power;
        EXPECT_FLOAT_EQ(Out[2].Z, Case.Clamped) << Case.Power;
    }
    // Without the alpha reference bit c0.y and c0.z keep what the buffer held.
    Out[0] = FPlane(9, 9, 9, 9);
    Basic->FillShaderConstants(0.0f, Out);
    EXPECT_FLOAT_EQ(Out[0].Y, 9.0f);
    // The flag value 2 turns on the alpha reference, which fills c0.y and c0.z. Register c0.w
    // still shows the 9 put there beforehand, so the method never writes it here.
    Basic->ModernFlags = 2;
    Basic->AlphaReference = 0.5f;
    Basic->FillShaderConstants(0.0f, Out);
    EXPECT_FLOAT_EQ(Out[0].Y, 0.5f);
    EXPECT_FLOAT_EQ(Out[0].Z, 0.25f);
    EXPECT_FLOAT_EQ(Out[0].W, 9.0f);
    // c1 from the diffuse colour, or from a constant material at the time.
    Basic->DiffuseColor = FColor(255, 0, 51);
    Basic->FillShaderConstants(0.0f, Out);
    // Colour bytes are divided by 255, so 51 becomes 0.2. The alpha was not given and defaults to
    // 255, which makes c1.w 1.0.
    EXPECT_FLOAT_EQ(Out[1].X, 1.0f);
    EXPECT_FLOAT_EQ(Out[1].Z, 0.2f);
    EXPECT_FLOAT_EQ(Out[1].W, 1.0f);
    UConstantColor* Source = Make<UConstantColor>();
    // The source's alpha of 51 must replace the 1.0 seen above, which shows that the source
    // material takes precedence over DiffuseColor.
    Source->Color = FColor(0, 0, 0, 51);
    Basic->DiffuseColorSource = Source;
    Basic->FillShaderConstants(0.0f, Out);
    EXPECT_FLOAT_EQ(Out[1].W, 0.2f);

    // Without a diffuse texture the material reports 512 by 512.
    EXPECT_EQ(Basic->GetWidth(), 512);
    Basic->DiffuseSlot.Texture = MakeTexture(64, 16);
    EXPECT_EQ(Basic->GetHeight(), 16);

    UEmissiveModernMaterial* Emissive = Make<UEmissiveModernMaterial>();
    Emissive->EmissiveStrength = 2048.0f;
    Emissive->EmissiveMode = 3;
    // The emissive material adds c4 to the basic four registers, so callers must provide room for
    // five.
    EXPECT_EQ(Emissive->FillShaderConstants(0.0f, Out), 5);
    EXPECT_FLOAT_EQ(Out[4].Z, 2048.0f * GLightScale);
    EXPECT_EQ(Emissive->GetFeatureByteB(), 3);
    UTranspEmissiveModernMaterial* Transp = Make<UTranspEmissiveModernMaterial>();
    // Opacity is limited to 1 when the constants are filled.
    Transp->Opacity = 3.0f;
    Transp->ModernKind = 4;
    Transp->FillShaderConstants(0.0f, Out);
    EXPECT_FLOAT_EQ(Out[4].X, 1.0f);
    EXPECT_TRUE(Transp->IsTranslucent());
    EXPECT_EQ(Transp->GetFeatureByteA(), 4);
    EXPECT_EQ(CastToTranspEmissiveModernMaterial(Transp), Transp);
    EXPECT_EQ(CastToBasicModernMaterial(Transp), Transp);
    UEvolvedModernMaterial* Evolved = Make<UEvolvedModernMaterial>();
    // The offset is clamped as it is written, -20 to -10, and a tiny nonzero offset such as
    // 0.00005 is treated as none.
    Evolved->EvolvedOffset = -20.0f;
    Evolved->FillShaderConstants(0.0f, Out);
    EXPECT_FLOAT_EQ(Out[4].Y, -10.0f);
    EXPECT_TRUE(Evolved->HasEvolvedOffset());
    Evolved->EvolvedOffset = 0.00005f;
    EXPECT_FALSE(Evolved->HasEvolvedOffset());
}

TEST_F(RenderBaseTest, MultiLayerMaterialsRemapTheirLayersSets)
{
    UEmissiveModernMaterial* A = Make<UEmissiveModernMaterial>();
    UEmissiveModernMaterial* B = Make<UEmissiveModernMaterial>();
    // Layer A gets two coordinate sets and B three, beside the single set of the multi-layer
    // material. In the merged list A's sets therefore start at index 1 and B's at 1 + 2 = 3.
    A->CoordinateSets.Add(2);
    B->CoordinateSets.Add(3);
    A->PrimarySlot.CoordSet = 1;
    B->PrimarySlot.CoordSet = 2;
    UMultiBasicModernMaterial* Multi = Make<UMultiBasicModernMaterial>();
    Multi->OwnCoordinateSets.Add(1);
    Multi->LayerA = A;
    Multi->LayerB = B;
    TArray<FTextureSlot> Slots;
    Multi->GatherTextureSlots(Slots);
    // One slot of the material's own comes first, then six for each layer. Index 1 is therefore
    // A's first slot and index 7 is B's.
    ASSERT_EQ(Slots.Num(), 1 + 6 + 6);
    EXPECT_EQ(Slots[1].CoordSet, 2); // A's set 1 moved by 1
    EXPECT_EQ(Slots[7].CoordSet, 5); // B's set 2 moved by 3
    // One register of its own and five for each emissive layer: 1 + 5 + 5.
    EXPECT_EQ(Multi->GetShaderConstantCount(), 11);
    FPlane Out[16];
    EXPECT_EQ(Multi->FillShaderConstants(0.0f, Out), 11);

    Multi->MergeCoordinateSets();
    EXPECT_EQ(Multi->CoordinateSets.Num(), 6);
    // A layer that is the material itself is left out.
    Multi->LayerB = Multi;
    EXPECT_EQ(Multi->GetShaderConstantCount(), 6);
    // The merge rebuilds the list instead of adding to it: the result is 1 + 2 = 3 sets, although
    // six were there from the merge before.
    Multi->MergeCoordinateSets();
    EXPECT_EQ(Multi->CoordinateSets.Num(), 3);

    // The channel mask reads the slots' coordinate sets.
    UDiffuseModernMaterial* Diffuse = Make<UDiffuseModernMaterial>();
    Diffuse->CoordinateSets.Add(2);
    Diffuse->CoordinateSets[0].Source = 2;
    Diffuse->CoordinateSets[1].Source = 11;
    Diffuse->DiffuseSlot.CoordSet = 1;
    // The expected bit 2 matches source 2 of the first set. The diffuse slot reads the second set,
    // whose source 11 is no mesh channel and adds no bit.
    EXPECT_EQ(Diffuse->GetTexCoordChannelMask(), 0x4);
}

// ---------------------------------------------------------------------------
// Textures and bitmap animation.

TEST_F(RenderBaseTest, TexturesGetTheirLoadingSteps)
{
    UTexture* Palettised = MakeTexture(256, 256);
    Palettised->Format = TextureFormat_P8;
    // A palettised texture without a palette gets one when loaded: a grey ramp whose entry 200 is
    // 200 in red, green and blue, with alpha 0.
    Palettised->AfterLoad();
    ASSERT_NE(Palettised->Palette, nullptr);
    ASSERT_EQ(Palettised->Palette->Colors.Num(), 256);
    EXPECT_EQ(Palettised->Palette->Colors[200], FColor(200, 200, 200, 0));
    UPalette* Kept = Palettised->Palette;
    // Running the step again must keep the palette already there and not build a second one.
    Palettised->AfterLoad();
    EXPECT_EQ(Palettised->Palette, Kept);

    UTexture* Small = MakeTexture(16, 16);
    Small->Format = TextureFormat_P4;
    Small->AfterLoad();
    EXPECT_EQ(Small->Palette->Colors.Num(), 16);

    UTexture* Colour = MakeTexture(256, 128);
    // This texture is not in a palettised format, so its palette is dropped. The clamp sizes are
    // limited to the range from 0 to the texture's size: 300 becomes 256 and -4 becomes 0.
    Colour->Palette = Kept;
    Colour->ClampU = 300;
    Colour->ClampV = -4;
    Colour->AnimationAccumulator = 3.0f;
    Colour->AfterLoad();
    EXPECT_EQ(Colour->Palette, nullptr);
    EXPECT_EQ(Colour->ClampU, 256);
    EXPECT_EQ(Colour->ClampV, 0);
    EXPECT_FLOAT_EQ(Colour->AnimationAccumulator, 0.0f);

    struct FCase
    {
        std::vector<std::pair<int32_t, int32_t>> Mips;
        int32_t Expected;
    };
    // The expected numbers are indices into the mip list. In the first case 4 is the 32 by 32 mip;
    // the third case settles on its first mip although a smaller one follows; an empty list gives
    // -1.
    const FCase Cases[] = {
        {{{512, 512}, {256, 256}, {128, 128}, {64, 64}, {32, 32}}, 4},
        {{{1024, 32}, {512, 16}}, 1},
        {{{128, 32}, {64, 16}}, 0},
        {{}, -1},
    };
    for (const FCase& Case : Cases)
    {
        TArray<FMipRecord> Mips;
        for (auto [Width, Height] : Case.Mips)
        {
            FMipRecord Mip;
            Mip.USize = Width;
            Mip.VSize = Height;
            Mips.AddItem(Mip);
        }
        EXPECT_EQ(FindSmallMipIndex(Mips), Case.Expected);
    }
}

TEST_F(RenderBaseTest, BitmapAnimationsPickFramesByTheirCurve)
{
    UTexture* Frames[3] = {MakeTexture(32, 32), MakeTexture(32, 32), MakeTexture(32, 32)};
    UTexture* Placeholder = MakeTexture(4, 4);
    // The placeholder is kept on the default object of the material class, which all tests share,
    // so the end of this test sets it back to null.
    static_cast<UMaterial*>(UMaterial::StaticClass()->GetDefaultObject())->PlaceholderMaterial = Placeholder;
    UBitmapAnimation* Animation = Make<UBitmapAnimation>();
    EXPECT_EQ(Animation->GetCurrentBitmap(0.0f, 0.0f), Placeholder);
    for (UTexture* Frame : Frames)
        Animation->Frames.AddItem(Frame);
    UCurve* Curve = Make<UCurve>();
    FCurveSegment Segment;
    // The segment is the line value = time - 1 over ten seconds, so frames can be worked out by
    // hand. Time counts from StartTime: 106.7 is 6.7 seconds in, and the curve gives 5.7.
    Segment.Start = {0.0f, -1.0f};
    Segment.End = {10.0f, 9.0f};
    Curve->Segments.AddItem(Segment);
    Animation->FrameCurve = Curve;
    Animation->StartTime = 100.0;
    EXPECT_EQ(Animation->GetCurrentBitmap(106.7f, 0.0f), Frames[2]); // 5.7: frame 5 mod 3
    EXPECT_EQ(Animation->GetCurrentBitmap(100.0f, 0.0f), Frames[0]); // -1: frame 0
    EXPECT_EQ(Animation->GetCurrentBitmap(112.0f, 0.0f), Frames[1]); // wraps to 2: value 1
    EXPECT_EQ(Animation->GetWidth(), 32);

    // The animation in its own frames is removed by a property change.
    Animation->Frames.AddItem(Animation);
    FMaterialHistory History;
    EXPECT_FALSE(Animation->HasNoReferenceCycle(History));
    Animation->AnimationClock = 5.0;
    // The entry is set to null and the array keeps its length, so code that goes through the
    // frames has to expect null entries. The same notification resets the clock.
    Animation->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Animation->Frames[3], nullptr);
    EXPECT_DOUBLE_EQ(Animation->AnimationClock, 0.0);
    static_cast<UMaterial*>(UMaterial::StaticClass()->GetDefaultObject())->PlaceholderMaterial = nullptr;
}
