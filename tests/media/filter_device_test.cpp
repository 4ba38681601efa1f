// The effect's filter passes on the real device and shader compiler give the CPU reference's
// picture, and its third pass shows the working image on the back buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/demo_scene.h"
#include "media/scan_filter_reference.h"
#include "platform/d3dx9.h"
#include "support/rendering_device.h"

namespace scanblur_test {
namespace {

// Runs the effect's passes on a real Direct3D 9 device and compares what they leave in a 512 x 512
// float render target with the plain C++ filter. The fixture owns the effect, the weight map and
// one scene texture that is both the source and the target of the filter passes. A test fills the
// textures with Upload, sets the parameters with SetSize, draws with RunPasses and reads the
// result with Download. The filter works in place, so the picture must be uploaded or drawn afresh
// before each run.
constexpr int kImage = 512;
// A quarter of kImage, so one weight texel steers a block of 4 x 4 pixels.
constexpr int kWeights = 128;

// The field order must match D3DFVF_XYZ | D3DFVF_TEX1: a position of three floats, then one
// texture coordinate pair, 20 bytes per vertex.
struct SceneVertex {
  float x, y, z, u, v;
};

// A picture with hard edges and smooth ramps in all four channels.
FloatImage TestPicture() {
  FloatImage image(kImage, kImage);
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x) {
      // Squares of 16 texels alternate between 0.1 and 1, which gives the filter hard steps along
      // both axes.
      float checker = ((x / 16 + y / 16) % 2) ? 1.0f : 0.1f;
      // Dividing by 511 makes the ramps reach exactly 1 at the last column and row. The fourth
      // channel is a sawtooth over 64 levels, from 0 to 63 / 63.
      image.at(x, y) = {checker, x / 511.0f, y / 511.0f, ((x * 7 + y * 3) % 64) / 63.0f};
    }
  return image;
}

// The same value goes into all four channels. The optional block of weight 1 covers weight texels
// x 60..69, y 40..47, which are image pixels x 240..279, y 160..191.
FloatImage Weights(float value, bool withSharpBlock) {
  FloatImage weights(kWeights, kWeights, {value, value, value, value});
  if (withSharpBlock)
    for (int y = 40; y < 48; ++y)
      for (int x = 60; x < 70; ++x) weights.at(x, y) = {1, 1, 1, 1};
  return weights;
}

// Writes a float image into a texture through a system-memory copy.
bool Upload(IDirect3DDevice9* device, const FloatImage& image, IDirect3DTexture9* target) {
  // The target lives in the default pool and cannot be locked, so the texels are written to a
  // system-memory texture and UpdateTexture copies them over. That call needs exactly this pairing
  // of pools, and the same format on both sides.
  IDirect3DTexture9* staging = nullptr;
  if (FAILED(device->CreateTexture(image.width, image.height, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &staging,
                                   nullptr)))
    return false;
  D3DLOCKED_RECT locked;
  bool ok = SUCCEEDED(staging->LockRect(0, &locked, nullptr, 0));
  if (ok) {
    for (int y = 0; y < image.height; ++y) {
      // Pitch counts bytes and may exceed width * 16, so each row is found from the byte pointer
      // before the cast to float.
      float* row = reinterpret_cast<float*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < image.width; ++x) {
        const Texel& t = image.at(x, y);
        row[x * 4 + 0] = t[0];  // A32B32G32R32F holds red first in memory
        row[x * 4 + 1] = t[1];
        row[x * 4 + 2] = t[2];
        row[x * 4 + 3] = t[3];
      }
    }
    // The lock ends before UpdateTexture reads the staging texture.
    staging->UnlockRect(0);
    ok = SUCCEEDED(device->UpdateTexture(staging, target));
  }
  // Reached on success and on failure alike; the early return above has no texture to release.
  staging->Release();
  return ok;
}

