/*
 * Implements the device's lifetime, its swap chain, resource creation, target bindings and state
 * blocks. Create completes the caller's parameters, builds the swap chain and then applies default
 * state; Reset takes the same steps on a live device after dropping its bindings. Resource
 * creation checks arguments first and allocates last, so a refused request leaves the output
 * pointer null. State is written through Target, which returns either the values of the block
 * being recorded or the device's own. Line draws may still be pending, so code that reads texels
 * or replaces what a draw uses completes them first.
 */
#include "platform/direct3d9/device.h"

#include <cstring>
#include <new>

#include "platform/direct3d9/caps.h"
#include "platform/direct3d9/cube_texture.h"
#include "platform/direct3d9/format_support.h"
#include "platform/direct3d9/present_parameters.h"
#include "platform/direct3d9/state_block.h"
#include "platform/direct3d9/texture.h"
#include "platform/direct3d9/volume_texture.h"

namespace scanblur {
namespace d3d9 {

namespace {

// HAL devices share one pool of workers for the whole process.
pipeline::WorkerPool* SharedWorkerPool() {
  // Built on the first call and kept until the process ends, so devices hold a plain pointer and
  // must not delete it.
  static pipeline::WorkerPool pool;
  return &pool;
}

bool IsValidPool(D3DPOOL pool) { return pool <= D3DPOOL_SCRATCH; }

// Only the default pool stands for video memory; a failure in any other pool is reported as
// ordinary memory running out.
HRESULT OutOfMemoryFor(D3DPOOL pool) { return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY; }

const DWORD kTextureUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
const DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP |
                            D3DUSAGE_POINTS | D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES;

// The bytes of `levels` levels of a chain from width x height x depth, each level `faces` times.
size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels, UINT faces = 1) {
  size_t total = 0;
  for (UINT level = 0; level < levels; ++level) {
    // Each extent halves on its own and stops at 1, so 8 x 2 runs 8 x 2, 4 x 1, 2 x 1, 1 x 1.
    UINT w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
    UINT d = depth >> level ? depth >> level : 1;
    // Widening before the multiplication matters with a 64-bit size_t: 16384 rows of 262144 bytes
    // are 2^32, which would wrap to 0 in 32 bits.
    total += static_cast<size_t>(RowPitch(format, w)) * h * d * faces;
  }
  return total;
}

bool FitsDeviceMemory(size_t bytes) { return bytes <= kDeviceMemoryBytes; }

// Common checks of the three texture kinds; resolves the level count.
HRESULT CheckTextureRequest(UINT largest, UINT maxSize, UINT* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            UINT fullChain, bool allowRenderTarget) {
  if (largest == 0 || !IsValidPool(pool) || !IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  // The scratch limit replaces maxSize for every kind, so a scratch volume may exceed 256 per
  // side; the memory check in the caller then bounds it.
  if (largest > (pool == D3DPOOL_SCRATCH ? kMaxScratchTextureSize : maxSize)) return D3DERR_INVALIDCALL;
  // Any bit outside the three listed usages is refused, D3DUSAGE_DEPTHSTENCIL included, so depth
  // textures cannot be created.
  if (usage & ~kTextureUsages) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (!allowRenderTarget || pool != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || pool == D3DPOOL_SCRATCH)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    // Both 0 and 1 pass here and end as one level; asking for more contradicts automatic
    // generation.
    if (*levels > 1) return D3DERR_INVALIDCALL;
    *levels = 1;  // no automatic generation: the caller gets one level and D3DOK_NOAUTOGEN
    return D3D_OK;
  }
  // Zero asks for the full chain. The resolved count goes back through the pointer, so callers
  // must compute sizes and create the texture only after this call.
  if (*levels == 0) *levels = fullChain;
  if (*levels > fullChain) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

}  // namespace

// Leaves present_, the swap chain and the default state for Create to fill in, because building
// the surfaces can fail and a constructor has no result to return.
Device::Device(IDirect3D9* direct3d, DisplayHost* host, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags)
    : direct3d_(direct3d), host_(host), creation_{D3DADAPTER_DEFAULT, deviceType, focusWindow, behaviorFlags} {
  // Held until the end of the destructor, so the Direct3D object outlives its devices even if the
  // application releases it first.
  direct3d_->AddRef();
  softwareVertexProcessing_ = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  // A REF device has no pool, which is why later uses of pool_ test it for null.
  pool_ = deviceType == D3DDEVTYPE_HAL ? SharedWorkerPool() : nullptr;
  pipeline_.reset(new pipeline::Pipeline(pool_));
  draw_.serial = deviceType == D3DDEVTYPE_REF;
  // Runs of one-line draws wait until something else needs their target (REF draws one by one).
  // Everything that reads or writes texels or buffers by other ways than a draw completes them
  // first: clears, Present, copies, locks, Reset, and dropping a binding the run may use.
  pipeline_->DeferLineRuns(deviceType == D3DDEVTYPE_HAL);
}

HRESULT Device::Create(IDirect3D9* direct3d, DisplayHost* host, D3DDEVTYPE deviceType, HWND focusWindow,
                       DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!parameters) return D3DERR_INVALIDCALL;
  if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) return D3DERR_NOTAVAILABLE;
  // Exactly one of the three processing modes must be set: combining software and hardware bits
  // matches none of the comparisons below, and neither does setting none.
  DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // A pure device is accepted only together with hardware vertex processing.
  if ((behaviorFlags & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // One of the two windows is enough, but a focus window that is given must really exist.
  if (!focusWindow && !parameters->hDeviceWindow) return D3DERR_INVALIDCALL;
  if (focusWindow && !host->IsWindow(focusWindow)) return D3DERR_INVALIDCALL;

  // Works on a copy, so the caller's structure changes only when creation succeeds.
  D3DPRESENT_PARAMETERS completed = *parameters;
  D3DDISPLAYMODE mode;
  HRESULT hr = CompletePresentParameters(host, focusWindow, completed, &mode);
  if (FAILED(hr)) return hr;

  Device* created = new (std::nothrow) Device(direct3d, host, deviceType, focusWindow, behaviorFlags);
  if (!created) return E_OUTOFMEMORY;
  hr = created->CreateSwapChain(completed);
  if (FAILED(hr)) {
    // The destructor copes with this half-built device: ReleaseSwapChain finds nothing left to
    // release, and no fullscreen switch has been made that needs undoing.
    created->Release();
    return hr;
  }
  // Must be stored before ResetStateToDefaults, which takes the back buffer size from it.
  created->present_ = completed;
  created->fullscreenMode_ = mode;
  created->ResetStateToDefaults();
  // The display switches after the last step that can fail, so the error returns above never leave
  // a window fullscreen.
  if (!completed.Windowed) {
    host->SetFullscreen(completed.hDeviceWindow, true);
    created->fullscreenApplied_ = true;
  }
  *parameters = completed;
  *device = created;
  return D3D_OK;
}

Device::~Device() {
  // Pending draws still refer to the bound surfaces and buffers, so they must finish before
  // anything below is released.
  pipeline_->Flush();
  if (pool_) pool_->UseThreads(pool_->StartedThreads());  // the pool outlives the device
  if (recording_) recording_->ReleaseInternal();
  recording_ = nullptr;
  for (Bound<Surface>& target : renderTargets_) target.Set(nullptr);
  depthStencil_.Set(nullptr);
  InitDefaultState(state_, 0, 0, false);  // drops every binding
  // Comes after the bindings are cleared, since target 0 and the depth binding may still refer to
  // swap chain surfaces.
  ReleaseSwapChain();
  if (fullscreenApplied_) host_->SetFullscreen(present_.hDeviceWindow, false);
  // Last, because this may destroy the Direct3D object the device was created from.
  direct3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
    *object = static_cast<IDirect3DDevice9*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() { return ++references_; }

ULONG Device::Release() {
  // A Release that arrives with the count at zero, for instance during the destructor, must
  // neither wrap the unsigned count nor delete the device twice.
  if (references_ == 0) return 0;
  // Copied to a local because the member no longer exists after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Builds the back buffers and the optional depth surface, or nothing: any failure releases what
// was already made. If the third of three buffers fails, the first two go.
HRESULT Device::CreateSwapChain(const D3DPRESENT_PARAMETERS& p) {
  bool lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  for (UINT i = 0; i < p.BackBufferCount; ++i) {
    D3DSURFACE_DESC desc = {p.BackBufferFormat, D3DRTYPE_SURFACE,    D3DUSAGE_RENDERTARGET,
                            D3DPOOL_DEFAULT,    D3DMULTISAMPLE_NONE, 0,
                            p.BackBufferWidth,  p.BackBufferHeight};
    // Passes 0 where surfaces created for the application pass 1. The device keeps these alive
    // through AddInternal instead, so they persist while the application holds no reference.
    Surface* surface = Surface::Create(this, desc, lockable, 0, static_cast<IDirect3DDevice9*>(this), nullptr);
    if (!surface) {
      ReleaseSwapChain();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    surface->AddInternal();
    backBuffers_.push_back(surface);
  }
  if (p.EnableAutoDepthStencil) {
    D3DSURFACE_DESC desc = {p.AutoDepthStencilFormat, D3DRTYPE_SURFACE,    D3DUSAGE_DEPTHSTENCIL,
                            D3DPOOL_DEFAULT,          D3DMULTISAMPLE_NONE, 0,
                            p.BackBufferWidth,        p.BackBufferHeight};
    autoDepthStencil_ = Surface::Create(this, desc, IsLockableDepthFormat(p.AutoDepthStencilFormat), 0,
                                        static_cast<IDirect3DDevice9*>(this), nullptr);
    if (!autoDepthStencil_) {
      ReleaseSwapChain();
      return D3DERR_OUTOFVIDEOMEMORY;
    }
    autoDepthStencil_->AddInternal();
  }
  return D3D_OK;
}

// Can be called repeatedly and on a partly built chain: the list is emptied and the pointer
// nulled, so a second call does nothing.
void Device::ReleaseSwapChain() {
  for (Surface* surface : backBuffers_) surface->ReleaseInternal();
  backBuffers_.clear();
  if (autoDepthStencil_) autoDepthStencil_->ReleaseInternal();
  autoDepthStencil_ = nullptr;
}

// Needs present_ and the swap chain to be current: the size comes from the former, and back buffer
// 0 and the automatic depth surface from the latter become the bound targets.
void Device::ResetStateToDefaults() {
  InitDefaultState(state_, present_.BackBufferWidth, present_.BackBufferHeight, autoDepthStencil_ != nullptr);
  for (Bound<Surface>& target : renderTargets_) target.Set(nullptr);
  renderTargets_[0].Set(backBuffers_.empty() ? nullptr : backBuffers_[0]);
  depthStencil_.Set(autoDepthStencil_);
  // All derived state is marked stale, because every value it was built from may have changed.
  dirty_ = kDirtyAll;
}

HWND Device::DeviceWindow() const { return present_.hDeviceWindow; }

// A windowed device is never away; a fullscreen one is as soon as its window loses focus or is
// minimized.
bool Device::WindowIsAway() const {
  if (present_.Windowed) return false;
  return !host_->HasFocus(DeviceWindow()) || host_->IsMinimized(DeviceWindow());
}

// The loss is sticky. While the window is away the answer is D3DERR_DEVICELOST; once it returns,
// lost_ keeps the answer at D3DERR_DEVICENOTRESET until a Reset succeeds.
HRESULT Device::TestCooperativeLevel() {
  if (WindowIsAway()) {
    lost_ = true;
    return D3DERR_DEVICELOST;
  }
  return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// Reports the fixed limit of 536870912 bytes, which does not shrink as resources are created.
UINT Device::GetAvailableTextureMem() { return static_cast<UINT>(kDeviceMemoryBytes); }

HRESULT Device::EvictManagedResources() { return D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D9** d3d9) {
  if (!d3d9) return D3DERR_INVALIDCALL;
  HandOut(direct3d_, d3d9);
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  // The result can be ignored: Create admits only HAL and REF, the two types this function fills.
  FillDeviceCaps(creation_.DeviceType, creation_.AdapterOrdinal, caps);
  return D3D_OK;
}

// A windowed device reports the host's mode at the time of the call, a fullscreen one the mode
// settled at Create or the last successful Reset.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = present_.Windowed ? host_->CurrentMode() : fullscreenMode_;
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = creation_;
  return D3D_OK;
}

HRESULT Device::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) {
  Surface* surface = AsSurface(cursorBitmap, this);
  if (!surface) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& desc = surface->Desc();
  // The hot spot must lie inside the image, so a 32 x 32 cursor takes 0 to 31. The bitmap may not
  // exceed the back buffer or be locked.
  if (desc.Format != D3DFMT_A8R8G8B8 || xHotSpot >= desc.Width || yHotSpot >= desc.Height ||
      desc.Width > present_.BackBufferWidth || desc.Height > present_.BackBufferHeight || surface->IsLocked())
    return D3DERR_INVALIDCALL;
  // A pending draw may still have to write to this bitmap. SetImage then copies the pixels, so
  // later changes to the surface do not alter the cursor.
  CompleteDeferredDraws();
  cursor_.SetImage(surface->Bits(), surface->Pitch(), desc.Width, desc.Height, xHotSpot, yHotSpot);
  return D3D_OK;
}

void Device::SetCursorPosition(int x, int y, DWORD) { cursor_.SetPosition(x, y); }

BOOL Device::ShowCursor(BOOL show) { return cursor_.Show(show != FALSE) ? TRUE : FALSE; }

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
  if (!presentationParameters) return D3DERR_INVALIDCALL;
  CompleteDeferredDraws();
  // An open recording is dropped even if the reset is refused further down; the application must
  // begin it again.
  if (recording_) {
    recording_->ReleaseInternal();
    recording_ = nullptr;
  }
  D3DPRESENT_PARAMETERS completed = *presentationParameters;
  D3DDISPLAYMODE mode;
  HRESULT hr = CompletePresentParameters(host_, creation_.hFocusWindow, completed, &mode);
  // Tested before the resource blockers, so an application whose window is away is told to wait
  // rather than that its call was invalid.
  if (SUCCEEDED(hr) && !completed.Windowed &&
      (!host_->HasFocus(completed.hDeviceWindow) || host_->IsMinimized(completed.hDeviceWindow))) {
    lost_ = true;
    return D3DERR_DEVICELOST;  // a fullscreen device cannot come back while its window is away
  }
  // The application must have released its default-pool resources and state blocks first;
  // a refused reset leaves the device lost until a reset succeeds.
  if (FAILED(hr) || ResetBlockers() > 0) {
    lost_ = true;
    return D3DERR_INVALIDCALL;
  }
  // From here on the old setup is given up. Bindings go first, then the old chain, and only then
  // is the new one built, so the two chains need not fit in memory together.
  inScene_ = false;
  for (Bound<Surface>& target : renderTargets_) target.Set(nullptr);
  depthStencil_.Set(nullptr);
  InitDefaultState(state_, 0, 0, false);
  ReleaseSwapChain();
  hr = CreateSwapChain(completed);
  // The device now has no back buffers and GetBackBuffer refuses every index until a later Reset
  // succeeds.
  if (FAILED(hr)) {
    lost_ = true;
    return hr;
  }
  // Both values must be read before present_ is overwritten, since they describe the window that
  // may have to leave fullscreen.
  bool wasFullscreen = fullscreenApplied_;
  HWND oldWindow = present_.hDeviceWindow;
  present_ = completed;
  fullscreenMode_ = mode;
  ResetStateToDefaults();
  // Leaving fullscreen and moving to another window both restore the old one. With the same window
  // staying fullscreen, neither SetFullscreen call is made.
  if (wasFullscreen && (completed.Windowed || oldWindow != completed.hDeviceWindow)) {
    host_->SetFullscreen(oldWindow, false);
    fullscreenApplied_ = false;
  }
  if (!completed.Windowed && !fullscreenApplied_) {
    host_->SetFullscreen(completed.hDeviceWindow, true);
    fullscreenApplied_ = true;
  }
  lost_ = false;
  refreshes_.Restart();
  presentEnded_ = false;
  if (pool_) pool_->UseThreads(pool_->StartedThreads());
  *presentationParameters = completed;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** backBufferSurface) {
  if (!backBufferSurface) return D3DERR_INVALIDCALL;
  *backBufferSurface = nullptr;
  // There is one swap chain, number 0, and only mono buffers; with two back buffers the valid
  // indices are 0 and 1.
  if (swapChain != 0 || backBuffer >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  HandOut(static_cast<IDirect3DSurface9*>(backBuffers_[backBuffer]), backBufferSurface);
  return D3D_OK;
}

// ---- Resources ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (sharedHandle || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  if (width > kMaxTextureSize && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckTextureRequest(width > height ? width : height, kMaxTextureSize, &levels, usage, format, pool,
                                   FullChainLevels(width, height), true);
  if (FAILED(hr)) return hr;
  // Uses the level count resolved above. A requested 0 would otherwise count no levels and always
  // fit.
  if (!FitsDeviceMemory(ChainBytes(format, width, height, 1, levels))) return OutOfMemoryFor(pool);
  Texture* created = Texture::Create(this, width, height, levels, usage, format, pool);
  if (!created) return OutOfMemoryFor(pool);
  *texture = created;
  // D3DOK_NOAUTOGEN is a success code, so the texture is valid and the caller must fill its single
  // level itself.
  return (usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) {
  if (!volumeTexture) return D3DERR_INVALIDCALL;
  *volumeTexture = nullptr;
  if (sharedHandle || width == 0 || height == 0 || depth == 0) return D3DERR_INVALIDCALL;
  // Depth counts too: 64 x 64 x 512 has a largest extent of 512 and is refused outside the scratch
  // pool, where 256 is the limit.
  UINT largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  HRESULT hr = CheckTextureRequest(largest, kMaxVolumeExtent, &levels, usage, format, pool,
                                   FullChainLevels(width, height, depth), false);
  if (FAILED(hr)) return hr;
  if (!FitsDeviceMemory(ChainBytes(format, width, height, depth, levels))) return OutOfMemoryFor(pool);
  VolumeTexture* created = VolumeTexture::Create(this, width, height, depth, levels, usage, format, pool);
  if (!created) return OutOfMemoryFor(pool);
  *volumeTexture = created;
  return (usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) {
  if (!cubeTexture) return D3DERR_INVALIDCALL;
  *cubeTexture = nullptr;
  if (sharedHandle) return D3DERR_INVALIDCALL;
  // A zero edge length is caught inside this call, which rejects a largest extent of 0.
  HRESULT hr = CheckTextureRequest(edgeLength, kMaxTextureSize, &levels, usage, format, pool,
                                   FullChainLevels(edgeLength, edgeLength), true);
  if (FAILED(hr)) return hr;
  // All six faces count. With an edge of 4096, unpadded rows and 4-byte texels, a full chain takes
  // 536870904 bytes, 8 under the limit; 8-byte texels would be refused.
  if (!FitsDeviceMemory(ChainBytes(format, edgeLength, edgeLength, 1, levels, 6))) return OutOfMemoryFor(pool);
  CubeTexture* created = CubeTexture::Create(this, edgeLength, levels, usage, format, pool);
  if (!created) return OutOfMemoryFor(pool);
  *cubeTexture = created;
  return (usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
  if (!vertexBuffer) return D3DERR_INVALIDCALL;
  *vertexBuffer = nullptr;
  // Buffers take their own usage set and no scratch pool, because a scratch resource cannot be
  // bound for drawing.
  if (sharedHandle || length == 0 || !IsValidPool(pool) || pool == D3DPOOL_SCRATCH || (usage & ~kBufferUsages))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (!FitsDeviceMemory(length)) return OutOfMemoryFor(pool);
  VertexBuffer* created = VertexBuffer::Create(this, length, usage, fvf, pool);
  if (!created) return OutOfMemoryFor(pool);
  *vertexBuffer = created;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
  if (!indexBuffer) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  if (sharedHandle || length == 0 || !IsValidPool(pool) || pool == D3DPOOL_SCRATCH || (usage & ~kBufferUsages))
    return D3DERR_INVALIDCALL;
  // Only 16-bit and 32-bit indices exist, so the format doubles as the index size.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (!FitsDeviceMemory(length)) return OutOfMemoryFor(pool);
  IndexBuffer* created = IndexBuffer::Create(this, length, usage, format, pool);
  if (!created) return OutOfMemoryFor(pool);
  *indexBuffer = created;
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Multisampling is refused outright. The size limit also bounds memory: 4096 x 4096 texels of 16
  // bytes take 256 MB, half of kDeviceMemoryBytes.
  if (sharedHandle || width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
      !IsRenderTargetFormat(format) || multiSample != D3DMULTISAMPLE_NONE || multisampleQuality != 0)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc = {
      format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width, height};
  Surface* created = Surface::Create(this, desc, lockable != FALSE, 1, static_cast<IDirect3DDevice9*>(this), nullptr);
  if (!created) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = created;
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD multisampleQuality, BOOL, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (sharedHandle || width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
      !IsDepthStencilFormat(format) || multiSample != D3DMULTISAMPLE_NONE || multisampleQuality != 0)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc = {
      format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, width, height};
  // Whether the surface can be locked follows from the format alone; the caller has no flag for
  // it, and the unnamed BOOL parameter is ignored.
  Surface* created =
      Surface::Create(this, desc, IsLockableDepthFormat(format), 1, static_cast<IDirect3DDevice9*>(this), nullptr);
  if (!created) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = created;
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // The managed pool is refused here, while scratch is allowed and gets the larger size limit
  // below.
  if (sharedHandle || width == 0 || height == 0 || !IsValidPool(pool) || pool == D3DPOOL_MANAGED ||
      !IsTextureFormat(format))
    return D3DERR_INVALIDCALL;
  UINT limit = pool == D3DPOOL_SCRATCH ? kMaxScratchTextureSize : kMaxTextureSize;
  if (width > limit || height > limit) return D3DERR_INVALIDCALL;
  // Needed because the scratch limit alone is too generous: 16384 x 16384 texels of 4 bytes are 1
  // GB, which returns E_OUTOFMEMORY.
  if (!FitsDeviceMemory(ChainBytes(format, width, height, 1, 1))) return OutOfMemoryFor(pool);
  D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  Surface* created = Surface::Create(this, desc, true, 1, static_cast<IDirect3DDevice9*>(this), nullptr);
  if (!created) return OutOfMemoryFor(pool);
  *surface = created;
  return D3D_OK;
}

// ---- Targets ----

HRESULT Device::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) {
  if (renderTargetIndex >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
  Surface* surface = nullptr;
  if (renderTarget) {
    surface = AsSurface(renderTarget, this);
    if (!surface || !surface->IsRenderTarget()) return D3DERR_INVALIDCALL;
  }
  // Slot 0 can be replaced but never emptied; null unbinds only slots 1 to 3.
  if (renderTargetIndex == 0 && !surface) return D3DERR_INVALIDCALL;
  if (renderTargets_[renderTargetIndex].get() != surface) CompleteDeferredDraws();  // the old one may go
  renderTargets_[renderTargetIndex].Set(surface);
  if (renderTargetIndex == 0) {
    // A new first target brings a viewport and scissor rectangle covering it.
    const D3DSURFACE_DESC& desc = surface->Desc();
    // Written straight to the device's state, not through Target, so a block being recorded does
    // not pick them up. Setting the same surface again also resets both.
    state_.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    state_.scissor = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  }
  dirty_ |= kDirtyTargets;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) {
  if (!renderTarget) return D3DERR_INVALIDCALL;
  *renderTarget = nullptr;
  if (renderTargetIndex >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
  Surface* surface = renderTargets_[renderTargetIndex].get();
  // An empty slot is a different answer from a bad index: D3DERR_NOTFOUND here, D3DERR_INVALIDCALL
  // above.
  if (!surface) return D3DERR_NOTFOUND;
  HandOut(static_cast<IDirect3DSurface9*>(surface), renderTarget);
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
  Surface* surface = nullptr;
  // Null is allowed and removes the depth surface; anything else must be a depth-stencil surface.
  if (newZStencil) {
    surface = AsSurface(newZStencil, this);
    if (!surface || !surface->IsDepthStencil()) return D3DERR_INVALIDCALL;
  }
  depthStencil_.Set(surface);
  dirty_ |= kDirtyTargets;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
  if (!zStencilSurface) return D3DERR_INVALIDCALL;
  *zStencilSurface = nullptr;
  if (!depthStencil_) return D3DERR_NOTFOUND;
  HandOut(static_cast<IDirect3DSurface9*>(depthStencil_.get()), zStencilSurface);
  return D3D_OK;
}

// ---- State blocks ----

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) {
  if (!stateBlock) return D3DERR_INVALIDCALL;
  *stateBlock = nullptr;
  // Creating a block while another is being recorded is refused.
  if (recording_ || (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE))
    return D3DERR_INVALIDCALL;
  StateBlock* block = StateBlock::Create(this, false);
  if (!block) return E_OUTOFMEMORY;
  // The mask must be filled before Capture, since it selects which states the block holds.
  if (type == D3DSBT_ALL) AddAllStates(block->Mask(), state_);
  if (type == D3DSBT_PIXELSTATE) AddPixelStates(block->Mask());
  if (type == D3DSBT_VERTEXSTATE) AddVertexStates(block->Mask(), state_);
  block->Capture();
  *stateBlock = block;
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  // A non-null recording_ is itself the sign that recording is on, so a failed allocation leaves
  // the device in its normal mode.
  recording_ = StateBlock::Create(this, true);
  return recording_ ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
  // A null output pointer fails without ending the recording, so the caller can try again.
  if (!stateBlock || !recording_) return D3DERR_INVALIDCALL;
  StateBlock* block = recording_;
  recording_ = nullptr;
  // The public reference is added before the internal one is dropped; the other way round the
  // block could lose its last reference and be destroyed.
  block->AddPublic();  // now the application's
  block->ReleaseInternal();
  *stateBlock = block;
  return D3D_OK;
}

// Gives setters the state to write. Call it before writing: for the device's own state,
// StateChanged has to run while the old values are still in place.
DeviceState& Device::Target() {
  if (recording_) return recording_->Values();
  StateChanged();  // the caller writes the device's state
  return state_;
}

// Null means no recording is open; otherwise the setter marks in this mask each state it writes,
// so the block knows what it holds.
StateMask* Device::RecordMask() { return recording_ ? &recording_->Mask() : nullptr; }

void Device::ApplyStateBlock(const DeviceState& values, const StateMask& mask) {
  CompleteDeferredDraws();  // bindings may change, and their objects go
  // Only states marked in the mask are copied; the rest of the device's state stays as it was.
  CopyMaskedState(values, state_, mask);
  dirty_ = kDirtyAll;
}

}  // namespace d3d9
}  // namespace scanblur
