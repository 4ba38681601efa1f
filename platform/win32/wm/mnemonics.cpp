// Dialog mnemonics: the letter after '&' in a control's text. A button's mnemonic presses the
// button; a label's (static text or group box) moves the focus to the control that follows the
// label in the dialog's order.
#include <cctype>

#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// The character after the text's prefix '&' ("&&" is a plain '&'), or 0.
int MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return tolower(static_cast<unsigned char>(text[i + 1]));
    ++i;
  }
  return 0;
}

bool IsLabel(const Window& w) {
  ControlKind kind = w.control ? w.control->kind : ControlKind::NoControl;
  return kind == ControlKind::Static || kind == ControlKind::GroupBox;
}

bool Usable(const Window& w) { return w.visible && !(w.style & WS_DISABLED); }

bool HasMnemonic(const Window& w) {
  if (!w.control || w.control->kind == ControlKind::ComboBox || w.control->kind == ControlKind::Edit) return false;
  if (w.control->kind == ControlKind::Static && (w.style & SS_NOPREFIX)) return false;
  return true;
}

}  // namespace

HWND MnemonicTarget(HWND dialog, HWND from, int character, bool* press) {
  *press = false;
  int wanted = tolower(character & 0xFF);
  if (!wanted || !isalnum(wanted)) return nullptr;
  std::vector<HWND> controls = ChildrenOf(dialog);
  size_t count = controls.size(), start = 0;
  for (size_t i = 0; i < count; ++i)
    if (controls[i] == from) start = i + 1;
  // From the control after the focus round to it, so that a repeated letter goes on to the next.
  for (size_t n = 0; n < count; ++n) {
    size_t i = (start + n) % count;
    Window* w = LookupWindow(controls[i]);
    if (!w || !HasMnemonic(*w) || !Usable(*w) || MnemonicOf(w->text) != wanted) continue;
    if (!IsLabel(*w)) {
      *press = true;
      return w->handle;
    }
    // The control after the label, unless it cannot take the focus now (a disabled list).
    for (size_t k = i + 1; k < count; ++k) {
      Window* next = LookupWindow(controls[k]);
      if (!next || IsLabel(*next)) continue;
      if (Usable(*next)) return next->handle;
      break;
    }
  }
  return nullptr;
}

}  // namespace wm
}  // namespace scanblur
