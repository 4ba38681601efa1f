// Dialogs from templates: parsing, creation of the dialog and its controls, the default dialog
// procedure, keyboard handling (IsDialogMessageA) and the modal loop of DialogBoxParamA.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/win32/kernel.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Turns binary dialog templates into live windows and runs them. ParseTemplate reads the bytes
// through Reader into a DialogTemplate, CreateDialogFromTemplate builds the window, font and
// controls from it, and for a modal dialog RunModal then pumps messages until the dialog ends. The
// steps share the window's DialogState: procedure, default button, base units, result, and the
// ended flag that EndDialog sets and RunModal watches. Messages reach the program's procedure
// through DialogWindowProc, with DefDlgProcA as the fallback, while IsDialogMessageA turns keys
// into commands and focus moves. Handlers may destroy the dialog at many points, so handles are
// looked up again after messages are sent.
struct ItemTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::string className;
  // A nonzero atom takes precedence over className when the control is created.
  WORD classAtom = 0;
  std::string text;
  WORD textOrdinal = 0;
  bool textIsOrdinal = false;
};

// Filled by ParseTemplate from either template layout. The defaults stand when the template has no
// DS_SETFONT block; an empty face is replaced at creation.
struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  WORD menuOrdinal = 0;
  std::string className;
  std::string title;
  int points = 8;
  std::string face;
  std::vector<ItemTemplate> items;
};

// A bounds-checked cursor over little-endian data. Reads return false instead of passing the end,
// and the parser gives up at the first false, so a half-read value is not used.
class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool Word(WORD* value) {
    if (offset_ + 2 > size_) return false;
    *value = static_cast<WORD>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return true;
  }
  bool Dword(DWORD* value) {
    WORD lo, hi;
    if (!Word(&lo) || !Word(&hi)) return false;
    *value = lo | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  // The 16 bits are reinterpreted as signed, so 0xFFFE reads as -2 and controls can have negative
  // positions.
  bool Short(short* value) {
    WORD w;
    if (!Word(&w)) return false;
    *value = static_cast<short>(w);
    return true;
  }
  // Reads 16-bit characters up to a zero word. Codes below 0x100 are kept as one byte and higher
  // ones become '?', so the result has one byte for each character read.
  bool Text(std::string* text) {
    text->clear();
    for (;;) {
      WORD ch;
      if (!Word(&ch)) return false;
      if (!ch) return true;
      text->push_back(ch < 0x100 ? static_cast<char>(ch) : '?');
    }
  }
  // A name-or-ordinal field: 0 (none), 0xFFFF + ordinal, or a string.
  bool NameOrOrdinal(std::string* text, WORD* ordinal, bool* isOrdinal) {
    WORD first;
    // Peeks at the first word without moving on, because for a string that word is already its
    // first character and Text must read it again.
    if (offset_ + 2 > size_) return false;
    first = static_cast<WORD>(data_[offset_] | (data_[offset_ + 1] << 8));
    *isOrdinal = false;
    if (first == 0xFFFF) {
      offset_ += 2;
      *isOrdinal = true;
      return Word(ordinal);
    }
    // An absent field is a single zero word, which Text reads as an empty string; the ordinal then
    // keeps the value the caller gave it.
    return Text(text);
  }
  bool Skip(size_t n) {
    if (offset_ + n > size_) return false;
    offset_ += n;
    return true;
  }
  // Rounds up to a multiple of four from the template's start: 13 becomes 16 and 12 stays 12. This
  // can step past the end, which the next read then reports.
  void AlignDword() { offset_ = (offset_ + 3) & ~static_cast<size_t>(3); }

 private:
  const BYTE* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Returns false on truncated data, possibly with part of the output already filled in, so callers
// drop the result on failure.
bool ParseTemplate(const BYTE* data, size_t size, DialogTemplate* out) {
  Reader r(data, size);
  WORD first, second;
  if (!r.Word(&first) || !r.Word(&second)) return false;
  // The extended layout opens with the words 1 and 0xFFFF. In the standard layout the same four
  // bytes are the style, so they are put back together below instead of being read again.
  bool extended = first == 1 && second == 0xFFFF;
  WORD count = 0;
  if (extended) {
    DWORD helpId;
    if (!r.Dword(&helpId) || !r.Dword(&out->exStyle) || !r.Dword(&out->style)) return false;
  } else {
    out->style = first | (static_cast<DWORD>(second) << 16);
    if (!r.Dword(&out->exStyle)) return false;
  }
  if (!r.Word(&count) || !r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) || !r.Short(&out->cy)) return false;
  bool ordinal;
  // A window class given by ordinal is read to keep the cursor right but is not kept, so className
  // stays empty and the default dialog class is used.
  WORD classOrdinal;
  if (!r.NameOrOrdinal(&out->menu, &out->menuOrdinal, &ordinal)) return false;
  if (!r.NameOrOrdinal(&out->className, &classOrdinal, &ordinal)) return false;
  if (!r.Text(&out->title)) return false;
  // The font block exists in the data only when this style bit is set; reading it otherwise would
  // swallow the first control's header.
  if (out->style & DS_SETFONT) {
    WORD points;
    if (!r.Word(&points)) return false;
    out->points = points;
    if (extended && !r.Skip(4)) return false;  // weight, italic, charset
    if (!r.Text(&out->face)) return false;
  }
  // Bounds the work and the number of windows one template can ask for.
  if (count > 1024) return false;
  for (WORD i = 0; i < count; ++i) {
    // Items start on a four-byte boundary, while the strings before them can end on any even
    // offset.
    r.AlignDword();
    ItemTemplate item;
    // The layouts differ in order as well as size: extended items put a help id and the extended
    // style before the style, and carry a 32-bit control id instead of a 16-bit one.
    if (extended) {
      DWORD helpId;
      if (!r.Dword(&helpId) || !r.Dword(&item.exStyle) || !r.Dword(&item.style)) return false;
    } else {
      if (!r.Dword(&item.style) || !r.Dword(&item.exStyle)) return false;
    }
    if (!r.Short(&item.x) || !r.Short(&item.y) || !r.Short(&item.cx) || !r.Short(&item.cy)) return false;
    if (extended) {
      if (!r.Dword(&item.id)) return false;
    } else {
      WORD id;
      if (!r.Word(&id)) return false;
      item.id = id;
    }
    bool isOrdinal;
    if (!r.NameOrOrdinal(&item.className, &item.classAtom, &isOrdinal)) return false;
    if (!r.NameOrOrdinal(&item.text, &item.textOrdinal, &item.textIsOrdinal)) return false;
    WORD extra;
    // Creation data is a byte count followed by that many bytes. It is stepped over, and controls
    // are created with a null parameter.
    if (!r.Word(&extra) || !r.Skip(extra)) return false;
    out->items.push_back(item);
  }
  return true;
}

