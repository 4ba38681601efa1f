// Resource creation, locks, texel formats through fill and read-back, and copies.
#include <cstring>
#include <functional>
#include <vector>

#include "direct3d9/device_fixture.h"
#include "platform/direct3d9/pipeline/formats.h"

namespace scanblur {
namespace {

using ResourceTest = DeviceTest;

// The table breaks one creation rule at a time. The width 4097 is one past the limit, and a 16x16
// texture has five levels (16, 8, 4, 2, 1), so asking for six fails.
TEST_F(ResourceTest, CreationRefusesWhatTheDeviceCannotHold) {
  struct Case {
    const char* name;
    UINT width, height, levels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
  } cases[] = {
      {"wider than the caps", 4097, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"zero height", 16, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"more levels than the chain", 16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"render target in the managed pool", 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"dynamic managed texture", 16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
      {"depth format texture", 16, 16, 1, 0, D3DFMT_D16, D3DPOOL_DEFAULT},
      {"compressed texture", 16, 16, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED},
      {"no such pool", 16, 16, 1, 0, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(7)},
      {"unknown usage", 16, 16, 1, 0x10000000, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy so that the null check after the call proves the device cleared
    // the output on failure. It is never dereferenced.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture, nullptr))
        << c.name;
    EXPECT_EQ(nullptr, texture) << c.name;
  }
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL,
            device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr));
  // D3DOK_NOAUTOGEN is a success code: the texture exists and must be released, but its mipmaps
  // are not generated. Asking for 0 levels with this usage reports a single level, not the full
  // chain of seven.
  ASSERT_EQ(D3DOK_NOAUTOGEN, device->CreateTexture(64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                   &texture, nullptr));
  EXPECT_EQ(1u, texture->GetLevelCount());
  texture->Release();
  IDirect3DVertexBuffer9* buffer = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr));
  IDirect3DIndexBuffer9* indices = nullptr;
  // An index buffer takes an index format, D3DFMT_INDEX16 or D3DFMT_INDEX32, so a colour format is
  // refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &indices, nullptr));
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL,
            device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 0, FALSE, &surface, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &surface, nullptr));
}

