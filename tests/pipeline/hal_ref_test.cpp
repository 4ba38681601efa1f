// HAL (batched, on the worker pool) and REF (serial, one pixel at a time) draw the same picture,
// bit for bit, whatever the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipeline_fixture.h"
#include "platform/direct3d9/pipeline/vector_width.h"

namespace scanblur {
namespace pipeline {
namespace {

using testing::Scene;
using testing::Texture;

// What a draw leaves: the target's bytes, then the depth buffer's.
testing::Bytes TargetAndDepth(const Scene& scene) {
  testing::Bytes picture = scene.target.bytes;
  picture.insert(picture.end(), scene.depth.bytes.begin(), scene.depth.bytes.end());
  return picture;
}

struct MeshVertex {
  float x, y, z, nx, ny, nz;
  DWORD color;
  float u, v;
};
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Overlapping lit, textured, depth-tested and blended triangles under a perspective camera,
// then lines and points on top.
testing::Bytes Render(WorkerPool* pool, bool serial, D3DFORMAT depthFormat, bool alphaTest, UINT width, UINT height) {
  Scene scene(width, height);
  scene.AddDepth(depthFormat);
  float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  scene.target.Fill(clear);
  for (UINT y = 0; y < scene.depth.height; ++y)
    for (UINT x = 0; x < scene.depth.width; ++x) EncodeDepth(depthFormat, 1.0f, scene.depth.At(x, y));
  Texture texture(D3DFMT_A8R8G8B8, 16, 16, 5);
  for (UINT l = 0; l < 5; ++l)
    for (UINT y = 0; y < texture.levels[l].height; ++y)
      for (UINT x = 0; x < texture.levels[l].width; ++x) {
        float rgba[4] = {((x ^ y) & 1) ? 1.0f : 0.2f, l / 4.0f, y / 16.0f, 0.5f + 0.5f * (x & 1)};
        texture.levels[l].Write(x, y, rgba);
      }
  DWORD* rs = scene.renderStates;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_AMBIENT] = 0x00202020;
  rs[D3DRS_SPECULARENABLE] = TRUE;
  rs[D3DRS_CULLMODE] = D3DCULL_NONE;
  rs[D3DRS_ALPHABLENDENABLE] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
  if (alphaTest) {
    rs[D3DRS_ALPHATESTENABLE] = TRUE;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
    rs[D3DRS_ALPHAREF] = 0x50;
  }
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
  scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
  scene.stageStates[0][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
  for (int s = 0; s < 1; ++s) {
    scene.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    scene.samplerStates[s][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
  }
  scene.material.Diffuse = {0.9f, 0.8f, 0.7f, 0.75f};
  scene.material.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
  scene.material.Power = 8.0f;
  scene.lights[0] = DefaultLight();
  scene.lights[1] = {};
  scene.lights[1].Type = D3DLIGHT_POINT;
  scene.lights[1].Diffuse = {0.2f, 0.6f, 1.0f, 1.0f};
  scene.lights[1].Specular = {1, 1, 1, 1};
  scene.lights[1].Position = {1, 1, -2};
  scene.lights[1].Range = 50;
  scene.lights[1].Attenuation0 = 1;
  // Perspective: w grows with depth, so attributes are perspective-correct.
  D3DMATRIX& p = scene.projection;
  p = testing::Identity();
  p._11 = 1.5f;
  p._22 = 2.0f;
  p._33 = 1.0f;
  p._34 = 1.0f;
  p._43 = -0.5f;
  p._44 = 0.0f;
  std::vector<MeshVertex> v;
  uint32_t seed = 7;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int t = 0; t < 60; ++t) {
    float cx = random() * 4 - 2, cy = random() * 3 - 1.5f, cz = 1.5f + random() * 3;
    for (int k = 0; k < 3; ++k) {
      float nx = random() - 0.5f, ny = random() - 0.5f;
      MeshVertex m = {cx + random() * 1.5f - 0.75f, cy + random() * 1.5f - 0.75f, cz + random() - 0.5f, nx, ny, -1,
                      0xFF000000u | (seed & 0xFFFFFF), random() * 3, random() * 3};
      v.push_back(m);
    }
  }
  // One triangle crossing the near plane.
  v.push_back({-1, -1, 0.2f, 0, 0, -1, 0xFFFFFFFF, 0, 0});
  v.push_back({1, -1, 3.0f, 0, 0, -1, 0xFFFFFFFF, 1, 0});
  v.push_back({0, 1, 0.2f, 0, 0, -1, 0xFFFFFFFF, 0, 1});
  Pipeline pipeline(pool);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                      static_cast<UINT>(v.size() * sizeof(MeshVertex)), sizeof(MeshVertex), kMeshFvf);
  d.serial = serial;
  d.textures[0] = &texture.view;
  scene.Light(2);
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
  // Lines and points over it, without lighting or texture.
  rs[D3DRS_LIGHTING] = FALSE;
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  rs[D3DRS_POINTSIZE] = testing::FloatBits(3.0f);
  for (D3DPRIMITIVETYPE type : {D3DPT_LINESTRIP, D3DPT_POINTLIST}) {
    DrawDescription& e = scene.Describe(type, type == D3DPT_LINESTRIP ? 30 : 31, v.data(),
                                        static_cast<UINT>(v.size() * sizeof(MeshVertex)), sizeof(MeshVertex), kMeshFvf);
    e.serial = serial;
    EXPECT_EQ(pipeline.Draw(e), D3D_OK);
  }
  return TargetAndDepth(scene);
}

// D16 and D24 take the quads' depth test during traversal; with the alpha test the depth test
// waits for the shaded batch. Odd sizes: partial tiles, bands and quads at the edges; the large
// one is shared by bands of rows at 2 and 5 threads (64 and 16 rows) and by tiles of 64 at 8.
TEST(HalAndRef, DrawIdenticalPictures) {
  struct Case {
    const char* name;
    D3DFORMAT depthFormat;
    bool alphaTest;
    UINT width, height;
  } cases[] = {{"D24S8", D3DFMT_D24S8, false, 97, 75},
               {"D16", D3DFMT_D16, false, 97, 75},
               {"D24X8AlphaTested", D3DFMT_D24X8, true, 97, 75},
               {"D16AlphaTested", D3DFMT_D16, true, 97, 75},
               {"D24S8GrownTiles", D3DFMT_D24S8, false, 577, 449},
               {"D16GrownTiles", D3DFMT_D16, false, 577, 449}};
  for (const Case& c : cases) {
    testing::Bytes reference = Render(nullptr, true, c.depthFormat, c.alphaTest, c.width, c.height);
    // The picture is not trivial: many pixels differ from the clear colour.
    Scene blank(c.width, c.height);
    float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    blank.target.Fill(clear);
    size_t changed = 0;
    for (size_t i = 0; i < blank.target.bytes.size(); i += 16)
      if (std::memcmp(&reference[i], &blank.target.bytes[i], 16) != 0) ++changed;
    EXPECT_GT(changed, 2000u) << c.name;
    for (int threads : {1, 2, 5, 8}) {
      WorkerPool pool(threads);
      testing::Bytes hal = Render(&pool, false, c.depthFormat, c.alphaTest, c.width, c.height);
      EXPECT_TRUE(hal == reference) << threads << " threads, " << c.name;
    }
  }
}

// Unblended draws whose one stage selects the texture's or the diffuse colour (the plain textured
// fill): overlapping perspective triangles (or pretransformed ones) with coordinates beyond the
// texture, under LESSEQUAL, into a float or an 8-bit target; lit ones by two directional lights.
enum class Lit { No, ByMaterial, ByVertexColorNormalized };

struct PlainCase {
  const char* name;
  D3DFORMAT texture, target, depth;
  DWORD filter, address, colorArg, alphaArg;
  bool pretransformed;
  Lit lit;
};

testing::Bytes RenderPlain(WorkerPool* pool, bool serial, const PlainCase& c) {
  Scene scene(97, 75, c.target);
  if (c.depth != D3DFMT_UNKNOWN) {
    scene.AddDepth(c.depth);
    for (UINT y = 0; y < scene.depth.height; ++y)
      for (UINT x = 0; x < scene.depth.width; ++x) EncodeDepth(c.depth, 1.0f, scene.depth.At(x, y));
  }
  Texture texture(c.texture, 64, 32);
  for (UINT y = 0; y < 32; ++y)
    for (UINT x = 0; x < 64; ++x) {
      float rgba[4] = {((x ^ y) & 4) ? 0.9f : 0.1f, x / 63.0f, (x * y % 17) / 16.0f, y / 31.0f};
      texture.levels[0].Write(x, y, rgba);
    }
  DWORD* rs = scene.renderStates;
  rs[D3DRS_CULLMODE] = D3DCULL_NONE;
  rs[D3DRS_SHADEMODE] = c.colorArg == D3DTA_DIFFUSE && c.lit == Lit::No ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
  scene.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_COLORARG1] = c.colorArg;
  scene.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  scene.stageStates[0][D3DTSS_ALPHAARG1] = c.alphaArg;
  scene.samplerStates[0][D3DSAMP_MINFILTER] = scene.samplerStates[0][D3DSAMP_MAGFILTER] = c.filter;
  scene.samplerStates[0][D3DSAMP_ADDRESSU] = scene.samplerStates[0][D3DSAMP_ADDRESSV] = c.address;
  if (c.lit != Lit::No) {
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_AMBIENT] = 0x00303040;
    scene.material.Diffuse = {0.9f, 0.7f, 0.5f, 0.6f};
    scene.material.Ambient = {0.3f, 0.4f, 0.5f, 1.0f};
    scene.material.Emissive = {0.05f, 0.0f, 0.1f, 0.0f};
    scene.lights[0] = DefaultLight();
    scene.lights[1] = {};
    scene.lights[1].Type = D3DLIGHT_DIRECTIONAL;
    scene.lights[1].Diffuse = {0.4f, 0.8f, 0.3f, 1.0f};
    scene.lights[1].Ambient = {0.1f, 0.05f, 0.2f, 1.0f};
    scene.lights[1].Direction = {0.6f, -0.5f, 0.4f};
    if (c.lit == Lit::ByVertexColorNormalized) {
      rs[D3DRS_NORMALIZENORMALS] = TRUE;
      rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    }
  }
  // A world that turns and squeezes, so that normals take a matrix of their own.
  D3DMATRIX& world = scene.world[0];
  world._11 = 1.1f * 0.96f;
  world._12 = 1.1f * 0.28f;
  world._21 = -0.9f * 0.28f;
  world._22 = 0.9f * 0.96f;
  D3DMATRIX& p = scene.projection;  // w grows with depth
  p._11 = 1.5f;
  p._22 = 2.0f;
  p._34 = 1.0f;
  p._43 = -0.5f;
  p._44 = 0.0f;
  uint32_t seed = 3;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  std::vector<MeshVertex> mesh;
  std::vector<testing::ScreenVertex> screen;
  const int triangles = 79;  // vertices past the last whole eight too
  for (int t = 0; t < triangles; ++t) {
    float cx = random() * 4 - 2, cy = random() * 3 - 1.5f, cz = 1.5f + random() * 3;
    for (int k = 0; k < 3; ++k) {
      DWORD color = 0x40000000u | (static_cast<DWORD>(random() * 0xFFFFFF) & 0xFFFFFF);
      float u = random() * 2.5f - 0.7f, v = random() * 2.5f - 0.7f;
      mesh.push_back({cx + random() * 1.5f - 0.75f, cy + random() * 1.5f - 0.75f, cz + random() - 0.5f,
                      random() * 1.6f - 0.8f, random() * 1.6f - 0.8f, -random(), color, u, v});
      screen.push_back({random() * 110 - 6, random() * 85 - 5, random(), 1, color, u, v});
    }
  }
  Pipeline pipeline(pool);
  DrawDescription& d = c.pretransformed
                           ? scene.Describe(D3DPT_TRIANGLELIST, triangles, screen.data(), static_cast<UINT>(screen.size() * sizeof screen[0]),
                                            sizeof screen[0], testing::kScreenFvf)
                           : scene.Describe(D3DPT_TRIANGLELIST, triangles, mesh.data(), static_cast<UINT>(mesh.size() * sizeof mesh[0]),
                                            sizeof mesh[0], kMeshFvf);
  d.serial = serial;
  d.textures[0] = &texture.view;
  if (c.lit != Lit::No) scene.Light(2);
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
  return TargetAndDepth(scene);
}

