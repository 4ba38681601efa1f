// Draws through the pipeline: a picture checked against an independent computation, the rules
// for drawing, and HAL and REF giving the same bytes.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "direct3d9/device_fixture.h"
#include "platform/d3dx9.h"

namespace scanblur {
namespace {

// Issues Direct3D 9 draws and clears on the fixture's device and judges them by return codes or by
// the pixels left in its 64 x 48 back buffer. The picture tests set state, clear, draw inside a
// scene and then call ReadBackBuffer, whose vector holds pixel (x, y) at y * 64 + x. Expected
// pixels come from arithmetic in the test, from a first draw taken as reference, or from a second
// device type. Render state stays on the device between draws, so loops over cases set it again,
// and buffers and textures are unbound before their reference counts are checked.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
// The flags fix the layout the device reads: four position floats, then the colour, 20 bytes in
// the order ScreenVertex declares them. Changing the struct means changing this too.
const DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Copies the back buffer row by row, top row first, into a tightly packed vector. A failed lock
// yields an empty vector, which is why several callers check the size before indexing.
std::vector<DWORD> ReadBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  D3DLOCKED_RECT locked;
  std::vector<DWORD> pixels;
  if (SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    for (UINT y = 0; y < desc.Height; ++y) {
      // Pitch counts bytes and may be larger than Width * 4, so the row address is worked out on a
      // byte pointer before the cast to DWORD.
      const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      pixels.insert(pixels.end(), row, row + desc.Width);
    }
    back->UnlockRect();
  }
  // GetBackBuffer added a reference; keeping it would leave the surface held after the test is
  // done with the device.
  back->Release();
  return pixels;
}

// Twice the signed area of (a, b, p): positive on the inside of a clockwise triangle on screen.
double Edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  // With y growing downwards, a = (0, 0), b = (1, 0) and p = (0, 1) give 1 * 1 - 0 * 0 = 1, so a
  // point below a rightward edge counts as inside.
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Shift 16 picks red, 8 green and 0 blue from a D3DCOLOR.
int Channel(D3DCOLOR c, int shift) { return (c >> shift) & 0xFF; }

using DrawTest = DeviceTest;

// A Gouraud triangle in screen space: the covered pixels are those whose centre (integer
// coordinates) lies inside, and each colour channel is the barycentric blend of the corners.
TEST_F(DrawTest, ScreenTriangleMatchesAnIndependentComputation) {
  // The fractional corners keep pixel centres off the edges, and one pure primary per corner makes
  // each colour channel equal to one barycentric weight times 255.
  const ScreenVertex triangle[3] = {{4.25f, 2.75f, 0.5f, 1.0f, 0xFFFF0000},
                                    {60.5f, 20.25f, 0.5f, 1.0f, 0xFF00FF00},
                                    {10.75f, 44.5f, 0.5f, 1.0f, 0xFF0000FF}};
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // No culling, so the winding of the corners cannot decide whether anything is drawn.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The grey is the value expected at uncovered pixels below. Depth is cleared to 1 so that the
  // triangle at 0.5 passes a depth test.
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0));
  ASSERT_EQ(D3D_OK, device->BeginScene());
  device->SetFVF(kScreenFvf);
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)));
  device->EndScene();
  std::vector<DWORD> pixels = ReadBackBuffer(device);
  ASSERT_EQ(64u * 48u, pixels.size());

  // 56.25 * 41.75 - 17.5 * 6.5 = 2234.6875, twice the triangle's area, so about 1117 pixels should
  // be covered.
  double area = Edge(triangle[0], triangle[1], triangle[2].x, triangle[2].y);
  int covered = 0, mismatched = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // Each weight is the edge value opposite its corner divided by the whole, so the three sum
      // to 1. Dividing by the signed area also makes inside points positive for either winding.
      double w0 = Edge(triangle[1], triangle[2], x, y) / area;
      double w1 = Edge(triangle[2], triangle[0], x, y) / area;
      double w2 = Edge(triangle[0], triangle[1], x, y) / area;
      // A zero weight would leave coverage to the rasteriser's tie rule for edges, which this
      // computation does not model.
      ASSERT_TRUE(w0 != 0 && w1 != 0 && w2 != 0) << "a pixel centre on an edge makes the fixture ambiguous";
      DWORD got = pixels[y * 64 + x];
      if (w0 < 0 || w1 < 0 || w2 < 0) {
        // Outside the triangle the clear colour must survive exactly; there is no tolerance here.
        if (got != 0xFF202020u) ++mismatched;
        continue;
      }
      ++covered;
      for (int shift : {16, 8, 0}) {
        double expected = w0 * Channel(triangle[0].color, shift) + w1 * Channel(triangle[1].color, shift) +
                          w2 * Channel(triangle[2].color, shift);
        // One step of slack allows for rounding in the interpolation. A covered pixel can add up
        // to three mismatches, one for each channel.
        if (std::fabs(expected - Channel(got, shift)) > 1.0) ++mismatched;
      }
    }
  EXPECT_GT(covered, 500);
  EXPECT_EQ(0, mismatched);
}

