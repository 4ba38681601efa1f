// Menus (from menu templates or built with AppendMenuA) and accelerator tables.
#include <algorithm>
#include <cstring>

#include "platform/win32/kernel.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/wm/core.h"

namespace scanblur {
namespace wm {
namespace {

// Keeps menus and accelerator tables in the shared State under handles from NewHandle and carries
// out the Win32 calls on them. A menu template is parsed recursively and built through the same
// AppendMenuA and InsertMenuA that a program calls, so both routes store items alike. Edits find
// an item with FindItem, change it in place and let MenuChanged notify the backend for the windows
// whose bar shows it. Submenus are held by handle, so a tree is freed by walking it.
// TranslateAcceleratorA consults the window's menu before it sends a command.
HMENU NewMenu(bool popup) {
  State& s = GetState();
  ULONG_PTR handle = NewHandle();
  auto menu = std::make_unique<Menu>();
  menu->popup = popup;
  s.menus[handle] = std::move(menu);
  return reinterpret_cast<HMENU>(handle);
}

// Reads a NUL-terminated UTF-16 string as 8-bit text (characters above 0xFF become '?').
bool ReadText(const BYTE* data, size_t size, size_t* offset, std::string* text) {
  text->clear();
  for (;;) {
    if (*offset + 2 > size) return false;
    WORD ch = static_cast<WORD>(data[*offset] | (data[*offset + 1] << 8));
    *offset += 2;
    if (!ch) return true;
    text->push_back(ch < 0x100 ? static_cast<char>(ch) : '?');
  }
}

// *offset moves only on success. The check also catches an offset already beyond size, as when
// LoadMenuA skips a header longer than the data.
bool ReadWord(const BYTE* data, size_t size, size_t* offset, WORD* value) {
  if (*offset + 2 > size) return false;
  *value = static_cast<WORD>(data[*offset] | (data[*offset + 1] << 8));
  *offset += 2;
  return true;
}

// One level of a menu template: items until one carries MF_END.
bool ParseMenuItems(const BYTE* data, size_t size, size_t* offset, HMENU menu, int depth) {
  // Bounds the recursion: the top level is depth 0, so 17 nested levels parse and an 18th rejects
  // the template.
  if (depth > 16) return false;
  for (;;) {
    WORD flags;
    if (!ReadWord(data, size, offset, &flags)) return false;
    WORD id = 0;
    if (!(flags & MF_POPUP) && !ReadWord(data, size, offset, &id)) return false;
    std::string text;
    if (!ReadText(data, size, offset, &text)) return false;
    UINT itemFlags = flags & ~static_cast<UINT>(MF_END);
    if (flags & MF_POPUP) {
      // A popup's children follow its text directly, so they are read before its own MF_END is
      // tested. Flags 0x0090 (MF_POPUP with MF_END) read a whole sublevel and then end this one.
      HMENU sub = CreatePopupMenu();
      if (!ParseMenuItems(data, size, offset, sub, depth + 1)) {
        // Not attached to its parent yet, so it must be freed here; submenus already appended go
        // with the parent.
        DestroyMenu(sub);
        return false;
      }
      AppendMenuA(menu, itemFlags, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if (id == 0 && text.empty() && !(itemFlags & ~static_cast<UINT>(MF_SEPARATOR))) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(menu, itemFlags, id, text.c_str());
    }
    if (flags & MF_END) return true;
  }
}

// By position only the given menu is searched; by command the search runs depth first through the
// submenus and the first match wins. Popup entries never match a command id. owner, if given,
// receives the menu that really holds the item. The result points into that menu's vector and is
// invalid after an insertion or removal there.
MenuItem* FindItem(HMENU handle, UINT item, UINT flags, HMENU* owner) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = handle;
    return &menu->items[item];
  }
  for (auto& entry : menu->items) {
    if (!entry.submenu && entry.id == item) {
      if (owner) *owner = handle;
      return &entry;
    }
    if (entry.submenu)
      if (MenuItem* found = FindItem(entry.submenu, item, flags, owner)) return found;
  }
  return nullptr;
}

bool Contains(HMENU root, HMENU handle, int depth = 0) {
  if (root == handle) return true;
  Menu* menu = LookupMenu(root);
  if (!menu || depth > 16) return false;
  for (auto& item : menu->items)
    if (item.submenu && Contains(item.submenu, handle, depth + 1)) return true;
  return false;
}

// An edited item may sit in a submenu while the window knows only its top menu, hence the search
// from above.
void MenuChanged(HMENU handle) {
  // The bar that shows this menu (or a menu containing it) is redrawn.
  for (auto& entry : GetState().windows) {
    Window& w = *entry.second;
    if (w.menu && Contains(w.menu, handle)) GetBackend().MenuChanged(w);
  }
}

}  // namespace

// The submenu handles are copied first because the erase frees the Menu with its items. Erasing
// before descending also ends the walk if a submenu leads back here. Windows are not looked at;
// DestroyMenu clears their references beforehand.
void DestroyMenuTree(HMENU handle) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return;
  std::vector<HMENU> subs;
  for (auto& item : menu->items)
    if (item.submenu) subs.push_back(item.submenu);
  GetState().menus.erase(reinterpret_cast<ULONG_PTR>(handle));
  for (HMENU sub : subs) DestroyMenuTree(sub);
}

}  // namespace wm
}  // namespace scanblur

