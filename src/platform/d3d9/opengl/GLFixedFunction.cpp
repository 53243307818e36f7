/*
 * Writes GLSL 3.30 source text that stands in for Direct3D's fixed-function pipeline. Device state
 * is first reduced to a small comparable key, and the text is then built from that key alone, so
 * equal keys give equal text. Values that may change while the key stays the same, such as the
 * transform, viewport, texture factor and alpha reference, are read from uniforms. The vertex and
 * pixel texts meet through vec4 varyings named mg_v_ plus a semantic, the same names that
 * TranslateShader gives its varyings.
 */
#include "platform/d3d9/opengl/GLFixedFunction.h"

#include "platform/d3d9/opengl/GLShaderTranslate.h"

namespace plat::d3d9::gl
{
namespace
{

// The index is the attribute location, so this order must agree with the table in
// AttributeLocation: location 9, for example, is TEXCOORD1 in both.
const char* const LocationNames[16] = {"POSITION0", "BLENDWEIGHT0", "BLENDINDICES0", "NORMAL0",
                                       "COLOR0",    "COLOR1",       "TANGENT0",      "BINORMAL0",
                                       "TEXCOORD0", "TEXCOORD1",    "TEXCOORD2",     "TEXCOORD3",
                                       "TEXCOORD4", "TEXCOORD5",    "TEXCOORD6",     "TEXCOORD7"};

// Turns one stage argument into a vec4 expression. The result is a name, a call or a bracketed
// term, so Operation can join it with * and - without adding brackets.
std::string Arg(DWORD Code, uint32_t Stage)
{
    std::string A;
    switch (Code & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE: A = "diffuse"; break;
    // No stage has run before stage 0, so "current" there means the diffuse colour.
    case D3DTA_CURRENT: A = Stage == 0 ? "diffuse" : "current"; break;
    case D3DTA_TEXTURE: A = "tex"; break;
    case D3DTA_TFACTOR: A = "mg_TextureFactor"; break;
    case D3DTA_SPECULAR: A = "specular"; break;
    case D3DTA_TEMP: A = "temp"; break;
    default: A = "vec4(1.0)"; break;
    }
    // The complement is taken before the alpha is replicated: a texture argument with both flags
    // becomes vec4((vec4(1.0) - tex).a).
    if (Code & D3DTA_COMPLEMENT)
        A = "(vec4(1.0) - " + A + ")";
    if (Code & D3DTA_ALPHAREPLICATE)
        A = "vec4(" + A + ".a)";
    return A;
}

// Builds the expression for one operation. It may lack outer brackets and may leave the range 0 to
// 1; FixedPixelGlsl adds the brackets and the clamp. The blends are written mix(A2, A1, f), so a
// factor of 1 gives the first argument.
std::string Operation(DWORD Op, const std::string& A0, const std::string& A1, const std::string& A2)
{
    switch (Op)
    {
    case D3DTOP_SELECTARG1: return A1;
    case D3DTOP_SELECTARG2: return A2;
    case D3DTOP_MODULATE: return A1 + " * " + A2;
    case D3DTOP_MODULATE2X: return "2.0 * " + A1 + " * " + A2;
    case D3DTOP_MODULATE4X: return "4.0 * " + A1 + " * " + A2;
    case D3DTOP_ADD: return A1 + " + " + A2;
    case D3DTOP_ADDSIGNED: return A1 + " + " + A2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + A1 + " + " + A2 + " - vec4(0.5))";
    case D3DTOP_SUBTRACT: return A1 + " - " + A2;
    case D3DTOP_ADDSMOOTH: return A1 + " + " + A2 + " - " + A1 + " * " + A2;
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + A2 + ", " + A1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + A2 + ", " + A1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + A2 + ", " + A1 + ", mg_TextureFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + A2 + ", " + A1 + ", current.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return A1 + " + " + A2 + " * (1.0 - tex.a)";
    // Colours hold signed vectors shifted into 0 to 1; subtracting 0.5 leaves half of each
    // component, and the 4.0 makes up for the two halves. Two arguments of (1.0, 0.5, 0.5) give 4
    // * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3:
        return "vec4(clamp(4.0 * dot((" + A1 + ").rgb - vec3(0.5), (" + A2 + ").rgb - vec3(0.5)), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return A0 + " + " + A1 + " * " + A2;
    case D3DTOP_LERP: return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
    default: return "current";
    }
}

} // namespace

int32_t ElementLocation(const D3DVERTEXELEMENT9& Element)
{
    // Indexed by the D3DDECLUSAGE value, so the order is fixed. Usage 5 with index 2 gives
    // "TEXCOORD2", which AttributeLocation places at 10.
    static const char* const Usages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    if (Element.Usage >= sizeof(Usages) / sizeof(Usages[0]))
        return -1;
    return AttributeLocation(std::string(Usages[Element.Usage]) + std::to_string(Element.UsageIndex));
}

FFixedVertexKey MakeFixedVertexKey(const FDeviceState& State)
{
    FFixedVertexKey Key;
    // Without a declaration the key stays empty, and FixedVertexGlsl then uses constants in place
    // of the attributes.
    if (!State.Declaration)
        return Key;
    for (const D3DVERTEXELEMENT9& E : State.Declaration->Elements)
        if (const int32_t Location = ElementLocation(E); Location >= 0)
            Key.Present |= 1u << Location;
    Key.Transformed = State.Declaration->Transformed;
    return Key;
}

FFixedPixelKey MakeFixedPixelKey(const FDeviceState& State)
{
    FFixedPixelKey Key;
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        const DWORD* T = State.StageStates[Stage];
        // The first disabled stage ends the cascade. Words of later stages stay zero, so settings
        // left over in them don't make two keys differ.
        if (T[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        // One byte per value: MODULATE (4) for colour, SELECTARG1 (2) for alpha, result CURRENT
        // (1) and texture set 1 pack to 0x01010204. FixedPixelGlsl unpacks with the same shifts.
        Key.Words[Stage][0] = T[D3DTSS_COLOROP] | (T[D3DTSS_ALPHAOP] << 8) | ((T[D3DTSS_RESULTARG] & 0xFF) << 16) |
                              ((T[D3DTSS_TEXCOORDINDEX] & 7) << 24);
        Key.Words[Stage][1] = T[D3DTSS_COLORARG0];
        Key.Words[Stage][2] = T[D3DTSS_COLORARG1];
        Key.Words[Stage][3] = T[D3DTSS_COLORARG2];
        // Two arguments share this word, the first in the low byte and argument 0 above it.
        Key.Words[Stage][4] = T[D3DTSS_ALPHAARG1] | (T[D3DTSS_ALPHAARG0] << 8);
        Key.Words[Stage][5] = T[D3DTSS_ALPHAARG2];
        if (FTextureBase* Texture = State.Textures[Stage])
            (Texture->IsCube() ? Key.CubeTextures : Key.Textures) |= 1u << Stage;
    }
    Key.Specular = State.RenderStates[D3DRS_SPECULARENABLE] != 0;
    return Key;
}

std::string FixedVertexGlsl(const FFixedVertexKey& Key)
{
    std::string G = "#version 330\n";
    for (int32_t L = 0; L < 16; ++L)
        if (Key.Present & (1u << L))
            G += "layout(location = " + std::to_string(L) + ") in vec4 mg_a_" + LocationNames[L] + ";\n";
    G += "uniform vec4 mg_PosFixup;\nuniform vec4 mg_Transform[4];\nuniform vec4 mg_ViewportRect;\n";
    G += "out vec4 mg_v_COLOR0;\nout vec4 mg_v_COLOR1;\n";
    for (int I = 0; I < 8; ++I)
        G += "out vec4 mg_v_TEXCOORD" + std::to_string(I) + ";\n";
    G += "//@MG_EXTRA_DECLARATIONS\nvoid main()\n{\n";
    // Bit 0 is the location of POSITION0 and POSITIONT0 alike, so both kinds of position arrive
    // under this name.
    const std::string Position = (Key.Present & 1) ? "mg_a_POSITION0" : "vec4(0.0, 0.0, 0.0, 1.0)";
    if (Key.Transformed)
        // Screen pixels, depth and 1/w: back to the clip space of Direct3D.
        G += "    vec4 S = " + Position + ";\n"
             "    float W = S.w != 0.0 ? 1.0 / S.w : 1.0;\n"
             "    vec4 P = vec4(((S.x - mg_ViewportRect.x) / mg_ViewportRect.z * 2.0 - 1.0) * W,\n"
             "                  (1.0 - (S.y - mg_ViewportRect.y) / mg_ViewportRect.w * 2.0) * W, S.z * W, W);\n";
    else
        G += "    vec4 S = vec4(" + Position + ".xyz, 1.0);\n"
             "    vec4 P = S.x * mg_Transform[0] + S.y * mg_Transform[1] + S.z * mg_Transform[2] + S.w * mg_Transform[3];\n";
    // Goes from Direct3D's clip space to OpenGL's: y is flipped, and depth 0..w becomes -w..w, so
    // z = 1 with w = 2 gives 0. The fixup is multiplied by w so that it is a constant shift after
    // the perspective divide.
    G += "    gl_Position = vec4(P.x + mg_PosFixup.x * P.w, -P.y + mg_PosFixup.y * P.w, 2.0 * P.z - P.w, P.w);\n";
    G += std::string("    mg_v_COLOR0 = ") + ((Key.Present & (1u << 4)) ? "mg_a_COLOR0" : "vec4(1.0)") + ";\n";
    G += std::string("    mg_v_COLOR1 = ") + ((Key.Present & (1u << 5)) ? "mg_a_COLOR1" : "vec4(0.0)") + ";\n";
    // All eight sets are written even without an attribute, because the pixel text declares all
    // eight as inputs.
    for (int I = 0; I < 8; ++I)
    {
        const std::string N = std::to_string(I);
        G += "    mg_v_TEXCOORD" + N + " = " +
             ((Key.Present & (1u << (8 + I))) ? "mg_a_TEXCOORD" + N : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) + ";\n";
    }
    G += "//@MG_EXTRA_WRITES\n}\n";
    return G;
}

std::string FixedPixelGlsl(const FFixedPixelKey& Key)
{
    std::string G = "#version 330\nin vec4 mg_v_COLOR0;\nin vec4 mg_v_COLOR1;\n";
    for (int I = 0; I < 8; ++I)
        G += "in vec4 mg_v_TEXCOORD" + std::to_string(I) + ";\n";
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        if (Key.Textures & (1u << Stage))
            G += "uniform sampler2D mg_ff_s" + std::to_string(Stage) + ";\n";
        else if (Key.CubeTextures & (1u << Stage))
            G += "uniform samplerCube mg_ff_s" + std::to_string(Stage) + ";\n";
    }
    G += "uniform vec4 mg_TextureFactor;\nuniform vec4 mg_PixelState;\nlayout(location = 0) out vec4 mg_f_COLOR0;\n"
         "void main()\n{\n    vec4 diffuse = mg_v_COLOR0, specular = mg_v_COLOR1;\n"
         "    vec4 current = diffuse, temp = vec4(0.0), tex = vec4(1.0);\n";
    for (uint32_t Stage = 0; Stage < TextureStageCount; ++Stage)
    {
        const uint32_t* W = Key.Words[Stage];
        const DWORD ColourOp = W[0] & 0xFF;
        // A zero word is a stage that MakeFixedPixelKey did not reach, so it ends the loop just as
        // a disabled one does.
        if (ColourOp == 0 || ColourOp == D3DTOP_DISABLE)
            break;
        const DWORD AlphaOp = (W[0] >> 8) & 0xFF;
        const bool ToTemp = ((W[0] >> 16) & D3DTA_SELECTMASK) == D3DTA_TEMP;
        const std::string Set = "mg_v_TEXCOORD" + std::to_string((W[0] >> 24) & 7);
        const std::string S = std::to_string(Stage);
        // tex is set again in each stage, to white when nothing is bound, so a sample from an
        // earlier stage is not carried over.
        if (Key.Textures & (1u << Stage))
            G += "    tex = texture(mg_ff_s" + S + ", " + Set + ".xy);\n";
        else if (Key.CubeTextures & (1u << Stage))
            G += "    tex = texture(mg_ff_s" + S + ", " + Set + ".xyz);\n";
        else
            G += "    tex = vec4(1.0);\n";
        const std::string C = Operation(ColourOp, Arg(W[1], Stage), Arg(W[2], Stage), Arg(W[3], Stage));
        // With the alpha operation disabled, the alpha of current passes through while the colour
        // operation still applies.
        const std::string A = AlphaOp == D3DTOP_DISABLE
                                  ? std::string("current")
                                  : Operation(AlphaOp, Arg(W[4] >> 8, Stage), Arg(W[4] & 0xFF, Stage), Arg(W[5], Stage));
        // Colour and alpha are joined in one assignment, so the alpha expression still reads the
        // value current had before this stage.
        G += "    " + std::string(ToTemp ? "temp" : "current") + " = clamp(vec4((" + C + ").rgb, (" + A +
             ").a), 0.0, 1.0);\n";
    }
    // Only rgb is changed, so the alpha test below sees the alpha of the last stage.
    if (Key.Specular)
        G += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    // The alpha test compares on a scale of 0 to 255: alpha 0.5 becomes floor(127.5 + 0.5) = 128,
    // so the reference in mg_PixelState.y must use that scale too. Functions 1 to 7 follow
    // D3DCMPFUNC, written here as conditions to discard; other values let the pixel pass.
    G += "    float R = mg_PixelState.y, Alpha = floor(clamp(current.a, 0.0, 1.0) * 255.0 + 0.5);\n"
         "    int F = int(mg_PixelState.x);\n"
         "    if (F == 1 || (F == 2 && !(Alpha < R)) || (F == 3 && Alpha != R) || (F == 4 && !(Alpha <= R)) ||\n"
         "        (F == 5 && !(Alpha > R)) || (F == 6 && Alpha == R) || (F == 7 && !(Alpha >= R)))\n"
         "        discard;\n"
         "    if (mg_PixelState.z != 0.0)\n"
         "        current.rgb = mix(current.rgb * 12.92, 1.055 * pow(current.rgb, vec3(1.0 / 2.4)) - 0.055,\n"
         "                          step(vec3(0.0031308), current.rgb));\n"
         "    mg_f_COLOR0 = current;\n}\n";
    return G;
}

} // namespace plat::d3d9::gl
