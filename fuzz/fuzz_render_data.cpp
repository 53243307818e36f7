// Arbitrary bytes as the stored data of the render base's objects: fonts,
// curves, index and skin vertex buffers and convex volumes, read through a
// memory stream of the package version the input names. A loaded font is
// then measured and wrapped and a loaded curve evaluated, so that indices
// taken from the data are used. Damaged data must end in a refused object,
// never in a crash, a hang or a stray read.
//
// Input: byte 0 the kind, bytes 1 and 2 the package version (little-endian),
// the rest the object's own data.

#include "FuzzObjectSystem.h"

#include "core/LogOutput.h"
#include "core/MemoryStream.h"
#include "core/Names.h"
#include "engine/EngineClasses.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "render_base/RenderBaseClasses.h"
#include "render_base/canvas/Canvas.h"
#include "render_base/canvas/Font.h"
#include "render_base/curves/Curve.h"
#include "render_base/resources/RenderBuffers.h"
#include "render_base/scene/ConvexVolumePrimitive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
UCanvas* GCanvas = nullptr;

void StartOnce()
{
    if (!StartObjectSystemOnce(
            []
            {
                RegisterEngineNativeRows();
                int32_t Count = 0;
                const FNativeClassRow* RenderRows = GetRenderBaseNativeRecords(Count);
                RegisterNativeClassRows(FName(u"Engine"), RenderRows, Count);
            },
            false))
        return;
    GCanvas = static_cast<UCanvas*>(UObject::MakeObject(UCanvas::StaticClass(), GetTransientPackage(), FName(), 0));
    // Loading messages are expected; they go nowhere.
    GWarningOutput = NullFeedback();
    GLogOutput = NullLogOutput();
    std::atexit(
        []
        {
            ResetRenderBaseState();
            ShutdownObjectSystem();
        });
}

void Exercise(UFont* Font)
{
    const char16_t Text[] = u"Wrap these words | and\nlines \\1 &A icons 0123 \u00e9\u4e2d";
    int32_t XL = 0, YL = 0;
    GCanvas->MeasureLine(Text, Font, 1.0f, 1.0f, XL, YL);
    TArray<FString> Lines;
    GCanvas->WrapTextToLines(Text, Lines, 40.0f, Font, u'|');
    for (int32_t I = 0; I < 300; ++I)
        Font->FindDrawableGlyph(UFont::GlyphIndexForChar(char16_t(I), Font));
    Font->GlyphOrFirst(1000);
}

void Exercise(UCurve* Curve)
{
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    for (float Input : {-1.0f, 0.0f, 0.25f, 1.0f, 7.5f})
        Curve->Evaluate(Input, GridX, GridY);
    TArray<float> Inputs;
    Curve->FindInputsForValue(16, Inputs, 0.5f, GridX, GridY);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    StartOnce();
    if (Size < 3)
        return 0;
    UClass* Classes[] = {UFont::StaticClass(), UCurve::StaticClass(), UIndexBuffer::StaticClass(),
                         USkinVertexBuffer::StaticClass(), UConvexVolume::StaticClass()};
    UClass* Class = Classes[Data[0] % 5];
    UObject* Object = UObject::MakeObject(Class, GetTransientPackage(), FName(), 0);
    if (!Object)
        return 0;
    FMemoryReader Reader(Data + 3, int64_t(Size - 3));
    Reader.Version = (int32_t(Data[1]) | int32_t(Data[2]) << 8) % 300;
    Object->SerializeContents(Reader);
    if (UFont* Font = Cast<UFont>(Object))
        Exercise(Font);
    if (UCurve* Curve = Cast<UCurve>(Object))
        Exercise(Curve);
    delete Object;
    return 0;
}
