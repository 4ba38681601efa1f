// The program's resources, compiled in as data in the platform's binary resource layouts: icon
// 101 (a small blurred saucer), menu 141, accelerator table 113 and the settings dialog 144.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/resource_writer.h"
#include "platform/win32/user.h"
#include "resources/resource_ids.h"

namespace scanblur {
namespace {

// Files a finished writer under an integer id rather than a name, with a null module. Pointer and
// size are both taken here, so the writer must be complete before the call.
void Register(WORD id, LPCSTR type, const ResourceWriter& w) {
  RegisterModuleResource(nullptr, MAKEINTRESOURCEA(id), type, w.Bytes().data(), static_cast<DWORD>(w.Size()));
}

// ---------------------------------------------------------------------------------------------
// Menu 141: "&File" with the settings command, a separator and Exit.

void RegisterMenu() {
  ResourceWriter w;
  w.Word(0);  // version
  w.Word(0);  // header size
  // A popup entry carries no command id in this layout, so its text follows the flags at once.
  // MF_END makes it the last entry of the menu bar; the items after it belong to its popup.
  w.Word(MF_POPUP | MF_END);
  w.Text("&File");
  w.Word(MF_STRING);
  w.Word(IDM_CONFIG_DISPLAY);
  // The text after the tab is only shown at the right of the item; the key itself works through
  // the F2 entry of the accelerator table.
  w.Text("Config &display...\tF2");
  w.Word(MF_SEPARATOR);
  // A separator still takes an id and a text. Without these two fields a reader would take the
  // next item's flags for them.
  w.Word(0);
  w.Text("");
  // MF_END has to sit on the popup's last item, so an item added below Exit must take the flag
  // over.
  w.Word(MF_STRING | MF_END);
  w.Word(IDM_EXIT);
  w.Text("E&xit\tESC");
  Register(IDR_MAIN_MENU, RT_MENU, w);
}

// ---------------------------------------------------------------------------------------------
// Accelerators 113: Esc and Alt+X exit, F2 opens the settings, Alt+Enter toggles fullscreen.

void RegisterAccelerators() {
  struct Entry {
    BYTE flags;
    WORD key;
    WORD command;
  };
  // With FVIRTKEY the key is a virtual-key code, not a character; for letters that code equals the
  // capital's ASCII value, so 'X' serves directly.
  const Entry entries[] = {
      {FVIRTKEY, VK_ESCAPE, IDM_EXIT},
      {FVIRTKEY, VK_F2, IDM_CONFIG_DISPLAY},
      {FVIRTKEY | FALT, VK_RETURN, IDM_TOGGLE_FULLSCREEN},
      {FVIRTKEY | FALT, 'X', IDM_EXIT},
  };
  ResourceWriter w;
  size_t count = sizeof(entries) / sizeof(entries[0]);
  for (size_t i = 0; i < count; ++i) {
    // The table stores no count: 0x80 in the flags marks its end. With four entries only i = 3
    // gets it.
    w.Word(static_cast<WORD>(entries[i].flags | (i + 1 == count ? 0x80 : 0)));
    w.Word(entries[i].key);
    w.Word(entries[i].command);
    // Padding that brings each entry to eight bytes, the fixed stride of the resource format.
    w.Word(0);
  }
  Register(IDR_MAIN_ACCEL, RT_ACCELERATOR, w);
}

// ---------------------------------------------------------------------------------------------
// Dialog 144: the settings dialog.

struct Item {
  WORD classAtom;  // 0x80 button, 0x82 static, 0x85 combo box
  DWORD style;
  const char* text;
  WORD id;
  // Dialog units, which scale with the dialog's font. A combo box's height includes its opened
  // list, hence 100 or 204 for a control that is one line high when closed.
  short x, y, cx, cy;
};

void RegisterSettingsDialog() {
  const WORD kButton = 0x80, kStatic = 0x82, kCombo = 0x85;
  const DWORD group = BS_GROUPBOX;
  // WS_GROUP on the labels also ends the radio group: it starts at "Windowed", takes in
  // "Fullscreen" and stops at the next label, so the arrow keys move between those two buttons
  // only.
  const DWORD label = SS_LEFT | WS_GROUP;
  const DWORD list = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  const WORD none = 0xFFFF;
  // The order is the tab order, and a label's mnemonic moves the focus to the next control that
  // can take it, so each label must stand directly before its combo box.
  const Item items[] = {
      {kButton, group, "Adapter and device", none, 5, 5, 276, 47},
      {kStatic, label, "Display &Adapter:", none, 16, 17, 98, 10},
      {kCombo, list, "", IDC_ADAPTER_COMBO, 124, 15, 149, 100},
      {kStatic, label, "Render &Device:", none, 16, 34, 98, 10},
      {kCombo, list, "", IDC_DEVICE_COMBO, 124, 32, 149, 100},
      {kButton, group, "Display mode settings", none, 5, 56, 276, 98},
      {kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, "&Windowed", IDC_WINDOW, 16, 68, 98, 15},
      {kButton, BS_AUTORADIOBUTTON, "&Fullscreen", IDC_FULLSCREEN, 16, 83, 98, 15},
      {kStatic, label, "Adapter F&ormat:", none, 16, 103, 98, 8},
      {kCombo, list, "", IDC_ADAPTERFORMAT_COMBO, 124, 101, 149, 204},
      {kStatic, label, "&Resolution:", none, 16, 120, 98, 8},
      {kCombo, list, "", IDC_RESOLUTION_COMBO, 124, 118, 149, 204},
      {kStatic, label, "R&efresh Rate:", none, 16, 137, 98, 8},
      {kCombo, list, "", IDC_REFRESHRATE_COMBO, 124, 135, 149, 204},
      {kButton, group, "Device settings", none, 7, 158, 274, 118},
      {kStatic, label, "&Back Buffer Format:", none, 16, 173, 98, 8},
      {kCombo, list, "", IDC_BACKBUFFERFORMAT_COMBO, 124, 170, 149, 100},
      {kStatic, label, "De&pth/Stencil Buffer Format:", none, 16, 190, 98, 8},
      {kCombo, list, "", IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, 124, 187, 149, 100},
      {kStatic, label, "&Multisample Type:", none, 16, 207, 98, 10},
      {kCombo, list, "", IDC_MULTISAMPLE_COMBO, 124, 204, 149, 100},
      {kStatic, label, "Multisample &Quality:", none, 16, 224, 98, 8},
      {kCombo, list, "", IDC_MULTISAMPLE_QUALITY_COMBO, 124, 221, 149, 100},
      {kStatic, label, "&Vertex Processing:", none, 16, 241, 98, 8},
      {kCombo, list, "", IDC_VERTEXPROCESSING_COMBO, 124, 238, 149, 100},
      {kStatic, label, "Present &Interval:", none, 16, 258, 98, 8},
      {kCombo, list, "", IDC_PRESENTINTERVAL_COMBO, 124, 255, 149, 100},
      {kButton, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", IDOK, 86, 286, 50, 14},
      {kButton, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", IDCANCEL, 152, 286, 50, 14},
  };
  ResourceWriter w;
  // DS_SETFONT promises a point size and a face name after the title; flag and fields must be kept
  // or dropped together, or the items would be read from the wrong place.
  w.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  w.Dword(0);
  w.Word(static_cast<WORD>(sizeof(items) / sizeof(items[0])));
  // Position 0, 0; DS_CENTER places the dialog. The next two values are its width and height in
  // dialog units.
  w.Word(0);
  w.Word(0);
  w.Word(289);
  w.Word(302);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text("Direct3D Settings");
  w.Word(8);
  w.Text("MS Shell Dlg");
  for (const Item& item : items) {
    // Each item must start on a four-byte boundary, and the texts before it vary in length, so the
    // padding is worked out afresh every time.
    w.AlignTo(4);
    w.Dword(item.style | WS_CHILD | WS_VISIBLE);
    w.Dword(0);
    w.Word(static_cast<WORD>(item.x));
    w.Word(static_cast<WORD>(item.y));
    w.Word(static_cast<WORD>(item.cx));
    w.Word(static_cast<WORD>(item.cy));
    w.Word(item.id);
    w.Ordinal(item.classAtom);
    w.Text(item.text);
    w.Word(0);  // no creation data
  }
  Register(IDD_SELECTDEVICE, RT_DIALOG, w);
}

// ---------------------------------------------------------------------------------------------
// Icon 101: a silver saucer with a glass dome, softened by a blur, drawn here.

struct Rgba {
  // Straight colour, not multiplied by alpha, with channels from 0 to 1. The defaults make a new
  // image fully transparent.
  float r = 0, g = 0, b = 0, a = 0;
};

// Blends a filled ellipse over the image, with smooth edges from 16 samples per pixel. y grows
// downwards, so upperHalfOnly keeps the samples with py <= cy.
void Stamp(std::vector<Rgba>& image, int size, float cx, float cy, float rx, float ry, Rgba color, bool upperHalfOnly) {
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid, at offsets 0.125, 0.375, 0.625 and 0.875
          // in the pixel.
          float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
          float dx = (px - cx) / rx, dy = (py - cy) / ry;
          if (dx * dx + dy * dy <= 1 && (!upperHalfOnly || py <= cy)) ++hits;
        }
      if (!hits) continue;
      // 8 hits of 16 with a colour alpha of 0.55 give a coverage of 0.275.
      float coverage = hits / 16.0f * color.a;
      Rgba& p = image[static_cast<size_t>(y * size + x)];
      float outA = coverage + p.a * (1 - coverage);
      // A colour of alpha 0 over an empty pixel would otherwise divide by zero below.
      if (outA <= 0) continue;
      // Each colour is weighted by its alpha and divided by the result, so an empty pixel's black
      // does not darken the edge. p.a must still be the old alpha here, which is why it is
      // assigned last.
      p.r = (color.r * coverage + p.r * p.a * (1 - coverage)) / outA;
      p.g = (color.g * coverage + p.g * p.a * (1 - coverage)) / outA;
      p.b = (color.b * coverage + p.b * p.a * (1 - coverage)) / outA;
      p.a = outA;
    }
}

// Shapes are laid out on a 32 by 32 grid and scaled by s, 1.5 for the 48-pixel image. Later stamps
// cover earlier ones, so their order runs from back to front.
std::vector<DWORD> DrawSaucer(int size) {
  std::vector<Rgba> image(static_cast<size_t>(size * size));
  float s = size / 32.0f;
  Stamp(image, size, 16 * s, 21 * s, 12 * s, 3.5f * s, Rgba{0.25f, 0.45f, 0.95f, 0.55f}, false);  // glow below
  Stamp(image, size, 16 * s, 18 * s, 14.5f * s, 5 * s, Rgba{0.55f, 0.58f, 0.64f, 1}, false);      // rim
  Stamp(image, size, 16 * s, 17.2f * s, 12.5f * s, 3.6f * s, Rgba{0.85f, 0.88f, 0.92f, 1}, false);  // upper hull
  Stamp(image, size, 16 * s, 15.5f * s, 7 * s, 7 * s, Rgba{0.55f, 0.85f, 1.0f, 0.95f}, true);        // dome
  Stamp(image, size, 14 * s, 12 * s, 2 * s, 1.6f * s, Rgba{1, 1, 1, 0.8f}, false);                   // highlight
  // The centres fall at x = 9, 16 and 23 on the 32-pixel grid.
  for (int i = -1; i <= 1; ++i)
    Stamp(image, size, (16 + i * 7) * s, 19.5f * s, 1.4f * s, 1.1f * s, Rgba{1, 0.85f, 0.2f, 1}, false);  // lights
  // A light horizontal blur, for the look of the filter the program demonstrates.
  std::vector<Rgba> blurred(image.size());
  // Results go to a second image, so each pixel still reads unblurred neighbours.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Rgba sum;
      float weight = 0;
      for (int k = -1; k <= 1; ++k) {
        // Past an edge the border pixel is read again: at x = 0 column 0 counts three times and
        // column 1 once, so the weights still add up to 4.
        int xx = std::min(size - 1, std::max(0, x + k));
        const Rgba& p = image[static_cast<size_t>(y * size + xx)];
        float wgt = k == 0 ? 2.0f : 1.0f;
        sum.r += p.r * p.a * wgt;
        sum.g += p.g * p.a * wgt;
        sum.b += p.b * p.a * wgt;
        sum.a += p.a * wgt;
        weight += wgt;
      }
      Rgba& out = blurred[static_cast<size_t>(y * size + x)];
      out.a = sum.a / weight;
      // Dividing by the summed alpha returns to straight colour. Where all three pixels are empty
      // the output keeps its zero colour.
      if (sum.a > 0) {
        out.r = sum.r / sum.a;
        out.g = sum.g / sum.a;
        out.b = sum.b / sum.a;
      }
    }
  std::vector<DWORD> argb(image.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    const Rgba& p = blurred[i];
    // Clamps before scaling, then rounds: 0.5 gives 127.5 and so 128.
    auto byte = [](float v) { return static_cast<DWORD>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)); };
    argb[i] = (byte(p.a) << 24) | (byte(p.r) << 16) | (byte(p.g) << 8) | byte(p.b);
  }
  return argb;
}

