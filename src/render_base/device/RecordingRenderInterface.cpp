// The recording render interface.

#include "render_base/device/RecordingRenderInterface.h"

#include "object/objects/Object.h"
#include "platform/win32/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace
{
// Logs render calls as text and fills simple triangles in software into a colour buffer lent by
// the caller. BeginRecording starts a frame with an empty log and fresh state; the overrides then
// go through Record, and a few also update the current state. Setting a stream captures its bytes,
// and DrawPrimitive joins those bytes with the current transforms, material, viewport and pass
// into one stored draw, which it also paints. Streams and state therefore have to be set before
// the draw they are meant for. CountCalls and FindCall search the log afterwards.
const char16_t* NameOf(const UObject* Object)
{
    return Object ? Object->GetName() : u"None";
}
// The cast leaves the address unchanged, so it relies on a material's UObject part lying at its
// very start. It also selects the overload above, which turns null into "None".
const char16_t* NameOf(const UMaterial* Material)
{
    return NameOf(reinterpret_cast<const UObject*>(Material));
}

// The colour of a source pixel blended over a destination by its alpha.
FColor Blend(FColor Source, FColor Destination)
{
    // Widened to int so that the products below do not wrap in eight bits.
    const int32_t A = Source.A;
    // Adding 127, about half of 255, rounds the division to the nearest value instead of down.
    // Source 200 with alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
    auto Mix = [A](int32_t S, int32_t D) { return uint8_t((S * A + D * (255 - A) + 127) / 255); };
    // The resulting alpha is the source's plus what the destination still shows through it: alpha
    // 128 over an opaque pixel gives 128 + 127 = 255.
    return FColor(Mix(Source.R, Destination.R), Mix(Source.G, Destination.G), Mix(Source.B, Destination.B),
                  uint8_t(std::min(255, A + Destination.A * (255 - A) / 255)));
}
} // namespace

// Gives the transforms a usable value before the first BeginRecording. Until then Pixels is null,
// so draws are recorded but not painted.
FRecordingRenderInterface::FRecordingRenderInterface()
{
    for (FMatrix& Matrix : State.Transforms)
        Matrix = IdentityMatrix;
}

// The buffer is written directly by later clears and draws, so it must stay valid until another
// BeginRecording replaces it. Its rows follow each other without padding, Width pixels apart.
void FRecordingRenderInterface::BeginRecording(FColor* InPixels, int32_t InWidth, int32_t InHeight)
{
    ForgetCalls();
    // States pushed but not popped in the previous frame are dropped here, so a later PopState
    // cannot bring them back.
    Stack.Empty();
    State = FState();
    // FState gives its matrices no initial value of its own, so the reset above has to be followed
    // by this loop.
    for (FMatrix& Matrix : State.Transforms)
        Matrix = IdentityMatrix;
    Pixels = InPixels;
    Width = InWidth;
    Height = InHeight;
    // The viewport is held as X, Y, width and height. X and Y are already zero from the reset, so
    // it starts out covering the whole buffer.
    State.Viewport[2] = InWidth;
    State.Viewport[3] = InHeight;
    // These fields belong to the base interface and are read by the drawing code. They lie outside
    // FState, so they need their own reset to keep one frame's values out of the next.
    CurrentPass = 0;
    CurrentLight = nullptr;
    PassParameter = 0.0f;
    SecondFace = 0;
    LightPass = 0;
    CaptureFlagA = CaptureFlagB = 0;
    LightValue = 0.0f;
    RenderMode = 0;
    // Dynamic vertex ranges are numbered from zero again in each recording.
    NextDynamicVertex = 0;
}

int32_t FRecordingRenderInterface::CountCalls(const char16_t* Name) const
{
    int32_t Count = 0;
    for (const FRenderCall& Call : Calls)
        if (Call.Name == Name)
            ++Count;
    return Count;
}

// Passing the last result plus one as From walks through all calls of one name. A negative From
// starts at the beginning, and one past the end finds nothing.
int32_t FRecordingRenderInterface::FindCall(const char16_t* Name, int32_t From) const
{
    for (int32_t I = std::max(From, 0); I < Calls.Num(); ++I)
        if (Calls[I].Name == Name)
            return I;
    return -1;
}

