/*
 * Records drawing instead of painting: a drawing call on a known context becomes a DrawCall with
 * its name, numbers and text in the list of the context's window, and TakeDrawCalls hands that
 * list over. Contexts and objects are records found by handle, all in one shared state behind one
 * mutex. The mutex is not recursive, so functions ending in Locked expect the caller to hold it,
 * and drawing functions finish their lookups before Record takes it.
 */
#include "platform/win32/Gdi.h"

#include "platform/win32/WindowSystem.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace plat
{
namespace
{

enum class EObjectKind
{
    Brush,
    Pen,
    Font,
    Bitmap,
};

// One record serves all kinds, and fields a kind does not use keep their defaults: a brush has a
// colour, a pen a colour and a width, a bitmap its size, depth and pixels.
struct FObject
{
    EObjectKind Kind = EObjectKind::Brush;
    COLORREF Color = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bits = 0;
    std::vector<uint8_t> Pixels;
    // Shared by everyone who asks for the same stock object, so DeleteObject refuses it.
    bool Stock = false;
};

// A new context has nothing selected, so the first SelectObject of each kind returns 0.
struct FContext
{
    HWND Window = nullptr; // null for a memory context
    HGDIOBJ Brush = 0;
    HGDIOBJ Pen = 0;
    HGDIOBJ Font = 0;
    HGDIOBJ Bitmap = 0;
    POINT Position;
    COLORREF TextColor = 0;
    int32_t BackgroundMode = OPAQUE;
};

struct FGdi
{
    std::mutex Mutex;
    std::map<HGDIOBJ, FObject> Objects;
    std::map<HDC, FContext> Contexts;
    // Keyed by window and not by context, so the calls outlive ReleaseDC. The null key collects
    // those of all memory contexts.
    std::map<HWND, std::vector<DrawCall>> Calls;
    // Contexts and objects draw from this one counter, so a number is not used for both, and the
    // handle of a deleted object is not given out again.
    uintptr_t Next = 0x1000;
    std::map<int32_t, HGDIOBJ> Stock;
};

FGdi& Gdi()
{
    // Not freed at exit, so code that runs during static destruction can still use it.
    static FGdi* const Instance = new FGdi;
    return *Instance;
}

HGDIOBJ AddLocked(FGdi& G, FObject Object)
{
    const HGDIOBJ Handle = G.Next++;
    G.Objects[Handle] = std::move(Object);
    return Handle;
}

// An unknown handle gives 0, which is also the value of black.
COLORREF ColorLocked(FGdi& G, HGDIOBJ Object)
{
    auto It = G.Objects.find(Object);
    return It != G.Objects.end() ? It->second.Color : 0;
}

// False for an unknown context, and nothing is kept then.
bool Record(HDC Dc, const char* Name, std::vector<int64_t> Values, std::u16string Text = {})
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Contexts.find(Dc);
    if (It == G.Contexts.end())
        return false;
    G.Calls[It->second.Window].push_back({Name, std::move(Values), std::move(Text)});
    return true;
}

// The colour is looked up at the moment of drawing and recorded in place of the handle, so
// deleting the pen or brush later does not change the record.
COLORREF SelectedColor(HDC Dc, bool Pen)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Contexts.find(Dc);
    return It == G.Contexts.end() ? 0 : ColorLocked(G, Pen ? It->second.Pen : It->second.Brush);
}

} // namespace

HDC GetDC(HWND Window)
{
    // Asked before the mutex is taken, so the window layer is not called under this lock. A null
    // window passes and makes a memory context.
    if (Window && !IsWindow(Window))
        return 0;
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    const HDC Dc = G.Next++;
    G.Contexts[Dc].Window = Window;
    return Dc;
}

// The handle alone decides and the window is ignored. A second release of the same context returns
// 0.
int32_t ReleaseDC(HWND, HDC Dc)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    return G.Contexts.erase(Dc) ? 1 : 0;
}

// The paint rectangle stays empty, as no update region is tracked. Each call makes a new context
// that stays in the map until EndPaint removes it.
HDC BeginPaint(HWND Window, PAINTSTRUCT& Paint)
{
    Paint.hdc = GetDC(Window);
    Paint.rcPaint = {};
    return Paint.hdc;
}

bool EndPaint(HWND Window, const PAINTSTRUCT& Paint)
{
    return ReleaseDC(Window, Paint.hdc) != 0;
}

// A memory context is one without a window; the context passed in has no influence.
HDC CreateCompatibleDC(HDC)
{
    return GetDC(nullptr);
}

bool DeleteDC(HDC Dc)
{
    return ReleaseDC(nullptr, Dc) != 0;
}

