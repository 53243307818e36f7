/*
 * Translates a SPIR-V shader to GLSL 3.30 through SPIRV-Cross and fits it to Direct3D's
 * conventions. Reflection comes first: constants, samplers, inputs and outputs are renamed or
 * placed by register and semantic, and only then is the text compiled. The text is next edited as
 * a string: the shader's own main becomes mg_entry, and a new main calls it between code that
 * fills its inputs and code that passes its outputs on. Vertex and pixel shaders are translated
 * separately and meet by varying name, with AddExtraOutputs filling in what a vertex shader does
 * not write.
 */
#include "platform/d3d9/opengl/GLShaderTranslate.h"

#include <spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace plat::d3d9::gl
{
namespace
{

// Places where AddExtraOutputs inserts text. They are ordinary GLSL comments, so they may stay in
// the source, and FixedVertexGlsl writes the same two lines, so a change here must be made there
// as well.
constexpr const char* ExtraDeclarations = "//@MG_EXTRA_DECLARATIONS\n";
constexpr const char* ExtraWrites = "//@MG_EXTRA_WRITES\n";

// Destroys the SPIRV-Cross context on every way out of TranslateShader. The context owns the
// parsed code, the compiler, the resource lists and the strings taken from them, so nothing else
// is freed by hand and none of these may be kept beyond it.
struct FContextGuard
{
    spvc_context Context = nullptr;
    ~FContextGuard()
    {
        if (Context)
            spvc_context_destroy(Context);
    }
};

// The GLSL type of a declared variable of the text, from "out vec2 name;".
std::string DeclaredType(const std::string& Glsl, const std::string& Qualifier, const std::string& Name)
{
    // The leading space and the semicolon make the whole name match, so a search for TEXCOORD1
    // does not stop at a longer name ending the same way.
    const std::string Tail = " " + Name + ";";
    std::istringstream Lines(Glsl);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        if (Line.size() < Tail.size() || Line.compare(Line.size() - Tail.size(), Tail.size(), Tail) != 0)
            continue;
        const size_t At = Line.find(Qualifier + " ");
        if (At == std::string::npos)
            continue;
        // The type is what lies between qualifier and name: "layout(location = 0) out vec2
        // mg_o_TEXCOORD0;" gives "vec2". An empty result means that no such line exists.
        const size_t TypeStart = At + Qualifier.size() + 1;
        return Line.substr(TypeStart, Line.size() - Tail.size() - TypeStart);
    }
    return std::string();
}

// Replaces the line declaring Name with Qualifier by a plain global of its type.
void StripQualifier(std::string& Glsl, const std::string& Qualifier, const std::string& Name)
{
    const std::string Type = DeclaredType(Glsl, Qualifier, Name);
    if (Type.empty())
        return;
    const std::string Tail = " " + Name + ";";
    std::istringstream Lines(Glsl);
    std::string Line, Result;
    while (std::getline(Lines, Line))
    {
        // The whole line is replaced, so a layout or interpolation qualifier in front goes too; on
        // a plain global it would not compile.
        if (Line.size() >= Tail.size() && Line.compare(Line.size() - Tail.size(), Tail.size(), Tail) == 0 &&
            Line.find(Qualifier + " " + Type + Tail) != std::string::npos)
            Line = Type + Tail;
        Result += Line + "\n";
    }
    Glsl = Result;
}

// Widens a value to the vec4 that the varyings use, with 0 for missing y and z and 1 for missing
// w: a vec2 V becomes vec4(V, 0.0, 1.0). One common type lets any vertex shader's varying match a
// pixel shader's, whatever width each declared.
std::string PadToVec4(const std::string& Type, const std::string& Value)
{
    if (Type == "float")
        return "vec4(" + Value + ", 0.0, 0.0, 1.0)";
    if (Type == "vec2")
        return "vec4(" + Value + ", 0.0, 1.0)";
    if (Type == "vec3")
        return "vec4(" + Value + ", 1.0)";
    if (Type == "vec4")
        return Value;
    return "vec4(" + Value + ")";
}

// The reverse of PadToVec4: drops the components the shader did not declare. Other types are
// converted by constructor, such as ivec4(...).
std::string FromVec4(const std::string& Type, const std::string& Value)
{
    if (Type == "float")
        return Value + ".x";
    if (Type == "vec2")
        return Value + ".xy";
    if (Type == "vec3")
        return Value + ".xyz";
    if (Type == "vec4")
        return Value;
    return Type + "(" + Value + ")";
}

const FShaderConstant* FindConstant(const FShaderCode& Code, const std::string& Name)
{
    for (const FShaderConstant& C : Code.Constants)
        if (C.Name == Name)
            return &C;
    return nullptr;
}

} // namespace

