/*
 * Runs an IDirect3D9 object through its queries and device creation and compares each answer with
 * exact result codes or values. The fixture creates the object in SetUp, before a test body runs,
 * and a test then changes the display host's description, modes or windows and asks the object
 * about them. The expected answers therefore hold only if the object reads the host at the time of
 * the call, not when it is created. TearDown gives the object back and expects its count to reach
 * zero, so a test must first release what it took, devices included.
 */
#include <vector>

#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

// The host is a member, so it is built before SetUp creates the Direct3D object and destroyed
// after TearDown releases it. The object can thus use the host for its whole life.
class Direct3DTest : public ::testing::Test {
 protected:
  void SetUp() override { d3d = Direct3DCreate9(D3D_SDK_VERSION); }
  void TearDown() override {
    if (d3d) {
      // A result of zero shows that the test returned its own references. A device still alive
      // would hold one on d3d and make this fail.
      EXPECT_EQ(0u, d3d->Release());
    }
  }
  TestDisplayHost host;
  IDirect3D9* d3d = nullptr;
};

TEST_F(Direct3DTest, OnlyVersion31CreatesTheObject) {
  ASSERT_NE(nullptr, d3d);
  EXPECT_EQ(nullptr, Direct3DCreate9(32));
  EXPECT_EQ(nullptr, Direct3DCreate9(0));
  // AddRef and Release return the new count, so 2 followed by 1 shows that creation handed out
  // exactly one reference.
  EXPECT_EQ(2u, d3d->AddRef());
  EXPECT_EQ(1u, d3d->Release());
}

TEST_F(Direct3DTest, OneAdapterDescribedByTheHost) {
  // Set after SetUp has already created d3d, so a description copied at creation would fail the
  // comparison below.
  host.description = "Virtual display 7";
  EXPECT_EQ(1u, d3d->GetAdapterCount());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
  EXPECT_STREQ("Virtual display 7", id.Description);
  // The adapter count is 1, which makes 0 the sole valid index and 1 the first bad one.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetAdapterIdentifier(1, 0, &id));
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetAdapterIdentifier(0, 0, nullptr));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
  EXPECT_EQ(1024u, mode.Width);
  EXPECT_EQ(D3DFMT_X8R8G8B8, mode.Format);
}

TEST_F(Direct3DTest, ModesAreTheHostsFilteredByFormatAndOrdered) {
  // The list is out of order on purpose, repeats 640x480 at 60 Hz and has one 16-bit entry. Of the
  // four X8R8G8B8 entries the duplicate counts once, which leaves 3.
  host.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8},
                {640, 480, 75, D3DFMT_X8R8G8B8},
                {640, 480, 60, D3DFMT_X8R8G8B8},
                {640, 480, 60, D3DFMT_X8R8G8B8},
                {800, 600, 60, D3DFMT_R5G6B5}};
  EXPECT_EQ(3u, d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8));
  EXPECT_EQ(1u, d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5));
  // A count has no room for an error code, so a format the host does not list, a format that is no
  // display format and a bad adapter index all give 0.
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(0, D3DFMT_X1R5G5B5));
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8));  // not a display format
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8));
  D3DDISPLAYMODE mode;
  std::vector<UINT> seen;
  for (UINT i = 0; i < 3; ++i) {
    ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode));
    // Packs width and refresh rate into one number, so 640 at 75 Hz becomes 640 * 1000 + 75 =
    // 640075. The expected list then shows the order: by width first, then by refresh rate.
    seen.push_back(mode.Width * 1000 + mode.RefreshRate);
  }
  EXPECT_EQ((std::vector<UINT>{640060, 640075, 1024060}), seen);
  // Valid indices run from 0 to count - 1, so with three modes index 3 is the first one refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode));
}

