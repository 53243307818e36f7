// 2D texture transformations: the matrix of each kind for a time.

#include "EngineTestSupport.h"

#include "core/Random.h"
#include "core/math/MathUtil.h"
#include "engine/EngineSubsystems.h"
#include "engine/TextureTransforms.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cmath>
#include <map>

namespace
{

// A stand-in for the render base's curves: a curve is a key of this table,
// straight from (0, 0) to (End, End * Slope).
class FLinearCurves final : public FTransformCurves
{
public:
    // Describes one line by the end of its time range and its rise per unit of time. The range
    // starts at 0.
    struct FLine
    {
        float End;
        float Slope;
    };
    bool GetTimeRange(UObject* Curve, float& Start, float& End) override
    {
        auto Found = Lines.find(Curve);
        if (Found == Lines.end())
            return false;
        Start = 0.0f;
        End = Found->second.End;
        return true;
    }
    // Lines.at throws for an object that is not in the table, so a caller has to ask GetTimeRange
    // first and stop when it returns false.
    float Evaluate(UObject* Curve, float Time) override
    {
        Sampled.push_back(Time);
        return Time * Lines.at(Curve).Slope;
    }
    std::map<UObject*, FLine> Lines;
    std::vector<float> Sampled;
};

class TextureTransformsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        GTransformCurves = &Curves;
    }
    // The global points at a member of this fixture, so it is cleared before the fixture goes
    // away; otherwise a later test could reach a destroyed sampler.
    void TearDown() override
    {
        GTransformCurves = nullptr;
        EngineTest::TearDown();
    }
    template <class T>
    T* Make()
    {
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
    }
    // The object serves as a key into Curves.Lines and carries no curve data, so a plain
    // UPrimitive is enough.
    UObject* Curve(float End, float Slope)
    {
        UObject* Object = UObject::MakeObject(UPrimitive::StaticClass(), GetTransientPackage(), FName(), 0);
        Curves.Lines[Object] = {End, Slope};
        return Object;
    }
    static FMatrix MatrixOf(UTransformation2D& Transform, float Time)
    {
        FMatrix M;
        Transform.GetMatrix(Time, M);
        return M;
    }

    FLinearCurves Curves;
};

} // namespace

