// Curves: evaluation, inverse lookup, snapping and the stored form.

#include "RenderBaseTestSupport.h"

#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectFlags.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "render_base/curves/Curve.h"

#include <cmath>

namespace
{
// Only the end points are set. Type and Steps keep the struct's defaults, which the tests below
// evaluate as a plain line between the two points.
FCurveSegment Straight(float X0, float Y0, float X1, float Y1)
{
    FCurveSegment Segment;
    Segment.Start = {X0, Y0};
    Segment.End = {X1, Y1};
    return Segment;
}

// The control points sit at one and two thirds of the X span, so X advances evenly with the curve
// parameter, while Y leaves and arrives flat. For (2, 3) to (4, 0) they are about (2.67, 3) and
// (3.33, 0).
FCurveSegment Bezier(float X0, float Y0, float X1, float Y1, int32_t Steps)
{
    FCurveSegment Segment = Straight(X0, Y0, X1, Y1);
    Segment.Type = 1;
    Segment.Control1 = {X0 + (X1 - X0) / 3.0f, Y0};
    Segment.Control2 = {X0 + 2.0f * (X1 - X0) / 3.0f, Y1};
    Segment.Steps = Steps;
    return Segment;
}

// Curves without an Outer go into the transient package. OF_Public is the same flag that
// CurvePackagesRoundTrip passes to SavePackageFile.
UCurve* MakeCurve(UObject* Outer = nullptr, const char16_t* Name = nullptr)
{
    return static_cast<UCurve*>(UObject::MakeObject(UCurve::StaticClass(), Outer ? Outer : GetTransientPackage(),
                                                    Name ? FName(Name) : FName(), OF_Public));
}

// Copies the result into a std::vector so that tests can compare whole lists, and checks on every
// call that the returned count equals the number of inputs stored.
std::vector<float> Inputs(const UCurve& Curve, int32_t MaxCount, float Value, float GridX, float GridY)
{
    TArray<float> Found;
    const int32_t Count = Curve.FindInputsForValue(MaxCount, Found, Value, GridX, GridY);
    std::vector<float> Result(Found.begin(), Found.end());
    EXPECT_EQ(Count, int32_t(Result.size()));
    return Result;
}
} // namespace