TEST(HalAndRef, PlainTexturedDrawsMatch) {
  const PlainCase cases[] = {
      {"LinearArgb8ClampedDiffuseAlpha", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DTEXF_LINEAR,
       D3DTADDRESS_CLAMP, D3DTA_TEXTURE, D3DTA_DIFFUSE, false, Lit::No},
      {"LinearXrgb8WrappedIntoArgb8", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP,
       D3DTA_TEXTURE, D3DTA_TEXTURE, false, Lit::No},
      {"PointArgb8Mirrored", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DTEXF_POINT, D3DTADDRESS_MIRROR,
       D3DTA_TEXTURE, D3DTA_TEXTURE, false, Lit::No},
      {"LinearFloatWithoutDepth", D3DFMT_A32B32G32R32F, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN, D3DTEXF_LINEAR,
       D3DTADDRESS_CLAMP, D3DTA_TEXTURE, D3DTA_TEXTURE, false, Lit::No},
      {"FlatDiffuse", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP,
       D3DTA_DIFFUSE, D3DTA_DIFFUSE, false, Lit::No},
      {"PretransformedLinearArgb8", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DTEXF_LINEAR,
       D3DTADDRESS_CLAMP, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, Lit::No},
      {"LitByMaterialTextureAlpha", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D16, D3DTEXF_LINEAR,
       D3DTADDRESS_CLAMP, D3DTA_DIFFUSE, D3DTA_TEXTURE, false, Lit::ByMaterial},
      {"LitByVertexColourNormalized", D3DFMT_A8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_D24S8, D3DTEXF_LINEAR,
       D3DTADDRESS_WRAP, D3DTA_DIFFUSE, D3DTA_DIFFUSE, false, Lit::ByVertexColorNormalized},
  };
  for (const PlainCase& c : cases) {
    testing::Bytes reference = RenderPlain(nullptr, true, c);
    // Most of the target is drawn (it starts all zeros).
    const size_t texel = BytesPerTexel(c.target), texels = size_t(97) * 75;
    size_t drawn = 0;
    for (size_t i = 0; i < texels; ++i)
      drawn += std::count(&reference[i * texel], &reference[(i + 1) * texel], BYTE(0)) != static_cast<ptrdiff_t>(texel);
    EXPECT_GT(drawn, texels / 2) << c.name;
    // Rows two at a time in sixteen lanes where the processor has them, and eight.
    for (int lanes : {16, 8}) {
      LimitRuntimeVectorLanes(lanes);
      for (int threads : {1, 2, 5, 8}) {
        WorkerPool pool(threads);
        EXPECT_TRUE(RenderPlain(&pool, false, c) == reference) << threads << " threads, " << lanes << " lanes, " << c.name;
      }
    }
    LimitRuntimeVectorLanes(16);
  }
}