TEST_F(DrawTest, DrawsNeedAScenePrimitivesAndAVertexSource) {
  // Zeroed vertices will do, since this test looks at return codes and bindings, never at pixels.
  const ScreenVertex point[3] = {};
  // No scene is open yet, so the draw is refused, and so is the EndScene that follows.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, point, sizeof(ScreenVertex)));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->EndScene());
  ASSERT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, point, sizeof(ScreenVertex)))
      << "no FVF and no declaration";
  // From here the vertex format is valid, which leaves the missing stream, the bad primitive type
  // and the null pointer as the causes of the next failures.
  device->SetFVF(kScreenFvf);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)) << "no stream 0";
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(0), 1, point, 20));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 20));
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(sizeof point, 0, kScreenFvf, D3DPOOL_MANAGED, &buffer, nullptr);
  // With stream 0 bound, the missing index buffer is what remains to make the indexed draw fail;
  // the plain draw after it shows the stream itself is usable.
  device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1)) << "no indices";
  EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  // A user-pointer draw leaves stream 0 empty.
  EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, point, sizeof(ScreenVertex)));
  // Starting from values that are neither null nor zero proves that GetStreamSource wrote the null
  // and the zero stride.
  IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  UINT offset = 1, stride = 1;
  device->GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_EQ(nullptr, stream);
  EXPECT_EQ(0u, stride);
  EXPECT_EQ(D3D_OK, device->EndScene());
  // A count of zero shows that the device gave up its reference when the user-pointer draw emptied
  // stream 0.
  EXPECT_EQ(0u, buffer->Release());
}

TEST_F(DrawTest, ClearHonoursRectanglesViewportAndScissor) {
  // X 8 and Y 8 with a size of 16 cover columns and rows 8 to 23; 24 is the first one outside.
  D3DVIEWPORT9 viewport = {8, 8, 16, 16, 0.0f, 1.0f};
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetViewport(&viewport);
  // A clear without rectangles still stops at the viewport, so the black from the full clear stays
  // around the blue square.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  // The right edge is exclusive, so column 11 is the last one the scissor lets through.
  RECT scissor = {0, 0, 12, 64};
  device->SetScissorRect(&scissor);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // A D3DRECT holds two corners, not a size: rows 20 and 21. Cut by viewport and scissor, the red
  // ends up in columns 8 to 11 of those rows.
  D3DRECT rect = {0, 20, 64, 22};
  device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  std::vector<DWORD> pixels = ReadBackBuffer(device);
  EXPECT_EQ(0xFF000000u, pixels[7 * 64 + 7]);
  EXPECT_EQ(0xFF0000FFu, pixels[8 * 64 + 8]);
  EXPECT_EQ(0xFF0000FFu, pixels[23 * 64 + 23]);
  EXPECT_EQ(0xFF000000u, pixels[24 * 64 + 24]);
  EXPECT_EQ(0xFFFF0000u, pixels[21 * 64 + 11]);  // rectangle within viewport and scissor
  EXPECT_EQ(0xFF0000FFu, pixels[21 * 64 + 12]);  // cut by the scissor
  EXPECT_EQ(0xFF000000u, pixels[21 * 64 + 7]);   // cut by the viewport

  // Refused in turn: a count of one with no rectangle, a depth above 1, and no flags at all.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, 0, 0, 1.0f, 0));
  // The same kind of depth clear with a valid depth now fails because there is no depth surface to
  // clear.
  device->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
}