// Drops the log and the stored draws but leaves state, captured vertices and pixels alone, so it
// can be used in mid-frame to look at just the calls that follow.
void FRecordingRenderInterface::ForgetCalls()
{
    Calls.Empty();
    Draws.Empty();
}

// The arguments travel through a C variable argument list, so their types must match the format
// exactly. That is why callers widen floats to double and cast ids to unsigned long long for %llu.
// Without a format the argument text is empty.
void FRecordingRenderInterface::Record(const char16_t* Name, const char16_t* Format, ...)
{
    char16_t Buffer[512];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Buffer, 512, Format, Args);
    va_end(Args);
    FRenderCall Call;
    Call.Name = Name;
    Call.Args = Buffer;
    Calls.AddItem(std::move(Call));
}

// X1 and Y1 are exclusive. Each edge is clamped by itself, so a viewport at X -10 with width 50 on
// a buffer 100 wide gives columns 0 to 39. One wholly outside gives equal edges, and the loops
// over it do nothing.
void FRecordingRenderInterface::ClippedRect(int32_t& X0, int32_t& Y0, int32_t& X1, int32_t& Y1) const
{
    X0 = std::clamp(State.Viewport[0], 0, Width);
    Y0 = std::clamp(State.Viewport[1], 0, Height);
    X1 = std::clamp(State.Viewport[0] + State.Viewport[2], 0, Width);
    Y1 = std::clamp(State.Viewport[1] + State.Viewport[3], 0, Height);
}

// ---------------------------------------------------------------------------
// States.

void FRecordingRenderInterface::PushState()
{
    Record(u"PushState");
    // Saves a full copy of the transforms, material, viewport and cull mode. CurrentPass and
    // RenderMode are not in FState, so a push and pop leaves them as they are.
    Stack.AddItem(State);
}

void FRecordingRenderInterface::PopState()
{
    Record(u"PopState");
    // A pop without a matching push is still logged but keeps the current state.
    if (Stack.Num())
    {
        State = Stack.Last();
        Stack.Remove(Stack.Num() - 1);
    }
}

// Just the target's cache id is logged, with 0 for null. Painting goes on into the same colour
// buffer whichever target is set.
void FRecordingRenderInterface::SetRenderTarget(FTextureResource* Target)
{
    Record(u"SetRenderTarget", u"%llu", (unsigned long long)(Target ? Target->GetCacheId() : 0));
}

void FRecordingRenderInterface::SetViewport(int32_t X, int32_t Y, int32_t InWidth, int32_t InHeight)
{
    Record(u"SetViewport", u"%i %i %i %i", X, Y, InWidth, InHeight);
    State.Viewport[0] = X;
    State.Viewport[1] = Y;
    State.Viewport[2] = InWidth;
    State.Viewport[3] = InHeight;
}

void FRecordingRenderInterface::SetRenderMode(int32_t Mode)
{
    Record(u"SetRenderMode", u"%i", Mode);
    // This override replaces the base body, so it has to store the mode itself for callers that
    // read RenderMode first and restore it later.
    RenderMode = Mode;
}

void FRecordingRenderInterface::Begin()
{
    Record(u"Begin");
}

void FRecordingRenderInterface::End()
{
    Record(u"End");
}

void FRecordingRenderInterface::Clear(int32_t ClearColor, FColor Color, int32_t ClearDepth, float Depth,
                                      int32_t ClearStencil, uint32_t Stencil)
{
    Record(u"Clear", u"%i %08X %i %g %i %u", ClearColor, Color.ToPacked(), ClearDepth, double(Depth), ClearStencil,
           Stencil);
    // Depth and stencil clears have no buffer here and end with the log entry. The same holds for
    // a colour clear while there is nothing to paint into.
    if (!ClearColor || !Pixels)
        return;
    int32_t X0, Y0, X1, Y1;
    ClippedRect(X0, Y0, X1, Y1);
    // The colour overwrites the pixels, alpha included, without blending, and stays inside the
    // viewport.
    for (int32_t Y = Y0; Y < Y1; ++Y)
        for (int32_t X = X0; X < X1; ++X)
            Pixels[Y * Width + X] = Color;
}

void FRecordingRenderInterface::ClearThirdSceneTarget()
{
    Record(u"ClearThirdSceneTarget");
}

// The hit data itself is not read; the log keeps its size.
void FRecordingRenderInterface::PushHit(void*, int32_t Size)
{
    Record(u"PushHit", u"%i", Size);
}