// No single resource may be larger than the device's memory: beyond it creation fails with the
// pool's out-of-memory code, rather than committing gigabytes.
TEST_F(ResourceTest, ResourcesLargerThanTheDeviceMemoryAreOutOfMemory) {
  // The limit is read from the device, so the case one byte over it stays exact if the amount of
  // memory changes.
  const UINT memory = device->GetAvailableTextureMem();
  struct Case {
    const char* name;
    // Creates one resource and stores it through the pointer. The casts to IUnknown** let one loop
    // handle buffers, textures and surfaces, since these COM interfaces all derive from IUnknown.
    // The lambdas capture by reference, so they must run before the test returns.
    std::function<HRESULT(IUnknown**)> create;
    // The default pool reports D3DERR_OUTOFVIDEOMEMORY; the system-memory, managed and scratch
    // pools report E_OUTOFMEMORY.
    HRESULT expected;
  } cases[] = {
      {"vertex buffer of 4 GB", [&](IUnknown** out) {
         return device->CreateVertexBuffer(0xFFFFFFFF, 0, 0, D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
       }, D3DERR_OUTOFVIDEOMEMORY},
      {"system-memory vertex buffer one byte over", [&](IUnknown** out) {
         return device->CreateVertexBuffer(memory + 1, 0, 0, D3DPOOL_SYSTEMMEM, reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
       }, E_OUTOFMEMORY},
      {"managed index buffer of 4 GB", [&](IUnknown** out) {
         return device->CreateIndexBuffer(0xFFFFFFFF, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, reinterpret_cast<IDirect3DIndexBuffer9**>(out), nullptr);
       }, E_OUTOFMEMORY},
      {"float cube of 4096 with its chain", [&](IUnknown** out) {
         // The top level alone takes 6 * 4096 * 4096 * 16 bytes, or 1.5 GB, and the chain adds
         // about a third. The total must count all six faces and all levels.
         return device->CreateCubeTexture(4096, 0, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DCubeTexture9**>(out), nullptr);
       }, D3DERR_OUTOFVIDEOMEMORY},
      {"float scratch surface of 16384", [&](IUnknown** out) {
         // 16384 * 16384 * 16 bytes is exactly 2^32, which would wrap to 0 in 32-bit arithmetic
         // and slip under the limit. The expected code also shows that a scratch surface may be
         // wider than the 4096 that bounds a managed texture: the refusal is for memory, not an
         // invalid call.
         return device->CreateOffscreenPlainSurface(16384, 16384, D3DFMT_A32B32G32R32F, D3DPOOL_SCRATCH, reinterpret_cast<IDirect3DSurface9**>(out), nullptr);
       }, E_OUTOFMEMORY},
      {"scratch texture of 16384 with its chain", [&](IUnknown** out) {
         return device->CreateTexture(16384, 16384, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
       }, E_OUTOFMEMORY},
      {"vertex buffer of 16 MB", [&](IUnknown** out) {
         return device->CreateVertexBuffer(16 << 20, 0, 0, D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
       }, D3D_OK},
      {"float texture of 1024 with its chain", [&](IUnknown** out) {
         // About 21 MB with its chain. Together with the 16 MB buffer it shows that ordinary sizes
         // still pass the check.
         return device->CreateTexture(1024, 1024, 0, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
       }, D3D_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IUnknown* created = nullptr;
    EXPECT_EQ(c.expected, c.create(&created));
    // The output must be set exactly when creation succeeds; a failed call leaves null and nothing
    // to release.
    EXPECT_EQ(c.expected == D3D_OK, created != nullptr);
    if (created) created->Release();
  }
}

TEST_F(ResourceTest, ObjectsOfAnotherDeviceAreRefused) {
  IDirect3DDevice9* other = nullptr;
  D3DPRESENT_PARAMETERS p = WindowedParameters(window);
  // A second device on the same window, made from the same Direct3D object. Sharing those must not
  // make its resources usable on the first device.
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &other));
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* buffer = nullptr;
  IDirect3DSurface9* target = nullptr;
  other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  other->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr);
  other->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTexture(0, texture));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetStreamSource(0, buffer, 0, 16));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(0, target));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->ColorFill(target, nullptr, 0));
  // The dummy value shows that GetTexture writes null for an empty stage, and so that the refused
  // SetTexture bound nothing.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &bound);
  EXPECT_EQ(nullptr, bound);
  texture->Release();
  buffer->Release();
  target->Release();
  // A Direct3D 9 resource holds a reference to its device, so the three resources are released
  // first. A count of zero then shows that the refused calls on the first device kept no reference
  // to them.
  EXPECT_EQ(0u, other->Release());
}

TEST_F(ResourceTest, TextureLevelsHalveDownToOne) {
  IDirect3DTexture9* texture = nullptr;
  // Zero levels asks for the full chain. Its length follows the larger side: 16 halves to 1 in
  // five levels, while the height reaches 1 at level 2 and stays there.
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 4, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &texture, nullptr));
  ASSERT_EQ(5u, texture->GetLevelCount());
  const UINT widths[] = {16, 8, 4, 2, 1}, heights[] = {4, 2, 1, 1, 1};
  for (UINT level = 0; level < 5; ++level) {
    D3DSURFACE_DESC desc;
    ASSERT_EQ(D3D_OK, texture->GetLevelDesc(level, &desc));
    EXPECT_EQ(widths[level], desc.Width);
    EXPECT_EQ(heights[level], desc.Height);
    EXPECT_EQ(D3DPOOL_SYSTEMMEM, desc.Pool);
  }
  D3DSURFACE_DESC desc;
  // Five levels are numbered 0 to 4, so 5 is the first index out of range.
  EXPECT_EQ(D3DERR_INVALIDCALL, texture->GetLevelDesc(5, &desc));
  IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, texture->GetSurfaceLevel(5, &surface));
  EXPECT_EQ(nullptr, surface);
  texture->Release();
}