// The same two triangles through every way of feeding vertices: user pointers, a vertex buffer
// at an offset, 16-bit indices with a base vertex, and 32-bit user indices.
TEST_F(DrawTest, EveryVertexSourceDrawsTheSamePicture) {
  const ScreenVertex corners[4] = {{3.5f, 2.25f, 0.5f, 1, 0xFFFF0000},
                                   {60.25f, 5.5f, 0.5f, 1, 0xFF00FF00},
                                   {5.75f, 40.5f, 0.5f, 1, 0xFF0000FF},
                                   {58.5f, 44.25f, 0.5f, 1, 0xFFFFFF00}};
  // A strip over the four corners makes triangles from 0, 1, 2 and from 1, 2, 3. The list repeats
  // corners 2 and 1, so both forms share the same diagonal and blend colours alike.
  const ScreenVertex expanded[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
  const WORD indices16[6] = {0, 1, 2, 2, 1, 3};
  const DWORD indices32[6] = {0, 1, 2, 2, 1, 3};
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The loop below clears colour but not depth, so depth testing has to be off for later cases to
  // draw over earlier depths.
  device->SetRenderState(D3DRS_ZENABLE, FALSE);

  // Two junk vertices ahead of the four, skipped by the stream offset or the base vertex.
  IDirect3DVertexBuffer9* buffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(sizeof(ScreenVertex) * 8, D3DUSAGE_WRITEONLY, kScreenFvf,
                                               D3DPOOL_DEFAULT, &buffer, nullptr));
  ASSERT_EQ(D3D_OK,
            device->CreateIndexBuffer(sizeof indices16, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer, nullptr));
  void* data = nullptr;
  buffer->Lock(0, 0, &data, 0);
  ScreenVertex* vertices = static_cast<ScreenVertex*>(data);
  // White vertices at (30, 20) would visibly spoil the picture if a draw ignored its offset or
  // base vertex.
  vertices[0] = vertices[1] = {30, 20, 0.5f, 1, 0xFFFFFFFF};
  // The real corners therefore sit at vertices 2 to 5 of the buffer.
  for (int i = 0; i < 4; ++i) vertices[2 + i] = corners[i];
  buffer->Unlock();
  indexBuffer->Lock(0, 0, &data, 0);
  std::memcpy(data, indices16, sizeof indices16);
  indexBuffer->Unlock();

  struct Case {
    const char* name;
    std::function<HRESULT()> draw;
  };
  IDirect3DDevice9* d = device;
  std::vector<Case> cases = {
      {"user pointer list", [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, expanded, sizeof(ScreenVertex)); }},
      {"user pointer strip", [&] { return d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(ScreenVertex)); }},
      {"buffer at an offset",
       [&] {
         // The offset is in bytes: 2 * 20 = 40 skips the junk, so the draw can start at vertex 0.
         d->SetStreamSource(0, buffer, 2 * sizeof(ScreenVertex), sizeof(ScreenVertex));
         return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
       }},
      {"buffer from a start vertex",
       [&] {
         d->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
         // Here the stream starts at byte 0 and the start vertex of 2 does the skipping.
         return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2);
       }},
      {"16-bit indices with a base vertex",
       [&] {
         d->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
         d->SetIndices(indexBuffer);
         // The base vertex 2 is added to each index, so index 0 fetches vertex 2 and index 3
         // fetches vertex 5. The range arguments 0 and 4 describe the indices before that
         // addition.
         return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2);
       }},
      {"32-bit user indices",
       [&] {
         return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices32, D3DFMT_INDEX32, corners,
                                          sizeof(ScreenVertex));
       }},
  };
  std::vector<DWORD> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kScreenFvf);
    ASSERT_EQ(D3D_OK, c.draw());
    device->EndScene();
    std::vector<DWORD> pixels = ReadBackBuffer(device);
    // The first case becomes the reference. The quad's area is about 2107 pixels, so requiring
    // more than 1500 stops blank pictures from passing as equal.
    if (first.empty()) {
      first = pixels;
      int drawn = 0;
      for (DWORD p : pixels) drawn += p != 0xFF000000u;
      EXPECT_GT(drawn, 1500);
      continue;
    }
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != first[i];
    EXPECT_EQ(0, differing);
  }
  // The device holds references to what is bound; both buffers must be unbound for the releases
  // below to reach zero.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  EXPECT_EQ(0u, buffer->Release());
  EXPECT_EQ(0u, indexBuffer->Release());
}

