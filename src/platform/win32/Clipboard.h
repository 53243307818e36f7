#pragma once
// The clipboard. There is no desktop to share it with, so it is a text held
// inside the process: what one part of the program copies, another pastes.

#include <string>

namespace plat
{

// Replaces the clipboard's text.
void SetClipboardText(std::u16string_view Text);
// The clipboard's text; false (and Out empty) when it holds none.
bool GetClipboardText(std::u16string& Out);
// Leaves the clipboard without text.
void ClearClipboard();

} // namespace plat