using namespace scanblur::wm;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

HMENU LoadMenuA(HINSTANCE, LPCSTR menuName) {
  const std::vector<BYTE>* data = scanblur::FindResourceData(menuName, RT_MENU);
  if (!data) {
    SetLastError(1814);
    return nullptr;
  }
  const BYTE* bytes = data->data();
  size_t size = data->size(), offset = 0;
  WORD version, headerSize;
  if (!ReadWord(bytes, size, &offset, &version) || !ReadWord(bytes, size, &offset, &headerSize) || version != 0)
    return nullptr;
  offset += headerSize;
  HMENU menu = CreateMenu();
  if (!ParseMenuItems(bytes, size, &offset, menu, 0)) {
    DestroyMenu(menu);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return menu;
}

// A position of -1 appends whatever the flags say. By position, an index past the end is cut to
// the item count: 9 in a menu of 3 inserts at 3. By command, the id is sought in this menu alone,
// and an unknown id appends.
BOOL InsertMenuA(HMENU handle, UINT position, UINT flags, UINT_PTR idNewItem, LPCSTR newItem) {
  Menu* menu = LookupMenu(handle);
  if (!menu) return FALSE;
  MenuItem item;
  item.flags = flags & ~static_cast<UINT>(MF_BYPOSITION | MF_APPEND | MF_INSERT);
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(idNewItem);
    if (!LookupMenu(item.submenu)) return FALSE;
  } else {
    item.id = static_cast<UINT>(idNewItem);
  }
  // With MF_BITMAP or MF_OWNERDRAW newItem is a handle or program data, so it must not be read as
  // text.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && newItem) item.text = newItem;
  size_t index = menu->items.size();
  if (position != static_cast<UINT>(-1)) {
    if (flags & MF_BYPOSITION) {
      index = std::min<size_t>(position, menu->items.size());
    } else {
      for (size_t i = 0; i < menu->items.size(); ++i)
        if (!menu->items[i].submenu && menu->items[i].id == position) index = i;
    }
  }
  menu->items.insert(menu->items.begin() + static_cast<long>(index), item);
  MenuChanged(handle);
  return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR newItem) {
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idNewItem, newItem);
}

BOOL ModifyMenuA(HMENU handle, UINT position, UINT flags, UINT_PTR idNewItem, LPCSTR newItem) {
  HMENU owner = nullptr;
  MenuItem* item = FindItem(handle, position, flags, &owner);
  if (!item) return FALSE;
  // The flags are replaced, not merged, so MF_CHECKED or MF_GRAYED is lost unless the caller
  // passes it again.
  item->flags = flags & ~static_cast<UINT>(MF_BYPOSITION);
  if (flags & MF_POPUP)
    item->submenu = reinterpret_cast<HMENU>(idNewItem);
  else
    item->id = static_cast<UINT>(idNewItem);
  item->text = (newItem && !(flags & MF_SEPARATOR)) ? newItem : "";
  MenuChanged(handle);
  return TRUE;
}