// The default light reaches the draw (and leaves it again) through LightEnable and state blocks:
// a triangle facing the light shows material diffuse times N.L = 1; unlit it is black.
TEST_F(DrawTest, LightChangesReachTheNextDraw) {
  struct LitVertex {
    float x, y, z, nx, ny, nz;
  };
  // No transform is set, so with the default identity matrices these are already clip coordinates,
  // and the triangle covers the centre of the target.
  const LitVertex triangle[3] = {{-1, -1, 0.5f, 0, 0, -1}, {0, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
  D3DMATERIAL9 material = {};
  // The expected bytes follow from this: 0.5 * 255 = 127.5, 0.25 * 255 = 63.75 and 1.0 * 255 =
  // 255. Ambient and emissive stay zero, so without a light the result is black.
  material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  // Clears to blue rather than black, so a black sample proves the triangle was drawn. The sample
  // is pixel (32, 24), the middle of the target.
  auto drawAndSample = [&]() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(LitVertex)));
    device->EndScene();
    return ReadBackBuffer(device)[24 * 64 + 32];
  };
  device->BeginStateBlock();
  // Between BeginStateBlock and EndStateBlock the call is recorded, not applied, so the first draw
  // below still has no light.
  device->LightEnable(0, TRUE);
  IDirect3DStateBlock9* lightOn = nullptr;
  device->EndStateBlock(&lightOn);

  DWORD unlit = drawAndSample();
  EXPECT_EQ(0xFF000000u, unlit) << "lighting on, no light: black";
  lightOn->Apply();
  DWORD lit = drawAndSample();
  EXPECT_NEAR(128, (lit >> 16) & 0xFF, 1);
  EXPECT_NEAR(64, (lit >> 8) & 0xFF, 1);
  EXPECT_NEAR(255, lit & 0xFF, 1);
  // Turns off directly what the state block turned on, so both routes act on the same light state.
  device->LightEnable(0, FALSE);
  EXPECT_EQ(0xFF000000u, drawAndSample());
  lightOn->Release();
}

// One scene with transforms, lighting, a filtered texture, depth and blending, drawn by both
// device types.
std::vector<DWORD> DrawLitTexturedScene(IDirect3DDevice9* device) {
  struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  const MeshVertex quad[4] = {
      {-1, -1, 0, 0, 0, -1, 0, 1}, {-1, 1, 0, 0, 0, -1, 0, 0}, {1, -1, 0, 0, 0, -1, 1, 1}, {1, 1, 0, 0, 0, -1, 1, 0}};
  IDirect3DTexture9* texture = nullptr;
  device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  // Asking for 0 levels creates the full chain of 4 x 4, 2 x 2 and 1 x 1, and each level has to be
  // filled because mipmapping is linear too.
  for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    texture->LockRect(level, &locked, nullptr, 0);
    // Opaque white alternates with orange at alpha 0x80, so filtering changes the colours and
    // blending has partial alpha to work on.
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
            ((x + y) & 1) ? 0xFFFFFFFF : 0x80FF8000;
    texture->UnlockRect(level);
  }
  D3DXMATRIX world, view, projection;
  D3DXMatrixRotationY(&world, 0.6f);
  D3DXVECTOR3 eye(0, 0.5f, -3), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 64.0f / 48.0f, 0.5f, 10.0f);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  D3DMATERIAL9 material = {};
  material.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
  material.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
  device->SetMaterial(&material);
  device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
  // Light 0 was never set, so it has the default direction along +z. The quad is turned by 0.6
  // radians, which scales its diffuse by cos 0.6, about 0.83.
  device->LightEnable(0, TRUE);
  device->SetTexture(0, texture);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // HalAndRefDrawTheSamePicture counts pixels that differ from this colour as drawn, so the two
  // constants must agree.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  device->BeginScene();
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MeshVertex));
  device->EndScene();
  // Drops the device's reference, so the release that follows frees the texture and nothing of it
  // is left when the caller recreates the device.
  device->SetTexture(0, nullptr);
  texture->Release();
  return ReadBackBuffer(device);
}