TEST_F(TextureTransformsTest, CurvesAreSampledAtTheTimeModuloTheirRange)
{
    auto* Translation = Make<UTranslation2D>();
    // The range is 2 long, so time 5 wraps to 1 and the slope of 1 gives an offset of 1.
    Translation->UCurve = Curve(2.0f, 1.0f);
    FMatrix M = MatrixOf(*Translation, 5.0f);
    EXPECT_FLOAT_EQ(M.M[3][0], 1.0f); // the sample at time 1
    EXPECT_FLOAT_EQ(M.M[3][1], 0.0f); // no V curve: identity
    EXPECT_FLOAT_EQ(M.M[0][0], 1.0f);

    auto* Scale = Make<UScale2D>();
    // Time 3 lies inside both ranges, so nothing wraps: 3 * 0.5 = 1.5 for U and 3 * 2 = 6 for V.
    Scale->UCurve = Curve(4.0f, 0.5f);
    Scale->VCurve = Curve(10.0f, 2.0f);
    M = MatrixOf(*Scale, 3.0f);
    EXPECT_FLOAT_EQ(M.M[0][0], 1.5f);
    EXPECT_FLOAT_EQ(M.M[1][1], 6.0f);

    auto* Rotation = Make<URotation2D>();
    // The curve returns 90 at time 90, and the angle is in degrees: the cosine terms become 0 and
    // the sine terms 1 and -1. A tolerance is needed because the float cosine of a right angle is
    // not exactly 0.
    Rotation->AngleCurve = Curve(360.0f, 1.0f);
    M = MatrixOf(*Rotation, 90.0f);
    EXPECT_NEAR(M.M[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(M.M[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(M.M[1][0], -1.0f, 1e-6f);

    // Without a sampler (or for an object that is no curve) nothing moves.
    GTransformCurves = nullptr;
    EXPECT_EQ(MatrixOf(*Translation, 5.0f), IdentityMatrix);
}

TEST_F(TextureTransformsTest, SimpleTransformationsFollowTheirFields)
{
    auto* Scale = Make<USimpleScale2D>();
    // The scale fields divide: 2 gives 1 / 2 = 0.5 and 4 gives 1 / 4 = 0.25. The offset goes into
    // the translation row unscaled.
    Scale->UScale = 2.0f;
    Scale->VScale = 4.0f;
    Scale->UOffset = 0.25f;
    FMatrix M = MatrixOf(*Scale, 0.0f);
    EXPECT_FLOAT_EQ(M.M[0][0], 0.5f);
    EXPECT_FLOAT_EQ(M.M[1][1], 0.25f);
    EXPECT_FLOAT_EQ(M.M[3][0], 0.25f);

    auto* Translation = Make<USimpleTranslation2D>();
    Translation->DirectionAngle = 0.0f;
    Translation->Speed = 0.75f;
    M = MatrixOf(*Translation, 3.0f);
    EXPECT_FLOAT_EQ(M.M[3][0], 0.25f); // frac(2.25)
    EXPECT_FLOAT_EQ(M.M[3][1], 0.0f);
    // -0.75 less its floor of -1 leaves 0.25, whereas plain truncation would leave -0.75.
    Translation->Speed = -0.75f; // negative wraps into [0, 1) too
    M = MatrixOf(*Translation, 1.0f);
    EXPECT_FLOAT_EQ(M.M[3][0], 0.25f);
}

TEST_F(TextureTransformsTest, SimpleRotationSpinsAndWrapsAtATurn)
{
    auto* Spin = Make<USimpleRotation2D>();
    Spin->Mode = SimpleRotation_Spin;
    Spin->Rotation[1] = 16384; // a quarter turn of yaw a second
    EXPECT_EQ(MatrixOf(*Spin, 1.0f), MakeRotationMatrixFromAngles(0, 16384, 0));
    EXPECT_EQ(MatrixOf(*Spin, 5.0f), MakeRotationMatrixFromAngles(0, 16384, 0)); // 81920 wraps to 16384
    Spin->Mode = SimpleRotation_Fixed;
    EXPECT_EQ(MatrixOf(*Spin, 5.0f), MakeRotationMatrixFromAngles(0, 16384, 0));
    Spin->Mode = SimpleRotation_Oscillate;
    // The wave is added to the stored angle: 1000 * sin(pi / 4) is 707.1, cut to 707 whole units
    // on top of 16384.
    Spin->OscillationAmplitudes[1] = 1000;
    Spin->OscillationRates[1] = 8192; // an eighth of the wave a second: sin(pi / 4)
    EXPECT_EQ(MatrixOf(*Spin, 1.0f), MakeRotationMatrixFromAngles(0, 16384 + 707, 0));
    // About a centre: translate(-c) * R * translate(c).
    Spin->Mode = SimpleRotation_Fixed;
    Spin->CenterU = 0.5f;
    Spin->CenterV = 0.5f;
    // The centre is the one point the rotation must leave in place. Without the two translations
    // the quarter turn would carry (0.5, 0.5) elsewhere.
    const FMatrix Centred = MatrixOf(*Spin, 0.0f);
    const FVector Corner = Centred.TransformPoint(FVector(0.5f, 0.5f, 0.0f));
    EXPECT_NEAR(Corner.X, 0.5f, 1e-5f);
    EXPECT_NEAR(Corner.Y, 0.5f, 1e-5f);
}

TEST_F(TextureTransformsTest, OscillationPansStretchesAndJitters)
{
    auto* Wave = Make<UOscillation2D>();
    Wave->URate = 1.0f;
    Wave->UAmplitude = 2.0f;
    Wave->UType = Oscillation_Pan;
    Wave->VRate = 1.0f;
    Wave->VAmplitude = 0.5f;
    Wave->VType = Oscillation_Stretch;
    // A quarter of a period puts both sines at 1. Pan writes the amplitude 2 as an offset, while
    // stretch adds 0.5 to a scale of 1.
    FMatrix M = MatrixOf(*Wave, 0.25f);
    EXPECT_NEAR(M.M[3][0], 2.0f, 1e-5f); // sin(pi/2) * 2
    EXPECT_NEAR(M.M[1][1], 1.5f, 1e-5f);
    // Here a unit of time covers a quarter wave, so 0.5 gives sin(pi / 4) and a scale near 1.354.
    // The plain stretch would be back at 1.
    Wave->VType = Oscillation_StretchQuarter;
    M = MatrixOf(*Wave, 0.5f);
    EXPECT_NEAR(M.M[1][1], 0.5f * std::sin(0.5f * 1.5707964f) + 1.0f, 1e-5f);

    // Jitter keeps its value for one unit of the rate's time, then draws anew.
    Wave->UType = Oscillation_Jitter;
    Wave->VType = Oscillation_Jitter;
    Wave->UAmplitude = 1.0f;
    // A fixed step makes the drawn values independent of the tests that ran before.
    GRandomStep = 7;
    std::vector<float> Values;
    // The times must rise, since the object carries its jitter state from call to call. From 2.6
    // to 2.9 less than one unit passes and the value holds; 3.7 is 1.1 after 2.6, so a new one is
    // drawn.
    for (const float Time : {0.5f, 1.5f, 2.6f, 2.9f, 3.7f})
        Values.push_back(MatrixOf(*Wave, Time).M[3][0]);
    EXPECT_EQ(Values[0], 0.0f);
    EXPECT_EQ(Values[1], 0.0f);
    EXPECT_NE(Values[2], 0.0f);
    EXPECT_EQ(Values[3], Values[2]);
    EXPECT_NE(Values[4], Values[3]);
    // V keeps its own next jitter time; a property change restarts both.
    EXPECT_NE(Wave->VNextJitterTime, 0.0f);
    Wave->NotifyPropertyChanged(0, nullptr, 0, -1);
    EXPECT_EQ(Wave->UNextJitterTime, 0.0f);
    EXPECT_EQ(Wave->VNextJitterTime, 0.0f);
}
