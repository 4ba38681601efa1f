// MessageBoxA: answered by the backend (headless) or shown as a dialog built from a template made
// on the spot: the icon, the text and the buttons of the box's type.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/kernel.h"
#include "platform/win32/resource_writer.h"
#include "platform/win32/kernel.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Answers MessageBoxA through the backend's ShowMessageBox or, when that returns -1, with a modal
// dialog laid out here. Buttons and icon follow from the type bits; the text is measured in
// pixels, turned into dialog units and written with WriteItem into a template in memory. While the
// dialog runs, currentBox lets the dialog procedure reach the box's data, which lives on the stack
// of MessageBoxA. The two Backend methods supply the measurements that the layout rests on.
struct ButtonSpec {
  int id;
  const char* text;
};

std::vector<ButtonSpec> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
  }
  return {{IDOK, "OK"}};
}

WORD IconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return 32513;         // IDI_HAND
    case MB_ICONQUESTION: return 32514;     // IDI_QUESTION
    case MB_ICONEXCLAMATION: return 32515;  // IDI_EXCLAMATION
    case MB_ICONASTERISK: return 32516;     // IDI_ASTERISK
  }
  return 0;
}

struct BoxContext {
  std::vector<ButtonSpec> buttons;
  bool cancelAllowed = false;
  int escapeAnswer = IDCANCEL;
};
// Points to the innermost open box. MessageBoxA saves and restores the previous value, because a
// second box can open while the first still runs.
BoxContext* currentBox = nullptr;

INT_PTR CALLBACK MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND || !currentBox) return FALSE;
  int id = LOWORD(wParam);
  // Esc and the close box arrive as IDCANCEL even without a Cancel button. OK alone turns it into
  // IDOK; Yes/No has escapeAnswer 0, so the box stays open.
  if (id == IDCANCEL && !currentBox->cancelAllowed) {
    if (currentBox->escapeAnswer) EndDialog(dialog, currentBox->escapeAnswer);
    return TRUE;
  }
  for (const ButtonSpec& b : currentBox->buttons)
    if (b.id == id) {
      EndDialog(dialog, id);
      return TRUE;
    }
  return TRUE;
}

// Fields go out in the order of a dialog item template, which must start on a 4-byte boundary. A
// nonzero iconId takes the place of the text, which may then be null; the last word says that no
// creation data follows.
void WriteItem(ResourceWriter& w, DWORD style, int x, int y, int cx, int cy, WORD id, WORD classAtom, const char* text,
               WORD iconId) {
  w.AlignTo(4);
  w.Dword(style | WS_CHILD | WS_VISIBLE);
  w.Dword(0);
  w.Word(static_cast<WORD>(x));
  w.Word(static_cast<WORD>(y));
  w.Word(static_cast<WORD>(cx));
  w.Word(static_cast<WORD>(cy));
  w.Word(id);
  w.Ordinal(classAtom);
  if (iconId)
    w.Ordinal(iconId);
  else
    w.Text(text);
  w.Word(0);
}

}  // namespace

SIZE Backend::DialogBaseUnits(const std::string& face, int points) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontA(-MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH, face.c_str());
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32A(dc, alphabet, 52, &size);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // Average letter width over 52 letters, rounded: an extent of 312 pixels gives (12 + 1) / 2 = 6.
  SIZE units{(size.cx / 26 + 1) / 2, size.cy};
  // Units of zero would make MessageBoxA divide by zero.
  if (units.cx <= 0 || units.cy <= 0) units = SIZE{6, 13};
  return units;
}