TEST_F(DrawTest, HalAndRefDrawTheSamePicture) {
  std::vector<DWORD> hal = DrawLitTexturedScene(device);
  // The first picture is already a copy in a vector, so it outlasts the change of device.
  ASSERT_EQ(D3D_OK, Recreate(WindowedParameters(window), D3DDEVTYPE_REF));
  std::vector<DWORD> ref = DrawLitTexturedScene(device);
  ASSERT_EQ(hal.size(), ref.size());
  int differing = 0, drawn = 0;
  for (size_t i = 0; i < hal.size(); ++i) {
    if (hal[i] != ref[i]) ++differing;
    if (hal[i] != 0xFF102030u) ++drawn;
  }
  EXPECT_GT(drawn, 300) << "the quad should cover a good part of the target";
  // Equality is exact, without the one-step tolerance of the screen triangle test.
  EXPECT_EQ(0, differing);
}

// Draws of one shape with a state change between them: the second draw must see the change
// whatever path the change takes (setters, state blocks, a texture's level of detail), for
// lines that may wait in a run and for triangles.
TEST_F(DrawTest, StateChangesBetweenLikeDrawsReachTheNextDraw) {
  struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  // Red is what the first draw must show and green what the second must show, whichever state is
  // changed.
  const D3DCOLOR red = 0xFFFF0000, green = 0xFF00FF00;
  // Two levels, red above green; and a one-level green texture.
  IDirect3DTexture9* levels = nullptr;
  IDirect3DTexture9* plain = nullptr;
  // Managed memory matters here, because SetLOD has an effect only on managed textures.
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &levels, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr));
  // ASSERT_EQ leaves the enclosing function with a plain return, so this lambda must return void,
  // and a failure ends only the fill.
  auto fill = [](IDirect3DTexture9* texture, UINT level, D3DCOLOR color) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(level, &locked, nullptr, 0));
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(level, &desc);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = color;
    texture->UnlockRect(level);
  };
  fill(levels, 0, red);
  fill(levels, 1, green);
  fill(plain, 0, green);

  auto useFactor = [&] {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, red);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  };
  auto useTexture = [&] {
    device->SetTexture(0, levels);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  };
  IDirect3DStateBlock9* greenFactor = nullptr;
  device->BeginStateBlock();
  // Recorded only; the device's own factor does not turn green until the block is applied.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, green);
  device->EndStateBlock(&greenFactor);
  ASSERT_NE(nullptr, greenFactor);

  // setUp must leave the first draw red, and change must be a single step that makes the next one
  // green.
  struct Case {
    const char* name;
    std::function<void()> setUp, change;
  };
  // The stage state case turns green because the vertices carry green as diffuse. The sampler and
  // level of detail cases both move sampling from red level 0 to green level 1.
  const Case cases[] = {
      {"render state", useFactor, [&] { device->SetRenderState(D3DRS_TEXTUREFACTOR, green); }},
      {"stage state", useFactor, [&] { device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE); }},
      {"state block", useFactor, [&] { greenFactor->Apply(); }},
      {"sampler state", useTexture, [&] { device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1); }},
      {"level of detail", useTexture, [&] { levels->SetLOD(1); }},
      {"texture", useTexture, [&] { device->SetTexture(0, plain); }},
  };
  for (bool lines : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lines ? ", lines" : ", triangles"));
      // Changes outlive their case, so the state they touch is put back before setUp runs. Without
      // the resets of the mip level and the LOD, a later texture case would start out green.
      device->SetRenderState(D3DRS_ZENABLE, FALSE);
      device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
      device->SetTexture(0, nullptr);
      levels->SetLOD(0);
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      c.setUp();
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      // Each call opens its own scene, so the change falls between scenes. The quad spans y - 2 to
      // y + 2, which keeps the draws at 10 and 20 apart.
      auto draw = [&](float y) {
        device->BeginScene();
        if (lines) {
          TexturedVertex line[2] = {{0, y, 0.5f, 1, green, 0.5f, 0.5f}, {64, y, 0.5f, 1, green, 0.5f, 0.5f}};
          EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TexturedVertex)));
        } else {
          TexturedVertex quad[4] = {{0, y - 2, 0.5f, 1, green, 0.5f, 0.5f},
                                    {64, y - 2, 0.5f, 1, green, 0.5f, 0.5f},
                                    {0, y + 2, 0.5f, 1, green, 0.5f, 0.5f},
                                    {64, y + 2, 0.5f, 1, green, 0.5f, 0.5f}};
          EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)));
        }
        device->EndScene();
      };
      draw(10);
      c.change();
      draw(20);
      // Pixels are read only after both draws, so a first line still waiting when the state
      // changed must nevertheless come out red.
      std::vector<DWORD> pixels = ReadBackBuffer(device);
      ASSERT_EQ(64u * 48u, pixels.size());
      // Setting the alpha bits on both sides limits the comparison to colour.
      EXPECT_EQ(red | 0xFF000000u, pixels[10 * 64 + 32] | 0xFF000000u) << "before the change";
      EXPECT_EQ(green | 0xFF000000u, pixels[20 * 64 + 32] | 0xFF000000u) << "after the change";
    }
  }
  device->SetTexture(0, nullptr);
  greenFactor->Release();
  EXPECT_EQ(0u, levels->Release());
  EXPECT_EQ(0u, plain->Release());
}