// Gives null for an unlisted atom, and the creation loop then leaves that control out without
// failing the dialog.
const char* ClassForAtom(WORD atom) {
  switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
  }
  return nullptr;
}

// Tests the control's own visible flag and not IsWindowVisible, since the dialog itself is still
// hidden when its first focus is chosen.
HWND FirstTabStop(HWND dialog) {
  for (HWND child : ChildrenOf(dialog)) {
    Window* w = LookupWindow(child);
    if (w && (w->style & WS_TABSTOP) && w->visible && !(w->style & WS_DISABLED)) return child;
  }
  return nullptr;
}

// The control that carries the dialog's default (DM_GETDEFID).
int DefaultId(Window& dialog) {
  // Zero means no default button has been set, so IDOK stands in.
  if (dialog.dialog && dialog.dialog->defaultId) return dialog.dialog->defaultId;
  return IDOK;
}

}  // namespace

// The dialog's font goes with the dialog, after its controls.
DialogState::~DialogState() {
  // The dialog window and its controls share this one handle, and the dialog's state owns it.
  if (templateFont) DeleteObject(templateFont);
}

// Offers each message to the dialog procedure and falls back to DefDlgProcA when that returns
// zero. Until the state is attached during creation, messages go to DefWindowProcA.
LRESULT CALLBACK DialogWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = LookupWindow(handle);
  if (!window || !window->dialog) return DefWindowProcA(handle, message, wParam, lParam);
  DLGPROC proc = window->dialog->proc;
  if (proc) {
    // Cleared before the call so that a result left by an earlier message is not returned for this
    // one.
    window->dialog->msgResult = 0;
    INT_PTR handled = proc(handle, message, wParam, lParam);
    // The procedure may have destroyed its own window, in which case the state must not be touched
    // again.
    if (!(window = LookupWindow(handle))) return handled;
    if (handled) {
      // For these messages the procedure's return value is itself the answer, such as a brush. For
      // others it only says "handled", and the answer is what was stored under DWLP_MSGRESULT.
      switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_QUERYDRAGICON:
          return handled;
      }
      return window->dialog ? window->dialog->msgResult : handled;
    }
  }
  return DefDlgProcA(handle, message, wParam, lParam);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

