/*
 * Describes a vertex shader by a three-word key, writes the HLSL for that key and keeps the
 * created shaders. BuildVertexShaderKey folds the pass state and the vertex layout into the key,
 * and GenerateVertexShaderText decodes the same bits, so the two must change together.
 * FindOrCreate ties the steps: it looks in the hash buckets, then loads or compiles the code under
 * a name made from the key, creates the shader on the current device and stores it. The cache owns
 * a reference to each stored shader until Clear, and callers get borrowed pointers.
 */
#include "render_d3d9/shaders/GeneratedVertexShaders.h"

#include "render_d3d9/shaders/ShaderBinaryCache.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

using namespace plat::d3d9;

namespace
{
// Flags in the top five bits of Key.A. Below them lie the output count minus one (bits 0 to 2), a
// matrix flag per output (3 to 10) and two bits per output for its component count minus one (11
// to 26). Key.B holds a four-bit source per output.
constexpr uint32_t KeyColour = 0x08000000u;
constexpr uint32_t KeyNormal = 0x10000000u;
constexpr uint32_t KeyTangent = 0x20000000u;
constexpr uint32_t KeyParaboloid = 0x40000000u;
constexpr uint32_t KeyFog = 0x80000000u;

// Appends printf-formatted text; the string grows, nothing is cut.
void Add(std::string& Out, const char* Format, ...)
{
    char Line[512];
    va_list Args;
    va_start(Args, Format);
    const int Length = std::vsnprintf(Line, sizeof(Line), Format, Args);
    va_end(Args);
    // vsnprintf returns the length of the full text, so the count is held to the 511 characters
    // Line can contain. A negative result adds nothing.
    if (Length > 0)
        Out.append(Line, size_t(std::min<int>(Length, int(sizeof(Line) - 1))));
}

// Cuts a float4 expression to the output's width; four components need no swizzle.
const char* Swizzle(int32_t Components)
{
    switch (Components)
    {
    case 1: return ".x";
    case 2: return ".xy";
    case 3: return ".xyz";
    default: return "";
    }
}
} // namespace

// Returns false when a stage reads a texture coordinate set the layout lacks, or an unknown
// source. Key is then only partly filled and must not be used. A missing normal, tangent or colour
// is no failure: the generated text puts a constant in its place.
bool BuildVertexShaderKey(const FD3DPassState& Pass, const FD3DVertexLayoutPresence& Layout, int32_t UseDefaultLighting,
                          int32_t FogOn, bool Paraboloid, FD3DVertexShaderKey& Key)
{
    Key = {};
    // Set when a stage reflects the view, which needs the vertex normal even if the pass itself
    // does not ask for one.
    bool Reflection = false;
    const int32_t Stages = std::clamp(Pass.TexCoordCount, 0, D3DPassTexCoords);
    // Without stages the key still describes one output, as the count field cannot say zero: 0x800
    // decodes to two components and 8 to the camera-space position.
    if (Stages == 0)
    {
        Key.A = 0x800;
        Key.B = 8;
    }
    else
    {
        Key.A = uint32_t(Stages - 1);
        for (int32_t I = 0; I < Stages; ++I)
        {
            const FD3DTexCoordEntry& Entry = Pass.TexCoords[I];
            // The low byte is the component count. A projected coordinate carries one more for the
            // divisor, so 2 becomes 3, and 4 stays 4.
            int32_t Components = std::clamp(Entry.Components & 0xFF, 1, 4);
            if (Entry.Components & D3DTexCoord_Projected)
                Components = std::min(Components + 1, 4);
            uint32_t Source;
            if (Entry.Source >= 0 && Entry.Source <= 7)
            {
                // Layout entries from 5 on tell which texture coordinate sets exist; 1, 2 and 3
                // are normal, tangent and colour.
                if (!Layout[size_t(5 + Entry.Source)])
                    return false;
                Source = uint32_t(Entry.Source);
            }
            else if (Entry.Source == D3DTexSource_CameraPosition)
                Source = 8;
            else if (Entry.Source == D3DTexSource_CameraReflection)
            {
                Source = 10;
                Reflection = true;
            }
            else
                return false;
            // Stage 1 with a matrix, three components and set 2 adds 0x10 and 0x4000 to A and 0x20
            // to B.
            if (Entry.HasMatrix)
                Key.A |= 1u << (I + 3);
            Key.A |= uint32_t(Components - 1) << (11 + 2 * I);
            Key.B |= Source << (4 * I);
        }
    }
    const bool NeedPosition = Pass.Options[0] != 0, NeedNormal = Pass.Options[1] != 0,
               NeedTangent = Pass.Options[2] != 0, NeedDiffuse = Pass.Options[3] != 0,
               NeedEye = Pass.Options[4] != 0;
    // If the pass needs diffuse but this flag stays clear, the shader writes a constant grey
    // instead of the vertex colour.
    if (NeedDiffuse && UseDefaultLighting && Layout[3])
        Key.A |= KeyColour;
    if ((NeedNormal || Reflection) && Layout[1])
    {
        Key.A |= KeyNormal;
        if (NeedTangent && Layout[2])
            Key.A |= KeyNormal | KeyTangent;
    }
    // Paraboloid shaders have no fog, diffuse, normal or tangent outputs. Leaving those bits clear
    // lets passes that differ only there share one shader.
    if (Paraboloid)
    {
        Key.A |= KeyParaboloid;
        Key.C = 0;
    }
    else
    {
        if (FogOn)
            Key.A |= KeyFog;
        // Bit 1 is diffuse, 2 the normal and 4 the tangent. The tangent bit comes only together
        // with the normal's, because the generator writes the tangent inside the normal's block.
        Key.C = (NeedDiffuse ? 1u : 0u) | (NeedNormal ? 2u : 0u) | (NeedNormal && NeedTangent ? 6u : 0u);
    }
    if (NeedPosition)
        Key.C |= 8;
    if (NeedEye)
        Key.C |= 0x10;
    return true;
}

