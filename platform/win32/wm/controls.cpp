// The standard controls of dialogs: buttons (push, default push, radio, check box, group box),
// static text, drop-down list combo boxes and a plain edit field.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Null both for a handle that no longer names a window and for a window without control state, so
// callers need just one check. The pointer belongs to the window and dies with it.
ControlState* StateOf(HWND handle) {
  Window* window = LookupWindow(handle);
  return window ? window->control.get() : nullptr;
}

// Takes a handle, not a reference, and looks it up afresh, so a call for a window that has gone
// does nothing.
void Changed(HWND handle) {
  if (Window* window = LookupWindow(handle)) GetBackend().ControlChanged(*window);
}

bool IsRadio(const Window& w) { return w.control && w.control->kind == ControlKind::RadioButton; }

// The radio buttons of the group that holds 'button': from the nearest WS_GROUP at or before it
// up to the next WS_GROUP.
std::vector<HWND> RadioGroup(Window& button) {
  std::vector<HWND> siblings = ChildrenOf(button.parent);
  auto self = std::find(siblings.begin(), siblings.end(), button.handle);
  if (self == siblings.end()) return {};
  auto first = self;
  // Walks back until a sibling with WS_GROUP stops it or the first sibling is reached. With
  // siblings G, A, B, H, C, where G and H carry WS_GROUP, a search from B settles on G.
  while (first != siblings.begin()) {
    Window* w = LookupWindow(*first);
    if (w && (w->style & WS_GROUP)) break;
    --first;
  }
  std::vector<HWND> group;
  for (auto it = first; it != siblings.end(); ++it) {
    Window* w = LookupWindow(*it);
    if (!w) continue;
    // The starting sibling usually carries WS_GROUP itself, so only a later one ends the group. In
    // the example above the loop takes G, A and B and stops at H. Controls that are not radio
    // buttons are passed over without ending the group.
    if (it != first && (w->style & WS_GROUP)) break;
    if (IsRadio(*w)) group.push_back(*it);
  }
  return group;
}

LRESULT CALLBACK ButtonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = LookupWindow(handle);
  ControlState* state = StateOf(handle);
  if (!window || !state) return DefWindowProcA(handle, message, wParam, lParam);
  switch (message) {
    case BM_GETCHECK: return state->check;
    case BM_SETCHECK:
      // Push buttons and group boxes have no check mark, so the message leaves them unchanged and
      // still returns 0.
      if (state->kind == ControlKind::RadioButton || state->kind == ControlKind::CheckBox) {
        state->check = static_cast<UINT>(wParam) & (BST_CHECKED | BST_INDETERMINATE);
        // An auto radio button checked by the program leaves its neighbours alone, as on the
        // platform; a user click unchecks them (ButtonClicked).
        Changed(handle);
      }
      return 0;
    case BM_GETSTATE: return state->check | (GetFocus() == handle ? BST_FOCUS : 0);
    case BM_SETSTATE: return 0;
    case BM_CLICK: ButtonClicked(*window); return 0;
    // Only the two push button kinds can change here. Kind and style bits are updated together
    // because WM_GETDLGCODE answers from the kind while other code reads the style.
    case BM_SETSTYLE: {
      DWORD type = static_cast<DWORD>(wParam) & BS_TYPEMASK;
      if (state->kind == ControlKind::PushButton || state->kind == ControlKind::DefPushButton) {
        state->kind = type == BS_DEFPUSHBUTTON ? ControlKind::DefPushButton : ControlKind::PushButton;
        window->style = (window->style & ~static_cast<DWORD>(BS_TYPEMASK)) | type;
        Changed(handle);
      }
      return 0;
    }
    // The answer follows the current kind, so after BM_SETSTYLE a button reports its new default
    // or non-default role. A group box answers like static text, since it takes no input.
    case WM_GETDLGCODE:
      switch (state->kind) {
        case ControlKind::DefPushButton: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case ControlKind::PushButton: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case ControlKind::RadioButton: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case ControlKind::GroupBox: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_LBUTTONUP:
      if (state->kind != ControlKind::GroupBox) ButtonClicked(*window);
      return 0;
    // Space acts on release and takes the same path as a mouse click, so automatic checking and
    // BN_CLICKED behave alike for both.
    case WM_KEYUP:
      if (wParam == VK_SPACE && state->kind != ControlKind::GroupBox) ButtonClicked(*window);
      return 0;
    // DefWindowProcA stores the text first; only then is the backend told, so it reads the new
    // label.
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(handle, message, wParam, lParam);
      Changed(handle);
      return result;
    }
  }
  return DefWindowProcA(handle, message, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(handle, message, wParam, lParam);
      Changed(handle);
      return result;
    }
    // Lets mouse hits fall through to the window underneath, so a label does not take clicks.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case 0x0170: {  // STM_SETICON
      Window* window = LookupWindow(handle);
      if (!window) return 0;
      // The icon shares the bigIcon field with WM_SETICON. The previous one is handed back and not
      // destroyed, so the sender decides what becomes of it.
      HICON previous = window->bigIcon;
      window->bigIcon = reinterpret_cast<HICON>(wParam);
      Changed(handle);
      return reinterpret_cast<LRESULT>(previous);
    }
  }
  return DefWindowProcA(handle, message, wParam, lParam);
}