TEST_F(Direct3DTest, CheckDeviceTypeAnswersForWhatPresentCanShow) {
  // The rows separate two kinds of refusal. A known device type with a combination that cannot be
  // shown gives D3DERR_NOTAVAILABLE, while the value 9, which is no device type, gives
  // D3DERR_INVALIDCALL. R5G6B5 fails windowed because it differs from the desktop format, yet
  // passes fullscreen because the host lists a mode for it. A back buffer may add alpha to the
  // display format but not change its colour layout.
  struct Case {
    const char* name;
    D3DDEVTYPE type;
    D3DFORMAT display, backBuffer;
    BOOL windowed;
    HRESULT expected;
  } cases[] = {
      {"windowed desktop format", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3D_OK},
      {"windowed with alpha", D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE, D3D_OK},
      {"windowed other than desktop", D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE, D3DERR_NOTAVAILABLE},
      {"fullscreen listed format", D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE, D3D_OK},
      {"fullscreen unlisted format", D3DDEVTYPE_HAL, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, FALSE, D3DERR_NOTAVAILABLE},
      {"mismatched back buffer", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE, D3DERR_NOTAVAILABLE},
      {"float back buffer", D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A32B32G32R32F, TRUE, D3DERR_NOTAVAILABLE},
      {"software device", D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3DERR_NOTAVAILABLE},
      {"no such device type", static_cast<D3DDEVTYPE>(9), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, d3d->CheckDeviceType(0, c.type, c.display, c.backBuffer, c.windowed)) << c.name;
}

TEST_F(Direct3DTest, CheckDeviceFormatByUseAndResource) {
  // Usage and resource type decide together with the format: D16 passes as a depth surface but not
  // as a depth texture, and A8R8G8B8 passes as a cube texture but not as a volume render target.
  // D3DOK_NOAUTOGEN is a success code, so the rows compare exact values; a SUCCEEDED test could
  // not tell it from D3D_OK.
  struct Case {
    const char* name;
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
  } cases[] = {
      {"float render target texture", D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, D3D_OK},
      {"A4R4G4B4 texture", 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
      {"A8R8G8B8 cube", 0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
      {"volume render target", D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
      {"compressed texture", 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
      {"D24S8 depth surface", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
      {"D16 depth surface", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
      {"D32 depth surface", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3D_OK},
      {"colour format as depth", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3DERR_NOTAVAILABLE},
      {"depth texture", D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
      {"automatic mip maps", D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DOK_NOAUTOGEN},
      {"vertex data", 0, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, D3D_OK},
      {"32-bit indices", 0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format))
        << c.name;
}

TEST_F(Direct3DTest, DepthMatchAndMultisampling) {
  const D3DFORMAT depths[] = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
  for (D3DFORMAT depth : depths)
    EXPECT_EQ(D3D_OK, d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, depth)) << depth;
  EXPECT_EQ(D3DERR_NOTAVAILABLE,
            d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8));
  // Starts at a value no answer here uses, so the 1 below must have been written by the call.
  DWORD quality = 99;
  EXPECT_EQ(D3D_OK,
            d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality));
  EXPECT_EQ(1u, quality);
  for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}) {
    EXPECT_EQ(D3DERR_NOTAVAILABLE,
              d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, type, &quality));
    // The variable enters the loop as 1, so the zero after the first pass shows that a refused
    // sample type still writes its output.
    EXPECT_EQ(0u, quality);
  }
}

TEST_F(Direct3DTest, CapsTellWhatTheDevicesDo) {
  D3DCAPS9 caps;
  // HAL and REF must report the same abilities; of the fields compared here, just DeviceType
  // follows the type asked for.
  for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
    ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(0, type, &caps));
    EXPECT_EQ(type, caps.DeviceType);
    EXPECT_EQ(static_cast<DWORD>(D3DVS_VERSION(3, 0)), caps.VertexShaderVersion);
    EXPECT_EQ(static_cast<DWORD>(D3DPS_VERSION(3, 0)), caps.PixelShaderVersion);
    EXPECT_EQ(4096u, caps.MaxTextureWidth);
    EXPECT_EQ(4096u, caps.MaxTextureHeight);
    // Compared for equality, not by testing bits, so adding another interval to the caps fails
    // here. CreateDevice has to agree, and the next test expects it to refuse interval two.
    EXPECT_EQ(static_cast<DWORD>(D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE), caps.PresentationIntervals);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_EQ(8u, caps.MaxActiveLights);
    EXPECT_EQ(8u, caps.MaxTextureBlendStages);
  }
  // A software device is a valid question with a negative answer, while a bad adapter or a null
  // pointer is a bad call, hence the different codes.
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps));
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps));
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr));
}