HGDIOBJ CreateSolidBrush(COLORREF Color)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    FObject Object;
    Object.Kind = EObjectKind::Brush;
    Object.Color = Color;
    return AddLocked(G, Object);
}

// The first argument is not kept; width and colour are.
HGDIOBJ CreatePen(int32_t, int32_t Width, COLORREF Color)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    FObject Object;
    Object.Kind = EObjectKind::Pen;
    Object.Color = Color;
    Object.Width = Width;
    return AddLocked(G, Object);
}

HGDIOBJ GetStockObject(int32_t Which)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    // Made at the first request and remembered, so the same number gives the same handle from then
    // on.
    auto It = G.Stock.find(Which);
    if (It != G.Stock.end())
        return It->second;
    FObject Object;
    Object.Stock = true;
    // Any number other than the two fonts becomes a brush, and any other than WHITE_BRUSH gets
    // colour 0.
    Object.Kind = (Which == ANSI_FIXED_FONT || Which == DEFAULT_GUI_FONT) ? EObjectKind::Font : EObjectKind::Brush;
    Object.Color = Which == WHITE_BRUSH ? 0xFFFFFF : 0;
    const HGDIOBJ Handle = AddLocked(G, Object);
    G.Stock[Which] = Handle;
    return Handle;
}

COLORREF GetSysColor(int32_t Which)
{
    return Which == COLOR_BTNFACE ? RGBColor(0xF0, 0xF0, 0xF0) : 0;
}

// The object's kind picks the slot, and the handle that was in it comes back so that the caller
// can restore it. A result of 0 means an unknown handle or a slot that was empty.
HGDIOBJ SelectObject(HDC Dc, HGDIOBJ Object)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto Context = G.Contexts.find(Dc);
    auto Found = G.Objects.find(Object);
    if (Context == G.Contexts.end() || Found == G.Objects.end())
        return 0;
    HGDIOBJ* Slot = nullptr;
    switch (Found->second.Kind)
    {
    case EObjectKind::Brush: Slot = &Context->second.Brush; break;
    case EObjectKind::Pen: Slot = &Context->second.Pen; break;
    case EObjectKind::Font: Slot = &Context->second.Font; break;
    case EObjectKind::Bitmap: Slot = &Context->second.Bitmap; break;
    }
    const HGDIOBJ Previous = *Slot;
    *Slot = Object;
    return Previous;
}

bool DeleteObject(HGDIOBJ Object)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Objects.find(Object);
    if (It == G.Objects.end() || It->second.Stock)
        return false;
    // A context that has the object selected keeps the handle; its colour then reads as 0.
    G.Objects.erase(It);
    return true;
}

COLORREF GetObjectColor(HGDIOBJ Object)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    return ColorLocked(G, Object);
}

bool IsGdiObject(HGDIOBJ Object)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    return G.Objects.count(Object) != 0;
}

HGDIOBJ CreateBitmapFromPixels(int32_t Width, int32_t Height, int32_t BitsPerPixel, const uint8_t* Pixels,
                               size_t PixelBytes)
{
    if (Width <= 0 || Height <= 0)
        return 0;
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    FObject Object;
    Object.Kind = EObjectKind::Bitmap;
    Object.Width = Width;
    Object.Height = Height;
    Object.Bits = BitsPerPixel;
    // The pixels are copied, so the caller may free its buffer afterwards; it must hold at least
    // PixelBytes bytes. Null makes a bitmap without pixel data.
    if (Pixels)
        Object.Pixels.assign(Pixels, Pixels + PixelBytes);
    return AddLocked(G, std::move(Object));
}

bool GetBitmapInfo(HGDIOBJ Bitmap, BITMAP& Out)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Objects.find(Bitmap);
    // Out stays untouched when the handle is unknown or belongs to another kind.
    if (It == G.Objects.end() || It->second.Kind != EObjectKind::Bitmap)
        return false;
    Out.bmWidth = It->second.Width;
    Out.bmHeight = It->second.Height;
    Out.bmBitsPixel = It->second.Bits;
    return true;
}

bool FillRect(HDC Dc, const RECT& Rect, HGDIOBJ Brush)
{
    // The brush is passed in and need not be selected into the context.
    return Record(Dc, "FillRect", {Rect.left, Rect.top, Rect.right, Rect.bottom, GetObjectColor(Brush)});
}

bool Rectangle(HDC Dc, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    return Record(Dc, "Rectangle", {Left, Top, Right, Bottom, SelectedColor(Dc, true)});
}

bool MoveToEx(HDC Dc, int32_t X, int32_t Y, POINT* Previous)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Contexts.find(Dc);
    if (It == G.Contexts.end())
        return false;
    if (Previous)
        *Previous = It->second.Position;
    It->second.Position = {X, Y};
    return true;
}

