// Null and out-of-range arguments: every call answers D3DERR_INVALIDCALL and nothing crashes.
#include <functional>
#include <vector>

#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

using InvalidCallTest = DeviceTest;

TEST_F(InvalidCallTest, NullPointersAreRefused) {
  // Working objects of each kind, so that the calls below fail for their arguments and not for a
  // broken receiver.
  IDirect3DTexture9* texture = nullptr;
  IDirect3DVolumeTexture9* volume = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  IDirect3DVertexBuffer9* buffer = nullptr;
  IDirect3DSurface9* surface = nullptr;
  // One level each here and in the textures below, which makes 0 the only valid level and lets the
  // table use a higher one as out of range.
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr));
  // The surface is the texture's own level 0 and not a separate object, so its methods are tested
  // on a surface that has a container.
  ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(0, &surface));
  IDirect3DDevice9* d = device;
  struct Case {
    const char* name;
    // Wraps calls with different receivers and arguments in one shape that returns the HRESULT.
    // The objects are captured by reference, so the calls must run before the releases at the end.
    std::function<HRESULT()> call;
  };
  // Entries share one device and run in order. A refused call should therefore change nothing, or
  // later entries would no longer start from working objects. Where a call takes an index or size
  // besides the pointer, the row mostly passes one that would be accepted, so the null is what
  // gets tested.
  std::vector<Case> cases = {
      {"GetRenderState", [&] { return d->GetRenderState(D3DRS_ZENABLE, nullptr); }},
      {"GetTransform", [&] { return d->GetTransform(D3DTS_VIEW, nullptr); }},
      {"MultiplyTransform", [&] { return d->MultiplyTransform(D3DTS_VIEW, nullptr); }},
      {"SetViewport", [&] { return d->SetViewport(nullptr); }},
      {"GetViewport", [&] { return d->GetViewport(nullptr); }},
      {"GetMaterial", [&] { return d->GetMaterial(nullptr); }},
      {"SetLight", [&] { return d->SetLight(0, nullptr); }},
      {"GetLight", [&] { return d->GetLight(0, nullptr); }},
      {"GetLightEnable", [&] { return d->GetLightEnable(0, nullptr); }},
      {"SetClipPlane", [&] { return d->SetClipPlane(0, nullptr); }},
      {"GetClipPlane", [&] { return d->GetClipPlane(0, nullptr); }},
      {"GetTexture", [&] { return d->GetTexture(0, nullptr); }},
      {"GetTextureStageState", [&] { return d->GetTextureStageState(0, D3DTSS_COLOROP, nullptr); }},
      {"GetSamplerState", [&] { return d->GetSamplerState(0, D3DSAMP_MINFILTER, nullptr); }},
      {"SetScissorRect", [&] { return d->SetScissorRect(nullptr); }},
      {"GetScissorRect", [&] { return d->GetScissorRect(nullptr); }},
      {"ValidateDevice", [&] { return d->ValidateDevice(nullptr); }},
      {"GetFVF", [&] { return d->GetFVF(nullptr); }},
      {"GetStreamSource", [&] { return d->GetStreamSource(0, nullptr, nullptr, nullptr); }},
      {"GetIndices", [&] { return d->GetIndices(nullptr); }},
      {"GetVertexShader", [&] { return d->GetVertexShader(nullptr); }},
      {"GetPixelShader", [&] { return d->GetPixelShader(nullptr); }},
      {"GetVertexDeclaration", [&] { return d->GetVertexDeclaration(nullptr); }},
      {"CreateVertexDeclaration",
       [&] {
         // A real output pointer is passed, so the missing element array is the one thing wrong
         // with the call.
         IDirect3DVertexDeclaration9* out = nullptr;
         return d->CreateVertexDeclaration(nullptr, &out);
       }},
      {"GetRenderTarget", [&] { return d->GetRenderTarget(0, nullptr); }},
      {"GetDepthStencilSurface", [&] { return d->GetDepthStencilSurface(nullptr); }},
      {"GetBackBuffer", [&] { return d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, nullptr); }},
      {"GetDeviceCaps", [&] { return d->GetDeviceCaps(nullptr); }},
      {"GetDisplayMode", [&] { return d->GetDisplayMode(0, nullptr); }},
      {"GetCreationParameters", [&] { return d->GetCreationParameters(nullptr); }},
      {"GetDirect3D", [&] { return d->GetDirect3D(nullptr); }},
      {"CreateStateBlock", [&] { return d->CreateStateBlock(D3DSBT_ALL, nullptr); }},
      {"Reset", [&] { return d->Reset(nullptr); }},
      {"SetCursorProperties", [&] { return d->SetCursorProperties(0, 0, nullptr); }},
      {"UpdateSurface", [&] { return d->UpdateSurface(nullptr, nullptr, nullptr, nullptr); }},
      {"UpdateTexture", [&] { return d->UpdateTexture(nullptr, nullptr); }},
      {"GetRenderTargetData", [&] { return d->GetRenderTargetData(nullptr, nullptr); }},
      {"GetFrontBufferData", [&] { return d->GetFrontBufferData(0, nullptr); }},
      {"StretchRect", [&] { return d->StretchRect(nullptr, nullptr, nullptr, nullptr, D3DTEXF_NONE); }},
      {"ColorFill", [&] { return d->ColorFill(nullptr, nullptr, 0); }},
      {"CreateVolumeTexture",
       [&] { return d->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr); }},
      {"CreateCubeTexture",
       [&] { return d->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr); }},
      {"CreateVertexBuffer", [&] { return d->CreateVertexBuffer(16, 0, 0, D3DPOOL_MANAGED, nullptr, nullptr); }},
      {"CreateIndexBuffer",
       [&] { return d->CreateIndexBuffer(16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, nullptr, nullptr); }},
      {"CreateRenderTarget",
       [&] { return d->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, nullptr, nullptr); }},
      {"CreateDepthStencilSurface",
       [&] { return d->CreateDepthStencilSurface(4, 4, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, nullptr, nullptr); }},
      {"CreateOffscreenPlainSurface",
       [&] { return d->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, nullptr, nullptr); }},
      {"CreateVertexShader", [&] { return d->CreateVertexShader(nullptr, nullptr); }},
      {"CreatePixelShader", [&] { return d->CreatePixelShader(nullptr, nullptr); }},
      {"GetVertexShaderConstantF", [&] { return d->GetVertexShaderConstantF(0, nullptr, 1); }},
      {"SetPixelShaderConstantB", [&] { return d->SetPixelShaderConstantB(0, nullptr, 1); }},
      {"surface GetDesc", [&] { return surface->GetDesc(nullptr); }},
      {"surface LockRect", [&] { return surface->LockRect(nullptr, nullptr, 0); }},
      {"surface GetContainer", [&] { return surface->GetContainer(IID_IDirect3DTexture9, nullptr); }},
      {"surface GetDevice", [&] { return surface->GetDevice(nullptr); }},
      {"texture GetLevelDesc", [&] { return texture->GetLevelDesc(0, nullptr); }},
      {"texture GetSurfaceLevel", [&] { return texture->GetSurfaceLevel(0, nullptr); }},
      {"texture LockRect", [&] { return texture->LockRect(0, nullptr, nullptr, 0); }},
      {"texture UnlockRect past the levels", [&] { return texture->UnlockRect(3); }},
      {"cube face 6",
       [&] {
         // Cube faces are numbered 0 to 5, so 6 is the first value past the end. The cast is
         // needed because the enumeration has no name for it.
         IDirect3DSurface9* face = nullptr;
         return cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, &face);
       }},
      {"cube LockRect", [&] { return cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, nullptr, nullptr, 0); }},
      {"volume GetLevelDesc", [&] { return volume->GetLevelDesc(0, nullptr); }},
      {"volume LockBox", [&] { return volume->LockBox(0, nullptr, nullptr, 0); }},
      {"volume box outside",
       [&] {
         D3DLOCKED_BOX locked;
         // The fields run left, top, right, bottom, front, back. Width and height fit the 4x4x4
         // volume, but the slices from 2 up to 5 reach one past its depth of 4, so a box that is
         // partly inside is refused too.
         D3DBOX box = {0, 0, 4, 4, 2, 5};
         return volume->LockBox(0, &locked, &box, 0);
       }},
      {"buffer Lock", [&] { return buffer->Lock(0, 0, nullptr, 0); }},
      {"buffer GetDesc", [&] { return buffer->GetDesc(nullptr); }},
      {"declaration count",
       [&] {
         // The end marker tells the device where the array stops, since the call takes no element
         // count. One position element is enough for a valid declaration.
         const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
         IDirect3DVertexDeclaration9* declaration = nullptr;
         d->CreateVertexDeclaration(elements, &declaration);
         // GetDeclaration may be called with a null array to ask just for the number of elements,
         // but the count pointer is required, so passing null for both is refused.
         HRESULT hr = declaration->GetDeclaration(nullptr, nullptr);
         // The result is kept in hr so that the declaration can be released before returning,
         // which leaves the shared device without a stray object.
         declaration->Release();
         return hr;
       }},
      {"d3d EnumAdapterModes", [&] { return d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, nullptr); }},
      {"d3d GetAdapterDisplayMode", [&] { return d3d->GetAdapterDisplayMode(0, nullptr); }},
      {"d3d CreateDevice without parameters",
       [&] {
         // The output pointer is valid here, so the refusal must come from the null presentation
         // parameters and not from a missing place for the device.
         IDirect3DDevice9* other = nullptr;
         return d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr, &other);
       }},
  };
  // A wrong answer does not stop the loop: EXPECT_EQ notes it with the name of the call and moves
  // on, so one run lists all the calls that differ.
  for (const Case& c : cases) EXPECT_EQ(D3DERR_INVALIDCALL, c.call()) << c.name;
  // GetSurfaceLevel added a reference that belongs to the caller, so the surface needs its own
  // Release besides the one for the texture.
  surface->Release();
  texture->Release();
  volume->Release();
  cube->Release();
  buffer->Release();
}

}  // namespace
}  // namespace scanblur
