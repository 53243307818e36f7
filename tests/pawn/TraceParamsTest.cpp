// The trace's parameter block filled from C++: read back by the native
// parameter reader the trace native uses.

#include "PawnTestSupport.h"

#include "object/script/NativeParams.h"
#include "pawn/core/TraceParams.h"

#include <cstring>

namespace
{
class TraceParamsTest : public PawnTest
{
protected:
    FVector HitLocation, HitNormal;
    UObject* Material = nullptr;
    int32_t Item = 0;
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
        std::memset(Params.Block, 0xFF, sizeof(Params.Block)); // the other bits of the switch stay
        ASSERT_TRUE(Fill(Params, nullptr, bActors));
        FNativeParams P(Params.Block, &Params.OptionalBits);
        EXPECT_EQ(P.Out<FVector>(), &HitLocation);
        EXPECT_EQ(P.Out<FVector>(), &HitNormal);
        EXPECT_EQ(P.GetStruct<FVector>(), End);
        EXPECT_EQ(P.OutOrNull<UObject*>(), &Material);
        EXPECT_EQ(P.Out<int32_t>(), &Item);
        EXPECT_EQ(P.OptionalStruct<FVector>(FVector()), Start);
        const uint32_t Word = P.Get<uint32_t>();
        EXPECT_EQ(Word & 1u, bActors ? 1u : 0u);
        EXPECT_EQ(Word | 1u, 0xFFFFFFFFu);
        EXPECT_EQ(P.OptionalStruct<FVector>(FVector()), Extent);
    }
}
} // namespace
