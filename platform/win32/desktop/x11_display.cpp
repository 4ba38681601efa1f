// The X server side of the desktop backend: display modes (XRandR, loaded at run time so the
// program runs without it), frame extents, window-manager state, the keyboard, and presenting
// images through shared memory when the server offers it.
#include "platform/win32/desktop/x11_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace scanblur {
namespace desktop {
namespace {

// The parts of the XRandR 1.0 interface we use, declared by shape.
struct RandrSize {
  // The library fills this memory itself, so the four ints must keep the order and size of the
  // XRandR structure they stand in for.
  int width, height, mwidth, mheight;
};
// Results of dlsym are cast to these types unchecked, so each must match the library's C signature
// exactly. The screen configuration stays an opaque void*, handed back to the library to be read
// and freed.
typedef RandrSize* (*SizesFn)(Display*, int, int*);
typedef short* (*RatesFn)(Display*, int, int, int*);
typedef void* (*GetScreenInfoFn)(Display*, ::Window);
typedef unsigned short (*CurrentConfigurationFn)(void*, unsigned short*);
typedef short (*CurrentRateFn)(void*);
typedef void (*FreeScreenInfoFn)(void*);

// False makes the server create a name it does not know yet, so an atom comes back even when no
// other client has used the name. Each call goes through Xlib by name; nothing is cached here.
Atom AtomOf(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Searches the list of atoms in the window's _NET_WM_STATE for one state. A window without the
// property yields no atoms, and a failed request no match, so both read as "state not set".
bool HasState(Display* display, ::Window window, const char* state) {
  Atom netState = AtomOf(display, "_NET_WM_STATE"), wanted = AtomOf(display, state);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  // Reads at most 64 items and leaves the property in place (the False argument).
  if (XGetWindowProperty(display, window, netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    // Xlib returns format 32 data as an array of C longs, whatever their size, which is why the
    // buffer can be read as Atom values directly.
    Atom* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

// Set by the handler below and read by Presenter::Ensure, which clears it before each attach
// attempt.
int shmError = 0;
// Stands in for Xlib's default handler, which would end the program when the server refuses the
// segment. The return value is ignored by Xlib.
int CatchShmError(Display*, XErrorEvent*) {
  shmError = 1;
  return 0;
}

}  // namespace

// Lists every size and rate pair in both formats and reports the mode now in use through
// 'current', which may be null. The core display size and 60 Hz are starting values that XRandR
// replaces where it has an answer.
std::vector<D3DDISPLAYMODE> QueryModes(Display* display, D3DDISPLAYMODE* current) {
  int screen = DefaultScreen(display);
  int depth = DefaultDepth(display, screen);
  D3DFORMAT desktopFormat = depth == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
  UINT width = static_cast<UINT>(DisplayWidth(display, screen)), height = static_cast<UINT>(DisplayHeight(display, screen));
  UINT rate = 60;
  // Parallel lists: rates[i] belongs to sizes[i]. The index XRandR gives for the current
  // configuration also refers to this order, so entries must not be sorted or dropped.
  std::vector<std::pair<UINT, UINT>> sizes;
  std::vector<std::vector<UINT>> rates;
  // Opened on the first call and kept for the life of the process; a failed load is remembered too
  // and not tried again.
  static void* library = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library) {
    auto sizesFn = reinterpret_cast<SizesFn>(dlsym(library, "XRRSizes"));
    auto ratesFn = reinterpret_cast<RatesFn>(dlsym(library, "XRRRates"));
    auto infoFn = reinterpret_cast<GetScreenInfoFn>(dlsym(library, "XRRGetScreenInfo"));
    auto configFn = reinterpret_cast<CurrentConfigurationFn>(dlsym(library, "XRRConfigCurrentConfiguration"));
    auto rateFn = reinterpret_cast<CurrentRateFn>(dlsym(library, "XRRConfigCurrentRate"));
    auto freeFn = reinterpret_cast<FreeScreenInfoFn>(dlsym(library, "XRRFreeScreenConfigInfo"));
    int eventBase, errorBase;
    typedef Bool (*QueryFn)(Display*, int*, int*);
    auto queryFn = reinterpret_cast<QueryFn>(dlsym(library, "XRRQueryExtension"));
    // The library may be installed while the server lacks the extension, so the server is asked
    // before any size or rate is requested.
    if (sizesFn && ratesFn && queryFn && queryFn(display, &eventBase, &errorBase)) {
      int count = 0;
      RandrSize* list = sizesFn(display, screen, &count);
      for (int i = 0; list && i < count; ++i) {
        sizes.push_back({static_cast<UINT>(list[i].width), static_cast<UINT>(list[i].height)});
        int n = 0;
        short* r = ratesFn(display, screen, i, &n);
        // Pushed even when it stays empty, to keep the two lists the same length.
        std::vector<UINT> these;
        for (int k = 0; r && k < n; ++k)
          if (r[k] > 0) these.push_back(static_cast<UINT>(r[k]));
        rates.push_back(these);
      }
      // The current mode is looked up only when the configuration can also be freed again.
      if (infoFn && rateFn && freeFn) {
        void* info = infoFn(display, RootWindow(display, screen));
        if (info) {
          short r = rateFn(info);
          if (r > 0) rate = static_cast<UINT>(r);
          if (configFn) {
            unsigned short rotation;
            unsigned short index = configFn(info, &rotation);
            // An index outside the list leaves the core display size in place.
            if (index < sizes.size()) {
              width = sizes[index].first;
              height = sizes[index].second;
            }
          }
          freeFn(info);
        }
      }
    }
  }
  // Without XRandR, or when it lists nothing, the current size and rate form the single entry, so
  // the result is never empty.
  if (sizes.empty()) {
    sizes.push_back({width, height});
    rates.push_back({rate});
  }
  std::vector<D3DDISPLAYMODE> modes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // A size with no listed rates borrows the current rate. Two sizes with two rates and one rate
    // give (2 + 1) * 2 formats = 6 modes.
    std::vector<UINT> these = rates[i].empty() ? std::vector<UINT>{rate} : rates[i];
    for (UINT r : these)
      for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        modes.push_back(D3DDISPLAYMODE{sizes[i].first, sizes[i].second, r, format});
  }
  if (current) *current = D3DDISPLAYMODE{width, height, rate, desktopFormat};
  return modes;
}

// Creates a window that is never mapped, asks the window manager to estimate its frame, and polls
// for the answer. This blocks the caller for about half a second at worst, after which the extents
// stay zero.
FrameExtents QueryFrameExtents(Display* display) {
  FrameExtents extents;
  int screen = DefaultScreen(display);
  ::Window root = RootWindow(display, screen);
  Atom supporting = AtomOf(display, "_NET_SUPPORTING_WM_CHECK");
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // A window manager that follows the standard announces itself on the root window with one window
  // id. Without it nobody would answer the request, and the polling below would run to its end for
  // nothing.
  bool haveManager = XGetWindowProperty(display, root, supporting, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                        &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  if (!haveManager) return extents;
  // Ask the window manager what frame a normal window would get.
  XSetWindowAttributes attributes{};
  ::Window probe = XCreateWindow(display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &attributes);
  XSelectInput(display, probe, PropertyChangeMask);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = AtomOf(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  // The request goes to the root window with the substructure masks, because that is where a
  // window manager listens for client messages about other windows.
  XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
  XFlush(display);
  Atom frame = AtomOf(display, "_NET_FRAME_EXTENTS");
  // 50 attempts, 10 ms apart. The loop ends as soon as all four values are there.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Cleared each round so that a failed request cannot leave the pointer freed in the round
    // before.
    data = nullptr;
    if (XGetWindowProperty(display, probe, frame, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 4) {
      // The property's order is left, right, top, bottom, unlike a RECT. For example 1, 1, 30, 1
      // is a frame with 30 pixels above the window and one on each other side.
      long* v = reinterpret_cast<long*>(data);
      extents.left = static_cast<int>(v[0]);
      extents.right = static_cast<int>(v[1]);
      extents.top = static_cast<int>(v[2]);
      extents.bottom = static_cast<int>(v[3]);
      XFree(data);
      break;
    }
    if (data) XFree(data);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, probe);
  XFlush(display);
  return extents;
}

// The two directions are separate states, so a window stretched in only one of them does not count
// as maximized.
bool WindowIsMaximized(Display* display, ::Window window) {
  return HasState(display, window, "_NET_WM_STATE_MAXIMIZED_VERT") && HasState(display, window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Tries the newer _NET_WM_STATE first, then the older WM_STATE, whose first value is the window's
// state. With neither property set the window counts as visible.
bool WindowIsHidden(Display* display, ::Window window) {
  if (HasState(display, window, "_NET_WM_STATE_HIDDEN")) return true;
  Atom wmState = AtomOf(display, "WM_STATE");
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool iconic = false;
  // WM_STATE has its own atom as its type as well as its name, hence wmState twice in the call.
  if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) == Success &&
      data && count >= 1)
    iconic = reinterpret_cast<long*>(data)[0] == IconicState;
  if (data) XFree(data);
  return iconic;
}

// Only sends a request: the window manager decides and changes the property later, so
// WindowIsMaximized may still give the old answer right after this call.
void RequestMaximized(Display* display, ::Window window, bool maximized) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = AtomOf(display, "_NET_WM_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = maximized ? 1 : 0;  // add / remove
  // One message can carry two states, so both directions change together.
  e.xclient.data.l[1] = static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT"));
  e.xclient.data.l[2] = static_cast<long>(AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  e.xclient.data.l[3] = 1;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
  XFlush(display);
}

// XSelectInput replaces this client's whole mask for the window. The current mask is read and
// merged in, or the events the toolkit selected would stop arriving. If the window cannot be
// queried, nothing changes.
void AddEventMask(Display* display, ::Window window, long mask) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  XSelectInput(display, window, attributes.your_event_mask | mask);
}

void SetProgramClass(Display* display, ::Window window, const char* name) {
  // The hint's fields are not const, but XSetClassHint only reads them, so the casts do not lead
  // to writes into 'name'.
  XClassHint hint;
  hint.res_name = const_cast<char*>(name);
  hint.res_class = const_cast<char*>(name);
  XSetClassHint(display, window, &hint);
}

::Window CreateGroupLeader(Display* display, const char* name) {
  ::Window leader = XCreateSimpleWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, 0);
  SetProgramClass(display, leader, name);
  // The leader names itself as its group, so its own hints carry the same id as those of the
  // windows that join later.
  JoinGroup(display, leader, leader);
  return leader;
}

// Adds the group to the hints already on the window, so others such as its input or icon hints
// survive. A window without hints starts from a zeroed structure.
void JoinGroup(Display* display, ::Window window, ::Window leader) {
  XWMHints* hints = XGetWMHints(display, window);
  XWMHints empty{};
  XWMHints* target = hints ? hints : &empty;
  target->flags |= WindowGroupHint;
  target->window_group = leader;
  XSetWMHints(display, window, target);
  // Only the structure Xlib allocated is freed; 'empty' lives on the stack.
  if (hints) XFree(hints);
}

void MarkAsDialog(Display* display, ::Window window, ::Window owner) {
  // The root window as the owner makes a transient for every window of the group.
  XSetTransientForHint(display, window, owner ? owner : DefaultRootWindow(display));
  Atom type = AtomOf(display, "_NET_WM_WINDOW_TYPE_DIALOG");
  // Replaces the whole list of types with this one atom, so running it again does not add
  // duplicates.
  XChangeProperty(display, window, AtomOf(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  LimitToMoveAndClose(display, window);
}

void LimitToMoveAndClose(Display* display, ::Window window) {
  // Flags (functions and decorations given), functions, decorations, input mode, status.
  const long kFunctionsAndDecorations = 1 | 2;
  const long kMove = 4, kClose = 32;
  const long kBorder = 2, kTitle = 8, kMenu = 16;
  // Works out as {3, 36, 26, 0, 0}. Format 32 properties are passed to Xlib as longs, so the array
  // must stay long even where a long has 64 bits.
  long hints[5] = {kFunctionsAndDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
  Atom motif = AtomOf(display, "_MOTIF_WM_HINTS");
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

// Several keys asked for in quick succession share one snapshot, which saves a round trip to the
// server per key. The snapshot is static, so all callers see the same one.
bool KeyDown(Display* display, KeySym key) {
  static char keys[32];
  static auto last = std::chrono::steady_clock::time_point{};
  auto now = std::chrono::steady_clock::now();
  if (now - last > std::chrono::milliseconds(1)) {
    XQueryKeymap(display, keys);
    last = now;
  }
  KeyCode code = XKeysymToKeycode(display, key);
  // The keymap holds one bit per key code: code 38 is byte 4 (38 >> 3), bit 6 (38 & 7). Code 0
  // means that no key on this keyboard produces the symbol, which reads as not pressed.
  return code && (keys[code >> 3] & (1 << (code & 7)));
}

// ---------------------------------------------------------------------------------------------

namespace {
// Shared-memory segments of live buffers with their busy counts, for the completion events.
std::vector<std::pair<void*, int*>>& Segments() {
  // Each entry points at the 'busy' field inside a Presenter, so a Presenter must keep its address
  // while it holds shared images. Release removes the entry before the segment's data is deleted.
  static std::vector<std::pair<void*, int*>> segments;
  return segments;
}
}  // namespace

// Having the extension does not yet prove that memory can be shared with this server; Ensure finds
// that out on the first attach and may clear shm_ again.
Presenter::Presenter(Display* display) : display_(display) { shm_ = XShmQueryExtension(display) != False; }

// Both images and the graphics context are given back through display_, so the connection must
// still be open here.
Presenter::~Presenter() {
  for (Buffer& b : buffers_) Release(b);
  if (gc_) XFreeGC(display_, gc_);
}

// Leaves the buffer empty and ready for Ensure; on an already empty buffer it does nothing.
void Presenter::Release(Buffer& buffer) {
  if (!buffer.image) return;
  if (buffer.shmInfo) {
    // Lets the server finish the puts it was sent before the segment goes away.
    if (buffer.busy) XSync(display_, False);
    auto* info = static_cast<XShmSegmentInfo*>(buffer.shmInfo);
    auto& segments = Segments();
    segments.erase(std::remove_if(segments.begin(), segments.end(),
                                  [&](const std::pair<void*, int*>& s) { return s.first == buffer.shmInfo; }),
                   segments.end());
    // Order matters: the server detaches first, the sync confirms it, and only then is the memory
    // unmapped here and the record deleted.
    XShmDetach(display_, info);
    XSync(display_, False);
    shmdt(info->shmaddr);
    delete info;
    buffer.shmInfo = nullptr;
    // The address is no longer mapped, so the image must not refer to it when it is destroyed.
    buffer.image->data = nullptr;
  }
  XDestroyImage(buffer.image);
  buffer.image = nullptr;
  buffer.busy = 0;
}

// Keeps an image of exactly this size, otherwise replaces it. The old image goes before the new
// size is checked, so an empty size returns false and leaves the buffer without an image.
bool Presenter::Ensure(Buffer& buffer, int width, int height) {
  if (buffer.image && buffer.image->width == width && buffer.image->height == height) return true;
  Release(buffer);
  if (width <= 0 || height <= 0) return false;
  int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  int depth = DefaultDepth(display_, screen);
  // If any step in this branch fails, what was made so far is undone, shm_ is cleared, and a plain
  // image is made below. Later calls then go straight to plain images.
  if (shm_) {
    auto* info = new XShmSegmentInfo{};
    XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image) {
      // The size uses the image's own row length, which may include padding beyond width times the
      // pixel size.
      info->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
      if (info->shmid >= 0) {
        info->shmaddr = image->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
        info->readOnly = False;
        shmError = 0;
        // Attach errors arrive asynchronously. The sync forces the server's answer while the
        // temporary handler is in place; restoring the handler earlier would send the error to the
        // previous one. The handler applies to the whole process, so errors from other requests in
        // this span are caught too.
        XErrorHandler previous = XSetErrorHandler(CatchShmError);
        if (image->data != reinterpret_cast<char*>(-1)) XShmAttach(display_, info);
        XSync(display_, False);
        XSetErrorHandler(previous);
        // Done on success and on failure, so the segment does not outlive the program; it comes
        // after the attach because a removed segment may no longer be attachable.
        shmctl(info->shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!shmError && image->data != reinterpret_cast<char*>(-1)) {
          buffer.image = image;
          buffer.shmInfo = info;
          Segments().push_back({info, &buffer.busy});
          return true;
        }
        if (image->data != reinterpret_cast<char*>(-1)) shmdt(image->data);
      }
      image->data = nullptr;
      XDestroyImage(image);
    }
    delete info;
    shm_ = false;  // the server cannot share memory with us (a remote display): plain images
  }
  // Four bytes per pixel is enough for depths up to 32, with rows padded to 32 bits: three 16-bit
  // pixels need 8 bytes and get 12. calloc matches the free that XDestroyImage performs on the
  // data.
  char* data = static_cast<char*>(calloc(static_cast<size_t>(width) * height, 4));
  buffer.image = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 32, 0);
  if (!buffer.image) free(data);
  return buffer.image != nullptr;
}

// Finds the buffer by segment id and counts one put as finished. Events of other types, or for
// segments no longer registered, return false so the caller can treat them as not ours.
bool Presenter::CompletionEvent(Display* display, const XEvent& event) {
  // Worked out on the first call and reused, since extension event numbers are assigned at run
  // time and are not constants.
  static int completion = XShmGetEventBase(display) + ShmCompletion;
  if (event.type != completion) return false;
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
  for (auto& segment : Segments()) {
    if (static_cast<XShmSegmentInfo*>(segment.first)->shmseg != done.shmseg) continue;
    // Present may already have reset the count after a sync while the event was still queued, so
    // it must not drop below zero.
    if (*segment.second > 0) --*segment.second;
    return true;
  }
  return false;
}

// Chooses a buffer, fits it to the target, converts the frame row by row, and hands it to Put.
// Empty frames or pictures return early, which also keeps the scaling below from dividing by zero.
void Presenter::Present(::Window window, const DWORD* pixels, UINT width, UINT height, UINT pitchBytes, int targetWidth,
                        int targetHeight, const RECT& picture) {
  if (!window || !pixels || !width || !height) return;
  int shownWidth = picture.right - picture.left, shownHeight = picture.bottom - picture.top;
  if (shownWidth <= 0 || shownHeight <= 0) return;
  // The image not put last, unless the server still reads it; when both are busy, wait.
  int index = last_ < 0 ? 0 : 1 - last_;
  // With image 0 put last, image 1 is next; if 1 is still being read and 0 is free, 0 is
  // overwritten instead of waiting.
  if (buffers_[index].busy && !buffers_[1 - index].busy && last_ >= 0 && buffers_[1 - index].image) index = 1 - index;
  Buffer& buffer = buffers_[index];
  if (buffer.busy) {
    XSync(display_, False);
    for (Buffer& b : buffers_) b.busy = 0;  // every earlier put is done once the server answered
  }
  if (!Ensure(buffer, targetWidth, targetHeight)) return;
  XImage* image = buffer.image;
  const BYTE* source = reinterpret_cast<const BYTE*>(pixels);
  // The picture covers its rectangle of the image; the rest is black.
  int left = std::max<int>(0, picture.left), right = std::min<int>(targetWidth, picture.right);
  int top = std::max<int>(0, picture.top), bottom = std::min<int>(targetHeight, picture.bottom);
  bool same = static_cast<int>(width) == shownWidth && static_cast<int>(height) == shownHeight;
  bool native32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                  image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  std::vector<int> columns;
  // Source columns are worked out once per frame, not once per row. With 640 pixels shown across
  // 1280, offset 5 takes column 5 * 640 / 1280 = 2; if the picture starts at -100, target column 0
  // takes column 50. The 64-bit product avoids overflow.
  if (!same) {
    columns.resize(static_cast<size_t>(std::max(0, right - left)));
    for (int x = left; x < right; ++x)
      columns[static_cast<size_t>(x - left)] = static_cast<int>(static_cast<long long>(x - picture.left) * width / shownWidth);
  }
  // No source row has this value, so the first picture row is always converted and never copied
  // from a black row above it.
  UINT previousRow = ~0u;
  for (int y = 0; y < targetHeight; ++y) {
    char* out = image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
    if (y < top || y >= bottom) {
      memset(out, 0, static_cast<size_t>(image->bytes_per_line));
      previousRow = ~0u;
      continue;
    }
    long long shownY = y - picture.top;
    // With 480 rows shown as 960, target rows 0 and 1 both give source row 0; with 960 shown as
    // 480, row 1 gives source row 2.
    UINT sy = same ? static_cast<UINT>(shownY) : static_cast<UINT>(shownY * height / shownHeight);
    const DWORD* row = reinterpret_cast<const DWORD*>(source + static_cast<size_t>(sy) * pitchBytes);
    if (sy == previousRow) {  // enlarged: the row repeats the one above
      memcpy(out, out - image->bytes_per_line, static_cast<size_t>(image->bytes_per_line));
      continue;
    }
    previousRow = sy;
    // The image has the same pixel layout as the source, so whole values can be copied without
    // touching the channels.
    if (native32) {
      DWORD* target = reinterpret_cast<DWORD*>(out);
      // Both margins are cleared on each converted row, because the image is reused and may still
      // hold an earlier picture there.
      std::fill(target, target + left, 0u);
      std::fill(target + right, target + targetWidth, 0u);
      if (same) {
        memcpy(target + left, row, static_cast<size_t>(right - left) * 4);
      } else {
        for (int x = left; x < right; ++x) target[x] = row[columns[static_cast<size_t>(x - left)]];
      }
    } else {
      // Other layouts go through XPutPixel, which stores each value in the image's own pixel size
      // and byte order, at the cost of a call per pixel.
      for (int x = 0; x < targetWidth; ++x) {
        DWORD p = x < left || x >= right ? 0 : row[same ? x - left : columns[static_cast<size_t>(x - left)]];
        XPutPixel(image, x, y, ((p >> 16) & 0xFF) * (image->red_mask / 0xFF) | ((p >> 8) & 0xFF) * (image->green_mask / 0xFF) |
                                   (p & 0xFF) * (image->blue_mask / 0xFF));
      }
    }
  }
  // Set only once the image is filled, since Repaint puts whichever image this names.
  last_ = index;
  Put(window, buffer);
}

void Presenter::Put(::Window window, Buffer& buffer) {
  // A graphics context fits only drawables of the same screen and depth, so a new one is made when
  // the target window changes.
  if (!gc_ || gcWindow_ != window) {
    if (gc_) XFreeGC(display_, gc_);
    gc_ = XCreateGC(display_, window, 0, nullptr);
    gcWindow_ = window;
  }
  XImage* image = buffer.image;
  if (buffer.shmInfo) {
    // The last argument asks for the completion event that CompletionEvent counts back down. Until
    // then the server may still read the segment, so its pixels must not change.
    XShmPutImage(display_, window, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(image->width),
                 static_cast<unsigned>(image->height), True);
    ++buffer.busy;
  } else {
    // XPutImage copies the pixels into the request, so this image can be rewritten at once and its
    // busy count stays 0.
    XPutImage(display_, window, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(image->width), static_cast<unsigned>(image->height));
  }
  // Sends the put now instead of leaving it in Xlib's buffer until some later request.
  XFlush(display_);
}

void Presenter::Repaint(::Window window) {
  // The image can be gone even after a successful Present, since a later one may have released it
  // for a new size and then failed.
  if (last_ < 0 || !window || !buffers_[last_].image) return;
  Put(window, buffers_[last_]);
}

}  // namespace desktop
}  // namespace scanblur
