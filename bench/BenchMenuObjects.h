#pragma once
// Objects the menu benchmarks build in code: any class made in the transient
// package with its native constructor run, and a canvas font of fixed cells.

#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render_base/canvas/Font.h"
#include "render_base/materials/Texture.h"

#include <cstdint>

namespace BenchMenu
{
template <class T>
T* Make()
{
    auto* Object = static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Object);
    return Object;
}

// A font of 10 by 14 cells for the characters below 128.
inline UFont* MakeFont()
{
    auto* Font = Make<UFont>();
    auto* Page = Make<UTexture>();
    Page->USize = 1280;
    Page->VSize = 14;
    Page->Format = TextureFormat_RGBA8;
    Font->Pages.AddItem(Page);
    for (int32_t Code = 0; Code < 128; ++Code)
    {
        FFontGlyph Glyph;
        Glyph.StartU = Code * 10;
        Glyph.USize = 10;
        Glyph.VSize = 14;
        Font->Glyphs.AddItem(Glyph);
    }
    return Font;
}
} // namespace BenchMenu