void FRecordingRenderInterface::PopHit(int32_t Size, int32_t Flag)
{
    Record(u"PopHit", u"%i %i", Size, Flag);
}

void FRecordingRenderInterface::SetCullMode(int32_t Mode)
{
    Record(u"SetCullMode", u"%i", Mode);
    State.CullMode = Mode;
}

void FRecordingRenderInterface::SetColorWriteEnable(int32_t Alpha, int32_t Red, int32_t Green, int32_t Blue)
{
    Record(u"SetColorWriteEnable", u"%i %i %i %i", Alpha, Red, Green, Blue);
}

void FRecordingRenderInterface::SetDistanceFog(int32_t Enable, float Start, float End, float Red, float Green,
                                               float Blue, float AlphaStart)
{
    Record(u"SetDistanceFog", u"%i %g %g %g %g %g %g", Enable, double(Start), double(End), double(Red), double(Green),
           double(Blue), double(AlphaStart));
}

void FRecordingRenderInterface::SuspendFog(int32_t Flag)
{
    Record(u"SuspendFog", u"%i", Flag);
}

void FRecordingRenderInterface::RestoreFog()
{
    Record(u"RestoreFog");
}

void FRecordingRenderInterface::SetDrawColor(FColor Color)
{
    Record(u"SetDrawColor", u"%08X", Color.ToPacked());
}

void FRecordingRenderInterface::SetPassOption(int32_t A, int32_t B, int32_t C)
{
    Record(u"SetPassOption", u"%i %i %i", A, B, C);
}

void FRecordingRenderInterface::SetFade(float Fade)
{
    Record(u"SetFade", u"%g", double(Fade));
}

// The log holds the count, and the light pointers are not followed.
void FRecordingRenderInterface::SetDynamicLights(FLightInfo**, int32_t Count)
{
    Record(u"SetDynamicLights", u"%i", Count);
}

void FRecordingRenderInterface::SetSpecialTranslucency(float Value, const FSphere&, const FVector&)
{
    Record(u"SetSpecialTranslucency", u"%g", double(Value));
}

void FRecordingRenderInterface::SetViewerLocation(const FVector& Location)
{
    Record(u"SetViewerLocation", u"%g %g %g", double(Location.X), double(Location.Y), double(Location.Z));
}

void FRecordingRenderInterface::SetPassOptionB(uint8_t Flag, float Value, uint8_t Byte)
{
    Record(u"SetPassOptionB", u"%i %g %i", int32_t(Flag), double(Value), int32_t(Byte));
}

void FRecordingRenderInterface::SetPassOptionC(int32_t Flag, float Value, uint8_t Byte)
{
    Record(u"SetPassOptionC", u"%i %g %i", Flag, double(Value), int32_t(Byte));
}

void FRecordingRenderInterface::SetStencilOp(int32_t Compare, int32_t Reference, uint32_t Mask, int32_t FailOp,
                                             int32_t DepthFailOp, int32_t PassOp, uint32_t WriteMask)
{
    Record(u"SetStencilOp", u"%i %i %u %i %i %i %u", Compare, Reference, Mask, FailOp, DepthFailOp, PassOp, WriteMask);
}

// The answer is 0 at every call, whatever was set before, but the question itself shows up in the
// log.
int32_t FRecordingRenderInterface::IsDeferredReady()
{
    Record(u"IsDeferredReady");
    return 0;
}

void FRecordingRenderInterface::SetDepthBias(int32_t Bias)
{
    Record(u"SetDepthBias", u"%i", Bias);
}

// ---------------------------------------------------------------------------
// Streams and draws.

void FRecordingRenderInterface::SetVertexStreams(FVertexStream** Streams, int32_t Count)
{
    Record(u"SetVertexStreams", u"%i", Count);
    // Just the first stream is captured, so position and colour must both be in it for a draw to
    // be painted. A null array or a count of zero drops the vertices captured earlier.
    CaptureVertices(Streams && Count > 0 ? Streams[0] : nullptr);
}