// Copies a render target of kImage x kImage float texels back to memory. On failure it returns an
// empty image of width 0, which callers detect by checking the size before they compare texels.
FloatImage Download(IDirect3DDevice9* device, IDirect3DSurface9* renderTarget) {
  FloatImage image;
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData needs a system-memory surface with the size and format of the render
  // target.
  if (FAILED(
          device->CreateOffscreenPlainSurface(kImage, kImage, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
    return image;
  D3DLOCKED_RECT locked;
  // The order matters: the lock is tried only once the copy has succeeded.
  if (SUCCEEDED(device->GetRenderTargetData(renderTarget, copy)) &&
      SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    image = FloatImage(kImage, kImage);
    for (int y = 0; y < kImage; ++y) {
      const float* row = reinterpret_cast<const float*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < kImage; ++x) image.at(x, y) = {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
    }
    copy->UnlockRect();
  }
  copy->Release();
  return image;
}

// Each test gets a fresh fixture, so the pointers start as null. TearDown runs before the members
// are destroyed, so the resources are released while `real` still exists.
struct FilterOnDevice : ::testing::Test {
  RenderingDevice real;
  IDirect3DDevice9* device = nullptr;
  ID3DXEffect* effect = nullptr;
  IDirect3DTexture9* scene = nullptr;
  IDirect3DSurface9* sceneSurface = nullptr;
  IDirect3DTexture9* weights = nullptr;

  // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs, with some
  // pointers possibly still null.
  void SetUp() override {
    ASSERT_EQ(real.status(), S_OK);
    device = real.get();
    ID3DXBuffer* errors = nullptr;
    std::string path = std::string(SCANBLUR_SOURCE_DIR) + "/media/hlsl.fx";
    HRESULT hr = D3DXCreateEffectFromFileA(device, path.c_str(), nullptr, nullptr, 1, nullptr, &effect, &errors);
    // The compiler's text is copied before its buffer is released, so it can still be printed when
    // the check on hr fails.
    std::string messages = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    ASSERT_EQ(hr, S_OK) << messages;
    // The render target usage lets the passes draw into the same texture that they sample, through
    // its level 0 surface.
    ASSERT_EQ(device->CreateTexture(kImage, kImage, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                    &scene, nullptr),
              S_OK);
    ASSERT_EQ(scene->GetSurfaceLevel(0, &sceneSurface), S_OK);
    ASSERT_EQ(device->CreateTexture(kWeights, kWeights, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &weights, nullptr),
              S_OK);
  }
  // Each pointer is tested because SetUp may have stopped before creating it.
  void TearDown() override {
    if (weights) weights->Release();
    if (sceneSurface) sceneSurface->Release();
    if (scene) scene->Release();
    if (effect) effect->Release();
  }

  // The two map sizes must stay equal to kImage. A size of 16 sets SIZE to 16 and INV_SIZE2 to 1 /
  // 256 = 0.00390625, the same numbers that the reference receives.
  void SetSize(float size) {
    FilterParams p = ParamsForSize(size);
    effect->SetFloat("MAP_WIDTH", 512.0f);
    effect->SetFloat("MAP_HEIGHT", 512.0f);
    effect->SetFloat("SIZE", p.size);
    effect->SetFloat("INV_SIZE2", p.invSize2);
  }

  // The column and row passes as the demo draws them: one line per scene, in order.
  void RunPasses() {
    // GetRenderTarget adds a reference, which the Release at the end of this method gives back.
    IDirect3DSurface9* savedTarget = nullptr;
    device->GetRenderTarget(0, &savedTarget);
    device->SetRenderTarget(0, sceneSurface);
    // Set after the target, since SetRenderTarget resets the viewport.
    D3DVIEWPORT9 viewport = {0, 0, kImage, kImage, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    effect->SetTechnique(effect->GetTechniqueByName("TShader"));
    // With flags of 0, Begin saves the device state and End restores it.
    effect->Begin(nullptr, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    effect->SetTexture(effect->GetParameterByName(nullptr, "SrcMap"), scene);
    effect->SetTexture(effect->GetParameterByName(nullptr, "WeightMap"), weights);
    effect->Pass(0);
    // Line i reads column i - 1 as already filtered, so the columns must be separate draws from
    // left to right. Another order would change what each line reads.
    for (int i = 0; i < kImage; ++i) {
      // Column 0 lies at x = -1 with u = 0, and column 256 at x = 0 with u = 0.5.
      float x = i / 256.0f - 1, u = i / 512.0f;
      SceneVertex line[2] = {{x, 1.0f, 0.1f, u, 0.0f}, {x, -1.0f, 0.1f, u, 1.0f}};
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device->EndScene();
    }
    effect->Pass(1);
    for (int i = 0; i < kImage; ++i) {
      // Clip space points up while v points down: row 128 has y = 0.5 and v = 0.25. Here each row
      // reads the row above it.
      float y = 1 - i / 256.0f, v = i / 512.0f;
      SceneVertex line[2] = {{-1.0f, y, 0.1f, 0.0f, v}, {1.0f, y, 0.1f, 1.0f, v}};
      device->BeginScene();
      device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(SceneVertex));
      device->EndScene();
    }
    effect->End();
    // The earlier target is bound again before the reference to it is dropped.
    device->SetRenderTarget(0, savedTarget);
    savedTarget->Release();
  }
};

// What the program looks up and sets: the technique with its three passes, two textures and
// four floats (a misspelt name would only make the program's calls fail quietly).
TEST_F(FilterOnDevice, EffectOffersWhatTheProgramUses) {
  D3DXHANDLE technique = effect->GetTechniqueByName("TShader");
  ASSERT_NE(technique, nullptr);
  D3DXTECHNIQUE_DESC techniqueDesc;
  ASSERT_EQ(effect->GetTechniqueDesc(technique, &techniqueDesc), S_OK);
  EXPECT_EQ(techniqueDesc.Passes, 3u);
  struct Case {
    const char* name;
    D3DXPARAMETER_TYPE type;
  } cases[] = {
      {"SrcMap", D3DXPT_TEXTURE},   {"WeightMap", D3DXPT_TEXTURE}, {"MAP_WIDTH", D3DXPT_FLOAT},
      {"MAP_HEIGHT", D3DXPT_FLOAT}, {"SIZE", D3DXPT_FLOAT},        {"INV_SIZE2", D3DXPT_FLOAT},
  };
  for (const Case& c : cases) {
    D3DXHANDLE parameter = effect->GetParameterByName(nullptr, c.name);
    // Stops the test here, because the description below needs a valid handle.
    ASSERT_NE(parameter, nullptr) << c.name;
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(effect->GetParameterDesc(parameter, &desc), S_OK) << c.name;
    EXPECT_EQ(desc.Type, c.type) << c.name;
    if (c.type == D3DXPT_FLOAT) {
      // D3DX accepts a parameter's name in place of its handle, which is also how SetSize sets
      // these values.
      EXPECT_EQ(effect->SetFloat(c.name, 2.0f), S_OK) << c.name;
    }
  }
}

// Every case filters the same picture on the device and on the CPU. At SIZE 1 or below the own
// share is 1, so the input must come back bit for bit. At SIZE 16 the smallest weights give a
// share of about 1 / 16, and at SIZE 3 a weight of 0.3 gives 1/3 + 2/3 * 0.3 = 0.533.
TEST_F(FilterOnDevice, PassesMatchTheCpuReference) {
  struct Case {
    const char* name;
    float size;
    float weight;
    bool sharpBlock;
    double tolerance;  // 0: the pass must return its input exactly
  } cases[] = {
      {"SIZE 1 is the identity", 1.0f, 1e-8f, true, 0},
      {"SIZE 16, smallest weights", 16.0f, 1e-8f, false, 1e-5},
      {"SIZE 16, a block of weight 1", 16.0f, 1e-8f, true, 1e-5},
      {"SIZE 3, middling weights", 3.0f, 0.3f, false, 1e-5},
      {"SIZE 0 (radius -1.5) shows the input", 0.0f, 0.01f, false, 0},
  };
  const FloatImage picture = TestPicture();
  for (const Case& c : cases) {
    FloatImage weightMap = Weights(c.weight, c.sharpBlock);
    // Needed in each case, because the previous RunPasses overwrote the scene texture.
    ASSERT_TRUE(Upload(device, picture, scene)) << c.name;
    ASSERT_TRUE(Upload(device, weightMap, weights)) << c.name;
    SetSize(c.size);
    RunPasses();
    FloatImage onDevice = Download(device, sceneSurface);
    // Catches the empty image of a failed Download before the loops index into it.
    ASSERT_EQ(onDevice.texels.size(), picture.texels.size()) << c.name;
    // The reference also filters in place, so it starts from a copy and leaves `picture` intact
    // for the next case.
    FloatImage expected = picture;
    RunScanFilter(expected, weightMap, ParamsForSize(c.size));
    double worst = 0;
    int worstX = 0, worstY = 0;
    for (int y = 0; y < kImage; ++y)
      for (int x = 0; x < kImage; ++x)
        for (int k = 0; k < 4; ++k) {
          double d = std::fabs(double(onDevice.at(x, y)[k]) - expected.at(x, y)[k]);
          // Keeps the position along with the largest error, so that a failure message points at a
          // pixel.
          if (d > worst) worst = d, worstX = x, worstY = y;
        }
    EXPECT_LE(worst, c.tolerance) << c.name << ": worst at " << worstX << "," << worstY;
  }
}

Picture ToPicture(const FloatImage& image) {
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  for (const Texel& t : image.texels) {
    DWORD c = 0;
    for (int k = 0; k < 3; ++k) c = (c << 8) | DWORD(std::lround(std::fmin(1.0f, std::fmax(0.0f, t[k])) * 255));
    picture.pixels.push_back(c);
  }
  return picture;
}

// The demo's own frame: the scene drawn into the float image, then filtered at the start radius
// with the program's weight map. Both pictures are saved in the build folder for a look.
TEST_F(FilterOnDevice, DemoSceneMatchesTheCpuReference) {
  DemoScene demo;
  ASSERT_TRUE(demo.Load(device));
  // The depth buffer must be at least as large as the float target and share its lack of
  // multisampling, so the test makes its own.
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(
      device->CreateDepthStencilSurface(kImage, kImage, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
      S_OK);
  IDirect3DSurface9 *savedTarget = nullptr, *savedDepth = nullptr;
  // Both getters add a reference; the surfaces are bound again and released after the filtered
  // picture has been read.
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepth);
  device->SetRenderTarget(0, sceneSurface);
  device->SetDepthStencilSurface(depth);
  D3DVIEWPORT9 viewport = {0, 0, kImage, kImage, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  demo.Draw(device, kStartView, 0.0f, true);
  // Must be read before RunPasses, which replaces the drawn scene in the same surface. This copy
  // is the input of the reference and the base for measuring the change.
  FloatImage drawn = Download(device, sceneSurface);
  ASSERT_EQ(drawn.width, kImage);

  const FloatImage weightMap = DemoWeightMap();
  ASSERT_TRUE(Upload(device, weightMap, weights));
  SetSize(16);  // radius 15
  // RunPasses saves and restores the current target, which is sceneSurface itself at this point.
  RunPasses();
  FloatImage filtered = Download(device, sceneSurface);
  device->SetRenderTarget(0, savedTarget);
  device->SetDepthStencilSurface(savedDepth);
  savedTarget->Release();
  savedDepth->Release();
  depth->Release();

  FloatImage expected = drawn;
  RunScanFilter(expected, weightMap, ParamsForSize(16));
  // `worst` measures the distance from the reference, `change` the distance from the unfiltered
  // scene, both over the three colour channels only.
  double worst = 0, change = 0;
  for (size_t i = 0; i < expected.texels.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      worst = std::max(worst, std::fabs(double(filtered.texels[i][k]) - expected.texels[i][k]));
      change += std::fabs(double(filtered.texels[i][k]) - drawn.texels[i][k]);
    }
  EXPECT_LE(worst, 1e-5);
  // Agreement alone would also hold for a flat picture that no blur can alter, so the mean change
  // per channel must exceed 0.02, about 5 steps of 255.
  EXPECT_GT(change / (expected.texels.size() * 3), 0.02) << "the blur changes the picture visibly";
  WritePng(std::string(SCANBLUR_BINARY_DIR) + "/tests/media-frame-scene.png", ToPicture(drawn));
  WritePng(std::string(SCANBLUR_BINARY_DIR) + "/tests/media-frame-filtered.png", ToPicture(filtered));
}

TEST_F(FilterOnDevice, VisiblePassShowsTheWorkingImage) {
  const FloatImage picture = TestPicture();
  ASSERT_TRUE(Upload(device, picture, scene));
  // The clear colour has red 0x40 = 64, while the picture's red is about 26 or 255, so any pixel
  // that the quad misses counts as wrong.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00404080, 1.0f, 0);
  device->BeginScene();
  effect->SetTechnique(effect->GetTechniqueByName("TShader"));
  effect->Begin(nullptr, 0);
  effect->Pass(2);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  effect->SetTexture(effect->GetParameterByName(nullptr, "SrcMap"), scene);
  // The corners run bottom right, bottom left, top left, top right. That is clockwise on screen,
  // the winding that Direct3D's default culling keeps. v is 1 at the bottom, so the picture stands
  // upright.
  SceneVertex quad[4] = {{1, -1, 0.1f, 1, 1}, {-1, -1, 0.1f, 0, 1}, {-1, 1, 0.1f, 0, 0}, {1, 1, 0.1f, 1, 0}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(SceneVertex));
  effect->End();
  device->EndScene();
  Picture shown = real.ReadBackBuffer();
  ASSERT_EQ(shown.width, 512u);
  int wrong = 0;
  for (int y = 0; y < kImage; ++y)
    for (int x = 0; x < kImage; ++x) {
      DWORD p = shown.at(x, y);
      const Texel& t = picture.at(x, y);
      int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // One step of difference is allowed because rounding to 8 bits may go either way: 0.1 * 255
      // is 25.5, which lround takes to 26 and a device may store as 25.
      if (std::abs(r - int(std::lround(t[0] * 255))) > 1 || std::abs(g - int(std::lround(t[1] * 255))) > 1 ||
          std::abs(b - int(std::lround(t[2] * 255))) > 1)
        ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace scanblur_test