TEST_F(RenderBaseTest, StraightCurvesEvaluateAndInvert)
{
    UCurve* Curve = MakeCurve();
    Curve->Segments.AddItem(Straight(0.0f, 0.0f, 1.0f, 10.0f));
    EXPECT_FLOAT_EQ(Curve->Evaluate(0.5f, 0.0f, 0.0f), 5.0f);
    // Outside the covered range the curve holds its nearest end value: 0 before the first point,
    // 10 after the last.
    EXPECT_FLOAT_EQ(Curve->Evaluate(-1.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Curve->Evaluate(2.0f, 0.0f, 0.0f), 10.0f);
    // The inverse of the first check: on y = 10x the value 5 is met once, at 0.5.
    EXPECT_EQ(Inputs(*Curve, 4, 5.0f, 0.0f, 0.0f), std::vector<float>{0.5f});
    // A gap between segments evaluates to 0.
    Curve->Segments.AddItem(Straight(2.0f, 4.0f, 3.0f, 4.0f));
    EXPECT_FLOAT_EQ(Curve->Evaluate(1.5f, 0.0f, 0.0f), 0.0f);
    // Without segments: 0 and nothing found.
    UCurve* Empty = MakeCurve();
    EXPECT_FLOAT_EQ(Empty->Evaluate(1.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_TRUE(Inputs(*Empty, 4, 1.0f, 0.0f, 0.0f).empty());
}

TEST_F(RenderBaseTest, FlatPiecesAnswerEveryGridStep)
{
    UCurve* Curve = MakeCurve();
    Curve->Segments.AddItem(Straight(0.0f, 3.0f, 1.0f, 3.0f));
    // The first key itself, then the steps of the flat piece.
    EXPECT_EQ(Inputs(*Curve, 10, 3.0f, 0.25f, 0.0f), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // MaxCount cuts the list short: three of the five matching inputs are returned, lowest first.
    EXPECT_EQ(Inputs(*Curve, 3, 3.0f, 0.25f, 0.0f), (std::vector<float>{0.0f, 0.25f, 0.5f}));
    // A grid of 0 gives the flat piece no steps.
    EXPECT_EQ(Inputs(*Curve, 10, 3.0f, 0.0f, 0.0f), std::vector<float>{0.0f});
}

TEST_F(RenderBaseTest, BezierPiecesSnapToTheGrid)
{
    // Rounds to the nearest multiple: 0.74 / 0.5 is 1.48 and goes down to one step, while 0.75 /
    // 0.5 is exactly 1.5 and goes up to two. A step of 0 leaves the value as it is.
    EXPECT_FLOAT_EQ(SnapToStep(0.74f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SnapToStep(0.75f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(SnapToStep(0.74f, 0.0f), 0.74f);

    // The polyline: N points, the first P0 exactly, the last at P3.
    TArray<FVector> Points;
    // The four control points are evenly spaced on a line, so X is 3t. Four points fall at t = 0,
    // 1/3, 2/3 and 1, giving X = 0, 1, 2, 3 and a total length of 3.
    const float Length =
        BezierPolyline(FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0), FVector(3, 0, 0), Points, 4);
    ASSERT_EQ(Points.Num(), 4);
    EXPECT_NEAR(Points[3].X, 3.0f, 1e-4f);
    EXPECT_NEAR(Points[1].X, 1.0f, 1e-4f);
    EXPECT_NEAR(Length, 3.0f, 1e-4f);
    TArray<FVector> One;
    // A single point has no span to measure, so the length is 0, yet the point is still added.
    EXPECT_FLOAT_EQ(BezierPolyline(FVector(1, 2, 3), FVector(), FVector(), FVector(), One, 1), 0.0f);
    EXPECT_EQ(One.Num(), 1);

    UCurve* Curve = MakeCurve();
    Curve->Segments.AddItem(Bezier(0.0f, 0.0f, 1.0f, 1.0f, 10));
    const float Unsnapped = Curve->Evaluate(0.37f, 0.0f, 0.0f);
    EXPECT_GT(Unsnapped, 0.0f);
    EXPECT_LT(Unsnapped, 1.0f);
    // With a value grid of 0.5 every polyline value is a multiple of 0.5, so
    // the value at an input that is a polyline point is one too.
    const float Snapped = Curve->Evaluate(0.5f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(std::fmod(Snapped, 0.5f), 0.0f);
    // The stored precision 5000 is a step of 0.5.
    Curve->PrecisionX = 5000.0f;
    float GridX = 0.0f, GridY = 0.0f;
    // GetPrecision turns stored units into grid steps by a factor of 1/10000, so 5000 becomes 0.5.
    Curve->GetPrecision(GridX, GridY);
    EXPECT_FLOAT_EQ(GridX, 0.5f);
}

TEST_F(RenderBaseTest, CurvesStoreTheirSegmentsByVersion)
{
    UCurve* Curve = MakeCurve();
    Curve->PrecisionX = 100.0f;
    Curve->PrecisionY = 200.0f;
    Curve->Segments.AddItem(Straight(0.0f, 1.0f, 2.0f, 3.0f));
    Curve->Segments.AddItem(Bezier(2.0f, 3.0f, 4.0f, 0.0f, 7));
    // The versions cover both sides of the layout change: the last one without a name, the first
    // one with it, and a later one.
    for (int32_t Version : {CurveNameVersion - 1, CurveNameVersion, 275})
    {
        TArray<uint8_t> Bytes;
        {
            FMemoryWriter Writer(Bytes);
            // The version has to be set before serializing, because it decides whether the name is
            // written.
            Writer.Version = Version;
            Curve->SerializeContents(Writer);
        }
        // Precisions, (empty name), no legacy keys, the count and 2 x 40 bytes.
        const int32_t NameBytes = Version >= CurveNameVersion ? 1 : 0;
        // The sum is 96 bytes without the name and 97 with it.
        EXPECT_EQ(Bytes.Num(), 8 + NameBytes + 4 + 4 + 80) << Version;

        UCurve* Loaded = MakeCurve();
        FMemoryReader Reader(Bytes);
        // Must match the writer's version. Otherwise the name byte would be taken as part of the
        // legacy key count, or a byte of that count as the name, and the fields after it would
        // shift.
        Reader.Version = Version;
        Loaded->SerializeContents(Reader);
        EXPECT_FALSE(Reader.Error);
        ASSERT_EQ(Loaded->Segments.Num(), 2);
        EXPECT_FLOAT_EQ(Loaded->PrecisionY, 200.0f);
        EXPECT_EQ(Loaded->Segments[1].Type, 1);
        EXPECT_EQ(Loaded->Segments[1].Steps, 7);
        EXPECT_FLOAT_EQ(Loaded->Segments[1].Control2.X, Curve->Segments[1].Control2.X);
        // Input 3 lies in the middle of the second segment, so this also depends on the Bezier's
        // control points and step count having survived.
        EXPECT_FLOAT_EQ(Loaded->Evaluate(3.0f, 0.0f, 0.0f), Curve->Evaluate(3.0f, 0.0f, 0.0f));
    }
}

TEST_F(RenderBaseTest, CurveCountsBeyondTheDataRefuseTheCurve)
{
    struct FCase
    {
        int32_t LegacyKeys;
        int32_t Segments;
    };
    // In order: a negative key count, far more keys than the data holds, a negative segment count,
    // more segments than the data holds, and one case that fits.
    for (const FCase Case : {FCase{-1, 0}, FCase{100000, 0}, FCase{0, -3}, FCase{0, 5}, FCase{2, 1}})
    {
        TArray<uint8_t> Bytes;
        {
            FMemoryWriter Writer(Bytes);
            // The bytes below are laid out by hand without a name, so this version has to be one
            // from before CurveNameVersion.
            Writer.Version = 100;
            float Precision = 0.0f;
            int32_t Keys = Case.LegacyKeys, Count = Case.Segments;
            Writer << Precision << Precision << Keys;
            // At most two 8-byte keys are written whatever the count claims, so 100000 runs past
            // the data while 2 is fully backed.
            for (int32_t I = 0; I < std::max(Case.LegacyKeys, 0) && I < 2; ++I)
            {
                int64_t Pair = 0;
                Writer << Pair;
            }
            Writer << Count;
            uint8_t Segment[CurveSegmentBytes] = {};
            Writer.TransferBytes(Segment, CurveSegmentBytes); // room for one segment only
        }
        UCurve* Curve = MakeCurve();
        // The curve starts with a segment so that the later check for 0 shows a refused load
        // empties it, not merely that nothing was added.
        Curve->Segments.AddItem(Straight(0, 0, 1, 1));
        Log.Lines.clear();
        FMemoryReader Reader(Bytes);
        Reader.Version = 100;
        Curve->SerializeContents(Reader);
        // The upper limits mirror what was written above: up to two keys and one segment. Changing
        // either amount means changing this line too.
        const bool Fits = Case.LegacyKeys >= 0 && Case.LegacyKeys <= 2 && Case.Segments >= 0 && Case.Segments <= 1;
        EXPECT_EQ(Reader.Error != 0, !Fits) << Case.LegacyKeys << " " << Case.Segments;
        if (!Fits)
        {
            EXPECT_EQ(Curve->Segments.Num(), 0);
            EXPECT_TRUE(Log.Contains(u"Curve")) << Case.LegacyKeys << " " << Case.Segments;
        }
    }
}

// A ".crv" package written by our code and loaded back.
TEST_F(RenderBaseTest, CurvePackagesRoundTrip)
{
    // Loading by path later needs a system object whose search paths cover the saved file; "*.crv"
    // matches EMPCurves.crv.
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(GSystem, nullptr);
    GSystem->SystemPaths.AddItem(FString(u"*.crv"));

    UPackage* Package = FindOrMakePackage(nullptr, FName(u"EMPCurves"));
    UPackage* Group = FindOrMakePackage(Package, FName(u"Bullet"));
    UCurve* Opacity = MakeCurve(Group, u"MovieOpacity");
    Opacity->PrecisionX = 50.0f;
    Opacity->Segments.AddItem(Straight(0.0f, 0.0f, 0.5f, 1.0f));
    Opacity->Segments.AddItem(Bezier(0.5f, 1.0f, 2.0f, 0.0f, 12));
    UCurve* Flat = MakeCurve(Package, u"Flat");
    Flat->Segments.AddItem(Straight(0.0f, 2.0f, 1.0f, 2.0f));
    // The grid 0.005 is the stored precision 50 / 10000, the same step GetPrecision yields after
    // loading. The value is taken now because Opacity does not survive the purge below.
    const float Expected = Opacity->Evaluate(1.2f, 0.005f, 0.0f);
    ASSERT_EQ(SavePackageFile(Package, nullptr, OF_Public, u"EMPCurves.crv", GWarningOutput), 1);

    DetachLoaders(Package, 0, 1);
    // The package and everything inside it are marked unreachable so that the purge destroys them.
    // From then on Package, Group, Opacity and Flat must not be used.
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
            It->SetFlags(OF_Unreachable);
    PurgeUnreachableObjects();
    // Confirms the curve is gone from memory, so the load that follows has to read it from the
    // file.
    EXPECT_EQ(UObject::FindObjectByPath(UCurve::StaticClass(), nullptr, u"EMPCurves.Bullet.MovieOpacity", false),
              nullptr);

    auto* Loaded = Cast<UCurve>(
        UObject::LoadObjectByPath(UCurve::StaticClass(), nullptr, u"EMPCurves.Bullet.MovieOpacity", nullptr, 0));
    ASSERT_NE(Loaded, nullptr);
    ASSERT_EQ(Loaded->Segments.Num(), 2);
    EXPECT_FLOAT_EQ(Loaded->PrecisionX, 50.0f);
    EXPECT_EQ(Loaded->Segments[1].Steps, 12);
    float GridX = 0.0f, GridY = 0.0f;
    Loaded->GetPrecision(GridX, GridY);
    EXPECT_FLOAT_EQ(Loaded->Evaluate(1.2f, GridX, GridY), Expected);
    auto* LoadedFlat =
        Cast<UCurve>(UObject::LoadObjectByPath(UCurve::StaticClass(), nullptr, u"EMPCurves.Flat", nullptr, 0));
    ASSERT_NE(LoadedFlat, nullptr);
    EXPECT_FLOAT_EQ(LoadedFlat->Evaluate(0.3f, 0.0f, 0.0f), 2.0f);
    // The global must not keep pointing at this test's system object once the test is over.
    GSystem = nullptr;
}

TEST_F(RenderBaseTest, CurvesAskingForTooManyStepsAreRefused)
{
    UCurve* Curve = MakeCurve();
    Curve->Segments.AddItem(Bezier(0.0f, 0.0f, 1.0f, 1.0f, 10));
    // One value below the range, the first one above the limit, and a huge one that would ask for
    // an enormous polyline.
    for (int32_t Steps : {-1, MaxCurveSegmentSteps + 1, 2000000000})
    {
        Curve->Segments[0].Steps = Steps;
        TArray<uint8_t> Bytes;
        {
            FMemoryWriter Writer(Bytes);
            // Saving writes the bad count unchanged; it is the load below that refuses it. Neither
            // archive sets a version, so both use the same default.
            Curve->SerializeContents(Writer);
        }
        UCurve* Loaded = MakeCurve();
        FMemoryReader Reader(Bytes);
        Log.Lines.clear();
        Loaded->SerializeContents(Reader);
        EXPECT_TRUE(Reader.Error) << Steps;
        EXPECT_EQ(Loaded->Segments.Num(), 0) << Steps;
        EXPECT_TRUE(Log.Contains(u"bad step count")) << Steps;
    }
}

// The evaluation walks the Bezier's points without building the polyline:
// every input meets the value the built polyline gives, points included.
TEST_F(RenderBaseTest, ABezierPieceEvaluatesAsItsBuiltPolylineWithoutBuildingIt)
{
    struct FCase
    {
        FCurveSegment Piece;
        float GridX, GridY;
    };
    // The cases vary the grid and the shape: no snapping, a falling piece that starts at a
    // negative X, and step counts of 1 and 0, where there is hardly a polyline to walk.
    const FCase Cases[] = {
        {Bezier(0.0f, 0.0f, 1.0f, 1.0f, 16), 0.0f, 0.0f},
        {Bezier(-2.0f, 5.0f, 3.0f, -1.0f, 7), 0.001f, 0.01f},
        {Bezier(0.0f, 0.0f, 1.0f, 100.0f, 1), 0.0001f, 0.0001f},
        {Bezier(0.0f, 0.0f, 1.0f, 1.0f, 0), 0.0f, 0.0f},
    };
    for (const FCase& Case : Cases)
    {
        TArray<FVector> Points;
        Case.Piece.BuildPolyline(Points, Case.GridX, Case.GridY);
        // The reference answer, searched in the built points: end values outside the piece, a
        // point's own value on an exact hit, and linear interpolation in between.
        auto Scan = [&](float Input)
        {
            if (Input <= Case.Piece.Start.X)
                return Case.Piece.Start.Y;
            if (Input >= Case.Piece.End.X)
                return Case.Piece.End.Y;
            for (int32_t I = 0; I + 1 < Points.Num(); ++I)
            {
                const FVector& A = Points[I];
                const FVector& B = Points[I + 1];
                if (Input == A.X)
                    return A.Y;
                if (Input == B.X)
                    return B.Y;
                // Both comparisons are strict, so two points snapped to the same X never reach the
                // division by B.X - A.X.
                if (Input > A.X && Input < B.X)
                    return A.Y + (B.Y - A.Y) * (Input - A.X) / (B.X - A.X);
            }
            // Reached when no span holds the input, for instance when there are fewer than two
            // points and the loop never runs.
            return 0.0f;
        };
        std::vector<float> Probes;
        // 401 even probes from 0.5 before the piece to 0.5 after it. For the piece from -2 to 3
        // that is -2.5 to 3.5 in steps of 0.015.
        for (int32_t I = 0; I <= 400; ++I)
            Probes.push_back(Case.Piece.Start.X - 0.5f + (Case.Piece.End.X - Case.Piece.Start.X + 1.0f) * float(I) / 400.0f);
        // The even probes may miss the points themselves, so each point's X is added to exercise
        // the exact hits.
        for (const FVector& Point : Points)
            Probes.push_back(Point.X);
        // The comparison is exact, without float tolerance, so Evaluate and Scan have to agree to
        // the last bit. Reordering the interpolation arithmetic in either one can break this.
        for (float Input : Probes)
            EXPECT_EQ(Case.Piece.Evaluate(Input, Case.GridX, Case.GridY), Scan(Input)) << Input;
    }
}