// An RT_ICON image: BITMAPINFOHEADER (height doubled), bottom-up 32-bit pixels, then the AND mask.
ResourceWriter IconImage(int size, const std::vector<DWORD>& argb) {
  ResourceWriter w;
  w.Dword(40);
  w.Dword(static_cast<DWORD>(size));
  // The doubled height counts the colour rows and the mask rows together, 64 for a 32-pixel image.
  w.Dword(static_cast<DWORD>(size * 2));
  w.Word(1);
  w.Word(32);
  w.Dword(BI_RGB);
  w.Dword(0);
  w.Dword(0);
  w.Dword(0);
  w.Dword(0);
  w.Dword(0);
  for (int y = size - 1; y >= 0; --y)
    for (int x = 0; x < size; ++x) w.Dword(argb[static_cast<size_t>(y * size + x)]);
  // Mask rows hold one bit per pixel, padded to four bytes: 4 bytes for sizes 16 and 32, 8 bytes
  // for 48.
  int maskStride = ((size + 31) / 32) * 4;
  for (int y = size - 1; y >= 0; --y) {
    std::vector<BYTE> row(static_cast<size_t>(maskStride), 0);
    // A set bit means transparent, here alpha below 128. The leftmost pixel is the highest bit: x
    // = 10 sets 0x20 in byte 1.
    for (int x = 0; x < size; ++x)
      if ((argb[static_cast<size_t>(y * size + x)] >> 24) < 128) row[static_cast<size_t>(x >> 3)] |= static_cast<BYTE>(0x80 >> (x & 7));
    w.Raw(row.data(), row.size());
  }
  return w;
}

