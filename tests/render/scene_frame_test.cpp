/*
 * Loads scenes in text form into a tree of SceneFrame objects and checks the tree, the error codes
 * and the calls that drawing records on a fake device. The fixture's Load writes a temporary file
 * and reads it into root; the tests then follow firstChild and nextSibling or look up frames and
 * meshes by name. Drawing comes after a load and AcquireVolatileResources. The recorded world
 * matrices show how frame transforms are combined and put back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "mesh/fake_device.h"
#include "mesh/mesh_test_support.h"
#include "platform/win32.h"
#include "render/SceneFrame.h"

namespace {

// Only the inside of a Mesh object: callers add the name and the braces. It has no material list,
// so the mesh gets the default material.
const char kTriangle[] = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";

// Matrices multiply row vectors, so the offset stands in the fourth row: Translation(1, 2, 3) ends
// in 1,2,3,1, and the loaded frame has 1 in _41 and 3 in _43.
std::string Translation(float x, float y, float z) {
  char text[160];
  std::snprintf(text, sizeof text, "FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, %g,%g,%g,1;; }\n", x, y, z);
  return text;
}

class SceneFrameTest : public ::testing::Test {
 protected:
  HRESULT Load(const std::string& body) {
    // The process id keeps test programs running side by side from using the same file.
    path = "/tmp/sceneframe-" + std::to_string(getpid()) + ".x";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::string text = "xof 0303txt 0032\n" + body;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    HRESULT hr = root.LoadSceneFromFile(&device, path.c_str());
    std::remove(path.c_str());
    return hr;
  }
  void TearDown() override { root.DestroyDeviceResources(); }
  fake::Device device;
  // Declared after device, so it is destroyed first, while the device its meshes were made with
  // still exists.
  SceneFrame root{"scene"};
  std::string path;
};

TEST_F(SceneFrameTest, ChildrenComeInReverseFileOrder) {
  ASSERT_EQ(Load("Frame Outer { Frame F1 {} Frame F2 {} }"), S_OK);
  ASSERT_NE(root.firstChild, nullptr);
  SceneFrame* outer = root.firstChild;
  EXPECT_STREQ(outer->frameName, "Outer");
  ASSERT_NE(outer->firstChild, nullptr);
  // The later frame comes first, as when each new child is put at the head of the list. Drawing
  // follows the same order.
  EXPECT_STREQ(outer->firstChild->frameName, "F2");
  ASSERT_NE(outer->firstChild->nextSibling, nullptr);
  EXPECT_STREQ(outer->firstChild->nextSibling->frameName, "F1");
  EXPECT_EQ(outer->firstChild->nextSibling->nextSibling, nullptr);
}

TEST_F(SceneFrameTest, WhatFailsALoad) {
  // A failed load does not undo what was attached before the error: First and Kept can still be
  // found. The third case redeclares the template with one float, too short for the sixteen of a
  // matrix. In the last, index 9 is outside vertices 0 to 2, and only that mesh stays empty.
  struct Case {
    const char* name;
    std::string body;
    HRESULT result;
    const char* attachedMesh;  // a mesh that stays in the tree, or null
  } cases[] = {
      {"two meshes in one frame", std::string("Frame F { Mesh First {") + kTriangle + "} Mesh Second {" + kTriangle + "} }",
       E_FAIL, "First"},
      {"a nested reference", std::string("Frame Target {} Frame F { Mesh Kept {") + kTriangle + "} { Target } }",
       E_FAIL, "Kept"},
      {"a transform too short to be a matrix",
       "template FrameTransformMatrix { <F6F23F41-7686-11CF-8F52-0040333594A3> FLOAT a; }\nFrame F { FrameTransformMatrix { 1; } }",
       E_FAIL, nullptr},
      {"a broken mesh does not fail the scene", "Frame F { Mesh Broken { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;; } }",
       S_OK, "Broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.DestroyDeviceResources();
    EXPECT_EQ(Load(c.body), c.result);
    if (c.attachedMesh) {
      EXPECT_NE(root.FindMesh(c.attachedMesh), nullptr);
    }
  }
  MeshObject* broken = root.FindMesh("Broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->systemMesh, nullptr);
  // A MeshObject with nothing loaded returns E_FAIL when asked directly, but one such mesh does
  // not fail the scene.
  EXPECT_EQ(root.AcquireVolatileResources(&device), S_OK);
  EXPECT_EQ(root.RenderScene(&device, nullptr), S_OK);  // nothing to draw for it
  EXPECT_TRUE(device.Calls("Draw").empty());
  root.DestroyDeviceResources();
  EXPECT_EQ(Load("Frame { }"), S_OK);
  EXPECT_EQ(root.LoadSceneFromFile(&device, "/no/such/scene.x"), DXFILEERR_FILENOTFOUND);
  EXPECT_EQ(Load("Frame { "), DXFILEERR_PARSEERROR);
}

TEST_F(SceneFrameTest, TransformsAndLookupIgnoringCase) {
  ASSERT_EQ(Load(Translation(1, 2, 3) + "Frame Body { " + Translation(10, 0, 0) + "Mesh Hull {" + kTriangle +
                 "} Frame Turret { " + Translation(0, 5, 0) + " Mesh Gun {" + kTriangle + "} } }"),
            S_OK);
  EXPECT_EQ(root.localTransform._41, 1.0f);  // the top-level transform is the root's
  EXPECT_EQ(root.localTransform._43, 3.0f);
  SceneFrame* turret = root.FindFrame("tURRET");
  ASSERT_NE(turret, nullptr);
  EXPECT_STREQ(turret->frameName, "Turret");
  EXPECT_EQ(root.FindFrame("SCENE"), &root);
  EXPECT_EQ(root.FindMesh("gun"), turret->mesh);
  EXPECT_EQ(root.FindMesh("nothing"), nullptr);
  int meshes = 0;
  root.EnumMeshes([](MeshObject*, void* count) { return ++*static_cast<int*>(count) > 0; }, &meshes);
  EXPECT_EQ(meshes, 2);

  ASSERT_EQ(root.AcquireVolatileResources(&device), S_OK);
  device.log.clear();
  ASSERT_EQ(root.RenderScene(&device, nullptr), S_OK);
  std::vector<std::string> calls;
  for (const std::string& line : device.log)
    if (line.rfind("SetWorld", 0) == 0 || line.rfind("SetRenderState", 0) == 0 || line.rfind("Draw", 0) == 0)
      calls.push_back(line);
  // Both meshes are opaque (the default material): drawn in the first pass, none in the second.
  const std::vector<std::string> expected = {
      "SetWorld translation 1 2 3",   "SetWorld translation 11 2 3",
      "Draw 4 base 0 vertices 0+3 indices from 0, 1 triangles",
      "SetWorld translation 11 7 3",  "Draw 4 base 0 vertices 0+3 indices from 0, 1 triangles",
      "SetWorld translation 11 2 3",  "SetWorld translation 1 2 3",
      "SetRenderState 27 1",          "SetRenderState 19 5", "SetRenderState 20 6",
      "SetWorld translation 11 2 3",  "SetWorld translation 11 7 3", "SetWorld translation 11 2 3",
      "SetWorld translation 1 2 3",   "SetRenderState 27 0", "SetWorld translation 0 0 0",
  };
  // Offsets add up down the tree: 1 2 3 for the root, 1 + 10 = 11 for Body, 2 + 5 = 7 for Turret;
  // on the way back the parent's matrix is set again. States 27, 19 and 20 are Direct3D's alpha
  // blend enable, source blend and destination blend; 5 and 6 are source alpha and its inverse.
  // The second pass walks the whole tree even with nothing to draw.
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(root.ReleaseVolatileResources(), S_OK);
  EXPECT_EQ(root.FindMesh("gun")->deviceMesh, nullptr);
}

std::string Transform(const D3DXMATRIX& m) {
  std::string text = "FrameTransformMatrix { ";
  char number[32];
  for (int i = 0; i < 16; ++i) {
    // Nine significant digits are enough to bring a float back unchanged from text.
    std::snprintf(number, sizeof number, "%.9g%s", m.m[i / 4][i % 4], i < 15 ? "," : ";;");
    text += number;
  }
  return text + " }\n";
}

// Rotates first and moves second, so x, y and z end up unrotated in the fourth row. The axis must
// be 'x', 'y' or 'z', since anything else leaves turn without values.
D3DXMATRIX Turn(char axis, float angle, float x, float y, float z) {
  D3DXMATRIX turn, move, both;
  if (axis == 'x') D3DXMatrixRotationX(&turn, angle);
  if (axis == 'y') D3DXMatrixRotationY(&turn, angle);
  if (axis == 'z') D3DXMatrixRotationZ(&turn, angle);
  D3DXMatrixTranslation(&move, x, y, z);
  return *D3DXMatrixMultiply(&both, &turn, &move);
}

// The first factor is a copy, so it can take the result too; D3DXMatrixMultiply allows its output
// to be one of its inputs.
D3DXMATRIX Product(D3DXMATRIX a, const D3DXMATRIX& b) { return *D3DXMatrixMultiply(&a, &a, &b); }

// Rotations with translations, which do not commute: a frame's transform comes before its parent's,
// the root's after the given world, and a sibling is placed under the parent, not its brother.
TEST_F(SceneFrameTest, TransformsComposeInTheirOrder) {
  const D3DXMATRIX rootLocal = Turn('z', 1.5707964f, 1, 2, 3), body = Turn('x', 1.5707964f, 10, 0, 0),
                   turret = Turn('y', 0.5f, 0, 5, 0), wing = Turn('y', 1.5707964f, 0, 0, 7),
                   given = Turn('y', 0.7f, 4, 0, 0);
  ASSERT_EQ(Load(Transform(rootLocal) + "Frame Body { " + Transform(body) + "Mesh Hull {" + kTriangle +
                 "} Frame Turret { " + Transform(turret) + " Mesh Gun {" + kTriangle + "} } } Frame Wing { " +
                 Transform(wing) + "Mesh Tip {" + kTriangle + "} }"),
            S_OK);
  ASSERT_EQ(root.AcquireVolatileResources(&device), S_OK);
  device.worldAtDraws.clear();
  ASSERT_EQ(root.RenderScene(&device, &given), S_OK);
  // The left factor acts first on a point, so the given world comes before the root's own
  // transform, whereas below the root a frame's matrix stands left of its parent's.
  const D3DXMATRIX scene = Product(given, rootLocal);
  struct Case {
    const char* mesh;
    D3DXMATRIX world;
  } cases[] = {
      {"Tip (the last frame in the file comes first)", Product(wing, scene)},
      {"Hull", Product(body, scene)},
      {"Gun", Product(turret, Product(body, scene))},
  };
  ASSERT_EQ(device.worldAtDraws.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(device.worldAtDraws[i].m[k / 4][k % 4], cases[i].world.m[k / 4][k % 4], 1e-5f)
          << cases[i].mesh << " element " << k;
  // Compared exactly, unlike the products above: the caller's matrix must come back as it was
  // given, without rounding.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(device.world.m[k / 4][k % 4], given.m[k / 4][k % 4]) << "restored, element " << k;
}

TEST_F(SceneFrameTest, TheSharedCubeAsAScene) {
  if (!mesh_test::HaveSharedFiles()) GTEST_SKIP() << "no shared test data";
  ASSERT_EQ(root.LoadSceneFromFile(&device, mesh_test::SharedFile("test_cube_binary.x").c_str()), S_OK);
  SceneFrame* cube = root.FindFrame("Cube");
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(cube->mesh, nullptr);
  EXPECT_EQ(cube->mesh->systemMesh->GetNumFaces(), 12u);
  EXPECT_EQ(cube->mesh->materialCount, 1u);
  EXPECT_EQ(root.FindFrame("Root")->firstChild, cube);
  // The frame's transform swaps y and z.
  EXPECT_EQ(root.FindFrame("Root")->localTransform._23, 1.0f);
}

}  // namespace

namespace {

TEST(SceneFrameResource, LoadsASceneCompiledIntoTheProgram) {
  // Static, so the registered bytes stay valid for the rest of the program.
  static const std::string scene = std::string("xof 0303txt 0032\nFrame Packed { Mesh Inside {") + kTriangle + "} }";
  ASSERT_TRUE(RegisterModuleResource(nullptr, "SCENE_IN_PROGRAM", "XSCENE", scene.data(), DWORD(scene.size())));
  fake::Device device;
  SceneFrame root("resource root");
  ASSERT_EQ(root.LoadSceneFromResource(&device, "SCENE_IN_PROGRAM", "XSCENE"), S_OK);
  ASSERT_NE(root.FindMesh("inside"), nullptr);
  EXPECT_NE(root.FindMesh("inside")->systemMesh, nullptr);
  EXPECT_EQ(root.LoadSceneFromResource(&device, "NO_SUCH_SCENE", "XSCENE"), DXFILEERR_RESOURCENOTFOUND);
  // Called by hand before the buffer count is checked, because root itself lives until the end of
  // the test.
  root.DestroyDeviceResources();
  EXPECT_EQ(device.liveBuffers, 0);
}

}  // namespace