// Threads that draw neighbouring tiles of whole cache lines must not share a line: texel
// memory starts on one, whatever the size and format.
TEST_F(ResourceTest, TexelsStartOnACacheLine) {
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* plain = nullptr;
  IDirect3DTexture9* texture = nullptr;
  // The render target is created lockable, or the LockRect below would be refused. The three
  // resources range from a 4 MB surface to one of 3x5 texels.
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(512, 512, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(3, 5, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &plain, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateTexture(100, 36, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  // Holds one reference per surface, which the checking loop releases after unlocking.
  std::vector<IDirect3DSurface9*> surfaces = {target, plain};
  // The chain of 100x36 runs down to 1x1, so small levels must be aligned too and cannot simply be
  // packed one after another.
  for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(level, &surface));
    surfaces.push_back(surface);
  }
  for (size_t k = 0; k < surfaces.size(); ++k) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, surfaces[k]->LockRect(&locked, nullptr, D3DLOCK_READONLY)) << k;
    // 64 bytes is the line size checked here. Locking without a rectangle yields the address of
    // the first texel, so the remainder tests the start of the storage itself.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(locked.pBits) % 64) << "surface " << k;
    surfaces[k]->UnlockRect();
    surfaces[k]->Release();
  }
  texture->Release();
}

TEST_F(ResourceTest, LockRulesBySurfaceKind) {
  IDirect3DTexture9* managed = nullptr;
  IDirect3DTexture9* defaultTexture = nullptr;
  IDirect3DTexture9* renderTexture = nullptr;
  IDirect3DTexture9* dynamic = nullptr;
  device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
  device->CreateTexture(8, 8, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &defaultTexture, nullptr);
  device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &renderTexture, nullptr);
  device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr);
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  IDirect3DSurface9* depth = nullptr;
  device->GetDepthStencilSurface(&depth);
  struct Case {
    const char* name;
    IDirect3DSurface9* surface;
    DWORD flags;
    // What the table fixes: a default-pool texture cannot be locked unless it is dynamic, render
    // targets and the back buffer lock for reading alone, and this depth buffer does not lock at
    // all.
    HRESULT expected;
  };
  IDirect3DSurface9 *managedLevel, *defaultLevel, *renderLevel, *dynamicLevel;
  // GetSurfaceLevel adds a reference for the caller, so these surfaces are released at the end
  // along with the textures.
  managed->GetSurfaceLevel(0, &managedLevel);
  defaultTexture->GetSurfaceLevel(0, &defaultLevel);
  renderTexture->GetSurfaceLevel(0, &renderLevel);
  dynamic->GetSurfaceLevel(0, &dynamicLevel);
  std::vector<Case> cases = {
      {"managed texture", managedLevel, 0, D3D_OK},
      {"default-pool texture", defaultLevel, 0, D3DERR_INVALIDCALL},
      {"dynamic texture discarded", dynamicLevel, D3DLOCK_DISCARD, D3D_OK},
      {"render target read back", renderLevel, D3DLOCK_READONLY, D3D_OK},
      {"render target written", renderLevel, 0, D3DERR_INVALIDCALL},
      {"back buffer read back", back, D3DLOCK_READONLY, D3D_OK},
      {"back buffer written", back, 0, D3DERR_INVALIDCALL},
      {"depth buffer", depth, D3DLOCK_READONLY, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    D3DLOCKED_RECT locked = {};
    EXPECT_EQ(c.expected, c.surface->LockRect(&locked, nullptr, c.flags)) << c.name;
    if (c.expected == D3D_OK) {
      EXPECT_NE(nullptr, locked.pBits) << c.name;
      // A surface holds one lock at a time. The refused second lock must not disturb the first,
      // which is still released by a single UnlockRect.
      EXPECT_EQ(D3DERR_INVALIDCALL, c.surface->LockRect(&locked, nullptr, c.flags)) << c.name << " locked twice";
      EXPECT_EQ(D3D_OK, c.surface->UnlockRect()) << c.name;
    }
    // Runs for both kinds of case: after a matched unlock, and after a refused lock, which must
    // not leave the surface marked as locked.
    EXPECT_EQ(D3DERR_INVALIDCALL, c.surface->UnlockRect()) << c.name << " not locked";
  }
  // A rectangle moves the pointer to its corner; one outside the surface is refused.
  D3DLOCKED_RECT whole, part;
  // Taken just for the base address and pitch. The comparison below holds because the texture
  // keeps its memory in place between locks.
  managed->LockRect(0, &whole, nullptr, D3DLOCK_READONLY);
  managed->UnlockRect(0);
  // The bottom edge of 8 equals the height and is allowed, because edges are exclusive. The
  // pointer moves 3 rows of Pitch bytes and 2 texels of 4 bytes.
  RECT corner = {2, 3, 5, 8};
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &part, &corner, 0));
  EXPECT_EQ(static_cast<BYTE*>(whole.pBits) + 3 * whole.Pitch + 2 * 4, part.pBits);
  managed->UnlockRect(0);
  // The right edge of 9 is one past the 8 columns.
  RECT outside = {4, 4, 9, 6};
  EXPECT_EQ(D3DERR_INVALIDCALL, managed->LockRect(0, &part, &outside, 0));
  // The level surfaces go before their textures, so that the final Release of each texture can
  // return 0. The counts of the back buffer and depth surface are not checked, as the device still
  // holds those two.
  for (IDirect3DSurface9* s : {managedLevel, defaultLevel, renderLevel, dynamicLevel, back, depth}) s->Release();
  for (IDirect3DTexture9* t : {managed, defaultTexture, renderTexture, dynamic}) EXPECT_EQ(0u, t->Release());
}