// A user-pointer draw leaves only stream 0 to put back before the next draw; every other change
// between two such draws (one that goes through a dirty bit, not only a state version) still
// reaches the second.
TEST_F(DrawTest, ChangesBetweenUserPointerDrawsReachTheSecond) {
  // The colours are opaque because pixels have their alpha bits set before they are compared.
  const D3DCOLOR red = 0xFFFF0000, black = 0xFF000000, white = 0xFFFFFFFF;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
  IDirect3DSurface9* other = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(64, 48, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &other, nullptr));
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(sizeof(ScreenVertex) * 2, 0, kScreenFvf, D3DPOOL_MANAGED, &buffer, nullptr));
  void* data = nullptr;
  ASSERT_EQ(D3D_OK, buffer->Lock(0, 0, &data, 0));
  // Row 30 belongs to the buffered line alone, so red there means the vertex buffer was read.
  const ScreenVertex buffered[2] = {{0, 30, 0.5f, 1, red}, {64, 30, 0.5f, 1, red}};
  std::memcpy(data, buffered, sizeof buffered);
  buffer->Unlock();

  auto redLine = [&](float y) {
    const ScreenVertex line[2] = {{0, y, 0.5f, 1, red}, {64, y, 0.5f, 1, red}};
    return device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ScreenVertex));
  };
  // between runs after a first red line at row 10, and second draws at row 20, all within one
  // scene.
  struct Case {
    const char* name;
    std::function<HRESULT()> between, second;
    D3DCOLOR row20, row30;  // in the back buffer after the second draw
  };
  const Case cases[] = {
      {"nothing", [] { return D3D_OK; }, [&] { return redLine(20); }, red, black},
      {"vertex format",
       [&] { return device->SetFVF(D3DFVF_XYZRHW); },
       [&] {
         // Without a colour the vertices are white; read as the old format they would not be.
         const float line[2][4] = {{0, 20, 0.5f, 1}, {64, 20, 0.5f, 1}};
         // The stride is now 16 bytes, four floats without a colour.
         return device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof line[0]);
       },
       white, black},
      {"render target", [&] { return device->SetRenderTarget(0, other); }, [&] { return redLine(20); }, black, black},
      {"a draw from a vertex buffer",
       [&] {
         // The preceding user-pointer draw emptied stream 0, so the buffer is bound here, right
         // before it is used; the red line that follows must then switch back to user memory.
         device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
         return device->DrawPrimitive(D3DPT_LINELIST, 0, 1);
       },
       [&] { return redLine(20); }, red, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left another target or vertex format, so both are set again
    // before the clear.
    device->SetRenderTarget(0, back);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(kScreenFvf);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, black, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(D3D_OK, redLine(10));
    EXPECT_EQ(D3D_OK, c.between());
    EXPECT_EQ(D3D_OK, c.second());
    device->EndScene();
    device->SetRenderTarget(0, back);
    std::vector<DWORD> pixels = ReadBackBuffer(device);
    ASSERT_EQ(64u * 48u, pixels.size());
    EXPECT_EQ(red, pixels[10 * 64 + 32] | 0xFF000000u);
    // In the render target case row 20 stays black, because the second line went to the other
    // surface.
    EXPECT_EQ(c.row20, pixels[20 * 64 + 32] | 0xFF000000u);
    EXPECT_EQ(c.row30, pixels[30 * 64 + 32] | 0xFF000000u);
  }
  // Stream 0 and the render target no longer refer to these objects, so both checked counts can
  // reach zero. The back buffer's count is not checked, since the device keeps that surface
  // itself.
  device->SetStreamSource(0, nullptr, 0, 0);
  back->Release();
  EXPECT_EQ(0u, other->Release());
  EXPECT_EQ(0u, buffer->Release());
}

}  // namespace
}  // namespace scanblur