int32_t FRecordingRenderInterface::SetDynamicStream(FVertexStream* Stream)
{
    const int32_t Bytes = Stream ? Stream->GetByteSize() : 0;
    const int32_t Stride = Stream ? Stream->GetStride() : 0;
    Record(u"SetDynamicStream", u"%llu %i %i", (unsigned long long)(Stream ? Stream->GetCacheId() : 0), Stride, Bytes);
    // A stream that cannot be captured takes no range, so the next one starts where it would have
    // started anyway. Getting past this test also means that Stride is above zero for the division
    // below.
    if (!CaptureVertices(Stream))
        return 0;
    // The shared dynamic buffer hands out vertex ranges one after the other.
    const int32_t First = NextDynamicVertex;
    // Counted in vertices, not bytes: after a stream of 96 bytes with stride 24 returns 0, the
    // next stream returns 4.
    NextDynamicVertex += Bytes / Stride;
    return First;
}

bool FRecordingRenderInterface::CaptureVertices(FVertexStream* Stream)
{
    const int32_t Bytes = Stream ? Stream->GetByteSize() : 0;
    const int32_t Stride = Stream ? Stream->GetStride() : 0;
    // Everything known about the previous stream is cleared before the new one is checked. After a
    // failed capture PaintTriangles then finds no position and paints nothing, rather than using
    // old vertices.
    DynamicVertices.Empty();
    DynamicStride = Stride;
    HasPosition = false;
    ColorOffset = -1;
    if (!Stream || Bytes <= 0 || Stride <= 0)
        return false;
    // The array must have its full size first, because CopyData writes straight into its memory.
    DynamicVertices.ResizeExact(Bytes, 1, u"TArray", TypedArrayTags.Realloc);
    Stream->CopyData(DynamicVertices.GetData());
    FVertexComponent Components[MaxVertexComponents];
    // The reported count is capped at the size of the local array, so the loop cannot read beyond
    // it.
    const int32_t Count = std::min(Stream->GetComponents(Components), MaxVertexComponents);
    int32_t Offset = 0;
    for (int32_t I = 0; I < Count; ++I)
    {
        // A position counts only as the first component, because the painter reads three floats
        // from the very start of each vertex.
        if (I == 0 && Components[I].Usage == VU_Position && Components[I].Type == VCT_Float3)
            HasPosition = true;
        // The first matching colour wins. Offset is the sum of the components before this one, so
        // a colour right after a 12-byte position is found at 12.
        if (Components[I].Usage == VU_Color0 && Components[I].Type == VCT_Color && ColorOffset < 0)
            ColorOffset = Offset;
        // Has to come after the tests above, which need the start of the current component and not
        // its end. The sum takes the components as packed in the order they are listed.
        Offset += VertexComponentBytes(Components[I].Type);
    }
    return true;
}

void FRecordingRenderInterface::SetIndexBuffer(FIndexBuffer* Buffer, int32_t BaseVertexIndex)
{
    Record(u"SetIndexBuffer", u"%llu %i", (unsigned long long)(Buffer ? Buffer->GetCacheId() : 0), BaseVertexIndex);
}

int32_t FRecordingRenderInterface::SetDynamicIndexStream(FIndexBuffer* Buffer, int32_t BaseVertexIndex)
{
    Record(u"SetDynamicIndexStream", u"%llu %i", (unsigned long long)(Buffer ? Buffer->GetCacheId() : 0),
           BaseVertexIndex);
    return 0;
}

// Stores a full copy of what the draw depends on, so later changes to the stream, transforms or
// viewport do not alter it. The material is kept as a plain pointer and is not owned.
void FRecordingRenderInterface::DrawPrimitive(int32_t Kind, int32_t FirstIndex, int32_t PrimitiveCount,
                                              int32_t MinIndex, int32_t MaxIndex)
{
    Record(u"DrawPrimitive", u"%i %i %i %i %i", Kind, FirstIndex, PrimitiveCount, MinIndex, MaxIndex);
    FRecordedDraw Draw;
    Draw.Kind = Kind;
    Draw.FirstIndex = FirstIndex;
    Draw.PrimitiveCount = PrimitiveCount;
    Draw.MinIndex = MinIndex;
    Draw.MaxIndex = MaxIndex;
    Draw.Material = State.Material;
    Draw.Pass = CurrentPass;
    Draw.Stride = DynamicStride;
    Draw.Vertices = DynamicVertices;
    for (int32_t I = 0; I < 3; ++I)
        Draw.Transforms[I] = State.Transforms[I];
    std::memcpy(Draw.ViewportRect, State.Viewport, sizeof(Draw.ViewportRect));
    // Painting comes before the move below, which may leave Draw without its vertices.
    PaintTriangles(Draw);
    Draws.AddItem(std::move(Draw));
}