// Depths of 1 and a black target, drawn with the diffuse colour blended by its alpha.
void BlendDiffuse(Scene* scene, D3DFORMAT depthFormat) {
  scene->AddDepth(depthFormat);
  for (UINT y = 0; y < scene->depth.height; ++y)
    for (UINT x = 0; x < scene->depth.width; ++x) EncodeDepth(depthFormat, 1.0f, scene->depth.At(x, y));
  float clear[4] = {0, 0, 0, 1};
  scene->target.Fill(clear);
  DWORD* rs = scene->renderStates;
  rs[D3DRS_ALPHABLENDENABLE] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
  rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
  scene->stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
  scene->stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
  scene->stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  scene->stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
}

// Pixels of a picture's float target whose red is not 0.
size_t RedPixels(const testing::Bytes& picture, size_t pixels) {
  size_t red = 0;
  for (size_t i = 0; i < pixels; ++i) {
    float r;
    std::memcpy(&r, &picture[16 * i], 4);
    red += r != 0.0f;
  }
  return red;
}

// Draws of many small overlapping triangles, assembled in parts on several workers: blending
// and equal depths under LESSEQUAL make every pixel depend on the order of its triangles, and
// culling on the strip's winding.
testing::Bytes RenderMany(WorkerPool* pool, bool serial, D3DPRIMITIVETYPE type, D3DFORMAT target = D3DFMT_A32B32G32R32F) {
  using testing::ScreenVertex;
  Scene scene(67, 53, target);
  BlendDiffuse(&scene, D3DFMT_D16);
  scene.renderStates[D3DRS_CULLMODE] = type == D3DPT_TRIANGLESTRIP ? D3DCULL_CCW : D3DCULL_NONE;
  uint32_t seed = 5;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  auto vertex = [&](float x, float y) {
    // Few depth levels, so that many pixels meet an equal depth.
    float z = static_cast<float>(static_cast<int>(random() * 3)) / 4.0f;
    DWORD color = 0x80000000u | (static_cast<DWORD>(random() * 0xFFFFFF) & 0xFFFFFF);
    return ScreenVertex{x, y, z, 1, color, 0, 0};
  };
  std::vector<ScreenVertex> v;
  const int count = 1283;  // odd, so that parts of the strip begin on odd triangles too
  if (type == D3DPT_TRIANGLELIST) {
    for (int t = 0; t < count; ++t) {
      float cx = random() * 67, cy = random() * 53;
      for (int k = 0; k < 3; ++k) v.push_back(vertex(cx + random() * 12 - 6, cy + random() * 12 - 6));
    }
  } else if (type == D3DPT_TRIANGLESTRIP) {
    // Back and forth across the target, the rows overlapping.
    for (int i = 0; i < count + 2; ++i) {
      int column = i / 2 % 40, pass = i / 80;
      float x = (pass & 1 ? 40 - column : column) * 1.7f + random();
      float y = pass * 1.3f + (i & 1) * 6.0f + random();
      v.push_back(vertex(x, std::fmod(y, 50.0f)));
    }
  } else {  // fan: thin blades around the centre, several turns
    v.push_back(vertex(33.5f, 26.5f));
    for (int i = 0; i < count + 1; ++i) {
      float angle = i * 0.037f, radius = 10 + 20 * random();
      v.push_back(vertex(33.5f + radius * std::cos(angle), 26.5f + radius * std::sin(angle)));
    }
  }
  Pipeline pipeline(pool);
  DrawDescription& d = scene.Describe(type, count, v.data(), static_cast<UINT>(v.size() * sizeof(ScreenVertex)),
                                      sizeof(ScreenVertex), testing::kScreenFvf);
  d.serial = serial;
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
  return TargetAndDepth(scene);
}