TEST_F(ResourceTest, BufferLocksCoverTheirRange) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                               &buffer, nullptr));
  D3DVERTEXBUFFER_DESC desc;
  buffer->GetDesc(&desc);
  EXPECT_EQ(64u, desc.Size);
  EXPECT_EQ(static_cast<DWORD>(D3DFVF_XYZ), desc.FVF);
  void* data = nullptr;
  void* whole = nullptr;
  // An offset and size of zero lock the whole buffer. The address is kept to check the offset of
  // the later partial lock.
  ASSERT_EQ(D3D_OK, buffer->Lock(0, 0, &whole, D3DLOCK_DISCARD));
  std::memset(whole, 0xAB, 64);
  // The buffer is still locked, so a second lock is refused until Unlock.
  EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Lock(0, 0, &data, 0));
  buffer->Unlock();
  ASSERT_EQ(D3D_OK, buffer->Lock(16, 16, &data, D3DLOCK_NOOVERWRITE));
  EXPECT_EQ(static_cast<BYTE*>(whole) + 16, data);
  // Index 15 of a lock that starts at 16 is byte 31 of the buffer, the last one in the locked
  // range.
  EXPECT_EQ(0xAB, static_cast<BYTE*>(data)[15]);  // no-overwrite keeps the contents
  buffer->Unlock();
  // 60 + 8 is 68, past the 64 bytes. The pointer still holds the address from the lock before, so
  // the null check shows that a refused lock clears it.
  EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Lock(60, 8, &data, 0));
  EXPECT_EQ(nullptr, data);
  // Discarding gives up the old contents and read-only asks for them, so the two flags contradict
  // each other.
  EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Lock(0, 0, &data, D3DLOCK_DISCARD | D3DLOCK_READONLY));
  // Neither refused lock may count as held, so there is nothing to unlock.
  EXPECT_EQ(D3DERR_INVALIDCALL, buffer->Unlock());
  EXPECT_EQ(0u, buffer->Release());
}