// Works from the stored draw for its vertices, transforms and viewport, and handles triangle lists
// and strips. Other kinds, and vertices without a usable position or colour, stay in the record
// unpainted.
void FRecordingRenderInterface::PaintTriangles(const FRecordedDraw& Draw)
{
    if (!Pixels || !HasPosition || ColorOffset < 0 || Draw.Stride <= 0 ||
        (Draw.Kind != PrimTriangleList && Draw.Kind != PrimTriangleStrip))
        return;
    // Rounds down, so leftover bytes shorter than one vertex are not counted.
    const int32_t VertexCount = Draw.Vertices.Num() / Draw.Stride;
    // The factors stand in the order they apply: local to world, world to camera, then projection.
    const FMatrix ToClip = Draw.Transforms[0] * Draw.Transforms[1] * Draw.Transforms[2];
    auto Screen = [&](int32_t Index, FVector& Out, FColor& Color)
    {
        const uint8_t* Vertex = Draw.Vertices.GetData() + size_t(Index) * size_t(Draw.Stride);
        float P[3];
        // The bytes are copied out because a vertex inside a byte array need not be aligned for
        // floats.
        std::memcpy(P, Vertex, sizeof(P));
        std::memcpy(&Color, Vertex + ColorOffset, sizeof(Color));
        FPlane Clip = ToClip.TransformPlane(FPlane(P[0], P[1], P[2], 1.0f));
        // Avoids a division by zero; with W at 0 the coordinates are used undivided.
        const float W = Clip.W == 0.0f ? 1.0f : Clip.W;
        // Pixel centres lie on whole coordinates.
        Out.X = float(Draw.ViewportRect[0]) + (Clip.X / W + 1.0f) * 0.5f * float(Draw.ViewportRect[2]);
        // Clip space points up and the buffer runs down, hence the flipped sign. In a viewport at
        // 0 0 of 100 by 50, the clip point 0 0 lands on 50 25, and a clip Y of 1 lands on row 0.
        Out.Y = float(Draw.ViewportRect[1]) + (1.0f - Clip.Y / W) * 0.5f * float(Draw.ViewportRect[3]);
        Out.Z = 0.0f;
    };
    for (int32_t T = 0; T < Draw.PrimitiveCount; ++T)
    {
        int32_t Corner[3];
        // A list takes three new vertices per triangle, a strip moves on by one. From FirstIndex
        // 0, triangle 1 uses vertices 3, 4, 5 in a list and 1, 2, 3 in a strip.
        if (Draw.Kind == PrimTriangleList)
            for (int32_t C = 0; C < 3; ++C)
                Corner[C] = Draw.FirstIndex + T * 3 + C;
        else
            for (int32_t C = 0; C < 3; ++C)
                Corner[C] = Draw.FirstIndex + T + C;
        // Corner numbers rise with T, so once one triangle runs past the captured vertices the
        // later ones do too.
        if (Corner[2] >= VertexCount)
            break;
        FVector Points[3];
        FColor Colors[3];
        for (int32_t C = 0; C < 3; ++C)
            Screen(Corner[C], Points[C], Colors[C]);
        PaintTriangle(Points, Colors[0]);
    }
}