static BOOL RemoveItem(HMENU handle, UINT position, UINT flags, bool destroy) {
  HMENU owner = nullptr;
  MenuItem* item = FindItem(handle, position, flags, &owner);
  if (!item) return FALSE;
  // The item may lie in a submenu, so its index is worked out against the owner's vector, not
  // handle's.
  Menu* menu = LookupMenu(owner);
  HMENU sub = item->submenu;
  size_t index = static_cast<size_t>(item - menu->items.data());
  menu->items.erase(menu->items.begin() + static_cast<long>(index));
  if (destroy && sub) DestroyMenuTree(sub);
  MenuChanged(handle);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }

BOOL DestroyMenu(HMENU handle) {
  if (!LookupMenu(handle)) return FALSE;
  // Windows showing the menu let go of it first, so that no bar keeps a handle with no menu behind
  // it.
  for (auto& entry : GetState().windows)
    if (entry.second->menu == handle) {
      entry.second->menu = nullptr;
      GetBackend().MenuChanged(*entry.second);
    }
  DestroyMenuTree(handle);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return LookupMenu(menu) ? TRUE : FALSE; }

HMENU GetMenu(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window || (window->style & WS_CHILD)) return nullptr;
  return window->menu;
}

// Child windows are refused, and null removes the bar. The old menu is detached but not destroyed,
// so it stays with the caller.
BOOL SetMenu(HWND handle, HMENU menu) {
  Window* window = LookupWindow(handle);
  if (!window || (window->style & WS_CHILD)) return FALSE;
  if (menu && !LookupMenu(menu)) return FALSE;
  if (window->menu == menu) return TRUE;
  if (Menu* old = LookupMenu(window->menu)) old->attachedTo = nullptr;
  window->menu = menu;
  if (Menu* now = LookupMenu(menu)) now->attachedTo = handle;
  GetBackend().MenuChanged(*window);
  // The client area grows or shrinks by the bar: the frame is recalculated as SetWindowPos does.
  SetWindowPos(handle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU GetSubMenu(HMENU handle, int position) {
  Menu* menu = LookupMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU handle) {
  Menu* menu = LookupMenu(handle);
  return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU handle, int position) {
  Menu* menu = LookupMenu(handle);
  if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return static_cast<UINT>(-1);
  const MenuItem& item = menu->items[static_cast<size_t>(position)];
  return item.submenu ? static_cast<UINT>(-1) : item.id;
}

// For a popup the number of its items goes into the bits from 8 up: an entry with MF_POPUP (0x10)
// and 3 items gives 0x310. Not found is -1, which callers must rule out before testing bits.
UINT GetMenuState(HMENU handle, UINT id, UINT flags) {
  MenuItem* item = FindItem(handle, id, flags, nullptr);
  if (!item) return static_cast<UINT>(-1);
  UINT state = item->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK);
  if (item->submenu) state |= static_cast<UINT>(GetMenuItemCount(item->submenu)) << 8;
  return state;
}

// The result excludes the NUL. Without a buffer it is the full length; otherwise the text is cut
// to maxCount - 1 characters, so "&Open" with maxCount 4 gives "&Op" and 3.
int GetMenuStringA(HMENU handle, UINT id, LPSTR text, int maxCount, UINT flags) {
  MenuItem* item = FindItem(handle, id, flags, nullptr);
  if (!item) return 0;
  if (!text || maxCount <= 0) return static_cast<int>(item->text.size());
  lstrcpynA(text, item->text.c_str(), maxCount);
  return lstrlenA(text);
}

BOOL DrawMenuBar(HWND handle) {
  Window* window = LookupWindow(handle);
  if (!window) return FALSE;
  GetBackend().MenuChanged(*window);
  return TRUE;
}

// enable holds both the new state and the way to look up id. Both bits are cleared before new ones
// are set, so MF_ENABLED, which is 0, enables the item.
BOOL EnableMenuItem(HMENU handle, UINT id, UINT enable) {
  MenuItem* item = FindItem(handle, id, enable, nullptr);
  if (!item) return -1;
  BOOL previous = static_cast<BOOL>(item->flags & (MF_GRAYED | MF_DISABLED));
  item->flags = (item->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  MenuChanged(handle);
  return previous;
}

DWORD CheckMenuItem(HMENU handle, UINT id, UINT check) {
  MenuItem* item = FindItem(handle, id, check, nullptr);
  if (!item) return static_cast<DWORD>(-1);
  DWORD previous = item->flags & MF_CHECKED;
  item->flags = (item->flags & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  MenuChanged(handle);
  return previous;
}

HMENU GetSystemMenu(HWND, BOOL) { return nullptr; }

// ---------------------------------------------------------------------------------------------
// Accelerators

static HACCEL NewAcceleratorTable(std::vector<ACCEL> entries) {
  ULONG_PTR handle = NewHandle();
  GetState().accelerators[handle] = std::move(entries);
  return reinterpret_cast<HACCEL>(handle);
}

static std::vector<ACCEL>* LookupTable(HACCEL table) {
  auto& tables = GetState().accelerators;
  auto it = tables.find(reinterpret_cast<ULONG_PTR>(table));
  return it == tables.end() ? nullptr : &it->second;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR tableName) {
  const std::vector<BYTE>* data = scanblur::FindResourceData(tableName, RT_ACCELERATOR);
  if (!data) {
    SetLastError(1814);
    return nullptr;
  }
  // Entries of 8 bytes: flags, key, command, padding; the last has flag 0x80.
  std::vector<ACCEL> entries;
  const BYTE* p = data->data();
  // Stops after the entry marked 0x80 or when fewer than 8 bytes are left. For flags 0x0089 fVirt
  // keeps 0x09, FVIRTKEY with FCONTROL.
  for (size_t offset = 0; offset + 8 <= data->size(); offset += 8) {
    WORD flags = static_cast<WORD>(p[offset] | (p[offset + 1] << 8));
    ACCEL accel;
    accel.fVirt = static_cast<BYTE>(flags & 0x7F);
    accel.key = static_cast<WORD>(p[offset + 2] | (p[offset + 3] << 8));
    accel.cmd = static_cast<WORD>(p[offset + 4] | (p[offset + 5] << 8));
    entries.push_back(accel);
    if (flags & 0x80) break;
  }
  if (entries.empty()) return nullptr;
  return NewAcceleratorTable(std::move(entries));
}

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (!entries || count <= 0) return nullptr;
  return NewAcceleratorTable(std::vector<ACCEL>(entries, entries + count));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  return GetState().accelerators.erase(reinterpret_cast<ULONG_PTR>(table)) ? TRUE : FALSE;
}

int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count) {
  std::vector<ACCEL>* list = LookupTable(table);
  if (!list) return 0;
  if (!entries) return static_cast<int>(list->size());
  int n = std::min(count, static_cast<int>(list->size()));
  for (int i = 0; i < n; ++i) entries[i] = (*list)[static_cast<size_t>(i)];
  return n;
}

int TranslateAcceleratorA(HWND handle, HACCEL table, LPMSG msg) {
  if (!msg || !LookupWindow(handle)) return 0;
  std::vector<ACCEL>* list = LookupTable(table);
  if (!list) return 0;
  UINT message = msg->message;
  bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  bool charMessage = message == WM_CHAR || message == WM_SYSCHAR;
  if (!keyMessage && !charMessage) return 0;
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  bool alt = (msg->lParam & (1 << 29)) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0;
  for (const ACCEL& accel : *list) {
    bool virtualKey = (accel.fVirt & FVIRTKEY) != 0;
    if (virtualKey != keyMessage) continue;
    if (accel.key != msg->wParam) continue;
    if (virtualKey) {
      // Modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is down too.
      // Character entries skip this test because the character already reflects Shift and Ctrl.
      if (((accel.fVirt & FSHIFT) != 0) != shift || ((accel.fVirt & FCONTROL) != 0) != control) continue;
    }
    if (((accel.fVirt & FALT) != 0) != alt) continue;
    // A grayed or disabled menu item swallows its accelerator without a command.
    Window* window = LookupWindow(handle);
    if (window && window->menu) {
      UINT state = GetMenuState(window->menu, accel.cmd, MF_BYCOMMAND);
      // An id that the menu lacks gives -1, which has all bits set and would look disabled without
      // the first test.
      if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED))) return 1;
    }
    // The 1 in the high word marks an accelerator. The procedure may destroy the table or the
    // window, so neither is touched after the call.
    SendMessageA(handle, WM_COMMAND, MAKEWPARAM(accel.cmd, 1), 0);
    return 1;
  }
  return 0;
}