SIZE Backend::MeasureDialogText(const std::string& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Height -11 is 8 points at 96 dpi, the same font that the template in MessageBoxA names.
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH, "MS Shell Dlg");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  // DT_NOPREFIX matches SS_NOPREFIX on the label, so an & is measured as it will be drawn.
  DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  EnsureBackend();
  if (owner && !LookupWindow(owner)) owner = nullptr;
  const char* body = text ? text : "";
  const char* title = caption ? caption : "Error";
  int answer = GetBackend().ShowMessageBox(owner, body, title, type);
  if (answer != -1) return answer;

  BoxContext box;
  box.buttons = ButtonsFor(type);
  for (auto& b : box.buttons) box.cancelAllowed = box.cancelAllowed || b.id == IDCANCEL;
  // A box with OK alone answers Esc and the close box with OK; one without Cancel ignores them.
  box.escapeAnswer = (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
  WORD icon = IconFor(type);

  SIZE units = GetBackend().DialogBaseUnits("MS Shell Dlg", 8);
  SIZE textSize = GetBackend().MeasureDialogText(body);
  RECT work = GetBackend().WorkArea();
  int maxTextWidth = (work.right - work.left) * 3 / 4;
  // Dialog units from pixels, rounding up.
  auto duX = [&](int px) { return (px * 4 + units.cx - 1) / units.cx; };
  // With a unit height of 13, a 32-pixel icon takes (256 + 12) / 13 = 20 units.
  auto duY = [&](int px) { return (px * 8 + units.cy - 1) / units.cy; };
  // A little room beyond the measured text: controls inset their labels.
  int textCx = duX(std::min<int>(textSize.cx, maxTextWidth) + 8) + 2;
  int textCy = duY(textSize.cy) + 1;
  int iconCx = icon ? duX(32) : 0, iconCy = icon ? duY(32) : 0;
  const int margin = 7, buttonCx = 50, buttonCy = 14, buttonGap = 4;
  int textX = margin + (icon ? iconCx + margin : 0);
  int contentCy = std::max(textCy, iconCy);
  // Three buttons take 3 * 50 + 2 * 4 = 158 units, which with both margins makes the box at least
  // 172 wide.
  int buttonsCx = static_cast<int>(box.buttons.size()) * buttonCx + static_cast<int>(box.buttons.size() - 1) * buttonGap;
  int cx = std::max(textX + textCx + margin, buttonsCx + 2 * margin);
  cx = std::max(cx, 120);
  int buttonsY = margin + contentCy + margin;
  int cy = buttonsY + buttonCy + margin;
  int textY = margin + (contentCy - textCy) / 2;

  // MB_DEFBUTTON2 (0x100) becomes index 1. An index past the last button falls back to the first,
  // as MB_DEFBUTTON3 does with Yes and No.
  int defaultIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (defaultIndex >= static_cast<int>(box.buttons.size())) defaultIndex = 0;

  scanblur::ResourceWriter w;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_VISIBLE;
  w.Dword(style);
  w.Dword((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
  // Must equal the number of WriteItem calls below: the text, the buttons and the icon if there is
  // one.
  WORD count = static_cast<WORD>(box.buttons.size() + 1 + (icon ? 1 : 0));
  w.Word(count);
  w.Word(0);
  w.Word(0);
  w.Word(static_cast<WORD>(cx));
  w.Word(static_cast<WORD>(cy));
  w.Word(0);  // no menu
  w.Word(0);  // default class
  w.Text(title);
  w.Word(8);
  w.Text("MS Shell Dlg");
  if (icon) WriteItem(w, SS_ICON, margin, margin, iconCx, iconCy, static_cast<WORD>(-1), 0x82, nullptr, icon);
  WriteItem(w, SS_LEFT | SS_NOPREFIX, textX, textY, textCx, textCy, 0xFFFF, 0x82, body, 0);
  int x = (cx - buttonsCx) / 2;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    DWORD buttonStyle = WS_TABSTOP | (static_cast<int>(i) == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
    WriteItem(w, buttonStyle, x, buttonsY, buttonCx, buttonCy, static_cast<WORD>(box.buttons[i].id), 0x80, box.buttons[i].text, 0);
    x += buttonCx + buttonGap;
  }

  BoxContext* previous = currentBox;
  currentBox = &box;
  INT_PTR result = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(w.Bytes().data()), owner, MessageBoxProc, 0);
  currentBox = previous;
  // The dialog failed or gave no answer: a box with OK alone counts as confirmed, others return 0.
  if (result <= 0) return box.buttons.front().id == IDOK && box.buttons.size() == 1 ? IDOK : 0;
  return static_cast<int>(result);
}

BOOL MessageBeep(UINT) { return TRUE; }