// ColorFill writes the colour in the surface's format; reading it back decodes to the colour.
TEST_F(ResourceTest, FormatsRoundTripThroughFillAndReadBack) {
  struct Case {
    D3DFORMAT format;
    D3DCOLOR color;
    // Half a step of the coarsest colour channel, the largest error of rounding to nearest: 0.5 /
    // 31 for five bits, 0.5 / 15 for four. The 10-bit format uses 0.5 / 255, and the float formats
    // get small fixed margins.
    float tolerance;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0x80FF4020, 0.5f / 255}, {D3DFMT_X8R8G8B8, 0xFF10E0A0, 0.5f / 255},
      {D3DFMT_R5G6B5, 0xFFFF0000, 0.5f / 31},    {D3DFMT_A1R5G5B5, 0xFF00FF00, 0.5f / 31},
      {D3DFMT_A4R4G4B4, 0x88FF0088, 0.5f / 15},  {D3DFMT_A2R10G10B10, 0xFF336699, 0.5f / 255},
      {D3DFMT_A32B32G32R32F, 0x40204080, 1e-6f}, {D3DFMT_A16B16G16R16F, 0xC0C08040, 1e-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(5, 3, c.format, D3DPOOL_DEFAULT, &surface, nullptr));
    // Covers columns 1 to 3 and rows 1 to 2 of the 5x3 surface. The texel decoded as inside is (3,
    // 2), the last one within the rectangle, so an edge treated as one short would show; (0, 0)
    // lies outside.
    RECT area = {1, 1, 4, 3};
    ASSERT_EQ(D3D_OK, device->ColorFill(surface, &area, c.color));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    UINT bytes = pipeline::BytesPerTexel(c.format);
    float inside[4], outside[4];
    pipeline::DecodeTexel(c.format, static_cast<BYTE*>(locked.pBits) + 2 * locked.Pitch + 3 * bytes, inside);
    pipeline::DecodeTexel(c.format, locked.pBits, outside);
    surface->UnlockRect();
    // D3DCOLOR packs alpha in the top byte, then red, green and blue. DecodeTexel gives red,
    // green, blue, alpha, so the shifts reorder the channels to match.
    float expected[4] = {((c.color >> 16) & 0xFF) / 255.0f, ((c.color >> 8) & 0xFF) / 255.0f, (c.color & 0xFF) / 255.0f,
                         (c.color >> 24) / 255.0f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], inside[i], c.tolerance) << "channel " << i;
    // The tolerance is sized for colour channels, so alpha of one or two bits is left out, as are
    // formats that have no alpha.
    if (pipeline::HasAlphaChannel(c.format) && c.format != D3DFMT_A1R5G5B5 && c.format != D3DFMT_A2R10G10B10) {
      EXPECT_NEAR(expected[3], inside[3], c.tolerance);
    }
    EXPECT_EQ(0.0f, outside[0]);  // outside the rectangle: untouched zeros
    surface->Release();
  }
}