// The text may depend on Key alone, since both the cache and the file name tell shaders apart by
// nothing else.
std::string GenerateVertexShaderText(const FD3DVertexShaderKey& Key)
{
    const uint32_t A = Key.A, B = Key.B, C = Key.C;
    const bool Paraboloid = (A & KeyParaboloid) != 0;
    const int32_t Outputs = int32_t(A & 7) + 1;
    // Several outputs can read the same set; collecting the sets first declares each input once.
    bool UsesSet[8] = {};
    bool Source8 = false, Source9 = false, Source10 = false;
    for (int32_t I = 0; I < Outputs; ++I)
    {
        const uint32_t Source = (B >> (4 * I)) & 0xF;
        if (Source <= 7)
            UsesSet[Source] = true;
        Source8 |= Source == 8;
        Source9 |= Source == 9;
        Source10 |= Source == 10;
    }
    const bool NormalSource = Source9 || Source10;

    std::string Text;
    Text.reserve(4096);
    Text += "float4x4 matViewProjection : register(c4);\n"
            "float4x4 matWorldToCamera : register(c8);\n";
    // Each matrix takes four registers: number 0 starts at c12 and number 7 ends at c43, just
    // below the next one at c44.
    for (int32_t M = 0; M < 8; ++M)
        Add(Text, "float4x4 matTexCoordsTransform%d : register(c%d);\n", M, 12 + 4 * M);
    Text += "float4x4 matLocalToCamera : register(c44);\n";
    if (C & 0x10)
        Add(Text, "float4 CameraPositionInWorldBase : register(c%d);\n", 47);
    if (!Paraboloid)
    {
        Add(Text, "float4 FogParams : register(c%d);\n", 49);
        Add(Text, "float4 Edge_AA : register(c%d);\n", 50);
    }
    else
        Add(Text, "float4 regParaboloidParams : register(c%d);\n", 48);
    Add(Text, "float4x4 matLocalToWorld : register(c%d);\n", 64);

    Text += "struct VS_INPUT\n{\nfloat4 Position: POSITION;\n";
    if ((A & KeyNormal) || NormalSource)
        Text += "float4 Normal:    NORMAL;\n";
    if (A & KeyTangent)
        Text += "float4 Tangent:   TANGENT;\n";
    if (A & KeyColour)
        Text += "float4 Color0:    COLOR0;\n";
    for (int32_t K = 0; K < 8; ++K)
        if (UsesSet[K])
            Add(Text, "float4 TexCoord%d: TEXCOORD%d;\n", K, K);

    if (Paraboloid)
        Text += "};\nstruct VS_OUTPUT \n{\n  float4 Position:  POSITION;\n  float4 VPosition: TEXCOORD4;\n";
    else
    {
        Text += "};\nstruct VS_OUTPUT \n{\nfloat4 Position:             POSITION;\n";
        if (C & 8)
            Text += "float4 VPosition:            TEXCOORD4;\n";
        // The fog factor travels in the w of VNormalInCameraSpace, so fog needs that output even
        // when the pass wants no normal.
        if (C & 2)
            Text += "float4 VNormalInCameraSpace: TEXCOORD5;\nfloat3 VNormalInWorldSpace:  TEXCOORD6;\n";
        else if (A & KeyFog)
            Text += "float4 VNormalInCameraSpace: TEXCOORD5;\n";
        if (C & 4)
            Text += "float4 VTangent:             TEXCOORD7;\n";
        if (C & 1)
            Text += "float4 Diffuse:              COLOR0;\n";
        if (C & 0x10)
            Text += "float4 EyeVectorInTangentSpace: COLOR1;\n";
    }
    // The loop writes the output declarations into Text, but the matching statements belong in
    // vs_main, after the camera-space values they read. They wait here until those exist.
    std::string Assignments;
    for (int32_t I = 0; I < Outputs; ++I)
    {
        const int32_t Components = int32_t((A >> (11 + 2 * I)) & 3) + 1;
        const uint32_t Source = (B >> (4 * I)) & 0xF;
        const bool Matrix = (A >> (3 + I)) & 1;
        Add(Text, "float%d TexCoord%d: TEXCOORD%d;\n", Components, I, I);
        const char* Named = Source == 8 ? "CameraSpacePosition" : Source == 9 ? "CameraSpaceNormal"
                                                                             : "CameraSpaceReflectionVector";
        // Output 0 from set 2 with a matrix and two components gives "Out.TexCoord0 =
        // mul(inVertex.TexCoord2, matTexCoordsTransform0).xy;". The matrix number follows the
        // output, not the set.
        if (Source <= 7)
        {
            if (Matrix)
                Add(Assignments, "Out.TexCoord%d = mul(inVertex.TexCoord%d, matTexCoordsTransform%d)%s;\n", I,
                    int(Source), I, Swizzle(Components));
            else
                Add(Assignments, "Out.TexCoord%d = inVertex.TexCoord%d%s;\n", I, int(Source), Swizzle(Components));
        }
        else if (Matrix)
            Add(Assignments, "Out.TexCoord%d = mul(%s, matTexCoordsTransform%d)%s;\n", I,
                Source == 9 ? "float4(CameraSpaceNormal, 0)" : Named, I, Swizzle(Components));
        else if (Source == 9)
            Add(Assignments, "Out.TexCoord%d = float4(CameraSpaceNormal, 0)%s;\n", I, Swizzle(Components));
        else
            Add(Assignments, "Out.TexCoord%d = %s%s;\n", I, Named, Swizzle(Components));
    }
    Text += "};\n";

    if (NormalSource || !Paraboloid)
        Text += "void ComputeNormalInCameraSpace(float4 normal, out float3 result)\n{\n"
                "  result = normalize(mul(normal, matWorldToCamera).xyz);\n}\n";
    // The other branch projects onto a paraboloid: the unit direction plus (0,0,1) has its x and y
    // divided by its z. Direction (0,0,1) lands at the centre and (1,0,0) at x = 1, the rim. Depth
    // is the distance, measured before z is scaled, mapped from the range x..y of
    // regParaboloidParams to 0..1 plus the offset in its z.
    if (!Paraboloid)
    {
        // The Edge_AA shift is multiplied by w so that the later divide by w leaves the same
        // screen offset at every depth.
        Text += "void ComputePosition(float4 position, out float4 result)\n{\n"
                "  result = mul(position, matViewProjection);\n"
                "  result.xy += result.w * Edge_AA.xy;\n}\n"
                "void ComputeNormalInWorldSpace(float4 normal, out float3 result)\n{\n"
                "  result = normalize(mul(normal, matLocalToWorld).xyz);\n}\n"
                "void ComputeTangent(float4 tangent, out float3 result)\n{\n"
                "  result = normalize(mul(tangent, matLocalToWorld).xyz);\n}\n";
        // Projects the vector from camera to vertex on tangent, binormal and normal. The flip
        // factor is the tangent's w and sets the binormal's direction.
        if (C & 0x10)
            Text += "void ComputeEyeVectorInTangentSpace(float4 position, float3 tangent, float3 normal, float flip, "
                    "out float4 result)\n{\n"
                    "  float3 eye = position.xyz - CameraPositionInWorldBase.xyz;\n"
                    "  float3 binormal = flip * cross(normal, tangent);\n"
                    "  result = float4(dot(eye, tangent), dot(eye, binormal), dot(eye, normal), 1);\n}\n";
        Text += "VS_OUTPUT vs_main(VS_INPUT inVertex)\n{\n  VS_OUTPUT Out = (VS_OUTPUT)0;\n"
                "  ComputePosition(inVertex.Position, Out.Position);\n";
        // Copied after ComputePosition, so it includes the Edge_AA shift.
        if (C & 8)
            Text += "Out.VPosition = Out.Position;\n";
    }
    else
        Text += "void ComputeParaboloidPosition(float4 position, out float4 result, out float4 vposition)\n{\n"
                "  float4 p = mul(position, matViewProjection);\n"
                "  p = p / p.w;\n"
                "  float d = length(p.xyz);\n"
                "  p.z *= regParaboloidParams.w;\n"
                "  vposition = float4(0, 0, 0, p.z);\n"
                "  float3 h = normalize(p.xyz) + float3(0, 0, 1);\n"
                "  result = float4(h.x / h.z, h.y / h.z,\n"
                "                  (d - regParaboloidParams.x) / (regParaboloidParams.y - regParaboloidParams.x)"
                " + regParaboloidParams.z, 1);\n"
                "  vposition.xyz = result.xyz;\n}\n"
                "VS_OUTPUT vs_main(VS_INPUT inVertex)\n{\n  VS_OUTPUT Out = (VS_OUTPUT)0;\n"
                "  ComputeParaboloidPosition(inVertex.Position, Out.Position, Out.VPosition);\n";

    // CameraSpaceNormal is declared here for the normal outputs as well as for reflection, which
    // reads it further down.
    if (NormalSource || (!Paraboloid && (C & 2)))
    {
        Text += "\n  float3 CameraSpaceNormal;\n";
        if (A & KeyNormal)
            Text += "ComputeNormalInCameraSpace(inVertex.Normal, CameraSpaceNormal);\n";
        else
            Text += "CameraSpaceNormal = float3(0,0,-1);\n";
        if (!Paraboloid && (C & 2))
        {
            Text += "Out.VNormalInCameraSpace.xyz = CameraSpaceNormal;\n";
            if (A & KeyNormal)
                Text += "ComputeNormalInWorldSpace(inVertex.Normal, Out.VNormalInWorldSpace.xyz);\n";
            else
                Text += "Out.VNormalInWorldSpace.xyz  = float3(0,0,1);\n";
        }
        if (!Paraboloid && (C & 4))
        {
            if (A & KeyTangent)
                Text += "ComputeTangent(inVertex.Tangent, Out.VTangent.xyz);\nOut.VTangent.w = inVertex.Tangent.w;\n";
            else
                Text += "Out.VTangent = float4(1,0,0,1);\n";
        }
        if (!Paraboloid && (C & 0x10))
        {
            // With a vertex tangent this reads back Out.VTangent and Out.VNormalInWorldSpace, so
            // it must follow the lines that write them. The fallback frame has the binormal
            // cross((0,0,1), (1,0,0)) = (0,1,0), which passes the world-space vector through
            // unchanged.
            if (A & KeyTangent)
                Text += "ComputeEyeVectorInTangentSpace(mul(inVertex.Position, matLocalToWorld), "
                        "Out.VTangent.xyz, Out.VNormalInWorldSpace.xyz, inVertex.Tangent.w, "
                        "Out.EyeVectorInTangentSpace);\n";
            else
                Text += "ComputeEyeVectorInTangentSpace(mul(inVertex.Position, matLocalToWorld), "
                        "float3(1,0,0), float3(0,0,1), 1, Out.EyeVectorInTangentSpace);\n";
        }
    }
    if (!Paraboloid)
    {
        // Fog is linear in clip w: with FogParams x = 0.01 and y = -0.5, a vertex at w = 100 gets
        // 0.5.
        if (A & KeyFog)
        {
            Text += "\n  Out.VNormalInCameraSpace.w = saturate(Out.Position.w * FogParams.x + FogParams.y);\n";
            if (!(C & 2))
                Text += "Out.VNormalInCameraSpace.xyz = float3(0,0,0);\n";
        }
        else if (C & 2)
            Text += "\n  Out.VNormalInCameraSpace.w = 0;\n";
    }
    // Reflection needs the position too, and this block must come after CameraSpaceNormal is set
    // and before the assignments.
    if (Source8 || Source10)
    {
        Text += "\n  float4 CameraSpacePosition;\n  CameraSpacePosition = mul(inVertex.Position, matWorldToCamera);\n";
        if (Source10)
            Text += "  float4 CameraSpaceReflectionVector = "
                    "float4(normalize(reflect(CameraSpacePosition.xyz, CameraSpaceNormal.xyz)), 1);\n";
    }
    Text += Assignments;
    if (!Paraboloid)
    {
        if (A & KeyColour)
            Text += "\n  Out.Diffuse = inVertex.Color0;\n";
        else if (C & 1)
            Text += "\n  Out.Diffuse = float4(0.5, 0.5, 0.5,1);\n";
    }
    Text += "\n  return Out;\n}\n";
    return Text;
}