// Brings semantics to one spelling so that they can be compared as strings: upper case, no SV_
// prefix, and an index at the end. "sv_position" becomes "POSITION0", "SV_Target" becomes "COLOR0"
// and "TexCoord3" becomes "TEXCOORD3".
std::string NormalizeSemantic(const std::string& Semantic)
{
    std::string S;
    for (char C : Semantic)
        S += char(std::toupper(static_cast<unsigned char>(C)));
    if (S.rfind("SV_", 0) == 0)
        S = S.substr(3);
    if (S == "TARGET")
        S = "COLOR";
    if (S.empty() || !std::isdigit(static_cast<unsigned char>(S.back())))
        S += "0";
    return S;
}

// Expects the spelling NormalizeSemantic gives. Vertex shaders and, through ElementLocation,
// vertex declarations both take their locations from here, which is what makes them fit together.
// POSITION0 and POSITIONT0 share location 0; a semantic outside the table gives -1.
int32_t AttributeLocation(const std::string& Semantic)
{
    // A plain table: no heap nodes shared between the threads that draw
    // (the screen threads start and end while the device lives).
    struct FLocation
    {
        const char* Name;
        int32_t Location;
    };
    static constexpr FLocation Locations[] = {
        {"POSITION0", 0},  {"POSITIONT0", 0}, {"BLENDWEIGHT0", 1}, {"BLENDINDICES0", 2}, {"NORMAL0", 3},
        {"COLOR0", 4},     {"COLOR1", 5},     {"TANGENT0", 6},     {"BINORMAL0", 7},     {"TEXCOORD0", 8},
        {"TEXCOORD1", 9},  {"TEXCOORD2", 10}, {"TEXCOORD3", 11},   {"TEXCOORD4", 12},    {"TEXCOORD5", 13},
        {"TEXCOORD6", 14}, {"TEXCOORD7", 15}};
    for (const FLocation& Entry : Locations)
        if (Semantic == Entry.Name)
            return Entry.Location;
    return -1;
}