TEST_F(ResourceTest, CopiesBetweenPools) {
  IDirect3DSurface9 *system = nullptr, *target = nullptr, *readBack = nullptr, *plain = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(2, 2, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &plain, nullptr));
  D3DLOCKED_RECT locked;
  system->LockRect(&locked, nullptr, 0);
  // Each texel records its own position, with y in green and x in blue, so a copied value tells
  // where it came from: 0xFF000302 is column 2, row 3.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF000000u | (y << 8) | x;
  system->UnlockRect();

  // The 4x4 source lands on columns 4 to 7 and rows 2 to 5. Source texel (2, 3) therefore arrives
  // at (6, 5), and (3, 2), just left of the block, stays zero.
  POINT at = {4, 2};
  ASSERT_EQ(D3D_OK, device->UpdateSurface(system, nullptr, target, &at));
  // The target was created as not lockable, so its texels are read through a system-memory surface
  // of the same size and format.
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, readBack));
  readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  // Captures locked by reference, so it reads whatever that variable describes at the time and is
  // valid while readBack stays locked.
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  };
  EXPECT_EQ(0xFF000000u, pixel(4, 2));
  EXPECT_EQ(0xFF000302u, pixel(6, 5));
  EXPECT_EQ(0u, pixel(3, 2));
  readBack->UnlockRect();

  // StretchRect halves the 4x4 block into the 2x2 R5G6B5 surface, point sampled.
  RECT block = {4, 2, 8, 6};
  ASSERT_EQ(D3D_OK, device->StretchRect(target, &block, plain, nullptr, D3DTEXF_POINT));
  D3DLOCKED_RECT small;
  ASSERT_EQ(D3D_OK, plain->LockRect(&small, nullptr, D3DLOCK_READONLY));
  float got[4], want[4];
  DWORD sourceTexel = 0xFF000303u;  // block texel (3, 3): the centre of destination texel (1, 1) maps there
  WORD expected;
  // The expected value passes through the pipeline's own decode and encode, so the check does not
  // depend on how 8-bit channels are rounded to 5 and 6 bits.
  pipeline::DecodeTexel(D3DFMT_A8R8G8B8, &sourceTexel, want);
  pipeline::EncodeTexel(D3DFMT_R5G6B5, want, &expected);
  EXPECT_EQ(expected, reinterpret_cast<WORD*>(static_cast<BYTE*>(small.pBits) + small.Pitch)[1]);
  pipeline::DecodeTexel(D3DFMT_R5G6B5, small.pBits, got);
  // Destination (0, 0) samples block texel (1, 1), whose green is 1 / 255. That is about a quarter
  // of a 6-bit step, so it is stored as 0.
  EXPECT_EQ(0.0f, got[1]);
  plain->UnlockRect();

  // Valid as a point, but the 4x4 source placed there would reach column and row 10 of an 8x8
  // target.
  POINT pastTheEdge = {6, 6};
  struct Refusal {
    const char* name;
    // The calls run while the array is being initialised, in the order listed, and the loop after
    // it just compares their results. They need the four surfaces unlocked and alive.
    HRESULT result;
  } refusals[] = {
      {"update into system memory", device->UpdateSurface(target, nullptr, readBack, nullptr)},
      {"update past the edge", device->UpdateSurface(system, nullptr, target, &pastTheEdge)},
      {"read back to a different size", device->GetRenderTargetData(target, system)},
      {"stretch from system memory", device->StretchRect(system, nullptr, target, nullptr, D3DTEXF_NONE)},
      {"stretch with a bad filter", device->StretchRect(target, nullptr, plain, nullptr, D3DTEXF_ANISOTROPIC)},
      {"overlapping stretch within one surface", device->StretchRect(target, &block, target, &block, D3DTEXF_NONE)},
      {"fill in system memory", device->ColorFill(system, nullptr, 0)},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(D3DERR_INVALIDCALL, r.result) << r.name;
  // A count of zero shows that none of the copies or refused calls kept a reference.
  for (IDirect3DSurface9* s : {system, target, readBack, plain}) EXPECT_EQ(0u, s->Release());
}

TEST_F(ResourceTest, UpdateTextureCopiesMatchingLevels) {
  IDirect3DTexture9 *source = nullptr, *dest = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr));
  // Two levels, 4x4 and 2x2, against four in the source. Levels pair by size and not by index:
  // source level 1 fills level 0 here, and source level 2 fills level 1.
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dest, nullptr));
  // Tags the first texel of each level with 0x100 plus its number, so the value read back names
  // the level it was copied from.
  for (UINT level = 0; level < source->GetLevelCount(); ++level) {
    D3DLOCKED_RECT locked;
    source->LockRect(level, &locked, nullptr, 0);
    *static_cast<DWORD*>(locked.pBits) = 0x100 + level;
    source->UnlockRect(level);
  }
  ASSERT_EQ(D3D_OK, device->UpdateTexture(source, dest));
  IDirect3DSurface9* level1 = nullptr;
  dest->GetSurfaceLevel(1, &level1);
  IDirect3DSurface9* check = nullptr;
  device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &check, nullptr);
  // Default-pool levels cannot be locked; read them through a render target.
  IDirect3DSurface9* target = nullptr;
  // Level 1 is 2x2 in the same format, so StretchRect copies it texel for texel, and
  // GetRenderTargetData accepts the matching check surface.
  device->CreateRenderTarget(2, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
  ASSERT_EQ(D3D_OK, device->StretchRect(level1, nullptr, target, nullptr, D3DTEXF_NONE));
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, check));
  D3DLOCKED_RECT locked;
  check->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(0x102u, *static_cast<DWORD*>(locked.pBits));  // source level 2 is the 2x2 one
  check->UnlockRect();
  IDirect3DTexture9* staging = nullptr;
  device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr);
  // UpdateTexture goes from system memory to the default pool; here the two are swapped.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateTexture(dest, staging));  // wrong direction
  level1->Release();
  check->Release();
  target->Release();
  staging->Release();
  source->Release();
  dest->Release();
}

}  // namespace
}  // namespace scanblur