// ---------------------------------------------------------------------------

int32_t FD3DVertexShaderCache::Bucket(const FD3DVertexShaderKey& Key)
{
    // XORs the four bytes of the combined words into an index from 0 to 255: 0x20000011 gives 0x20
    // ^ 0x11 = 0x31. Different keys can share a bucket, so Find compares the whole key.
    const uint32_t X = Key.A ^ Key.B ^ Key.C;
    return int32_t((X ^ (X >> 8) ^ (X >> 16) ^ (X >> 24)) & 0xFF);
}

IDirect3DVertexShader9* FD3DVertexShaderCache::Find(const FD3DVertexShaderKey& Key) const
{
    // Draws often repeat a key, so the last hit is tried before the bucket. A const lookup still
    // writes LastFound, so concurrent calls need outside locking.
    if (LastFound.Shader && LastFound.Key == Key)
        return LastFound.Shader;
    const std::vector<FNode>& Chain = Buckets[Bucket(Key)];
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
        if (It->Key == Key)
        {
            // A plain copy that holds no reference of its own; the returned pointer is borrowed as
            // well.
            LastFound = *It;
            return It->Shader;
        }
    return nullptr;
}

// Takes its own reference and ignores null. It does not look for an existing entry, so callers use
// Find first; for a repeated key the newest node would win.
void FD3DVertexShaderCache::Add(const FD3DVertexShaderKey& Key, IDirect3DVertexShader9* Shader)
{
    if (!Shader)
        return;
    Shader->AddRef();
    Buckets[Bucket(Key)].push_back({Key, Shader});
}

