// Reference counts, Reset with and without live default-pool resources, and device loss.
#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

using LifetimeTest = DeviceTest;

// Reads a reference count without changing it: AddRef raises it and Release returns what is left,
// so a device held once goes 1, 2, 1 and the result is 1.
ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(LifetimeTest, ReleaseReturnsTheCountLeftAndChildrenHoldTheDevice) {
  EXPECT_EQ(1u, CountOf(device));
  IDirect3DTexture9* texture = nullptr;
  // Zero levels asks for the full mip chain of 8, 4, 2 and 1 texels, hence the 4 levels expected
  // below. The live texture adds one reference to the device, taking it from 1 to 2.
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  EXPECT_EQ(2u, CountOf(device));
  EXPECT_EQ(4u, texture->GetLevelCount());

  // Level surfaces share the texture's count.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(1, &level));
  EXPECT_EQ(2u, CountOf(texture));
  IDirect3DTexture9* container = nullptr;
  ASSERT_EQ(D3D_OK, level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)));
  EXPECT_EQ(texture, container);
  // GetContainer raised the shared count to 3, so this Release leaves 2: the texture pointer and
  // the level surface. Releasing the level then returns 1, the texture's remaining reference, and
  // not 0.
  EXPECT_EQ(2u, container->Release());
  EXPECT_EQ(1u, level->Release());

  // Bindings hold the texture without counting: the application's last Release says 0.
  device->SetTexture(0, texture);
  // The texture is still bound to stage 0, yet it has already given back its device reference, as
  // the next line shows. The pointer must not be used after this.
  EXPECT_EQ(0u, texture->Release());
  EXPECT_EQ(1u, CountOf(device));

  // GetDevice and the back buffer add to the device's count.
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  EXPECT_EQ(2u, CountOf(device));
  IDirect3DDevice9* owner = nullptr;
  back->GetDevice(&owner);
  EXPECT_EQ(device, owner);
  // The device's count was 3 with the test's own pointer, the held back buffer and `owner`, so 2
  // are left.
  EXPECT_EQ(2u, owner->Release());
  EXPECT_EQ(0u, back->Release());
  EXPECT_EQ(1u, CountOf(device));
}

// The cases share one device, so each relies on the successful Reset that ended the case before
// it. Releasing the single offending resource is enough for the same parameters to be accepted.
TEST_F(LifetimeTest, ResetRefusesWhileDefaultPoolResourcesLive) {
  struct Case {
    const char* name;
    // Returns the resource with one reference, which the loop releases, or null when creation
    // failed, which the loop's ASSERT_NE catches.
    IUnknown* (*create)(IDirect3DDevice9*);
  } cases[] = {
      {"render-target texture",
       [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DTexture9* t = nullptr;
         d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &t, nullptr);
         return t;
       }},
      {"depth surface",
       [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr);
         return s;
       }},
      {"dynamic vertex buffer",
       [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DVertexBuffer9* b = nullptr;
         d->CreateVertexBuffer(9600, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &b, nullptr);
         return b;
       }},
      {"state block",
       [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DStateBlock9* b = nullptr;
         d->BeginStateBlock();
         // Between Begin and End the state goes into the block. A state block is created without a
         // pool, but it holds up Reset just as the default-pool resources do.
         d->SetRenderState(D3DRS_ZENABLE, FALSE);
         d->EndStateBlock(&b);
         return b;
       }},
      {"held back buffer",
       [](IDirect3DDevice9* d) -> IUnknown* {
         IDirect3DSurface9* s = nullptr;
         d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IUnknown* resource = c.create(device);
    ASSERT_NE(nullptr, resource);
    D3DPRESENT_PARAMETERS p = WindowedParameters(window, 80, 60);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&p));
    EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
    EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
    resource->Release();
    ASSERT_EQ(D3D_OK, device->Reset(&p));
    EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
    // A successful Reset sets the viewport to the whole new back buffer, so its width has to
    // follow the 80 asked for.
    D3DVIEWPORT9 v;
    device->GetViewport(&v);
    EXPECT_EQ(80u, v.Width);
  }
}