LRESULT DefDlgProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* window = LookupWindow(handle);
  if (!window) return 0;
  switch (message) {
    // Closing acts like pressing Cancel: the command is posted and the dialog procedure decides
    // what happens. A disabled Cancel button blocks closing; without such a button the command
    // goes out with a null control.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(handle, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      PostMessageA(handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    // The id is in the low word and DC_HASDEFID in the high word, so readers such as
    // IsDialogMessageA take LOWORD.
    case DM_GETDEFID: return MAKELRESULT(DefaultId(*window), DC_HASDEFID);
    case DM_SETDEFID:
      if (window->dialog) {
        // Both buttons are looked up before the stored id changes, so the old one can lose its
        // default look and the new one gain it.
        HWND old = GetDlgItem(handle, window->dialog->defaultId);
        HWND now = GetDlgItem(handle, static_cast<int>(wParam));
        window->dialog->defaultId = static_cast<int>(wParam);
        if (old) SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if (now) SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      return TRUE;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(handle, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NEXTDLGCTL: {
      // With a nonzero lParam, wParam is the control to focus. Otherwise wParam is a direction,
      // nonzero meaning the previous tab stop.
      HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(handle, GetFocus(), wParam != 0);
      if (target) SetFocus(target);
      return 0;
    }
  }
  return DefWindowProcA(handle, message, wParam, lParam);
}

// Builds the dialog hidden, fills it, runs WM_INITDIALOG and shows it last. Returns null if the
// window cannot be made or is destroyed on the way.
static HWND CreateDialogFromTemplate(const DialogTemplate& t, HINSTANCE instance, HWND owner, DLGPROC proc, LPARAM param,
                                     bool modal) {
  EnsureBackend();
  RegisterSystemClasses();
  std::string face = t.face.empty() ? "MS Shell Dlg" : t.face;
  SIZE units = GetBackend().DialogBaseUnits(face, t.points);
  // Dialog units are quarters of the base width and eighths of the base height, rounded to the
  // nearest pixel. With base units of 6 by 13, a control 50 by 14 becomes 75 by 23 pixels.
  auto toX = [&](int du) { return MulDiv(du, units.cx, 4); };
  auto toY = [&](int du) { return MulDiv(du, units.cy, 8); };

  // Visibility is held back so that the user does not see the dialog before its controls and
  // WM_INITDIALOG are done.
  DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  if (t.style & DS_MODALFRAME) style |= WS_DLGFRAME;  // the modal frame implies a dialog border
  DWORD exStyle = t.exStyle | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
  // The template size is the client area, so the frame is added around it. With insets of 3 left,
  // 26 top, 3 right and 3 bottom, a 200 by 100 client gives {-3, -26, 203, 103}, a window of 206
  // by 129.
  RECT rect{0, 0, toX(t.cx), toY(t.cy)};
  AdjustWindowRectEx(&rect, style, !t.menu.empty() || t.menuOrdinal, exStyle);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x, y;
  RECT work = GetBackend().WorkArea();
  Window* ownerWindow = LookupWindow(owner);
  if ((t.style & DS_CENTER) || !ownerWindow) {
    // Centred on the owner while it shows, else on the work area; kept within the work area below.
    RECT area = work;
    if (ownerWindow && ownerWindow->visible && !ownerWindow->minimized) area = WindowRectOnScreen(*ownerWindow);
    x = area.left + ((area.right - area.left) - width) / 2;
    y = area.top + ((area.bottom - area.top) - height) / 2;
  } else {
    RECT client = ClientRectOnScreen(*ownerWindow);
    // The template position is relative to the owner's client area and names the dialog's client
    // corner; the negative rect.left and rect.top move the frame outward from it.
    x = client.left + toX(t.x) + rect.left;
    y = client.top + toY(t.y) + rect.top;
  }
  // The lower bound is applied last, so a dialog larger than the work area keeps its left and top
  // edges in view and overflows on the right and bottom.
  x = std::max<int>(work.left, std::min<int>(x, work.right - width));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));

  HMENU menu = nullptr;
  if (t.menuOrdinal) menu = LoadMenuA(instance, MAKEINTRESOURCEA(t.menuOrdinal));
  else if (!t.menu.empty()) menu = LoadMenuA(instance, t.menu.c_str());

  // The dialog's window is made without its procedure first, so WM_CREATE does not reach it.
  const char* dialogClass = t.className.empty() ? "#32770" : t.className.c_str();
  HWND dialog = CreateWindowExA(exStyle, dialogClass, t.title.c_str(), style, x, y, width, height, owner, menu, instance, nullptr);
  Window* window = LookupWindow(dialog);
  if (!window) return nullptr;
  // Attached once the window exists; the procedure stays unset until the controls are in place, so
  // their creation messages do not reach it.
  window->dialog = std::make_unique<DialogState>();
  window->dialog->modal = modal;
  window->dialog->baseUnitX = units.cx;
  window->dialog->baseUnitY = units.cy;
  window->dialog->fontName = face;
  window->dialog->fontPoints = t.points;
  // The default id is known before the first control is created. If several default push buttons
  // are listed, the last one wins.
  for (const ItemTemplate& item : t.items) {
    if (item.classAtom == 0x80 && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) window->dialog->defaultId = static_cast<int>(item.id);
  }
  // A negative height asks for character height. Points are converted at 96 dots per inch: 8
  // points give -11.
  HFONT font = CreateFontA(-MulDiv(t.points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, face.c_str());
  window->font = font;
  window->dialog->templateFont = font;

  for (const ItemTemplate& item : t.items) {
    const char* cls = item.classAtom ? ClassForAtom(item.classAtom) : item.className.c_str();
    if (!cls) continue;
    char ordinalText[16];
    const char* text = item.text.c_str();
    if (item.textIsOrdinal) {
      // An ordinal text is passed as "#" and the number, so ordinal 5 becomes "#5".
      snprintf(ordinalText, sizeof(ordinalText), "#%u", item.textOrdinal);
      text = ordinalText;
    }
    // WS_CHILD is forced, which makes CreateWindowExA take the menu argument as the control id.
    HWND control = CreateWindowExA(item.exStyle, cls, text, item.style | WS_CHILD, toX(item.x), toY(item.y), toX(item.cx),
                                   toY(item.cy), dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
                                   nullptr);
    if (!LookupWindow(dialog)) return nullptr;
    if (Window* c = LookupWindow(control)) {
      c->font = font;
      // An icon control names its picture by ordinal. The program's own icon is tried first, then
      // the system one, and the "#n" text is cleared so that it is not drawn as a caption.
      if (item.textIsOrdinal && c->control && c->control->kind == ControlKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
        c->bigIcon = LoadIconA(instance, MAKEINTRESOURCEA(item.textOrdinal));
        if (!c->bigIcon) c->bigIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(item.textOrdinal));
        c->text.clear();
        GetBackend().ControlChanged(*c);
      }
    }
  }
  window = LookupWindow(dialog);
  if (!window) return nullptr;
  window->dialog->proc = proc;
  HWND focus = FirstTabStop(dialog);
  // The first tab stop is offered as the initial focus. A null procedure counts as TRUE, which
  // accepts it.
  LRESULT setFocus = proc ? proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) : TRUE;
  if (!LookupWindow(dialog)) return nullptr;
  if (setFocus) {
    // Searched again, because WM_INITDIALOG may have hidden, disabled or added controls. A FALSE
    // return skips this and leaves the focus where the procedure put it.
    HWND target = FirstTabStop(dialog);
    if (target) SetFocus(target);
  }
  window = LookupWindow(dialog);
  if (!window) return nullptr;
  // A dialog that called EndDialog during WM_INITDIALOG is not shown.
  if (t.style & WS_VISIBLE && !window->dialog->ended) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