TEST(HalAndRef, ManyPrimitivesKeepTheirOrder) {
  for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN}) {
    testing::Bytes reference = RenderMany(nullptr, true, type);
    EXPECT_GT(RedPixels(reference, size_t(67) * 53), size_t(67) * 53 / 4) << type;
    for (int threads : {2, 3, 8}) {
      WorkerPool pool(threads);
      EXPECT_TRUE(RenderMany(&pool, false, type) == reference) << threads << " threads, type " << type;
    }
  }
}

// The same blending into 8-bit targets, read back, blended and packed again at every layer.
TEST(HalAndRef, BlendsIntoEightBitTargets) {
  for (D3DFORMAT target : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    testing::Bytes reference = RenderMany(nullptr, true, D3DPT_TRIANGLELIST, target);
    size_t red = 0;
    for (size_t i = 0; i < size_t(67) * 53; ++i) red += reference[4 * i + 2] != 0;
    EXPECT_GT(red, size_t(67) * 53 / 4) << target;
    for (int threads : {1, 3}) {
      WorkerPool pool(threads);
      EXPECT_TRUE(RenderMany(&pool, false, D3DPT_TRIANGLELIST, target) == reference) << threads << " threads, format " << target;
    }
  }
}

// Indexed draws whose vertices are processed and whose primitives are assembled in one job of
// several shares: a triangle's vertices come from any share's rows, some cross the near plane
// or leave the view, and blending makes every pixel depend on the order of its triangles.
struct IndexedCase {
  const char* name;
  int vertices, triangles;
};