TEST_F(Direct3DTest, CreateDeviceRefusesBadRequests) {
  HWND window = host.AddWindow(64, 48);
  struct Case {
    const char* name;
    D3DDEVTYPE type;
    DWORD behavior;
    // A plain function pointer is enough because the lambdas capture nothing. Each edit starts
    // from working windowed parameters, so a row fails for the one thing it changes or for its
    // type or behaviour flags.
    void (*edit)(D3DPRESENT_PARAMETERS&);
    HRESULT expected;
  } cases[] = {
      {"software device type", D3DDEVTYPE_SW, D3DCREATE_HARDWARE_VERTEXPROCESSING, [](D3DPRESENT_PARAMETERS&) {},
       D3DERR_NOTAVAILABLE},
      {"no vertex processing", D3DDEVTYPE_HAL, 0, [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
      {"pure software device", D3DDEVTYPE_HAL, D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS&) {}, D3DERR_INVALIDCALL},
      {"multisampled", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; }, D3DERR_INVALIDCALL},
      {"fullscreen size without a mode", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p = FullscreenParameters(p.hDeviceWindow, 123, 45); }, D3DERR_INVALIDCALL},
      {"interval two", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.PresentationInterval = D3DPRESENT_INTERVAL_TWO; }, D3DERR_INVALIDCALL},
      {"colour depth format", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_A8R8G8B8; }, D3DERR_INVALIDCALL},
      {"unknown window", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
       [](D3DPRESENT_PARAMETERS& p) { p.hDeviceWindow = reinterpret_cast<HWND>(0x7); }, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS p = WindowedParameters(window);
    c.edit(p);
    // A non-null starting value makes the null check below meaningful: a failed CreateDevice has
    // to clear the output pointer, not just leave it alone.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(0x1);
    // When a row swaps the device window for a bad one, the focus window becomes null as well, so
    // the valid window does not reach the call by another path.
    HWND focus = p.hDeviceWindow == window ? window : nullptr;
    EXPECT_EQ(c.expected, d3d->CreateDevice(0, c.type, focus, c.behavior, &p, &device)) << c.name;
    EXPECT_EQ(nullptr, device) << c.name;
  }
  EXPECT_EQ(D3DERR_INVALIDCALL,
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, nullptr));
}

TEST_F(Direct3DTest, WindowedDeviceFillsInWhatTheParametersLeaveOpen) {
  HWND window = host.AddWindow(320, 200);
  // Width and height of 0, an unknown format, a count of 0 and a null device window are all left
  // for CreateDevice to settle. It writes its choices back into p: the 320x200 window size, the
  // desktop format, one buffer and the focus window.
  D3DPRESENT_PARAMETERS p = WindowedParameters(window, 0, 0);
  p.BackBufferFormat = D3DFMT_UNKNOWN;
  p.BackBufferCount = 0;
  p.hDeviceWindow = nullptr;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device));
  EXPECT_EQ(320u, p.BackBufferWidth);
  EXPECT_EQ(200u, p.BackBufferHeight);
  EXPECT_EQ(D3DFMT_X8R8G8B8, p.BackBufferFormat);
  EXPECT_EQ(1u, p.BackBufferCount);
  EXPECT_EQ(window, p.hDeviceWindow);
  IDirect3DSurface9* back = nullptr;
  // Looks at the real surface too, since p could be filled in correctly while the buffer was made
  // with another size.
  ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(320u, desc.Width);
  EXPECT_EQ(D3DUSAGE_RENDERTARGET, desc.Usage);
  back->Release();
  // The device holds the Direct3D object.
  EXPECT_EQ(3u, d3d->AddRef());
  // Takes back the extra reference that made the count 3: one from creation, one held by the
  // device and one from AddRef. Releasing the device then drops its own, which leaves the single
  // reference TearDown expects.
  d3d->Release();
  EXPECT_EQ(0u, device->Release());
}

}  // namespace
}  // namespace scanblur
