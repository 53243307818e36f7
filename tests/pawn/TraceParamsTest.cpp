// The trace's parameter block filled from C++: read back by the native
// parameter reader the trace native uses, and placed where a script
// function's own parameters say.

#include "PawnTestSupport.h"

#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"
#include "pawn/core/TraceParams.h"

#include <cstring>

namespace
{
// Checks how a trace call's arguments are laid out in a raw parameter block, without running a
// trace. Fill passes the fixture's own variables and constants to Init, and each test then reads
// the block back and compares. With a null function the block is read in sequence by the native
// reader; with a function built by hand, the values are looked up at that function's property
// offsets. Out parameters are compared by address, so the fixture's members must outlive the
// block.
class TraceParamsTest : public PawnTest
{
protected:
    FVector HitLocation, HitNormal;
    UObject* Material = nullptr;
    int32_t Item = 0;
    // All nine components differ, so a swapped vector or axis cannot pass unnoticed.
    const FVector End{10, 20, 30}, Start{-1, -2, -3}, Extent{4, 5, 6};

    bool Fill(FTraceParams& Params, UFunction* Function, bool bActors)
    {
        return Params.Init(Function, &HitLocation, &HitNormal, End, &Material, &Item, Start, bActors, Extent);
    }
};

TEST_F(TraceParamsTest, TheNativeReaderFindsEveryParameterWhereItLooks)
{
    ASSERT_NE(Level->GetLevelInfoActor(), nullptr);
    EXPECT_EQ(FTraceParams::FindTraceFunction(*Level->GetLevelInfoActor()), nullptr); // no script loaded
    for (bool bActors : {false, true})
    {
        FTraceParams Params;
        // Init must set only bit 0 of the switch word. Starting from all ones, the word reads back
        // as 0xFFFFFFFF for true and 0xFFFFFFFE for false.
        std::memset(Params.Block, 0xFF, sizeof(Params.Block)); // the other bits of the switch stay
        ASSERT_TRUE(Fill(Params, nullptr, bActors));
        FNativeParams P(Params.Block, &Params.OptionalBits);
        // The reads carry no names, so their order and types are the layout under test; moving one
        // shifts those after it.
        EXPECT_EQ(P.Out<FVector>(), &HitLocation);
        EXPECT_EQ(P.Out<FVector>(), &HitNormal);
        EXPECT_EQ(P.GetStruct<FVector>(), End);
        EXPECT_EQ(P.OutOrNull<UObject*>(), &Material);
        EXPECT_EQ(P.Out<int32_t>(), &Item);
        // The fallback differs from Start, so a parameter wrongly marked as omitted fails here.
        EXPECT_EQ(P.OptionalStruct<FVector>(FVector()), Start);
        const uint32_t Word = P.Get<uint32_t>();
        EXPECT_EQ(Word & 1u, bActors ? 1u : 0u);
        EXPECT_EQ(Word | 1u, 0xFFFFFFFFu);
        EXPECT_EQ(P.OptionalStruct<FVector>(FVector()), Extent);
    }
}
TEST_F(TraceParamsTest, AScriptFunctionsOwnParameterOffsetsAreUsed)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"TracePkg"));
    auto* Vector = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"TVector"), 0));
    // Declared in reverse so that X comes first, then Y and Z: three 4-byte floats, 12 bytes in
    // all, matching the FVector copied out by Vec below.
    for (const char16_t* Axis : {u"Z", u"Y", u"X"})
        DeclareProperty<UFloatProperty>(Vector, Axis, 0);
    FSerializer Link;
    Vector->LinkProperties(Link, 1);
    ASSERT_EQ(Vector->GetValueBlockSize(), 12);
    // Functions live inside a state; parameters are declared last to first,
    // as each declaration goes in front.
    auto* Holder = static_cast<UState*>(UObject::MakeObject(UState::StaticClass(), Package, FName(u"TState"), 0));
    auto MakeTrace = [&](const char16_t* Name, bool bComplete)
    {
        auto* Function =
            static_cast<UFunction*>(UObject::MakeObject(UFunction::StaticClass(), Holder, FName(Name), OF_Public));
        EXPECT_NE(Function, nullptr);
        const uint32_t In = PropParameter, Out = PropParameter | PropOutParameter;
        auto Struct = [&](const char16_t* N, uint32_t Flags)
        {
            if (auto* Property = DeclareProperty<UStructProperty>(Function, N, 0, Flags))
                Property->StructType = Vector;
        };
        // Extent is declared first and so ends up last; leaving it out keeps the offsets of the
        // others.
        if (bComplete)
            Struct(u"Extent", In | PropOptional);
        DeclareProperty<UBoolProperty>(Function, u"bTraceActors", 0, In | PropOptional);
        Struct(u"TraceStart", In | PropOptional);
        DeclareProperty<UIntProperty>(Function, u"Item", 0, Out);
        DeclareProperty<UObjectProperty>(Function, u"Material", 0, Out | PropOptional);
        Struct(u"TraceEnd", In);
        Struct(u"HitNormal", Out);
        Struct(u"HitLocation", Out);
        // Linking comes after the last declaration, since At relies on the resulting offsets.
        Function->LinkProperties(Link, 1);
        return Function;
    };
    UFunction* Trace = MakeTrace(u"Trace", true);
    ASSERT_NE(Trace, nullptr);
    FTraceParams Params;
    ASSERT_TRUE(Fill(Params, Trace, true));
    // The lookup result is used unchecked, so Name must be one declared in MakeTrace.
    auto At = [&](const char16_t* Name) { return Params.Block + FindNamedProperty(Trace, Name)->ValueOffset; };
    auto Pointer = [&](const char16_t* Name)
    {
        void* P = nullptr;
        std::memcpy(&P, At(Name), sizeof(P));
        return P;
    };
    auto Vec = [&](const char16_t* Name)
    {
        FVector V;
        std::memcpy(&V, At(Name), sizeof(V));
        return V;
    };
    // Out parameters are 8-byte pointer slots in the function's own layout.
    EXPECT_EQ(FindNamedProperty(Trace, u"HitNormal")->ValueOffset, int32_t(sizeof(void*)));
    EXPECT_EQ(Pointer(u"HitLocation"), &HitLocation);
    EXPECT_EQ(Pointer(u"HitNormal"), &HitNormal);
    EXPECT_EQ(Pointer(u"Material"), &Material);
    EXPECT_EQ(Pointer(u"Item"), &Item);
    EXPECT_EQ(Vec(u"TraceEnd"), End);
    EXPECT_EQ(Vec(u"TraceStart"), Start);
    EXPECT_EQ(Vec(u"Extent"), Extent);
    uint32_t Word = 0;
    std::memcpy(&Word, At(u"bTraceActors"), sizeof(Word));
    // Only bit 0 is compared, because this block was not prefilled and the other bits have no
    // expected value.
    EXPECT_EQ(Word & 1u, 1u);

    // A function without the extent is not the trace.
    EXPECT_FALSE(Fill(Params, MakeTrace(u"ShortTrace", false), true));
}
} // namespace