// Tests each pixel of the triangle's bounding box, cut to the viewport and buffer, against its
// three edges, and blends the one colour into those inside.
void FRecordingRenderInterface::PaintTriangle(const FVector (&Screen)[3], FColor Color)
{
    // The sign tells on which side of the line from A to B the point lies, and the size is twice
    // the area of the triangle the three points form.
    auto Edge = [](const FVector& A, const FVector& B, float X, float Y)
    { return (B.X - A.X) * (Y - A.Y) - (B.Y - A.Y) * (X - A.X); };
    const float Area = Edge(Screen[0], Screen[1], Screen[2].X, Screen[2].Y);
    // A triangle without area has no inside, and corners that are infinite or not a number would
    // make the tests below meaningless.
    if (Area == 0.0f || !std::isfinite(Area))
        return;
    int32_t X0, Y0, X1, Y1;
    ClippedRect(X0, Y0, X1, Y1);
    const float MinX = std::min({Screen[0].X, Screen[1].X, Screen[2].X});
    const float MaxX = std::max({Screen[0].X, Screen[1].X, Screen[2].X});
    const float MinY = std::min({Screen[0].Y, Screen[1].Y, Screen[2].Y});
    const float MaxY = std::max({Screen[0].Y, Screen[1].Y, Screen[2].Y});
    // Rounding up the lower bound and down the upper one keeps whole pixels within the box; the
    // added one makes the end exclusive. X from 2.3 to 7.8 gives X0 = 3 and X1 = 8, so columns 3
    // to 7. The limit of -1 keeps corners far off to the left or top from giving huge negative
    // numbers.
    X0 = std::max(X0, int32_t(std::ceil(std::max(MinX, -1.0f))));
    Y0 = std::max(Y0, int32_t(std::ceil(std::max(MinY, -1.0f))));
    X1 = std::min(X1, int32_t(std::floor(std::min(MaxX, float(Width)))) + 1);
    Y1 = std::min(Y1, int32_t(std::floor(std::min(MaxY, float(Height)))) + 1);
    // Turns the edge values of both windings positive on the inside, so triangles are filled
    // whichever way round they come. Strips need this, since their winding alternates.
    const float Sign = Area > 0.0f ? 1.0f : -1.0f;
    for (int32_t Y = Y0; Y < Y1; ++Y)
        for (int32_t X = X0; X < X1; ++X)
        {
            const float PX = float(X), PY = float(Y);
            // Inside with the right and bottom edges left out, so that two
            // tiles that share an edge paint each pixel once.
            const float E0 = Sign * Edge(Screen[1], Screen[2], PX, PY);
            const float E1 = Sign * Edge(Screen[2], Screen[0], PX, PY);
            const float E2 = Sign * Edge(Screen[0], Screen[1], PX, PY);
            // For corners (0,0), (4,0), (0,4) the pixel (1,1) gives 8, 4 and 4, which add up to
            // the area value 16, so it is inside. At (3,3) the first value is -8 and the pixel is
            // skipped. A value of 0 lies on an edge and passes.
            if (E0 < 0.0f || E1 < 0.0f || E2 < 0.0f)
                continue;
            // A tile from X 0 to 4 fills columns 0 to 3, and its neighbour starting at 4 fills
            // column 4.
            if (PX >= MaxX || PY >= MaxY)
                continue;
            FColor& Destination = Pixels[Y * Width + X];
            Destination = Blend(Color, Destination);
        }
}

// ---------------------------------------------------------------------------
// Passes and targets.

void FRecordingRenderInterface::SetRenderPass(int32_t Pass)
{
    Record(u"SetRenderPass", u"%i", Pass);
    // Read back by the drawing code and copied into each draw that follows.
    CurrentPass = Pass;
}

void FRecordingRenderInterface::SetShadowTarget(int32_t Flag)
{
    Record(u"SetShadowTarget", u"%i", Flag);
}

void FRecordingRenderInterface::StoreStaticShadow()
{
    Record(u"StoreStaticShadow");
}

void FRecordingRenderInterface::BindAuxiliaryTarget(int32_t ClearOnce)
{
    Record(u"BindAuxiliaryTarget", u"%i", ClearOnce);
}

void FRecordingRenderInterface::BindMainTarget()
{
    Record(u"BindMainTarget");
}

void FRecordingRenderInterface::BeginEffectPass()
{
    Record(u"BeginEffectPass");
}

void FRecordingRenderInterface::EndEffectPass()
{
    Record(u"EndEffectPass");
}

void FRecordingRenderInterface::SetupEffectMask()
{
    Record(u"SetupEffectMask");
}

void FRecordingRenderInterface::BindVisionTarget()
{
    Record(u"BindVisionTarget");
}

void FRecordingRenderInterface::BindAlternateTarget()
{
    Record(u"BindAlternateTarget");
}

void FRecordingRenderInterface::BindTwoTargetSet()
{
    Record(u"BindTwoTargetSet");
}

void FRecordingRenderInterface::UnbindExtraTargets()
{
    Record(u"UnbindExtraTargets");
}

void FRecordingRenderInterface::BindSceneSampler(int32_t Flag)
{
    Record(u"BindSceneSampler", u"%i", Flag);
}

void FRecordingRenderInterface::BindSceneTargets()
{
    Record(u"BindSceneTargets");
}