// The window takes the 32 by 32 image; the desktop's icon theme gets every size (48 is the least
// a menu entry may offer).
void RegisterIcon() {
  const int sizes[] = {48, 32, 16};
  ResourceWriter group;
  group.Word(0);
  group.Word(1);  // icons
  group.Word(static_cast<WORD>(sizeof(sizes) / sizeof(sizes[0])));
  // Image ids 1, 2 and 3 go to sizes 48, 32 and 16. They are of type RT_ICON and so do not clash
  // with the group's own id.
  WORD imageId = 1;
  for (int size : sizes) {
    // The image is built before its directory entry, which needs its byte size: 40 + 4096 + 128 =
    // 4264 for size 32.
    ResourceWriter image = IconImage(size, DrawSaucer(size));
    // Width and height are single bytes, so a size above 255 would not fit as it stands.
    group.Byte(static_cast<BYTE>(size));
    group.Byte(static_cast<BYTE>(size));
    group.Byte(0);
    group.Byte(0);
    group.Word(1);
    group.Word(32);
    group.Dword(static_cast<DWORD>(image.Size()));
    // The id of the RT_ICON resource ends the 14-byte entry, where an .ico file would hold an
    // offset.
    group.Word(imageId);
    Register(imageId, RT_ICON, image);
    ++imageId;
  }
  Register(IDI_MAIN_ICON, RT_GROUP_ICON, group);
}

}  // namespace

// A lookup finds these resources only after this has run. The four calls do not depend on each
// other's order.
void RegisterBuiltinResources() {
  RegisterIcon();
  RegisterMenu();
  RegisterAccelerators();
  RegisterSettingsDialog();
}

}  // namespace scanblur