TEST_F(LifetimeTest, ResetKeepsManagedAndSystemResourcesAndRestoresDefaults) {
  IDirect3DTexture9* managed = nullptr;
  IDirect3DSurface9* scratch = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &managed, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &scratch, nullptr));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &locked, nullptr, 0));
  static_cast<WORD*>(locked.pBits)[0] = 0xF0F0;
  managed->UnlockRect(0);
  // Both settings differ from the device defaults (counter-clockwise culling, no texture), so the
  // checks after Reset can tell restored state from state left as it was.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetTexture(0, managed);

  D3DPRESENT_PARAMETERS p = WindowedParameters(window);
  ASSERT_EQ(D3D_OK, device->Reset(&p));
  DWORD cull = 0;
  device->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), cull);
  // Starts as a non-null marker, so the null check fails if GetTexture writes nothing.
  IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  device->GetTexture(0, &bound);
  EXPECT_EQ(nullptr, bound);
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
  EXPECT_EQ(0xF0F0, static_cast<WORD*>(locked.pBits)[0]);
  managed->UnlockRect(0);
  EXPECT_EQ(0u, managed->Release());
  EXPECT_EQ(0u, scratch->Release());
}

TEST_F(LifetimeTest, ABadResetLeavesTheDeviceLostUntilAGoodOne) {
  D3DPRESENT_PARAMETERS bad = WindowedParameters(window);
  // This lies outside the D3DSWAPEFFECT values, so the parameters alone cause the refusal. The
  // device does not fall back to its earlier working state; it needs a successful Reset.
  bad.SwapEffect = static_cast<D3DSWAPEFFECT>(9);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&bad));
  EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
  D3DPRESENT_PARAMETERS good = WindowedParameters(window);
  EXPECT_EQ(D3D_OK, device->Reset(&good));
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(LifetimeTest, FullscreenDeviceIsLostWhileItsWindowIsAway) {
  D3DPRESENT_PARAMETERS p = FullscreenParameters(window);
  ASSERT_EQ(D3D_OK, Recreate(p));
  ASSERT_EQ(1u, host.fullscreenCalls.size());
  EXPECT_EQ(window, host.fullscreenCalls[0].first);
  EXPECT_TRUE(host.fullscreenCalls[0].second);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, device->GetDisplayMode(0, &mode));
  EXPECT_EQ(640u, mode.Width);
  EXPECT_EQ(60u, mode.RefreshRate);

  struct Step {
    const char* name;
    bool focused, minimized;
    HRESULT cooperative;
  } steps[] = {
      {"focus lost", false, false, D3DERR_DEVICELOST},
      {"focus back", true, false, D3DERR_DEVICENOTRESET},
      {"minimised", true, true, D3DERR_DEVICELOST},
      {"restored", true, false, D3DERR_DEVICENOTRESET},
  };
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
  for (const Step& s : steps) {
    // Present comes right after the window changes, so it must notice the loss without a
    // TestCooperativeLevel before it. Regained focus does not revive the device: Present keeps
    // failing, while TestCooperativeLevel moves from DEVICELOST to DEVICENOTRESET, the sign that
    // Reset may be tried.
    host.WindowState(window).focused = s.focused;
    host.WindowState(window).minimized = s.minimized;
    EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr)) << s.name;
    EXPECT_EQ(s.cooperative, device->TestCooperativeLevel()) << s.name;
  }
  host.WindowState(window).focused = false;
  EXPECT_EQ(D3DERR_DEVICELOST, device->Reset(&p));  // not while the window is away
  host.WindowState(window).focused = true;
  ASSERT_EQ(D3D_OK, device->Reset(&p));
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));

  // Going windowed restores the window; a windowed device ignores focus.
  D3DPRESENT_PARAMETERS windowed = WindowedParameters(window);
  ASSERT_EQ(D3D_OK, device->Reset(&windowed));
  EXPECT_FALSE(host.WindowState(window).fullscreen);
  host.WindowState(window).focused = false;
  EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(LifetimeTest, ReleasingAFullscreenDeviceRestoresTheWindow) {
  ASSERT_EQ(D3D_OK, Recreate(FullscreenParameters(window, 800, 600)));
  EXPECT_TRUE(host.WindowState(window).fullscreen);
  // This drops the last reference and destroys the device, and the window has to leave fullscreen
  // as part of that. The member is then cleared because it points to a dead object.
  EXPECT_EQ(0u, device->Release());
  device = nullptr;
  EXPECT_FALSE(host.WindowState(window).fullscreen);
}

}  // namespace
}  // namespace scanblur