testing::Bytes RenderIndexed(WorkerPool* pool, bool serial, const IndexedCase& c) {
  Scene scene(83, 61);
  BlendDiffuse(&scene, D3DFMT_D24S8);
  scene.renderStates[D3DRS_LIGHTING] = FALSE;
  scene.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
  scene.renderStates[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  D3DMATRIX& p = scene.projection;  // perspective, the near plane at z = 0.5
  p = testing::Identity();
  p._33 = 1.0f;
  p._34 = 1.0f;
  p._43 = -0.5f;
  p._44 = 0.0f;
  struct ColorVertex {
    float x, y, z;
    DWORD color;
  };
  uint32_t seed = 11;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  std::vector<ColorVertex> v;
  for (int i = 0; i < c.vertices; ++i) {
    float z = 0.3f + random() * 2.7f;
    v.push_back({(random() * 2.4f - 1.2f) * z, (random() * 2.4f - 1.2f) * z, z,
                 0x80000000u | (static_cast<DWORD>(random() * 0xFFFFFF) & 0xFFFFFF)});
  }
  // Small triangles: a vertex and two others near it in the stream, so that most pixels see
  // several triangles of different parts.
  std::vector<uint16_t> indices;
  for (int t = 0; t < c.triangles; ++t) {
    int a = static_cast<int>(random() * (c.vertices - 1));
    indices.push_back(static_cast<uint16_t>(a));
    for (int k = 0; k < 2; ++k) {
      int b = a + static_cast<int>(random() * 9) - 4;
      indices.push_back(static_cast<uint16_t>(std::min(std::max(b, 0), c.vertices - 1)));
    }
  }
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {  // pull each triangle's corners together
    ColorVertex& a = v[indices[i]];
    for (int k = 1; k < 3; ++k) {
      ColorVertex& b = v[indices[i + k]];
      b.x = a.x + (b.x - a.x) * 0.08f;
      b.y = a.y + (b.y - a.y) * 0.08f;
    }
  }
  Pipeline pipeline(pool);
  DrawDescription& d = scene.Describe(D3DPT_TRIANGLELIST, static_cast<UINT>(c.triangles), v.data(),
                                      static_cast<UINT>(v.size() * sizeof(ColorVertex)), sizeof(ColorVertex),
                                      D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d.indexed = true;
  d.indexFormat = D3DFMT_INDEX16;
  d.indexData = indices.data();
  d.indexDataSize = static_cast<UINT>(indices.size() * sizeof(uint16_t));
  d.serial = serial;
  EXPECT_EQ(pipeline.Draw(d), D3D_OK);
  return TargetAndDepth(scene);
}

TEST(HalAndRef, IndexedDrawsSplitIntoVertexAndAssemblyShares) {
  const IndexedCase cases[] = {
      {"FewPrimitivesManyVertices", 2000, 700},   // more vertex shares than assembly would want
      {"ManyPrimitivesFewVertices", 300, 2000},   // one vertex share's worth, many assembly shares
      {"BothLarge", 1300, 1400},
      {"ScatteredIndices", 12000, 600},  // indices far apart: each vertex processed on its own
  };
  for (const IndexedCase& c : cases) {
    testing::Bytes reference = RenderIndexed(nullptr, true, c);
    EXPECT_GT(RedPixels(reference, size_t(83) * 61), size_t(83) * 61 / 4) << c.name;
    for (int threads : {1, 2, 3, 8}) {
      WorkerPool pool(threads);
      EXPECT_TRUE(RenderIndexed(&pool, false, c) == reference) << threads << " threads, " << c.name;
    }
  }
}

}  // namespace
}  // namespace pipeline
}  // namespace scanblur