void FRecordingRenderInterface::BindFirstTwoSceneTargets()
{
    Record(u"BindFirstTwoSceneTargets");
}

void FRecordingRenderInterface::BindSecondSceneTarget()
{
    Record(u"BindSecondSceneTarget");
}

void FRecordingRenderInterface::BindMainColorTarget()
{
    Record(u"BindMainColorTarget");
}

void FRecordingRenderInterface::BindFinalTarget(int32_t InWidth, int32_t InHeight)
{
    Record(u"BindFinalTarget", u"%i %i", InWidth, InHeight);
}

void FRecordingRenderInterface::ComposeVisionA(int32_t InWidth, int32_t InHeight)
{
    Record(u"ComposeVisionA", u"%i %i", InWidth, InHeight);
}

void FRecordingRenderInterface::ComposeVisionB(int32_t InWidth, int32_t InHeight)
{
    Record(u"ComposeVisionB", u"%i %i", InWidth, InHeight);
}

// The texture appears in the log by name, with "None" for null, and its contents are not read.
void FRecordingRenderInterface::ComposeVisionC(int32_t InWidth, int32_t InHeight, UObject* Texture)
{
    Record(u"ComposeVisionC", u"%i %i %s", InWidth, InHeight, NameOf(Texture));
}

void FRecordingRenderInterface::ComposeVisionD(int32_t InWidth, int32_t InHeight, UObject* Texture)
{
    Record(u"ComposeVisionD", u"%i %i %s", InWidth, InHeight, NameOf(Texture));
}

void FRecordingRenderInterface::ComposeNormal(FSceneNodeBase*)
{
    Record(u"ComposeNormal");
}

void FRecordingRenderInterface::SetCaptureFlag(int32_t Flag)
{
    Record(u"SetCaptureFlag", u"%i", Flag);
}

void FRecordingRenderInterface::BeginScreenEffects()
{
    Record(u"BeginScreenEffects");
}

void FRecordingRenderInterface::EndScreenEffects()
{
    Record(u"EndScreenEffects");
}

void FRecordingRenderInterface::DrawDeferredLights(FLightInfo**, int32_t Count, const uint64_t ZoneMask[2])
{
    // The high word is printed first, so the two groups read as one 128-bit number: a mask of {5,
    // 0} ends in 5. Both words are read, so ZoneMask must not be null.
    Record(u"DrawDeferredLights", u"%i %016llX %016llX", Count, (unsigned long long)ZoneMask[1],
           (unsigned long long)ZoneMask[0]);
}

// ---------------------------------------------------------------------------
// Transform and material state.

void FRecordingRenderInterface::SetLight(int32_t Index, FLightInfo*)
{
    Record(u"SetLight", u"%i", Index);
}

void FRecordingRenderInterface::SetAmbientColor(FColor Color)
{
    Record(u"SetAmbientColor", u"%08X", Color.ToPacked());
}

void FRecordingRenderInterface::SetLightingMode(int32_t Lighting, int32_t SecondLighting, UObject* Texture,
                                                int32_t Flag)
{
    Record(u"SetLightingMode", u"%i %i %s %i", Lighting, SecondLighting, NameOf(Texture), Flag);
}

// The log shows just the kind; the matrix itself can be checked in the Transforms of a later draw.
void FRecordingRenderInterface::SetTransform(int32_t Kind, const FMatrix& Matrix)
{
    Record(u"SetTransform", u"%i", Kind);
    // The three stored kinds are local to world, world to camera and projection, matching the
    // array's size. Another value is logged and otherwise ignored, since it would index outside
    // the array.
    if (Kind >= 0 && Kind < 3)
        State.Transforms[Kind] = Matrix;
}

void FRecordingRenderInterface::SetMaterial(UMaterial* Material)
{
    Record(u"SetMaterial", u"%s", NameOf(Material));
    // The pointer is kept as it is and goes into the draws that follow, until another SetMaterial,
    // a PopState or a new recording changes it.
    State.Material = Material;
}

// State.Material is left alone, so the next draw still carries the material from SetMaterial; this
// one is found in the log by name.
void FRecordingRenderInterface::DrawWithMaterialPasses(UMaterial* Material)
{
    Record(u"DrawWithMaterialPasses", u"%s", NameOf(Material));
}