static const std::vector<BYTE>* DialogResource(LPCSTR name) {
  const std::vector<BYTE>* data = scanblur::FindResourceData(name, RT_DIALOG);
  if (!data) SetLastError(1814);
  return data;
}

// Runs the dialog until it is ended, destroyed or WM_QUIT arrives, then destroys it and returns
// its result. Returns -1 if there is no dialog to run.
static INT_PTR RunModal(HWND dialog, HWND owner) {
  Window* window = LookupWindow(dialog);
  if (!window || !window->dialog) return -1;
  // Remembered so that an owner which was disabled before the call stays disabled afterwards.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  // A modal dialog is shown even without WS_VISIBLE in its template, since nobody could answer it
  // otherwise.
  if (!window->dialog->ended && !window->visible) ShowWindow(dialog, SW_SHOWNORMAL);
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    window = LookupWindow(dialog);
    if (!window || !window->dialog || window->dialog->ended) break;
    MSG msg;
    // The null window filter takes messages for other windows too, so they keep working while the
    // dialog is up.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The quit is set aside and posted again after the dialog is gone, so that the outer message
      // loop ends as well.
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      if (!IsDialogMessageA(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    // Reached only with an empty queue. The backend may ask for another round; otherwise the loop
    // sleeps until something arrives.
    if (GetBackend().DialogIdle(dialog)) continue;
    WaitMessage();
  }
  INT_PTR result = IDCANCEL;
  // Read before DestroyWindow, which replaces a result of zero with IDCANCEL. A dialog already
  // destroyed reports IDCANCEL.
  if ((window = LookupWindow(dialog)) && window->dialog) result = window->dialog->result;
  // The owner is enabled again before the dialog goes, so that it gets the activation back.
  if (ownerWasEnabled && LookupWindow(owner)) EnableWindow(owner, TRUE);
  if (LookupWindow(dialog)) DestroyWindow(dialog);
  if (owner && LookupWindow(owner)) SetActiveWindow(owner);
  if (quit) PostQuitMessage(quitCode);
  return result;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC proc, LPARAM param) {
  if (!dialogTemplate) return -1;
  // An in-memory template carries no size: parse up to a generous bound; the parser stops at the end.
  DialogTemplate t;
  if (!ParseTemplate(reinterpret_cast<const BYTE*>(dialogTemplate), 1 << 20, &t)) return -1;
  if (owner && !LookupWindow(owner)) return -1;
  HWND dialog = CreateDialogFromTemplate(t, instance, owner, proc, param, true);
  if (!dialog) return -1;
  return RunModal(dialog, owner);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const std::vector<BYTE>* data = DialogResource(templateName);
  if (!data) return -1;
  // Checked before anything is created, so a stale owner handle gives -1 and not a dialog without
  // an owner.
  if (owner && !LookupWindow(owner)) {
    SetLastError(1400);
    return -1;
  }
  DialogTemplate t;
  if (!ParseTemplate(data->data(), data->size(), &t)) return -1;
  HWND dialog = CreateDialogFromTemplate(t, instance, owner, proc, param, true);
  if (!dialog) return -1;
  return RunModal(dialog, owner);
}

// The modeless form: it returns as soon as the dialog is built, and the caller's own loop has to
// pass messages to IsDialogMessageA.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const std::vector<BYTE>* data = DialogResource(templateName);
  if (!data) return nullptr;
  DialogTemplate t;
  if (!ParseTemplate(data->data(), data->size(), &t)) return nullptr;
  return CreateDialogFromTemplate(t, instance, owner, proc, param, false);
}