// Searches circularly from the item after 'start', so 'start' itself is tried last. With 3 items
// and start 1 the order is 2, 0, 1. A start of -1 or past the end begins at item 0. Case is
// ignored in both modes.
int FindItem(const ControlState& state, WPARAM start, const char* text, bool exact) {
  if (!text) return CB_ERR;
  int count = static_cast<int>(state.items.size());
  if (!count) return CB_ERR;
  int first = (static_cast<int>(start) < 0 || static_cast<int>(start) >= count) ? 0 : static_cast<int>(start) + 1;
  size_t length = strlen(text);
  for (int n = 0; n < count; ++n) {
    int i = (first + n) % count;
    const std::string& item = state.items[static_cast<size_t>(i)].text;
    // An exact match needs equal lengths; a prefix match only needs an item at least as long as
    // the text. This also keeps the comparison below within the item. An empty text is a prefix of
    // every item, so the first one tried is returned.
    if (exact ? item.size() != length : item.size() < length) continue;
    bool same = true;
    for (size_t k = 0; k < length && same; ++k)
      same = tolower(static_cast<unsigned char>(item[k])) == tolower(static_cast<unsigned char>(text[k]));
    if (same) return i;
  }
  return CB_ERR;
}

LRESULT CALLBACK ComboProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = LookupWindow(handle);
  ControlState* state = StateOf(handle);
  if (!window || !state) return DefWindowProcA(handle, message, wParam, lParam);
  int count = static_cast<int>(state->items.size());
  int index = static_cast<int>(wParam);
  // Meaningful only for messages that carry an item index in wParam. The cast to int makes the
  // customary -1 negative and therefore invalid.
  bool valid = index >= 0 && index < count;
  switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      const char* text = reinterpret_cast<const char*>(lParam);
      ComboItem item;
      item.text = text ? text : "";
      int at = count;
      // CB_INSERTSTRING ignores CBS_SORT: an index from 0 to count is used as given, and a
      // negative one appends. Only CB_ADDSTRING looks for the sorted place, after any equal items:
      // adding "b" to "a", "B", "c" gives index 2.
      if (message == CB_INSERTSTRING) {
        if (index > count) return CB_ERR;
        if (index >= 0) at = index;
      } else if (window->style & CBS_SORT) {
        at = 0;
        while (at < count && StringCompareNoCase(state->items[static_cast<size_t>(at)].text, item.text) <= 0) ++at;
      }
      state->items.insert(state->items.begin() + at, item);
      // Keeps the same item selected when the new one lands at or before it. With no selection, -1
      // is below every position and stays as it is.
      if (state->selection >= at) ++state->selection;
      Changed(handle);
      return at;
    }
    case CB_DELETESTRING:
      if (!valid) return CB_ERR;
      state->items.erase(state->items.begin() + index);
      // Deleting the selected item clears the selection; deleting one before it moves the index
      // down. With item 3 selected, deleting item 1 leaves 2, which is still the same item.
      if (state->selection == index)
        state->selection = -1;
      else if (state->selection > index)
        --state->selection;
      Changed(handle);
      return static_cast<LRESULT>(state->items.size());
    case CB_RESETCONTENT:
      state->items.clear();
      state->selection = -1;
      Changed(handle);
      return CB_OKAY;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return state->selection >= 0 ? state->selection : CB_ERR;
    // An invalid index, -1 included, clears the selection and returns CB_ERR. The parent gets no
    // notification, unlike a user's choice, which goes through ComboPicked.
    case CB_SETCURSEL:
      state->selection = valid ? index : -1;
      Changed(handle);
      return valid ? index : CB_ERR;
    case CB_GETITEMDATA: return valid ? state->items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid) return CB_ERR;
      state->items[static_cast<size_t>(index)].data = lParam;
      return TRUE;
    case CB_GETLBTEXT: {
      if (!valid) return CB_ERR;
      const std::string& text = state->items[static_cast<size_t>(index)].text;
      // The message carries no buffer size, so the caller must provide room for the
      // CB_GETLBTEXTLEN length plus the terminating zero. A null buffer just yields the length.
      if (char* buffer = reinterpret_cast<char*>(lParam)) {
        memcpy(buffer, text.c_str(), text.size() + 1);
      }
      return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN: return valid ? static_cast<LRESULT>(state->items[static_cast<size_t>(index)].text.size()) : CB_ERR;
    case CB_FINDSTRING: return FindItem(*state, wParam, reinterpret_cast<const char*>(lParam), false);
    case CB_FINDSTRINGEXACT: return FindItem(*state, wParam, reinterpret_cast<const char*>(lParam), true);
    // Matches by prefix, not by whole text. When nothing matches, the present selection stays.
    case CB_SELECTSTRING: {
      int found = FindItem(*state, wParam, reinterpret_cast<const char*>(lParam), false);
      if (found != CB_ERR) {
        state->selection = found;
        Changed(handle);
      }
      return found;
    }
    case CB_SHOWDROPDOWN: return TRUE;
    case CB_GETDROPPEDSTATE: return FALSE;
    case CB_SETITEMHEIGHT: return 0;
    case CB_GETITEMHEIGHT: return 16;
    case CB_SETEXTENDEDUI: return CB_OKAY;
    case CB_GETEXTENDEDUI: return FALSE;
    case CB_LIMITTEXT: return TRUE;
    case CB_INITSTORAGE: return static_cast<LRESULT>(state->items.size()) + static_cast<LRESULT>(wParam);
    case CB_SETDROPPEDWIDTH:
    case CB_GETDROPPEDWIDTH:
    case CB_GETHORIZONTALEXTENT:
    case CB_SETHORIZONTALEXTENT:
    case CB_GETTOPINDEX:
    case CB_SETTOPINDEX: return 0;
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!buffer || !wParam) return 0;
      // The text of a combo box is that of its selected item, not window->text, and it is empty
      // without a selection. Reading "Medium" into a 4-byte buffer stores "Med" plus the zero and
      // returns 3.
      std::string text = state->selection >= 0 ? state->items[static_cast<size_t>(state->selection)].text : "";
      size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return state->selection >= 0 ? static_cast<LRESULT>(state->items[static_cast<size_t>(state->selection)].text.size()) : 0;
    // Claims the arrow keys, so that dialog navigation leaves them to the WM_KEYDOWN case below.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
      int target = state->selection;
      switch (wParam) {
        case VK_DOWN:
        // From no selection (-1), Down gives min(count - 1, 0), the first item of a list that has
        // any. Up gives max(0, -2), which is also item 0.
        case VK_RIGHT: target = std::min(count - 1, state->selection + 1); break;
        case VK_UP:
        case VK_LEFT: target = std::max(0, state->selection - 1); break;
        case VK_HOME: target = 0; break;
        case VK_END: target = count - 1; break;
        default: return 0;
      }
      // An empty list is ruled out here, as the targets above may then be -1 or 0 with no item
      // behind them. At either end of the list the target equals the selection, so the parent
      // hears nothing.
      if (count && target != state->selection) ComboPicked(*window, target);
      return 0;
    }
  }
  return DefWindowProcA(handle, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(handle, message, wParam, lParam);
      Changed(handle);
      return result;
    }
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    // Typing works at the end of the text only: a character is appended and backspace (0x08) drops
    // the last byte. Other codes below 0x20, such as Tab and Enter, are ignored without a
    // notification.
    case WM_CHAR: {
      Window* window = LookupWindow(handle);
      if (!window || (window->style & ES_READONLY)) return 0;
      if (wParam == 0x08) {
        if (!window->text.empty()) window->text.pop_back();
      } else if (wParam >= 0x20) {
        window->text.push_back(static_cast<char>(wParam));
      } else {
        return 0;
      }
      Changed(handle);
      NotifyParent(*window, 0x0300);  // EN_CHANGE
      return 0;
    }
  }
  return DefWindowProcA(handle, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK DialogWindowProc(HWND, UINT, WPARAM, LPARAM);
ATOM RegisterSystemClass(const char* name, WNDPROC proc, HCURSOR cursor, HBRUSH background, int extra);

// Runs its body once per process; later calls return at the flag.
void RegisterSystemClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // A class brush may be a colour index plus one instead of a real brush. WM_ERASEBKGND in
  // DefWindowProcA turns it back. The control classes pass null instead, so that handler paints no
  // background for them.
  HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
  RegisterSystemClass("Button", ButtonProc, arrow, nullptr, 0);
  RegisterSystemClass("Static", StaticProc, arrow, nullptr, 0);
  RegisterSystemClass("ComboBox", ComboProc, arrow, nullptr, 0);
  RegisterSystemClass("Edit", EditProc, LoadCursorA(nullptr, IDC_IBEAM), nullptr, 0);
  RegisterSystemClass("#32770", DialogWindowProc, arrow, face, 0);
}

