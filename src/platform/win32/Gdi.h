#pragma once
// A recording drawing context for the headless window layer: device
// contexts of windows (and memory contexts) whose drawing calls are kept as
// records per window, so tests can see what a window drew. Brushes, pens,
// fonts and bitmaps are handles with their values; bitmaps keep their size
// and pixels. Text metrics are fixed: every character is 7 pixels wide and
// 13 pixels high, whatever the font.

#include "platform/win32/WindowsMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{

using HDC = uintptr_t;
using HGDIOBJ = uintptr_t;
using COLORREF = uint32_t; // 0x00BBGGRR

inline constexpr int32_t FixedFontWidth = 7;
inline constexpr int32_t FixedFontHeight = 13;

inline constexpr COLORREF RGBColor(uint8_t R, uint8_t G, uint8_t B)
{
    return COLORREF(R) | (COLORREF(G) << 8) | (COLORREF(B) << 16);
}

// Stock objects.
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t ANSI_FIXED_FONT = 11;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;
// Raster operations.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t PATINVERT = 0x005A0049;
// Pen styles.
inline constexpr int32_t PS_SOLID = 0;
// System colours.
inline constexpr int32_t COLOR_BTNFACE = 15;
// Background modes.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;
// Text drawing formats.
inline constexpr uint32_t DT_LEFT = 0x0000;
inline constexpr uint32_t DT_VCENTER = 0x0004;
inline constexpr uint32_t DT_SINGLELINE = 0x0020;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

struct SIZE
{
    int32_t cx = 0;
    int32_t cy = 0;
};

struct BITMAP
{
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmBitsPixel = 0;
};

struct PAINTSTRUCT
{
    HDC hdc = 0;
    RECT rcPaint;
};

HDC GetDC(HWND Window);
int32_t ReleaseDC(HWND Window, HDC Dc);
HDC BeginPaint(HWND Window, PAINTSTRUCT& Paint);
bool EndPaint(HWND Window, const PAINTSTRUCT& Paint);
HDC CreateCompatibleDC(HDC Dc);
bool DeleteDC(HDC Dc);

HGDIOBJ CreateSolidBrush(COLORREF Color);
HGDIOBJ CreatePen(int32_t Style, int32_t Width, COLORREF Color);
HGDIOBJ GetStockObject(int32_t Which);
COLORREF GetSysColor(int32_t Which);
HGDIOBJ SelectObject(HDC Dc, HGDIOBJ Object); // the object it replaces
bool DeleteObject(HGDIOBJ Object);
// A brush's or pen's colour; 0 for other objects.
COLORREF GetObjectColor(HGDIOBJ Object);
bool IsGdiObject(HGDIOBJ Object);

// A bitmap of Width x Height with BitsPerPixel and the given pixel bytes
// (copied); null for a size of 0 or less.
HGDIOBJ CreateBitmapFromPixels(int32_t Width, int32_t Height, int32_t BitsPerPixel, const uint8_t* Pixels,
                               size_t PixelBytes);
bool GetBitmapInfo(HGDIOBJ Bitmap, BITMAP& Out);

bool FillRect(HDC Dc, const RECT& Rect, HGDIOBJ Brush);
bool Rectangle(HDC Dc, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
bool MoveToEx(HDC Dc, int32_t X, int32_t Y, POINT* Previous);
bool LineTo(HDC Dc, int32_t X, int32_t Y);
bool PatBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop);
bool BitBlt(HDC Dc, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Source, int32_t SourceX, int32_t SourceY,
            uint32_t Rop);
bool TextOutW(HDC Dc, int32_t X, int32_t Y, const char16_t* Text, int32_t Length);
bool GetTextExtentPoint32W(HDC Dc, const char16_t* Text, int32_t Length, SIZE& Out);
// The context's text colour and background mode; each answers the previous one.
COLORREF SetTextColor(HDC Dc, COLORREF Color);
int32_t SetBkMode(HDC Dc, int32_t Mode);
// Text in a rectangle (Length -1: up to the terminator). With
// DT_END_ELLIPSIS a text wider than the rectangle is cut and ends in "...".
// Recorded as "DrawText" with the rectangle, the format and the text colour,
// and the text as shown; answers the text height.
int32_t DrawTextW(HDC Dc, const char16_t* Text, int32_t Length, const RECT& Rect, uint32_t Format);

// One recorded drawing call: its name, its numbers (in call order; the
// selected brush's or pen's colour where the call paints with one) and its
// text.
struct DrawCall
{
    std::string Name;
    std::vector<int64_t> Values;
    std::u16string Text;
};
// The calls drawn on the window's contexts since the last take, then forgets them.
std::vector<DrawCall> TakeDrawCalls(HWND Window);
void ResetGdiForTests();

} // namespace plat