bool LineTo(HDC Dc, int32_t X, int32_t Y)
{
    POINT From;
    // Fetches the start and moves the position to the end under one lock, so lines join up: from
    // (0,0), LineTo 10,0 and then 10,5 record 0,0,10,0 and 10,0,10,5.
    if (!MoveToEx(Dc, X, Y, &From))
        return false;
    return Record(Dc, "LineTo", {From.x, From.y, X, Y, SelectedColor(Dc, true)});
}

bool PatBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop)
{
    return Record(Dc, "PatBlt", {X, Y, Width, Height, Rop, SelectedColor(Dc, false)});
}

bool BitBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Source, int32_t SourceX, int32_t SourceY,
            uint32_t Rop)
{
    // The block releases the mutex before Record takes it again; holding it would deadlock. An
    // unknown source leaves the bitmap at 0 and the call is still recorded.
    HGDIOBJ Bitmap = 0;
    {
        FGdi& G = Gdi();
        std::lock_guard<std::mutex> Lock(G.Mutex);
        auto It = G.Contexts.find(Source);
        if (It != G.Contexts.end())
            Bitmap = It->second.Bitmap;
    }
    return Record(Dc, "BitBlt", {X, Y, Width, Height, SourceX, SourceY, Rop, int64_t(Bitmap)});
}

bool TextOutW(HDC Dc, int32_t X, int32_t Y, const char16_t* Text, int32_t Length)
{
    // A negative length counts as 0 here, whereas DrawTextW takes it as text up to its closing
    // zero.
    return Record(Dc, "TextOut", {X, Y}, Text ? std::u16string(Text, size_t(std::max(Length, 0))) : std::u16string());
}

bool GetTextExtentPoint32W(HDC, const char16_t*, int32_t Length, SIZE& Out)
{
    // Each character has the same width, so the text itself is not read.
    Out.cx = std::max(Length, 0) * FixedFontWidth;
    Out.cy = FixedFontHeight;
    return true;
}

// Runs Use on the context's record under the lock; Fallback without one.
template <class T, class F>
T WithContext(HDC Dc, T Fallback, F Use)
{
    // Use runs with the mutex held and must not call anything here that locks it.
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    auto It = G.Contexts.find(Dc);
    return It == G.Contexts.end() ? Fallback : Use(It->second);
}

COLORREF SetTextColor(HDC Dc, COLORREF Color)
{
    // exchange stores the new colour and returns the old one, which the caller can set again
    // later.
    return WithContext<COLORREF>(Dc, 0, [Color](FContext& C) { return std::exchange(C.TextColor, Color); });
}

int32_t SetBkMode(HDC Dc, int32_t Mode)
{
    return WithContext<int32_t>(Dc, 0, [Mode](FContext& C) { return std::exchange(C.BackgroundMode, Mode); });
}

int32_t DrawTextW(HDC Dc, const char16_t* Text, int32_t Length, const RECT& Rect, uint32_t Format)
{
    std::u16string Shown =
        Text ? (Length < 0 ? std::u16string(Text) : std::u16string(Text, size_t(Length))) : std::u16string();
    // Whole characters that fit the rectangle's width; a negative width gives 0.
    const int32_t Fits = std::max(0, (Rect.right - Rect.left) / FixedFontWidth);
    // With room for 8, a text of 11 characters keeps its first 5 and gets "...". With room for 2
    // only ".." is left, and with 0 nothing. Without the flag the text is recorded in full.
    if ((Format & DT_END_ELLIPSIS) && int32_t(Shown.size()) > Fits)
        Shown = Fits > 3 ? Shown.substr(0, size_t(Fits - 3)) + u"..." : std::u16string(u"...").substr(0, size_t(Fits));
    const COLORREF Color = WithContext<COLORREF>(Dc, 0, [](FContext& C) { return C.TextColor; });
    if (!Record(Dc, "DrawText", {Rect.left, Rect.top, Rect.right, Rect.bottom, Format, Color}, std::move(Shown)))
        return 0;
    return FixedFontHeight;
}

std::vector<DrawCall> TakeDrawCalls(HWND Window)
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    std::vector<DrawCall> Calls;
    auto It = G.Calls.find(Window);
    if (It != G.Calls.end())
    {
        // The list is moved out and its entry erased, so the next call starts empty until
        // something is drawn again.
        Calls = std::move(It->second);
        G.Calls.erase(It);
    }
    return Calls;
}

void ResetGdiForTests()
{
    FGdi& G = Gdi();
    std::lock_guard<std::mutex> Lock(G.Mutex);
    // Next is not set back, so a handle kept from before the reset does not match an object or
    // context made after it.
    G.Objects.clear();
    G.Contexts.clear();
    G.Calls.clear();
    G.Stock.clear();
}

} // namespace plat