bool TranslateShader(const FShaderCode& Code, FTranslatedShader& Out, std::string& Error)
{
    // Clears what an earlier call left. Out.Glsl is set only at the very end, so it stays empty
    // when false is returned, though other fields may already be filled.
    Out = FTranslatedShader();
    Out.Pixel = Code.Pixel;
    FContextGuard Guard;
    if (spvc_context_create(&Guard.Context) != SPVC_SUCCESS)
    {
        Error = "SPIRV-Cross could not start";
        return false;
    }
    spvc_parsed_ir Ir = nullptr;
    spvc_compiler Compiler = nullptr;
    // The compiler takes the parsed code over, so Ir is not to be used after this.
    if (spvc_context_parse_spirv(Guard.Context, Code.Spirv.data(), Code.Spirv.size(), &Ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(Guard.Context, SPVC_BACKEND_GLSL, Ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &Compiler) != SPVC_SUCCESS)
    {
        Error = std::string("SPIR-V not readable: ") + spvc_context_get_last_error_string(Guard.Context);
        return false;
    }
    spvc_compiler_options Options = nullptr;
    spvc_compiler_create_compiler_options(Compiler, &Options);
    spvc_compiler_options_set_uint(Options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(Options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Without this extension, GLSL 3.30 has no binding numbers in the text. Blocks and samplers
    // are therefore found by name, which is why they get known names below.
    spvc_compiler_options_set_bool(Options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(Compiler, Options);

    spvc_resources Resources = nullptr;
    spvc_compiler_create_shader_resources(Compiler, &Resources);
    const spvc_reflected_resource* List = nullptr;
    size_t Count = 0;

    // The constant block: registers by the constant table.
    spvc_resources_get_resource_list_for_type(Resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &List, &Count);
    for (size_t I = 0; I < Count; ++I)
    {
        const spvc_type_id Block = List[I].base_type_id;
        spvc_type Type = spvc_compiler_get_type_handle(Compiler, Block);
        const unsigned Members = spvc_type_get_num_member_types(Type);
        for (unsigned M = 0; M < Members; ++M)
        {
            const char* Name = spvc_compiler_get_member_name(Compiler, Block, M);
            const FShaderConstant* Constant = Name ? FindConstant(Code, Name) : nullptr;
            if (!Constant)
                continue;
            // Float, integer and boolean registers share one block, each kind from its own base. A
            // register is a vec4 of 16 bytes, so float register 5 lies at byte 80. Members that
            // the constant table does not name keep their offset.
            uint32_t Register = Constant->RegisterIndex;
            if (Constant->Set == EConstantSet::Int4)
                Register += IntRegisterBase;
            else if (Constant->Set == EConstantSet::Bool)
                Register += BoolRegisterBase;
            spvc_compiler_set_member_decoration(Compiler, Block, M, SpvDecorationOffset, Register * 16);
        }
        spvc_compiler_set_name(Compiler, Block, ConstantBlockName);
        spvc_compiler_set_name(Compiler, List[I].id, "mg_constants");
        Out.HasConstants = true;
    }

    spvc_resources_get_resource_list_for_type(Resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &List, &Count);
    for (size_t I = 0; I < Count; ++I)
    {
        FSamplerUse Use;
        Use.Name = List[I].name;
        // The lookup needs the shader's own name, so it must come before the renaming below. The
        // binding number serves when the table has no entry.
        const FShaderConstant* Constant = FindConstant(Code, Use.Name);
        Use.Register = Constant ? Constant->RegisterIndex
                                : spvc_compiler_get_decoration(Compiler, List[I].id, SpvDecorationBinding);
        // type_id still carries the array dimensions, which base_type_id has lost.
        spvc_type Type = spvc_compiler_get_type_handle(Compiler, List[I].type_id);
        if (spvc_type_get_num_array_dimensions(Type) > 0)
            Use.Count = std::max(1u, spvc_type_get_array_dimension(Type, 0));
        Use.Cube = spvc_type_get_image_dimension(Type) == SpvDimCube;
        // The list index keeps the names distinct: the third sampler, Diffuse, becomes
        // "mg_s2_Diffuse".
        Use.Name = "mg_s" + std::to_string(I) + "_" + Use.Name;
        spvc_compiler_set_name(Compiler, List[I].id, Use.Name.c_str());
        Out.Samplers.push_back(Use);
    }

    // Stage inputs and outputs by semantic.
    struct FIo
    {
        std::string Semantic, Name;
    };
    std::vector<FIo> Inputs, Outputs;
    spvc_resources_get_resource_list_for_type(Resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &List, &Count);
    for (size_t I = 0; I < Count; ++I)
    {
        const char* Semantic = spvc_compiler_get_decoration_string(Compiler, List[I].id, SpvDecorationUserSemantic);
        const std::string S = NormalizeSemantic(Semantic ? Semantic : "");
        if (Code.Pixel)
        {
            const std::string Name = "mg_i_" + S;
            spvc_compiler_set_name(Compiler, List[I].id, Name.c_str());
            Inputs.push_back({S, Name});
        }
        else
        {
            const int32_t Location = AttributeLocation(S);
            // A missing or unknown semantic fails here, since no vertex declaration element could
            // feed the input.
            if (Location < 0)
            {
                Error = "vertex input " + S + " has no attribute location";
                return false;
            }
            spvc_compiler_set_decoration(Compiler, List[I].id, SpvDecorationLocation, uint32_t(Location));
            const std::string Name = "mg_a_" + S;
            spvc_compiler_set_name(Compiler, List[I].id, Name.c_str());
        }
    }
    spvc_resources_get_resource_list_for_type(Resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &List, &Count);
    for (size_t I = 0; I < Count; ++I)
    {
        const char* Semantic = spvc_compiler_get_decoration_string(Compiler, List[I].id, SpvDecorationUserSemantic);
        const std::string S = NormalizeSemantic(Semantic ? Semantic : "");
        if (Code.Pixel)
        {
            // The digits after COLOR are the render target: COLOR1 is written to location 1.
            if (S.rfind("COLOR", 0) == 0)
                spvc_compiler_set_decoration(Compiler, List[I].id, SpvDecorationLocation,
                                             uint32_t(std::stoi(S.substr(5))));
            const std::string Name = "mg_f_" + S;
            spvc_compiler_set_name(Compiler, List[I].id, Name.c_str());
            Outputs.push_back({S, Name});
        }
        else
        {
            const std::string Name = "mg_o_" + S;
            spvc_compiler_set_name(Compiler, List[I].id, Name.c_str());
            Outputs.push_back({S, Name});
        }
    }

    const char* Source = nullptr;
    if (spvc_compiler_compile(Compiler, &Source) != SPVC_SUCCESS || !Source)
    {
        Error = std::string("SPIR-V to GLSL failed: ") + spvc_context_get_last_error_string(Guard.Context);
        return false;
    }
    // Copies the text, because Source belongs to the context.
    std::string Glsl = Source;
    const size_t Main = Glsl.find("void main()");
    if (Main == std::string::npos)
    {
        Error = "the translated shader has no entry";
        return false;
    }
    // Wrapping the entry rather than adding to its end means that an early return in the shader
    // still reaches the code after the call. The 11 is the length of "void main()".
    Glsl.replace(Main, 11, "void mg_entry()");

    std::string Declarations, Before, After;
    if (!Code.Pixel)
    {
        bool HasPosition = false;
        for (const FIo& O : Outputs)
        {
            const std::string Type = DeclaredType(Glsl, "out", O.Name);
            // The output becomes a plain global that mg_entry writes and the new main reads; the
            // real output is the vec4 declared below.
            StripQualifier(Glsl, "out", O.Name);
            if (O.Semantic == "POSITION0")
            {
                HasPosition = true;
                // The same change of clip space as in FixedVertexGlsl. The two must stay equal, or
                // translated and fixed-function draws would not line up.
                After += "    vec4 P = " + O.Name + ";\n"
                         "    gl_Position = vec4(P.x + mg_PosFixup.x * P.w, -P.y + mg_PosFixup.y * P.w, 2.0 * P.z - P.w, P.w);\n";
            }
            else if (O.Semantic == "PSIZE0")
                After += "    gl_PointSize = " + FromVec4("float", PadToVec4(Type, O.Name)) + ";\n";
            else if (O.Semantic.rfind("FOG", 0) != 0)
            {
                // Outputs other than position, point size and fog become varyings, and
                // Out.Varyings records what this shader supplies.
                Declarations += "out vec4 mg_v_" + O.Semantic + ";\n";
                After += "    mg_v_" + O.Semantic + " = " + PadToVec4(Type, O.Name) + ";\n";
                Out.Varyings.push_back(O.Semantic);
            }
        }
        if (!HasPosition)
        {
            Error = "the vertex shader writes no position";
            return false;
        }
        Declarations = "uniform vec4 mg_PosFixup;\n" + Declarations;
    }
    else
    {
        for (const FIo& I : Inputs)
        {
            const std::string Type = DeclaredType(Glsl, "in", I.Name);
            // Inputs become globals too, filled before mg_entry runs: facing as 1 or -1, pixel
            // position from gl_FragCoord less 0.5, so the first pixel is 0 instead of 0.5, and the
            // rest from varyings.
            StripQualifier(Glsl, "in", I.Name);
            if (I.Semantic == "VFACE0")
                Before += "    " + I.Name + " = " + FromVec4(Type, "vec4(gl_FrontFacing ? 1.0 : -1.0)") + ";\n";
            else if (I.Semantic == "VPOS0" || I.Semantic == "POSITION0")
                Before += "    " + I.Name + " = " + FromVec4(Type, "vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)") + ";\n";
            else
            {
                Declarations += "in vec4 mg_v_" + I.Semantic + ";\n";
                Before += "    " + I.Name + " = " + FromVec4(Type, "mg_v_" + I.Semantic) + ";\n";
                Out.Varyings.push_back(I.Semantic);
            }
        }
        // The same alpha test as in FixedPixelGlsl, written as conditions to pass: 8-bit alpha
        // against a reference of 0 to 255, with functions outside 1 to 7 passing.
        Declarations += "uniform vec4 mg_PixelState;\n"
                        "bool mg_AlphaPasses(float A)\n{\n"
                        "    float R = mg_PixelState.y;\n"
                        "    A = floor(clamp(A, 0.0, 1.0) * 255.0 + 0.5);\n"
                        "    int F = int(mg_PixelState.x);\n"
                        "    return F == 1 ? false : F == 2 ? A < R : F == 3 ? A == R : F == 4 ? A <= R :\n"
                        "           F == 5 ? A > R : F == 6 ? A != R : F == 7 ? A >= R : true;\n}\n"
                        "vec3 mg_ToSrgb(vec3 C)\n{\n"
                        "    C = clamp(C, 0.0, 1.0);\n"
                        "    return mix(C * 12.92, 1.055 * pow(C, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), C));\n}\n";
        // The test and the sRGB conversion apply to the first colour output alone. The test comes
        // first, and the conversion leaves alpha as it is.
        for (const FIo& O : Outputs)
            if (O.Semantic == "COLOR0")
                After += "    if (!mg_AlphaPasses(" + O.Name + ".a))\n        discard;\n"
                         "    if (mg_PixelState.z != 0.0)\n        " + O.Name + ".rgb = mg_ToSrgb(" + O.Name + ".rgb);\n";
    }
    // The added declarations may follow the shader's own code because only the new main and its
    // helpers use them. Both markers are written for pixel shaders as well.
    Glsl += "\n" + Declarations + ExtraDeclarations + "void main()\n{\n" + Before + "    mg_entry();\n" + After +
            ExtraWrites + "}\n";
    Out.Glsl = std::move(Glsl);
    return true;
}

// Returns a copy of the vertex text that also writes zero to the varyings named in Missing, since
// a pixel input without a matching vertex output does not link. Missing should name a semantic
// once and none that Vertex already writes, because a second declaration of the same name does not
// compile.
std::string AddExtraOutputs(const FTranslatedShader& Vertex, const std::vector<std::string>& Missing)
{
    std::string Glsl = Vertex.Glsl;
    std::string Declarations, Writes;
    for (const std::string& Semantic : Missing)
    {
        Declarations += "out vec4 mg_v_" + Semantic + ";\n";
        Writes += "    mg_v_" + Semantic + " = vec4(0.0);\n";
    }
    const size_t D = Glsl.find(ExtraDeclarations);
    if (D != std::string::npos)
        Glsl.insert(D, Declarations);
    // Searched for only now, because the insertion above has moved the text behind it.
    const size_t W = Glsl.find(ExtraWrites);
    if (W != std::string::npos)
        Glsl.insert(W, Writes);
    return Glsl;
}

} // namespace plat::d3d9::gl