// Recognises a control class by its window procedure, so the dialog class, though also a system
// class, does not count.
bool IsControlClass(const WindowClass* cls) {
  if (!cls || !cls->system) return false;
  return cls->proc == ButtonProc || cls->proc == StaticProc || cls->proc == ComboProc || cls->proc == EditProc;
}

// Expects a window whose class passes IsControlClass: whatever is not a button, static or combo
// box is set up as an edit field. The class's procedure is used, not the window's own, so a
// replaced window procedure does not change the kind.
void SetupControl(Window& window) {
  auto state = std::make_unique<ControlState>();
  WNDPROC proc = window.windowClass->proc;
  if (proc == ButtonProc) {
    switch (window.style & BS_TYPEMASK) {
      case BS_DEFPUSHBUTTON: state->kind = ControlKind::DefPushButton; break;
      case BS_RADIOBUTTON: state->kind = ControlKind::RadioButton; break;
      case BS_AUTORADIOBUTTON: state->kind = ControlKind::RadioButton; state->automatic = true; break;
      case BS_CHECKBOX:
      // The three-state styles share the CheckBox kind. ButtonClicked reads the style again to
      // learn whether a third state exists.
      case BS_3STATE: state->kind = ControlKind::CheckBox; break;
      case BS_AUTOCHECKBOX:
      case BS_AUTO3STATE: state->kind = ControlKind::CheckBox; state->automatic = true; break;
      case BS_GROUPBOX: state->kind = ControlKind::GroupBox; break;
      default: state->kind = ControlKind::PushButton; break;
    }
  } else if (proc == StaticProc) {
    state->kind = ControlKind::Static;
  } else if (proc == ComboProc) {
    state->kind = ControlKind::ComboBox;
  } else {
    state->kind = ControlKind::Edit;
  }
  window.control = std::move(state);
}

