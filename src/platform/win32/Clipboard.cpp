/*
 * Keeps one process-wide text and its presence flag behind a mutex, so setting, reading and
 * clearing each treat the pair as a unit.
 */
#include "platform/win32/Clipboard.h"

#include <mutex>

namespace plat
{
namespace
{

struct FClipboard
{
    std::mutex Mutex;
    std::u16string Text;
    // Separates a copied empty string, which still reads back as true, from no text.
    bool HasText = false;
};

FClipboard& Board()
{
    // Never destroyed: static destructors elsewhere may still copy text.
    static FClipboard* Instance = new FClipboard;
    return *Instance;
}

} // namespace

void SetClipboardText(std::u16string_view Text)
{
    FClipboard& B = Board();
    std::lock_guard<std::mutex> Guard(B.Mutex);
    B.Text.assign(Text);
    B.HasText = true;
}

bool GetClipboardText(std::u16string& Out)
{
    FClipboard& B = Board();
    std::lock_guard<std::mutex> Guard(B.Mutex);
    Out = B.HasText ? B.Text : std::u16string();
    // Read before Guard unlocks, so the result matches Out.
    return B.HasText;
}

void ClearClipboard()
{
    FClipboard& B = Board();
    std::lock_guard<std::mutex> Guard(B.Mutex);
    B.Text.clear();
    B.HasText = false;
}

} // namespace plat
