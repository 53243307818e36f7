#pragma once
// The render base's native classes of package Engine and its native bodies,
// in the registration's data forms. The registration offers them for the
// classes and native rows of its Engine tables; the render base's own tests
// register them by themselves.
//
//   classes: NullRenderDevice, Canvas, Font, Curve, the material tree
//            (Material to the modern family), Texture, Palette,
//            ScriptedTexture, BitmapAnimation, RenderResource, IndexBuffer, SkinVertexBuffer,
//            ConvexVolume
//   static constructors: RenderDevice and Client (their config properties)
//   natives: the canvas natives (1040, 1230 to 1248, 1678, 3082 to 3085) and
//            the scripted texture's (1225 to 1229)

#include <cstdint>

struct FNativeClassRow;
struct FNativeFunctionRow;

// The C++ records (their order does not matter: the tables give it).
const FNativeClassRow* GetRenderBaseNativeRecords(int32_t& Count);
// The native bodies of the render base.
const FNativeFunctionRow* GetRenderBaseNativeBodies(int32_t& Count);

// Forgets the render base's process-wide state: the shared materials and
// objects, the vertex pool, the style cache, the fog clock, the force
// feedback ids (tests, and the end of the process).
void ResetRenderBaseState();