// Packs the id into the low word and the code into the high word: id 10 with code 0x0300 gives
// 0x0300000A. The message is sent, not posted, so the parent's handler runs before this returns
// and may destroy the control. Callers must look the window up again before touching it.
void NotifyParent(Window& control, WORD code) {
  HWND handle = control.handle;
  HWND parent = control.parent;
  WORD id = static_cast<WORD>(control.id);
  if (parent && LookupWindow(parent))
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(handle));
}

void ButtonClicked(Window& button) {
  if (!button.control || (button.style & WS_DISABLED)) return;
  HWND handle = button.handle;
  ControlState& state = *button.control;
  // Only automatic buttons change by themselves. A plain radio button or check box just reports
  // the click, and the program sets the mark with BM_SETCHECK.
  if (state.automatic && state.kind == ControlKind::RadioButton) {
    for (HWND other : RadioGroup(button)) {
      ControlState* s = StateOf(other);
      UINT check = other == handle ? BST_CHECKED : BST_UNCHECKED;
      // Touches only buttons whose mark differs. With A checked out of A, B and C, a click on B
      // updates A and B, and the backend hears nothing about C.
      if (s && s->check != check) {
        s->check = check;
        Changed(other);
      }
    }
  } else if (state.automatic && state.kind == ControlKind::CheckBox) {
    bool tri = (button.style & BS_TYPEMASK) == BS_AUTO3STATE;
    // A three-state box cycles unchecked, checked, indeterminate, unchecked; a two-state box
    // alternates between the first two.
    state.check = state.check == BST_UNCHECKED ? BST_CHECKED : (tri && state.check == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED);
    Changed(handle);
  }
  if (Window* w = LookupWindow(handle)) NotifyParent(*w, BN_CLICKED);
}

void ComboPicked(Window& combo, int index) {
  if (!combo.control || (combo.style & WS_DISABLED)) return;
  ControlState& state = *combo.control;
  if (index < 0 || index >= static_cast<int>(state.items.size())) return;
  HWND handle = combo.handle;
  // Compared before the selection is overwritten. The new index is stored ahead of both
  // notifications, so a parent that asks with CB_GETCURSEL gets the new choice.
  bool changed = state.selection != index;
  state.selection = index;
  Changed(handle);
  if (Window* w = LookupWindow(handle)) NotifyParent(*w, CBN_SELENDOK);
  // Picking the item that is already selected still sends CBN_SELENDOK, but not CBN_SELCHANGE. The
  // second lookup covers a parent that destroyed the combo box while handling the first message.
  if (!changed) return;
  if (Window* w = LookupWindow(handle)) NotifyParent(*w, CBN_SELCHANGE);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

// Clears or sets each existing control with an id in the inclusive range and skips gaps. For 101
// to 103 with 102 chosen, 101 and 103 are cleared. A check box whose id lies in the range is
// cleared too, so the range should cover one radio group only.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  if (!LookupWindow(dialog)) return FALSE;
  for (int id = firstId; id <= lastId; ++id) {
    HWND item = GetDlgItem(dialog, id);
    if (item) SendMessageA(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  // A missing control gives 0, the same value as BST_UNCHECKED, so callers cannot tell the two
  // apart.
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}
