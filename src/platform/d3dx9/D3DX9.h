#pragma once
// D3DX 9: buffers, shader compilation with constant tables, textures from
// image files (DDS and TGA), and the matrix, plane and vector functions.
//
// D3DXCompileShader compiles HLSL of shader model 3 through glslang's HLSL
// front end (in its mode for Direct3D 9 code: sampler2D with tex2D,
// register(cN)/(sN)/(bN) bindings) into SPIR-V; the code it hands out keeps
// the SPIR-V and the constant table, and is what the device's
// CreateVertexShader and CreatePixelShader take.

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/Math.h"

#include <cstddef>
#include <cstdint>

namespace plat::d3d9
{

class ID3DXBuffer : public IUnknown
{
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD Size, ID3DXBuffer** Out);

// --- Shader compilation ------------------------------------------------------------

struct D3DXMACRO
{
    const char* Name = nullptr; // a null name ends the list
    const char* Definition = nullptr;
};

enum D3DXINCLUDE_TYPE : uint32_t
{
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
};

class ID3DXInclude
{
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE Type, const char* FileName, const void* ParentData, const void** Data,
                         UINT* Bytes) = 0;
    virtual HRESULT Close(const void* Data) = 0;

protected:
    ~ID3DXInclude() = default;
};

inline constexpr DWORD D3DXSHADER_DEBUG = 0x1;
inline constexpr DWORD D3DXSHADER_SKIPVALIDATION = 0x2;
inline constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 0x4;
inline constexpr DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 0x8;
inline constexpr DWORD D3DXSHADER_PACKMATRIX_COLUMNMAJOR = 0x10;
inline constexpr DWORD D3DXSHADER_PARTIALPRECISION = 0x20;
inline constexpr DWORD D3DXSHADER_AVOID_FLOW_CONTROL = 0x200;
inline constexpr DWORD D3DXSHADER_PREFER_FLOW_CONTROL = 0x400;

inline constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DError(2905);

enum D3DXREGISTER_SET : uint32_t
{
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};
enum D3DXPARAMETER_CLASS : uint32_t
{
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};
enum D3DXPARAMETER_TYPE : uint32_t
{
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_SAMPLER = 9,
    D3DXPT_SAMPLER1D = 10,
    D3DXPT_SAMPLER2D = 11,
    D3DXPT_SAMPLER3D = 12,
    D3DXPT_SAMPLERCUBE = 13,
};

using D3DXHANDLE = const char*;

struct D3DXCONSTANTTABLE_DESC
{
    const char* Creator = nullptr;
    DWORD Version = 0;
    UINT Constants = 0;
};

struct D3DXCONSTANT_DESC
{
    const char* Name = nullptr;
    D3DXREGISTER_SET RegisterSet = D3DXRS_FLOAT4;
    UINT RegisterIndex = 0;
    UINT RegisterCount = 0;
    D3DXPARAMETER_CLASS Class = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE Type = D3DXPT_FLOAT;
    UINT Rows = 0;
    UINT Columns = 0;
    UINT Elements = 0;
    UINT StructMembers = 0;
    UINT Bytes = 0;
    const void* DefaultValue = nullptr;
};

// The constants and samplers of compiled code: their names, register sets,
// registers and shapes, and setters that write values into the device's
// registers the way the shader reads them.
class ID3DXConstantTable : public ID3DXBuffer
{
public:
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* Out) = 0;
    // Count: in, the room at Out; out, the descriptions written (1 here).
    virtual HRESULT GetConstantDesc(D3DXHANDLE Constant, D3DXCONSTANT_DESC* Out, UINT* Count) = 0;
    virtual UINT GetSamplerIndex(D3DXHANDLE Constant) = 0;
    // Handles: by index (Parent null), by name ("a" or "a[2]"), or an element of an array.
    virtual D3DXHANDLE GetConstant(D3DXHANDLE Parent, UINT Index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE Parent, const char* Name) = 0;
    virtual D3DXHANDLE GetConstantElement(D3DXHANDLE Constant, UINT Index) = 0;
    virtual HRESULT SetDefaults(IDirect3DDevice9* Device) = 0;
    virtual HRESULT SetValue(IDirect3DDevice9* Device, D3DXHANDLE Constant, const void* Data, UINT Bytes) = 0;
    virtual HRESULT SetBool(IDirect3DDevice9* Device, D3DXHANDLE Constant, BOOL Value) = 0;
    virtual HRESULT SetInt(IDirect3DDevice9* Device, D3DXHANDLE Constant, int32_t Value) = 0;
    virtual HRESULT SetFloat(IDirect3DDevice9* Device, D3DXHANDLE Constant, float Value) = 0;
    virtual HRESULT SetFloatArray(IDirect3DDevice9* Device, D3DXHANDLE Constant, const float* Values, UINT Count) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* Device, D3DXHANDLE Constant, const D3DXVECTOR4* Vector) = 0;
    virtual HRESULT SetVectorArray(IDirect3DDevice9* Device, D3DXHANDLE Constant, const D3DXVECTOR4* Vectors,
                                   UINT Count) = 0;
    virtual HRESULT SetMatrix(IDirect3DDevice9* Device, D3DXHANDLE Constant, const D3DXMATRIX* Matrix) = 0;
    virtual HRESULT SetMatrixArray(IDirect3DDevice9* Device, D3DXHANDLE Constant, const D3DXMATRIX* Matrices,
                                   UINT Count) = 0;
    virtual HRESULT SetMatrixTranspose(IDirect3DDevice9* Device, D3DXHANDLE Constant, const D3DXMATRIX* Matrix) = 0;
};

// Compiles Length bytes of HLSL (Length 0: up to the first zero byte).
// Failure: D3DXERR_INVALIDDATA (or E_FAIL when no code could be read) with
// the compiler's messages in *Errors when asked for.
HRESULT D3DXCompileShader(const char* Source, UINT Length, const D3DXMACRO* Defines, ID3DXInclude* Include,
                          const char* EntryPoint, const char* Profile, DWORD Flags, ID3DXBuffer** Shader,
                          ID3DXBuffer** Errors, ID3DXConstantTable** ConstantTable);
HRESULT D3DXGetShaderConstantTable(const DWORD* Function, ID3DXConstantTable** Out);
// The bytes of compiled code (0 for anything that is not compiled code).
UINT D3DXGetShaderSize(const DWORD* Function);
DWORD D3DXGetShaderVersion(const DWORD* Function);

// The next compiles fail as if the compiler refused the text (the fallback
// with the other flow-control preference is tested with it); 0 turns it off.
void ForceShaderCompileFailuresForTests(uint32_t Count);

// --- Textures from files -------------------------------------------------------------

enum D3DXIMAGE_FILEFORMAT : uint32_t
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO
{
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 1;
    UINT MipLevels = 1;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_DDS;
};

inline constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
inline constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
inline constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
inline constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);
inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* Data, UINT Bytes, D3DXIMAGE_INFO* Out);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* Device, const void* Data, UINT Bytes, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColourKey, D3DXIMAGE_INFO* Info,
                                            void* Palette, IDirect3DTexture9** Out);
// Path in the program's 8-bit code page (UTF-8 here).
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* Device, const char* Path, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColourKey, D3DXIMAGE_INFO* Info, void* Palette,
                                     IDirect3DTexture9** Out);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* Device, const char* Path, IDirect3DTexture9** Out);

} // namespace plat::d3d9