void FD3DVertexShaderCache::Clear()
{
    // Must be reset with the buckets, or the next Find could return a released shader.
    LastFound = {};
    for (std::vector<FNode>& Chain : Buckets)
    {
        for (FNode& Node : Chain)
            Node.Shader->Release();
        Chain.clear();
    }
}

int32_t FD3DVertexShaderCache::Count() const
{
    int32_t Total = 0;
    for (const std::vector<FNode>& Chain : Buckets)
        Total += int32_t(Chain.size());
    return Total;
}

IDirect3DVertexShader9* FD3DVertexShaderCache::FindOrCreate(const FD3DVertexShaderKey& Key)
{
    if (IDirect3DVertexShader9* Found = Find(Key))
        return Found;
    // Device points at the owner's device pointer, so it is read anew on each call and may be
    // null.
    IDirect3DDevice9* D = Device ? *Device : nullptr;
    if (!D)
        return nullptr;
    const FString Name = VertexShaderFileName(Key.A, Key.B, Key.C);
    for (int32_t Attempt = 0; Attempt < 2; ++Attempt)
    {
        // A file whose code the device refuses is compiled again once.
        const std::vector<DWORD> Code = LoadOrCompileShader(
            Name, VertexShaderBinaryVersion, 0, "vs_3_0", "vs_main", [&] { return GenerateVertexShaderText(Key); },
            Attempt > 0);
        // Without code there is nothing to retry, so the second attempt is skipped. The failure is
        // not stored, and a later call with this key starts again.
        if (Code.empty())
            return nullptr;
        IDirect3DVertexShader9* Shader = nullptr;
        if (D->CreateVertexShader(Code.data(), &Shader) == D3D_OK && Shader)
        {
            Add(Key, Shader);
            // Creation gives one reference and Add a second; after this release one remains, which
            // Clear gives back.
            Shader->Release(); // the cache's reference is the one kept
            return Shader;
        }
    }
    return nullptr;
}