// Only records the outcome; RunModal notices the flag and destroys the window, so the procedure
// can go on using its handle after this call.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* window = LookupWindow(dialog);
  if (!window || !window->dialog) return FALSE;
  window->dialog->ended = true;
  window->dialog->result = result;
  if (!window->dialog->modal) return TRUE;
  // RunModal may be asleep in WaitMessage and has to wake to see the flag.
  GetBackend().Wake();
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!LookupWindow(dialog)) return nullptr;
  for (HWND child : ChildrenOf(dialog)) {
    Window* w = LookupWindow(child);
    // Ids are compared by their low 16 bits, so -1 finds a control stored as 0xFFFF or 0xFFFFFFFF.
    // With duplicate ids the control created first is returned.
    if (w && static_cast<int>(static_cast<WORD>(w->id)) == static_cast<int>(static_cast<WORD>(id))) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  Window* w = LookupWindow(control);
  return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
  // Leaves an empty string when the control does not exist; GetDlgItemInt relies on this to parse
  // a defined buffer.
  if (text && maxCount > 0) text[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextA(item, text, maxCount)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  char text[16];
  if (isSigned)
    snprintf(text, sizeof(text), "%d", static_cast<int>(value));
  else
    snprintf(text, sizeof(text), "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  char text[32];
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  char* end = nullptr;
  long long value = strtoll(text, &end, 10);
  // The number must run to the end of the text: "12" is accepted, "12a" and "" are refused, and
  // "-5" is accepted only when isSigned is set.
  bool ok = end && end != text && *end == 0 && (isSigned || value >= 0);
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(value) : 0;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  Window* window = LookupWindow(dialog);
  if (!window || !window->dialog || !rect) return FALSE;
  // Uses the base units saved at creation, so the result lines up with the controls laid out from
  // the template.
  int bx = window->dialog->baseUnitX, by = window->dialog->baseUnitY;
  rect->left = MulDiv(rect->left, bx, 4);
  rect->right = MulDiv(rect->right, bx, 4);
  rect->top = MulDiv(rect->top, by, 8);
  rect->bottom = MulDiv(rect->bottom, by, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

// Walks the usable tab stops in creation order and wraps round. A control that is not a stop leads
// to the first one, or the last when going back.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  for (HWND child : ChildrenOf(dialog)) {
    Window* w = LookupWindow(child);
    if (w && (w->style & WS_TABSTOP) && w->visible && !(w->style & WS_DISABLED)) stops.push_back(child);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  size_t n = stops.size();
  // Adding n before subtracting keeps the unsigned index from going below zero: with 3 stops, back
  // from 0 gives (0 + 3 - 1) % 3 = 2.
  return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> children = ChildrenOf(dialog);
  auto it = std::find(children.begin(), children.end(), control);
  if (it == children.end()) return nullptr;
  // The group runs from the WS_GROUP item at or before the control to the next WS_GROUP item.
  auto first = it;
  while (first != children.begin()) {
    Window* w = LookupWindow(*first);
    if (w && (w->style & WS_GROUP)) break;
    --first;
  }
  auto last = it + 1;
  while (last != children.end()) {
    Window* w = LookupWindow(*last);
    if (w && (w->style & WS_GROUP)) break;
    ++last;
  }
  std::vector<HWND> group(first, last);
  std::vector<HWND> usable;
  // Hidden and disabled members are skipped after the group's limits are found, so a disabled
  // WS_GROUP item still starts its group.
  for (HWND h : group) {
    Window* w = LookupWindow(h);
    if (w && w->visible && !(w->style & WS_DISABLED)) usable.push_back(h);
  }
  if (usable.empty()) return control;
  auto self = std::find(usable.begin(), usable.end(), control);
  if (self == usable.end()) return usable.front();
  size_t i = static_cast<size_t>(self - usable.begin()), n = usable.size();
  return usable[previous ? (i + n - 1) % n : (i + 1) % n];
}

// TRUE means the message was fully dealt with, dispatching included; on FALSE the caller must
// translate and dispatch it.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (!msg || !LookupWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  Window* target = LookupWindow(msg->hwnd);
  // The focused control is asked which keys it wants for itself; the answer decides below whether
  // a key steers the dialog or goes to the control.
  LRESULT code = target ? SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
    switch (msg->wParam) {
      case VK_ESCAPE:
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return TRUE;
      case VK_RETURN: {
        // Leaving the switch sends the key on to the control by the dispatch at the end.
        if (code & DLGC_WANTALLKEYS) break;
        int id;
        // A focused push button answers Return itself; from other controls the dialog's default
        // button is used.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
          id = GetDlgCtrlID(msg->hwnd);
        else
          id = LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0));
        HWND button = GetDlgItem(dialog, id);
        if (!button || IsWindowEnabled(button))
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
      }
      case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
        SendMessageA(dialog, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
        return TRUE;
      case VK_UP:
      case VK_DOWN:
      case VK_LEFT:
      case VK_RIGHT:
        if (code & DLGC_WANTARROWS) break;
        if (code & DLGC_RADIOBUTTON) {
          bool back = msg->wParam == VK_UP || msg->wParam == VK_LEFT;
          HWND next = GetNextDlgGroupItem(dialog, msg->hwnd, back ? TRUE : FALSE);
          // Arrow keys in a radio group move the focus and select the button at once, wrapping
          // within the group.
          if (next && next != msg->hwnd) {
            SetFocus(next);
            if (Window* w = LookupWindow(next)) ButtonClicked(*w);
          }
          return TRUE;
        }
        break;
    }
  }
  if ((msg->message == WM_CHAR) && (msg->wParam == '\r' || msg->wParam == 0x1B || msg->wParam == '\t') &&
      !(code & DLGC_WANTALLKEYS))
    return TRUE;
  // Mnemonics: Alt with the letter, or the letter alone where the focus takes no characters.
  if (msg->message == WM_SYSCHAR || (msg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)))) {
    bool press = false;
    HWND control = MnemonicTarget(dialog, GetFocus(), static_cast<int>(msg->wParam), &press);
    if (control) {
      SetFocus(control);
      // Moving the focus runs handlers that may destroy the control.
      if (press && LookupWindow(control)) SendMessageA(control, BM_CLICK, 0, 0);
      return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}
