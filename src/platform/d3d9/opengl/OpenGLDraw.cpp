// The OpenGL backend's draw path: the device's state applied as GL state,
// programs, constants, samplers and vertex input.

#include "platform/d3d9/opengl/OpenGLBackend.h"

#include "platform/d3d9/Device.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plat::d3d9::gl
{
namespace
{

// Direct3D's comparison values run from 1 to 8 and index the table directly, so D3DCMP_LESSEQUAL
// (4) gives GL_LEQUAL. Entry 0 only fills the unused value, and anything above 8 falls back to
// GL_ALWAYS, which never rejects a fragment.
GLenum CompareFunction(DWORD F)
{
    static constexpr GLenum Map[] = {GL_ALWAYS, GL_NEVER,  GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                     GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return F < 9 ? Map[F] : GL_ALWAYS;
}

// Indexed by the D3DSTENCILOP value, 1 to 8. The names cross over: GL_INCR and GL_DECR clamp, so
// they serve Direct3D's saturating operations (4 and 5), while Direct3D's plain INCR and DECR (7
// and 8) wrap and need the GL_..._WRAP forms. Zero and values above 8 keep the stencil value.
GLenum StencilOperation(DWORD O)
{
    static constexpr GLenum Map[] = {GL_KEEP, GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return O < 9 ? Map[O] : GL_KEEP;
}

// Alpha tells whether the factor is for the alpha channel; it matters only for the two
// constant-factor cases, where the alpha equation takes the constant's alpha. A value without a
// case becomes GL_ONE.
GLenum BlendFactor(DWORD F, bool Alpha)
{
    switch (F)
    {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return Alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return Alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendEquation(DWORD Op)
{
    switch (Op)
    {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum WrapMode(DWORD Mode)
{
    switch (Mode)
    {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE Type)
{
    switch (Type)
    {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

// Some states carry a float's bits in a DWORD, so the bits are reinterpreted, not converted:
// 0x3F800000 gives 1.0, where a cast would give about 1.07 billion.
float AsFloat(DWORD Bits)
{
    return std::bit_cast<float>(Bits);
}

struct FAttributeFormat
{
    // The component count for VertexAttribPointer, or GL_BGRA, which GL accepts in the same
    // argument to mean four components in swapped order.
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
};

FAttributeFormat AttributeFormat(uint8_t Type)
{
    switch (Type)
    {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA makes the shader see it as
    // red, green, blue, alpha; GL accepts that size only for normalized attributes, so GL_TRUE
    // here is required.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// Render states grouped by the GL calls that carry them.
constexpr D3DRENDERSTATETYPE BlendEnableStates[] = {D3DRS_ALPHABLENDENABLE};
// Each list has to name every state that its block in ApplyRenderStates reads. A state read there
// but missing here would not trigger the block when it alone changes, and GL would keep the old
// value until another state of the group changed.
constexpr D3DRENDERSTATETYPE BlendStates[] = {D3DRS_SRCBLEND,      D3DRS_DESTBLEND,      D3DRS_BLENDOP,
                                              D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
                                              D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA,   D3DRS_BLENDFACTOR};
constexpr D3DRENDERSTATETYPE DepthStates[] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC};
constexpr D3DRENDERSTATETYPE StencilStates[] = {
    D3DRS_STENCILENABLE,  D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL,  D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,    D3DRS_STENCILREF,      D3DRS_STENCILMASK,   D3DRS_STENCILWRITEMASK,
    D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC};
constexpr D3DRENDERSTATETYPE RasterStates[] = {D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_DEPTHBIAS,
                                               D3DRS_SLOPESCALEDEPTHBIAS, D3DRS_SCISSORTESTENABLE};
// The order matters: ApplyRenderStates uses the position in this list as the index of the colour
// attachment.
constexpr D3DRENDERSTATETYPE MaskStates[] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                             D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};

// True as soon as one state of the group differs between the two arrays, which are both indexed by
// render state number. The list's length is deduced from the array.
template <size_t N>
bool Changed(const DWORD* Now, const DWORD* Before, const D3DRENDERSTATETYPE (&States)[N])
{
    for (D3DRENDERSTATETYPE S : States)
        if (Now[S] != Before[S])
            return true;
    return false;
}

} // namespace

// Work is skipped only when the targets are unchanged and this context has a known framebuffer
// bound. The value ~0u means unknown, so a context that has not bound one yet gets its framebuffer
// even with the dirty bit clear.
void FOpenGLBackend::ApplyTargets(FDeviceState& State)
{
    if (!(State.Dirty & Dirty_Targets) && Current().BoundFramebuffer != ~0u)
        return;
    FSurface* Colours[4] = {};
    // A D3DFMT_NULL target holds no colour data, so its slot stays null like an unset one, and the
    // framebuffer is looked up without a colour surface there. This is how a depth-only pass is
    // drawn with such a target in slot 0.
    for (int I = 0; I < 4; ++I)
        if (State.RenderTargets[I] && State.RenderTargets[I]->Desc.Format != D3DFMT_NULL)
            Colours[I] = State.RenderTargets[I];
    BindFramebuffer(FramebufferFor(Colours, 4, State.DepthStencil));
    State.Dirty &= ~uint32_t(Dirty_Targets);
}

void FOpenGLBackend::ApplyViewport(FDeviceState& State)
{
    FFunctions& F = Functions();
    if (State.Dirty & Dirty_Viewport)
    {
        const D3DVIEWPORT9& V = State.Viewport;
        // Targets are stored top row first, so Direct3D's rows are GL's rows.
        F.Viewport(GLint(V.X), GLint(V.Y), GLsizei(V.Width), GLsizei(V.Height));
        F.DepthRange(V.MinZ, V.MaxZ);
        State.Dirty &= ~uint32_t(Dirty_Viewport);
    }
    if (State.Dirty & Dirty_Scissor)
    {
        const RECT& S = State.Scissor;
        // GL refuses a negative width or height and would then keep the previous scissor box. An
        // inverted rectangle, say left 10 and right 4, is clamped to width 0 and lets no pixel
        // through.
        F.Scissor(S.left, S.top, std::max(S.right - S.left, 0), std::max(S.bottom - S.top, 0));
        State.Dirty &= ~uint32_t(Dirty_Scissor);
    }
}

// Applied is a copy of the states last sent to GL. Each group is compared with it and its GL calls
// are made only on a difference. While AppliedValid is false the copy says nothing about GL, so
// every group is sent; code that changes these GL states elsewhere must clear the flag or restore
// them.
void FOpenGLBackend::ApplyRenderStates(FDeviceState& State)
{
    if (!(State.Dirty & Dirty_RenderStates) && AppliedValid)
        return;
    FFunctions& F = Functions();
    const DWORD* R = State.RenderStates;
    const bool All = !AppliedValid;
    if (All || Changed(R, Applied, BlendEnableStates))
    {
        if (R[D3DRS_ALPHABLENDENABLE])
            F.Enable(GL_BLEND);
        else
            F.Disable(GL_BLEND);
    }
    if (All || Changed(R, Applied, BlendStates))
    {
        // Without separate alpha blending the colour factors and operation serve alpha too. They
        // still pass through BlendFactor with Alpha true, so a constant factor becomes the
        // constant's alpha.
        const bool Separate = R[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        F.BlendFuncSeparate(BlendFactor(R[D3DRS_SRCBLEND], false), BlendFactor(R[D3DRS_DESTBLEND], false),
                            BlendFactor(Separate ? R[D3DRS_SRCBLENDALPHA] : R[D3DRS_SRCBLEND], true),
                            BlendFactor(Separate ? R[D3DRS_DESTBLENDALPHA] : R[D3DRS_DESTBLEND], true));
        F.BlendEquationSeparate(BlendEquation(R[D3DRS_BLENDOP]),
                                BlendEquation(Separate ? R[D3DRS_BLENDOPALPHA] : R[D3DRS_BLENDOP]));
        const FColour C = ColourFromD3D(R[D3DRS_BLENDFACTOR]);
        F.BlendColor(C.R, C.G, C.B, C.A);
    }
    if (All || Changed(R, Applied, DepthStates))
    {
        // The depth function and write mask are sent even while the test is off, because the group
        // is not visited again until one of its own states changes.
        if (R[D3DRS_ZENABLE])
            F.Enable(GL_DEPTH_TEST);
        else
            F.Disable(GL_DEPTH_TEST);
        F.DepthFunc(CompareFunction(R[D3DRS_ZFUNC]));
        F.DepthMask(R[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    }
    if (All || Changed(R, Applied, StencilStates))
    {
        if (R[D3DRS_STENCILENABLE])
            F.Enable(GL_STENCIL_TEST);
        else
            F.Disable(GL_STENCIL_TEST);
        // GL's front faces are Direct3D's clockwise ones; the CCW states serve the back.
        const bool TwoSided = R[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        // Only the low 8 bits of the reference and masks are used, so a mask of 0xFFFFFFFF becomes
        // 0xFF. One reference, read mask and write mask serve both faces; only the function and
        // the operations have counter-clockwise versions.
        const GLint Reference = GLint(R[D3DRS_STENCILREF] & 0xFF);
        const GLuint Mask = R[D3DRS_STENCILMASK] & 0xFF;
        F.StencilFuncSeparate(GL_FRONT, CompareFunction(R[D3DRS_STENCILFUNC]), Reference, Mask);
        F.StencilOpSeparate(GL_FRONT, StencilOperation(R[D3DRS_STENCILFAIL]), StencilOperation(R[D3DRS_STENCILZFAIL]),
                            StencilOperation(R[D3DRS_STENCILPASS]));
        // The back face is always set as well. With two-sided mode off it repeats the front
        // values, otherwise back-facing triangles would keep the operations of an earlier
        // two-sided draw.
        F.StencilFuncSeparate(GL_BACK, CompareFunction(TwoSided ? R[D3DRS_CCW_STENCILFUNC] : R[D3DRS_STENCILFUNC]),
                              Reference, Mask);
        F.StencilOpSeparate(GL_BACK, StencilOperation(TwoSided ? R[D3DRS_CCW_STENCILFAIL] : R[D3DRS_STENCILFAIL]),
                            StencilOperation(TwoSided ? R[D3DRS_CCW_STENCILZFAIL] : R[D3DRS_STENCILZFAIL]),
                            StencilOperation(TwoSided ? R[D3DRS_CCW_STENCILPASS] : R[D3DRS_STENCILPASS]));
        F.StencilMaskSeparate(GL_FRONT_AND_BACK, R[D3DRS_STENCILWRITEMASK] & 0xFF);
    }
    if (All || Changed(R, Applied, RasterStates))
    {
        if (R[D3DRS_CULLMODE] == D3DCULL_NONE)
            F.Disable(GL_CULL_FACE);
        else
        {
            F.Enable(GL_CULL_FACE);
            // Direct3D names the winding to be removed, GL the face. As clockwise triangles are
            // GL's front faces here, D3DCULL_CW removes GL_FRONT and D3DCULL_CCW, Direct3D's
            // default, removes GL_BACK.
            F.CullFace(R[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
        }
        F.PolygonMode(GL_FRONT_AND_BACK, R[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : R[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                  : GL_FILL);
        // Both states hold float bits. The factor 16777216 is 2 to the power 24, so a bias of
        // 0.00001 becomes about 168 offset units; the slope factor has the same meaning in both
        // APIs and passes unscaled.
        const float Bias = AsFloat(R[D3DRS_DEPTHBIAS]), Slope = AsFloat(R[D3DRS_SLOPESCALEDEPTHBIAS]);
        if (Bias != 0.0f || Slope != 0.0f)
        {
            // Direct3D's bias is a depth value; GL counts steps of a 24-bit depth buffer.
            F.Enable(GL_POLYGON_OFFSET_FILL);
            F.PolygonOffset(Slope, Bias * 16777216.0f);
        }
        else
            F.Disable(GL_POLYGON_OFFSET_FILL);
        if (R[D3DRS_SCISSORTESTENABLE])
            F.Enable(GL_SCISSOR_TEST);
        else
            F.Disable(GL_SCISSOR_TEST);
    }
    if (All || Changed(R, Applied, MaskStates))
        for (GLuint I = 0; I < 4; ++I)
        {
            // The bits are red 1, green 2, blue 4 and alpha 8, so a mask of 7 writes colour and
            // leaves the target's alpha alone.
            const DWORD M = R[MaskStates[I]];
            F.ColorMaski(I, (M & 1) != 0, (M & 2) != 0, (M & 4) != 0, (M & 8) != 0);
        }
    // Copied only after all the groups have been compared, since each comparison needs the old
    // values. The whole array is taken, including states that no group covers, such as the alpha
    // test, which Draw passes as uniforms.
    std::memcpy(Applied, R, sizeof(Applied));
    AppliedValid = true;
    State.Dirty &= ~uint32_t(Dirty_RenderStates);
}

// Compiles, links and prepares one program, and hands ownership of the record to the caller. The
// record is returned even on failure, with Name 0 and the error reported; the caller stores it in
// its cache, so a failing pair is not compiled again on each lookup. Vertex or Pixel is null when
// that half is a generated fixed-function text.
FProgram* FOpenGLBackend::LinkProgram(const std::string& VertexText, GLuint PixelObject, const std::string& PixelText,
                                      const FGLShader* Vertex, const FGLShader* Pixel)
{
    FFunctions& F = Functions();
    std::string Error;
    const GLuint VertexObject = CompileObject(GL_VERTEX_SHADER, VertexText, Error);
    GLuint OwnPixel = 0;
    // A pixel object passed in belongs to the caller and is left alone. One compiled here is
    // remembered in OwnPixel so that it is deleted below.
    if (!PixelObject)
        PixelObject = OwnPixel = CompileObject(GL_FRAGMENT_SHADER, PixelText, Error);
    auto Made = std::make_unique<FProgram>();
    if (VertexObject && PixelObject)
    {
        Made->Name = F.CreateProgram();
        F.AttachShader(Made->Name, VertexObject);
        F.AttachShader(Made->Name, PixelObject);
        F.LinkProgram(Made->Name);
        GLint Linked = 0;
        F.GetProgramiv(Made->Name, GL_LINK_STATUS, &Linked);
        if (!Linked)
        {
            char Log[2048] = {};
            F.GetProgramInfoLog(Made->Name, sizeof(Log) - 1, nullptr, Log);
            Error = std::string("program did not link: ") + Log;
            F.DeleteProgram(Made->Name);
            Made->Name = 0;
        }
    }
    // GL keeps an attached shader object alive until its program is deleted, so the objects can be
    // released at once after linking. This also runs when compiling or linking failed.
    if (VertexObject)
        F.DeleteShader(VertexObject);
    if (OwnPixel)
        F.DeleteShader(OwnPixel);
    if (!Made->Name)
    {
        ReportRefusedCall("OpenGL program", Error);
        return Made.release();
    }
    const GLuint P = Made->Name;
    // Bound here only to set its uniforms: the bound-program record stays
    // unset, so the first draw through it counts as a program switch and
    // binds the textures of every unit it samples (units the previous program
    // left alone would otherwise keep whatever they held).
    F.UseProgram(P);
    Current().BoundProgram = ~0u;
    // A uniform the program lacks, or that the linker dropped as unused, gives location -1. Draw
    // checks for that before it computes or sends the value.
    Made->PosFixup = F.GetUniformLocation(P, "mg_PosFixup");
    Made->PixelState = F.GetUniformLocation(P, "mg_PixelState");
    Made->Transform = F.GetUniformLocation(P, "mg_Transform");
    Made->ViewportRect = F.GetUniformLocation(P, "mg_ViewportRect");
    Made->TextureFactor = F.GetUniformLocation(P, "mg_TextureFactor");
    // The constant blocks: vertex registers at binding 0, pixel registers at 1.
    const GLuint Block = F.GetUniformBlockIndex(P, ConstantBlockName);
    (void)Block;
    // Points each sampler uniform at its GL unit and records which device slot feeds that unit.
    // Pixel register 3 gets unit 3 and slot 3; vertex register 2, with both bases 17, gets unit 19
    // and slot 19, clear of the pixel samplers. A sampler the linker dropped is skipped, so
    // ApplySamplers binds nothing for it.
    auto BindSamplers = [&](const FGLShader* Shader, uint32_t UnitBase, uint32_t SlotBase)
    {
        for (const FSamplerUse& Use : Shader->Translated.Samplers)
        {
            const GLint Location = F.GetUniformLocation(P, Use.Name.c_str());
            if (Location < 0)
                continue;
            // A sampler array takes consecutive registers: a pixel array of 3 at register 4 reads
            // units 4, 5 and 6. At most 16 elements are set.
            GLint Units[16];
            for (uint32_t I = 0; I < Use.Count && I < 16; ++I)
            {
                Units[I] = GLint(UnitBase + Use.Register + I);
                Made->Units.emplace_back(UnitBase + Use.Register + I, SlotBase + Use.Register + I);
            }
            F.Uniform1iv(Location, GLsizei(std::min<uint32_t>(Use.Count, 16)), Units);
        }
    };
    // Both stages name their block the same; a linked program has one block of that name,
    // so each stage's text names its own (see ProgramFor).
    for (int Stage = 0; Stage < 2; ++Stage)
    {
        // NameBlock has added V or P to the block's name in the shader text. The vertex block goes
        // to binding 0 and the pixel block to binding 1, the indices ApplyConstants passes to
        // BindBufferRange. A stage without a block has no index and is skipped.
        const std::string Name = std::string(ConstantBlockName) + (Stage == 0 ? "V" : "P");
        const GLuint Index = F.GetUniformBlockIndex(P, Name.c_str());
        if (Index != GL_INVALID_INDEX)
            F.UniformBlockBinding(P, Index, GLuint(Stage));
    }
    // A generated half counts as 0 registers, which makes ApplyConstants pass over that stage.
    Made->BlockRegisters[0] = Vertex ? Vertex->BlockRegisters : 0;
    Made->BlockRegisters[1] = Pixel ? Pixel->BlockRegisters : 0;
    if (Vertex)
        BindSamplers(Vertex, 17, 17);
    if (Pixel)
        BindSamplers(Pixel, 0, 0);
    // A generated pixel text has no translated sampler list. Its samplers are found by name
    // instead, and texture stage N reads unit N and device slot N.
    if (!Pixel)
        for (GLuint Stage = 0; Stage < TextureStageCount; ++Stage)
        {
            const std::string Name = "mg_ff_s" + std::to_string(Stage);
            const GLint Location = F.GetUniformLocation(P, Name.c_str());
            if (Location >= 0)
            {
                F.Uniform1i(Location, GLint(Stage));
                Made->Units.emplace_back(Stage, Stage);
            }
        }
    return Made.release();
}

namespace
{

// Each stage's constant block gets a name of its own in the linked program.
std::string NameBlock(const std::string& Text, char Stage)
{
    // Adds the stage letter to the block name in its declaration. Only the first match is
    // replaced, and it must be followed directly by a line break; text without such a line comes
    // back unchanged, so a shader that declares no block can pass through too.
    std::string Out = Text;
    const std::string From = std::string("uniform ") + ConstantBlockName + "\n";
    const size_t At = Out.find(From);
    if (At != std::string::npos)
        Out.replace(At, From.size(), std::string("uniform ") + ConstantBlockName + Stage + "\n");
    return Out;
}

// Lists what the pixel stage reads and the vertex stage does not write, in the order of Read. A
// GLSL program does not link when a used input has no matching output, so ProgramFor adds these as
// extra outputs. Written COLOR0 and TEXCOORD0 against read TEXCOORD0 and TEXCOORD1 gives
// TEXCOORD1.
std::vector<std::string> MissingVaryings(const std::vector<std::string>& Written, const std::vector<std::string>& Read)
{
    std::vector<std::string> Missing;
    for (const std::string& S : Read)
        if (std::find(Written.begin(), Written.end(), S) == Written.end())
            Missing.push_back(S);
    return Missing;
}

// ProgramFor uses this one list in two ways: as the outputs a generated vertex text already has,
// and as the inputs a generated pixel text may read. It has to agree with both generators.
const std::vector<std::string>& FixedVaryings()
{
    static const std::vector<std::string> List = {"COLOR0",    "COLOR1",    "TEXCOORD0", "TEXCOORD1", "TEXCOORD2",
                                                  "TEXCOORD3", "TEXCOORD4", "TEXCOORD5", "TEXCOORD6", "TEXCOORD7"};
    return List;
}

} // namespace

// Picks one of four caches by which halves are real shaders, and links a program on the first use
// of a combination. Shader pairs are found by address; a generated half is found by a key built
// from the current state, through a linear search.
FProgram* FOpenGLBackend::ProgramFor(FDeviceState& State)
{
    // Pre-transformed vertices (a POSITIONT element) bypass vertex
    // processing, a bound vertex shader included, as on Direct3D 9.
    auto* BoundVertex = State.Declaration && State.Declaration->Transformed ? nullptr : State.VertexShader;
    auto* Vertex = BoundVertex ? static_cast<FGLShader*>(BoundVertex->Backend.get()) : nullptr;
    auto* Pixel = State.PixelShader ? static_cast<FGLShader*>(State.PixelShader->Backend.get()) : nullptr;
    // A shader is bound but has no GL data, so there is nothing to link and Draw gives up on the
    // call. Falling through would wrongly choose the fixed-function path, because a null pointer
    // stands for it below.
    if ((BoundVertex && !Vertex) || (State.PixelShader && !Pixel))
        return nullptr;
    // A generated half depends on states that can change without Dirty_Shaders being set. Its key
    // is therefore rebuilt on every draw, and the shortcut below serves only pairs of real
    // shaders.
    const bool FixedDepends = !Vertex || !Pixel;
    if (CachedProgram && LastVertexKey == Vertex && LastPixelKey == Pixel && !FixedDepends &&
        !(State.Dirty & Dirty_Shaders))
        return CachedProgram;
    FProgram* Found = nullptr;
    if (Vertex && Pixel)
    {
        // The key is a pair of addresses, so an entry must be removed when either shader is
        // destroyed. A later shader allocated at the same address would otherwise find the old
        // program.
        auto& Slot = ShaderPrograms[{Vertex, Pixel}];
        if (!Slot)
        {
            const std::string VertexText = NameBlock(
                AddExtraOutputs(Vertex->Translated, MissingVaryings(Vertex->Translated.Varyings, Pixel->Translated.Varyings)),
                'V');
            // The pixel object is compiled once; its block is renamed by a text of its own.
            const std::string PixelText = NameBlock(Pixel->Translated.Glsl, 'P');
            // The 0 makes LinkProgram compile the pixel text itself, because the renamed block
            // makes it differ from the text the shader was translated to.
            Slot.reset(LinkProgram(VertexText, 0, PixelText, Vertex, Pixel));
        }
        Found = Slot.get();
    }
    else if (Vertex)
    {
        const FFixedPixelKey Key = MakeFixedPixelKey(State);
        for (auto& Entry : FixedPixelPrograms)
            if (Entry.first.first == Vertex && Entry.first.second == Key)
                Found = Entry.second.get();
        if (!Found)
        {
            // The generated pixel text may read any of the fixed varyings, so the vertex shader
            // gets an extra output for each one it does not write itself.
            const std::string VertexText = NameBlock(
                AddExtraOutputs(Vertex->Translated, MissingVaryings(Vertex->Translated.Varyings, FixedVaryings())), 'V');
            FixedPixelPrograms.emplace_back(std::make_pair(static_cast<const void*>(Vertex), Key),
                                            std::unique_ptr<FProgram>(LinkProgram(VertexText, 0, FixedPixelGlsl(Key),
                                                                                  Vertex, nullptr)));
            Found = FixedPixelPrograms.back().second.get();
        }
    }
    else if (Pixel)
    {
        const FFixedVertexKey Key = MakeFixedVertexKey(State);
        for (auto& Entry : FixedVertexPrograms)
            if (Entry.first.first == Key && Entry.first.second == Pixel)
                Found = Entry.second.get();
        if (!Found)
        {
            // A temporary wrapper: AddExtraOutputs takes a translated shader, so the generated
            // text and its varyings are put into one. This lets a pixel shader read, for example,
            // TEXCOORD8, which the fixed list does not contain.
            FTranslatedShader Fixed;
            Fixed.Glsl = FixedVertexGlsl(Key);
            Fixed.Varyings = FixedVaryings();
            const std::string VertexText = AddExtraOutputs(Fixed, MissingVaryings(Fixed.Varyings, Pixel->Translated.Varyings));
            FixedVertexPrograms.emplace_back(std::make_pair(Key, static_cast<const void*>(Pixel)),
                                             std::unique_ptr<FProgram>(LinkProgram(
                                                 VertexText, 0, NameBlock(Pixel->Translated.Glsl, 'P'), nullptr, Pixel)));
            Found = FixedVertexPrograms.back().second.get();
        }
    }
    else
    {
        const FFixedVertexKey VKey = MakeFixedVertexKey(State);
        const FFixedPixelKey PKey = MakeFixedPixelKey(State);
        for (auto& Entry : FixedPrograms)
            if (Entry.first.first == VKey && Entry.first.second == PKey)
                Found = Entry.second.get();
        if (!Found)
        {
            FixedPrograms.emplace_back(std::make_pair(VKey, PKey),
                                       std::unique_ptr<FProgram>(LinkProgram(FixedVertexGlsl(VKey), 0,
                                                                             FixedPixelGlsl(PKey), nullptr, nullptr)));
            Found = FixedPrograms.back().second.get();
        }
    }
    // Here null stands for a generated half. These keys, the cached program and the cleared dirty
    // bit belong together: the shortcut above relies on all of them.
    LastVertexKey = Vertex;
    LastPixelKey = Pixel;
    CachedProgram = Found;
    State.Dirty &= ~uint32_t(Dirty_Shaders);
    return Found && Found->Name ? Found : nullptr;
}

void FOpenGLBackend::ApplyConstants(FDeviceState& State, const FProgram& Program)
{
    FFunctions& F = Functions();
    // A change of program forces new snapshots even when no constant changed, because the range
    // bound for the last program may cover fewer registers than this one's block reads.
    const bool NewProgram = RingProgram != &Program;
    RingProgram = &Program;
    for (int Stage = 0; Stage < 2; ++Stage)
    {
        const uint32_t Changed = Stage == 0 ? (Dirty_VertexConstants | Dirty_VertexIntBool)
                                            : (Dirty_PixelConstants | Dirty_PixelIntBool);
        const uint32_t Registers = Program.BlockRegisters[Stage];
        // A stage is skipped when its program half reads no block, or when program, constants and
        // bindings are all unchanged. ConstantBuffersBound is kept per context because the buffer
        // bindings are context state.
        if (!Registers || (!NewProgram && !(State.Dirty & Changed) && Current().ConstantBuffersBound))
            continue;
        // The registers the program's block reads, as one snapshot behind the last.
        const uint32_t Bytes = Registers * 16;
        // When the snapshot does not fit, the buffer is given new storage of the same size and
        // filling restarts at 0. Draws already issued keep reading the old storage, so their
        // constants are not overwritten.
        if (RingOffsets[Stage] + Bytes > ConstantRingBytes)
        {
            F.BindBuffer(GL_UNIFORM_BUFFER, ConstantBuffers[Stage]);
            F.BufferData(GL_UNIFORM_BUFFER, ConstantRingBytes, nullptr, GL_STREAM_DRAW);
            RingOffsets[Stage] = 0;
        }
        // Clearing first gives 0 to registers the copies below do not reach, and to the unused 12
        // bytes of each boolean register.
        ConstantScratch.assign(Bytes, 0);
        const float* Floats = Stage == 0 ? State.VertexConstantsF : State.PixelConstantsF;
        const uint32_t FloatCount = Stage == 0 ? VertexFloatConstantCount : PixelFloatConstantCount;
        // A register is four floats, 16 bytes, so a block of 10 registers copies 160 bytes. The
        // minimum keeps the copy inside the device's float array when the block extends on to the
        // integer registers.
        std::memcpy(ConstantScratch.data(), Floats, size_t(std::min(Registers, FloatCount)) * 16);
        // A block that passes IntRegisterBase must span all the integer and boolean registers: the
        // copies below write the full set at fixed positions without looking at Registers again.
        if (Registers > IntRegisterBase)
        {
            // Integer and boolean registers: one register (16 bytes) each.
            const int32_t* Ints = Stage == 0 ? State.VertexConstantsI : State.PixelConstantsI;
            const BOOL* Bools = Stage == 0 ? State.VertexConstantsB : State.PixelConstantsB;
            std::memcpy(ConstantScratch.data() + IntRegisterBase * 16, Ints, sizeof(int32_t) * IntConstantCount * 4);
            for (uint32_t I = 0; I < BoolConstantCount; ++I)
            {
                const int32_t Value = Bools[I] ? 1 : 0;
                std::memcpy(ConstantScratch.data() + (BoolRegisterBase + I) * 16, &Value, 4);
            }
        }
        F.BindBuffer(GL_UNIFORM_BUFFER, ConstantBuffers[Stage]);
        F.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(RingOffsets[Stage]), GLsizeiptr(Bytes), ConstantScratch.data());
        F.BindBufferRange(GL_UNIFORM_BUFFER, GLuint(Stage), ConstantBuffers[Stage], GLintptr(RingOffsets[Stage]),
                          GLsizeiptr(Bytes));
        // Rounds up to the alignment GL demands for the start of a bound range. With 256, a
        // snapshot of 160 bytes at offset 0 moves the next to 256, and one of 272 bytes at 256
        // ends at 528 and moves it to 768. A result past the end of the ring is caught by the size
        // check of the next snapshot.
        RingOffsets[Stage] = (RingOffsets[Stage] + Bytes + uint32_t(RingAlignment) - 1) / uint32_t(RingAlignment) *
                             uint32_t(RingAlignment);
    }
    Current().ConstantBuffersBound = true;
    State.Dirty &= ~uint32_t(Dirty_VertexConstants | Dirty_VertexIntBool | Dirty_PixelConstants | Dirty_PixelIntBool);
    // Low at the count and high at 0 describe an empty range of changed registers, now that both
    // stages are up to date.
    State.VertexConstantLow = VertexFloatConstantCount;
    State.VertexConstantHigh = 0;
    State.PixelConstantLow = PixelFloatConstantCount;
    State.PixelConstantHigh = 0;
}

GLuint FOpenGLBackend::SamplerObject(const DWORD (&S)[SamplerStateCount], bool Mipmapped)
{
    // The key holds every state the object is made from, so equal settings share one object across
    // slots. A texture with a single level enters mip filter 0, D3DTEXF_NONE, and so gets a
    // minification filter that does not look for further levels.
    const std::array<uint32_t, 9> Key = {S[D3DSAMP_ADDRESSU],    S[D3DSAMP_ADDRESSV],      S[D3DSAMP_ADDRESSW],
                                         S[D3DSAMP_MAGFILTER],   S[D3DSAMP_MINFILTER],     Mipmapped ? S[D3DSAMP_MIPFILTER] : 0,
                                         S[D3DSAMP_MAXANISOTROPY], S[D3DSAMP_MIPMAPLODBIAS], S[D3DSAMP_BORDERCOLOR]};
    if (auto It = Samplers.find(Key); It != Samplers.end())
        return It->second;
    FFunctions& F = Functions();
    GLuint Name = 0;
    F.GenSamplers(1, &Name);
    F.SamplerParameteri(Name, GL_TEXTURE_WRAP_S, GLint(WrapMode(Key[0])));
    F.SamplerParameteri(Name, GL_TEXTURE_WRAP_T, GLint(WrapMode(Key[1])));
    F.SamplerParameteri(Name, GL_TEXTURE_WRAP_R, GLint(WrapMode(Key[2])));
    // The filter values are ordered none 0, point 1, linear 2, anisotropic 3. Anisotropic
    // therefore counts as linear here, and its degree is set separately below.
    const bool MagLinear = Key[3] >= D3DTEXF_LINEAR, MinLinear = Key[4] >= D3DTEXF_LINEAR;
    F.SamplerParameteri(Name, GL_TEXTURE_MAG_FILTER, MagLinear ? GL_LINEAR : GL_NEAREST);
    // In GL one value holds both filters: the first word filters within a level, the last between
    // levels. Linear minification with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST; mip
    // filter 0 keeps the plain value and samples the base level only.
    GLint Min = MinLinear ? GL_LINEAR : GL_NEAREST;
    if (Key[5] == D3DTEXF_POINT)
        Min = MinLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (Key[5] >= D3DTEXF_LINEAR)
        Min = MinLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    F.SamplerParameteri(Name, GL_TEXTURE_MIN_FILTER, Min);
    if (Key[3] == D3DTEXF_ANISOTROPIC || Key[4] == D3DTEXF_ANISOTROPIC)
        F.SamplerParameterf(Name, 0x84FE /* TEXTURE_MAX_ANISOTROPY */,
                            float(std::clamp<GLint>(GLint(Key[6]), 1, MaxAnisotropy)));
    F.SamplerParameterf(Name, GL_TEXTURE_LOD_BIAS, AsFloat(Key[7]));
    const FColour Border = ColourFromD3D(Key[8]);
    const float BorderValues[4] = {Border.R, Border.G, Border.B, Border.A};
    F.SamplerParameterfv(Name, GL_TEXTURE_BORDER_COLOR, BorderValues);
    // Takes one pending GL error and drops it, so that it does not turn up at a later, unrelated
    // error check. A driver without the anisotropy parameter raises one above.
    F.GetError();
    Samplers.emplace(Key, Name);
    return Name;
}

// Visits only the units the program samples and skips bindings already in place. BoundTextures and
// BoundSamplers must mirror GL: code that binds to these units elsewhere has to update or reset
// them, or a needed bind is skipped.
void FOpenGLBackend::ApplySamplers(FDeviceState& State, FProgram& Program)
{
    FFunctions& F = Functions();
    for (const auto& [Unit, Slot] : Program.Units)
    {
        if (Unit >= 32 || Slot >= SamplerCount)
            continue;
        FTextureBase* Texture = State.Textures[Slot];
        const auto* Data = Texture ? static_cast<const FGLTexture*>(Texture->Backend.get()) : nullptr;
        const GLuint Name = Data ? Data->Name : 0;
        if (BoundTextures[Unit] != Name)
        {
            F.ActiveTexture(GL_TEXTURE0 + Unit);
            if (Data)
                F.BindTexture(Data->Target, Name);
            else
            {
                // The record keeps a texture's name but not its target, so emptying a unit clears
                // both the 2D and the cube binding.
                F.BindTexture(GL_TEXTURE_2D, 0);
                F.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
            }
            BoundTextures[Unit] = Name;
        }
        // The sampler object is looked up only when the slot's states or mip chain changed.
        const bool Mipmapped = Texture && Texture->LevelCount > 1;
        // A zero name means no object was chosen for this slot yet. The mip flag is compared too,
        // because a different texture can change it while the slot's sampler states and version
        // stay the same.
        if (!SlotSamplers[Slot] || SlotSamplerVersions[Slot] != State.SamplerVersions[Slot] ||
            SlotSamplerMipmapped[Slot] != Mipmapped)
        {
            SlotSamplers[Slot] = SamplerObject(State.SamplerStates[Slot], Mipmapped);
            SlotSamplerVersions[Slot] = State.SamplerVersions[Slot];
            SlotSamplerMipmapped[Slot] = Mipmapped;
        }
        const GLuint Sampler = SlotSamplers[Slot];
        if (BoundSamplers[Unit] != Sampler)
        {
            F.BindSampler(Unit, Sampler);
            BoundSamplers[Unit] = Sampler;
        }
    }
}

// Describes the declaration's elements to GL as attribute arrays, read from the bound streams or
// from caller memory copied into the context's stream buffer. Attribute locations come from the
// element, not the program, so a change of program alone does not need the arrays set again.
void FOpenGLBackend::ApplyVertexInput(FDeviceState& State, const FDrawCall& Call)
{
    FFunctions& F = Functions();
    FContextState& C = Current();
    const bool User = Call.UserVertices != nullptr;
    // The vertex array object remembers the arrays, so a draw from unchanged streams needs
    // nothing. User vertices are new data on each call and always go through.
    if (!User && !(State.Dirty & Dirty_Streams))
        return;
    if (User)
    {
        F.BindBuffer(GL_ARRAY_BUFFER, C.StreamVertices);
        F.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(Call.UserVertexBytes), Call.UserVertices, GL_STREAM_DRAW);
    }
    uint32_t Enabled = 0;
    for (const D3DVERTEXELEMENT9& E : State.Declaration->Elements)
    {
        const int32_t Location = ElementLocation(E);
        if (Location < 0)
            continue;
        GLuint Buffer = 0;
        uintptr_t Offset = E.Offset;
        GLsizei Stride = 0;
        if (User)
        {
            // Vertices passed with the call form a single stream, so elements of other streams
            // have no data and their attributes end up disabled.
            if (E.Stream != 0)
                continue;
            Buffer = C.StreamVertices;
            Stride = GLsizei(Call.UserStride);
        }
        else
        {
            const FStreamBinding& S = State.Streams[E.Stream];
            const auto* Data = S.Buffer ? static_cast<const FGLBuffer*>(S.Buffer->Backend.get()) : nullptr;
            if (!Data)
                continue;
            Buffer = Data->Name;
            // The stream's offset and the element's add up to a byte position in the buffer: a
            // stream starting at 64 with an element at 12 reads from 76.
            Offset += S.Offset;
            Stride = GLsizei(S.Stride);
            F.BindBuffer(GL_ARRAY_BUFFER, Buffer);
        }
        const FAttributeFormat Format = AttributeFormat(E.Type);
        // GL records the buffer bound to GL_ARRAY_BUFFER at this moment as the attribute's source,
        // so the right buffer must be bound before the call. With a buffer bound, the pointer
        // argument is a byte offset.
        F.VertexAttribPointer(GLuint(Location), Format.Size, Format.Type, Format.Normalized, Stride,
                              reinterpret_cast<const void*>(Offset));
        Enabled |= 1u << Location;
    }
    // Only the differences from the last draw are sent. If locations 0 and 2 were enabled and now
    // 0 and 1 are needed, 1 is enabled and 2 disabled. A disabled location supplies the constant
    // 0, 0, 0, 1 to a shader that still reads it.
    for (uint32_t Location = 0; Location < 16; ++Location)
    {
        const uint32_t Bit = 1u << Location;
        if ((Enabled & Bit) && !(C.EnabledAttributes & Bit))
            F.EnableVertexAttribArray(Location);
        else if (!(Enabled & Bit) && (C.EnabledAttributes & Bit))
        {
            F.DisableVertexAttribArray(Location);
            F.VertexAttrib4f(Location, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    C.EnabledAttributes = Enabled;
    if (User)
        State.Dirty |= Dirty_Streams; // the next draw from buffers specifies its arrays again
    else
        State.Dirty &= ~uint32_t(Dirty_Streams);
}

// The order matters: the program must be current before its uniforms are set, and its record
// decides which constants and samplers are applied. Without a declaration or a first render target
// nothing is drawn.
void FOpenGLBackend::Draw(FDeviceState& State, const FDrawCall& Call)
{
    if (!Running || !State.Declaration || !State.RenderTargets[0])
        return;
    FFunctions& F = Functions();
    FContextState& C = Current();
    ApplyTargets(State);
    ApplyViewport(State);
    ApplyRenderStates(State);
    FProgram* Program = ProgramFor(State);
    if (!Program)
        return;
    // Each program has its own list of units, and ApplySamplers visits only those. After a switch
    // the samplers are marked dirty so that units the last program did not use get their textures.
    if (C.BoundProgram != Program->Name)
    {
        F.UseProgram(Program->Name);
        C.BoundProgram = Program->Name;
        State.Dirty |= Dirty_Samplers;
    }
    const D3DVIEWPORT9& V = State.Viewport;
    // Clip space is 2 units wide, so one over the viewport's width is half a pixel: 1280 gives
    // 0.00078125. The minimum of 1 avoids a division by zero.
    const float Fixup[4] = {1.0f / float(std::max<DWORD>(V.Width, 1)), 1.0f / float(std::max<DWORD>(V.Height, 1)), 0, 0};
    // Uniform values stay with their program, so the last value sent is remembered there. It
    // starts at -1 in every component, which the constant zeros at the end never match, so the
    // first draw always sends it.
    if (Program->PosFixup >= 0 && std::memcmp(Fixup, Program->LastPosFixup, sizeof(Fixup)) != 0)
    {
        F.Uniform4fv(Program->PosFixup, 1, Fixup);
        std::memcpy(Program->LastPosFixup, Fixup, sizeof(Fixup));
    }
    const DWORD* R = State.RenderStates;
    // With the alpha test off, the shader is given the function that always passes. The reference
    // stays on the 0 to 255 scale, and the third value is the sRGB write switch.
    const float PixelState[4] = {R[D3DRS_ALPHATESTENABLE] ? float(R[D3DRS_ALPHAFUNC]) : float(D3DCMP_ALWAYS),
                                 float(R[D3DRS_ALPHAREF] & 0xFF), R[D3DRS_SRGBWRITEENABLE] ? 1.0f : 0.0f, 0.0f};
    if (Program->PixelState >= 0 && std::memcmp(PixelState, Program->LastPixelState, sizeof(PixelState)) != 0)
    {
        F.Uniform4fv(Program->PixelState, 1, PixelState);
        std::memcpy(Program->LastPixelState, PixelState, sizeof(PixelState));
    }
    if (Program->Transform >= 0)
    {
        // World x view x projection, rows as Direct3D multiplies row vectors by them.
        D3DMATRIX WV, WVP;
        auto Multiply = [](const D3DMATRIX& A, const D3DMATRIX& B, D3DMATRIX& Out)
        {
            for (int Row = 0; Row < 4; ++Row)
                for (int Column = 0; Column < 4; ++Column)
                    Out.m[Row][Column] = A.m[Row][0] * B.m[0][Column] + A.m[Row][1] * B.m[1][Column] +
                                         A.m[Row][2] * B.m[2][Column] + A.m[Row][3] * B.m[3][Column];
        };
        Multiply(State.Transforms[0], State.Transforms[1], WV);
        Multiply(WV, State.Transforms[2], WVP);
        // Sent as four vectors, one per row, with no transposition. It is not compared with the
        // last value, so it goes out on every draw with a program that has it.
        F.Uniform4fv(Program->Transform, 4, &WVP.m[0][0]);
    }
    if (Program->ViewportRect >= 0)
    {
        const float Rect[4] = {float(V.X), float(V.Y), float(std::max<DWORD>(V.Width, 1)),
                               float(std::max<DWORD>(V.Height, 1))};
        F.Uniform4fv(Program->ViewportRect, 1, Rect);
    }
    if (Program->TextureFactor >= 0)
    {
        const FColour T = ColourFromD3D(R[D3DRS_TEXTUREFACTOR]);
        const float Factor[4] = {T.R, T.G, T.B, T.A};
        F.Uniform4fv(Program->TextureFactor, 1, Factor);
    }
    ApplyConstants(State, *Program);
    if (State.Dirty & Dirty_Samplers)
    {
        ApplySamplers(State, *Program);
        State.Dirty &= ~uint32_t(Dirty_Samplers | Dirty_SamplerStates);
    }
    ApplyVertexInput(State, Call);
    const GLenum Mode = PrimitiveMode(Call.Type);
    // User vertices start at 0 because the stream buffer holds this call's data alone. VertexCount
    // goes to GL as it is, and in the indexed branches below it is the number of indices.
    if (!Call.Indexed)
        F.DrawArrays(Mode, Call.UserVertices ? 0 : GLint(Call.StartVertex), GLsizei(Call.VertexCount));
    else if (Call.UserIndices)
    {
        const uint32_t Size = Call.UserIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
        F.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, C.StreamIndices);
        F.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(Call.VertexCount) * Size, Call.UserIndices, GL_STREAM_DRAW);
        F.DrawElementsBaseVertex(Mode, GLsizei(Call.VertexCount), Size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 nullptr, 0);
        // The index buffer binding belongs to the vertex array object, and the stream buffer has
        // just replaced the device's. The dirty bit makes the next draw from an index buffer bind
        // its own again.
        State.Dirty |= Dirty_Indices;
    }
    else
    {
        if (State.Dirty & Dirty_Indices)
        {
            const auto* Data = State.Indices ? static_cast<const FGLBuffer*>(State.Indices->Backend.get()) : nullptr;
            F.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, Data ? Data->Name : 0);
            State.Dirty &= ~uint32_t(Dirty_Indices);
        }
        // This branch requires State.Indices to be set, as its format gives the index size. The
        // start is passed in bytes: index 6 of a 16-bit buffer is offset 12. GL adds BaseVertex to
        // each index it reads.
        const uint32_t Size = State.Indices->Format == D3DFMT_INDEX32 ? 4 : 2;
        F.DrawElementsBaseVertex(Mode, GLsizei(Call.VertexCount), Size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(Call.StartIndex) * Size),
                                 GLint(Call.BaseVertex));
    }
    MarkTargetsWritten(State);
}

} // namespace plat::d3d9::gl
