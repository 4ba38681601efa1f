// Shader objects over registered programs: the tokens the compiler hands out are accepted and
// returned; anything else is refused. A tiny vertex and pixel program then draw through them.
#include <memory>
#include <vector>

#include "direct3d9/device_fixture.h"
#include "platform/direct3d9/shader_program.h"

namespace scanblur {
namespace {

// Passes POSITION0 through (already in clip space) and outputs a constant colour from c0.
class PassThroughProgram : public ShaderProgram {
 public:
  // One class serves both stages, and the stage picks the signature. The vertex form declares
  // position as input and output. The pixel form declares only a colour output, so its
  // InputRegisterCount is 0 and Execute must not read batch.inputs for it.
  explicit PassThroughProgram(ShaderStage stage) : stage_(stage) {
    if (stage == ShaderStage::Vertex) {
      inputs_ = {{D3DDECLUSAGE_POSITION, 0, 0}};
      outputs_ = {{D3DDECLUSAGE_POSITION, 0, 0}};
    } else {
      outputs_ = {{D3DDECLUSAGE_COLOR, 0, 0}};
    }
  }
  ShaderStage Stage() const override { return stage_; }
  DWORD Version() const override { return stage_ == ShaderStage::Vertex ? D3DVS_VERSION(2, 0) : D3DPS_VERSION(2, 0); }
  const std::vector<ShaderSemantic>& Inputs() const override { return inputs_; }
  const std::vector<ShaderSemantic>& Outputs() const override { return outputs_; }
  int InputRegisterCount() const override { return static_cast<int>(inputs_.size()); }
  int OutputRegisterCount() const override { return static_cast<int>(outputs_.size()); }
  bool UsesDerivatives() const override { return false; }
  bool UsesDiscard() const override { return false; }
  size_t ScratchBytes() const override { return 0; }
  // Arrays are indexed by register, then component, then lane, and only the first batch.count
  // lanes are written. The stage test sits inside the assignment, so a pixel batch reads c0 from
  // the constants and leaves its input array alone, while a vertex batch copies register 0
  // unchanged.
  void Execute(ShaderBatch& batch) const override {
    for (int lane = 0; lane < batch.count; ++lane)
      for (int c = 0; c < 4; ++c)
        batch.outputs[0][c][lane] = stage_ == ShaderStage::Vertex ? batch.inputs[0][c][lane] : batch.constants->f[0][c];
  }

 private:
  ShaderStage stage_;
  std::vector<ShaderSemantic> inputs_, outputs_;
};

class ShaderTest : public DeviceTest {
 protected:
  // The token vectors are members because they must outlive the test body: the tests pass their
  // data() to the device, and TearDown unregisters through the same pointers.
  void SetUp() override {
    DeviceTest::SetUp();
    vertexTokens = RegisterShaderProgram(std::make_shared<PassThroughProgram>(ShaderStage::Vertex));
    pixelTokens = RegisterShaderProgram(std::make_shared<PassThroughProgram>(ShaderStage::Pixel));
  }
  // AcceptsRegisteredTokensOfTheRightStage has already unregistered vertexTokens when this runs,
  // so unregistering the same tokens a second time has to be tolerated.
  void TearDown() override {
    UnregisterShaderProgram(vertexTokens.data());
    UnregisterShaderProgram(pixelTokens.data());
    DeviceTest::TearDown();
  }
  std::vector<DWORD> vertexTokens, pixelTokens;
};

TEST_F(ShaderTest, AcceptsRegisteredTokensOfTheRightStage) {
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(vertexTokens.data(), &vs));
  UINT size = 0;
  // With a null buffer GetFunction only reports the size, in bytes rather than tokens. The second
  // call then passes that size in as the capacity of the buffer.
  ASSERT_EQ(D3D_OK, vs->GetFunction(nullptr, &size));
  ASSERT_EQ(vertexTokens.size() * sizeof(DWORD), size);
  std::vector<DWORD> back(vertexTokens.size());
  ASSERT_EQ(D3D_OK, vs->GetFunction(back.data(), &size));
  EXPECT_EQ(vertexTokens, back);

  struct Case {
    const char* name;
    const DWORD* tokens;
  };
  // The first word equals D3DVS_VERSION(2, 0) and the last is the Direct3D 9 end token, so this
  // looks like a vertex shader from the outside. It has to be refused because it was not
  // registered.
  const DWORD junk[] = {0xFFFE0200, 0x12345678, 1, 0x0000FFFF};
  std::vector<Case> refused = {{"pixel program", pixelTokens.data()}, {"unknown tokens", junk}, {"null", nullptr}};
  for (const Case& c : refused) {
    // The pointer starts as a non-null dummy so that the check below proves the failing call wrote
    // null. The dummy must not be dereferenced or released.
    IDirect3DVertexShader9* bad = reinterpret_cast<IDirect3DVertexShader9*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(c.tokens, &bad)) << c.name;
    EXPECT_EQ(nullptr, bad) << c.name;
  }
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(vertexTokens.data(), &ps));
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(pixelTokens.data(), &ps));

  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  IDirect3DVertexShader9* current = nullptr;
  // GetVertexShader adds a reference for the caller, which has to be given back or the final count
  // of vs would not reach 0.
  device->GetVertexShader(&current);
  EXPECT_EQ(vs, current);
  current->Release();
  // The program stays alive while the shader does, even after it leaves the registry.
  UnregisterShaderProgram(vertexTokens.data());
  // Both shaders are still bound to the device here, yet the count drops to 0, so a binding must
  // not show in the count that Release returns.
  EXPECT_EQ(0u, vs->Release());
  EXPECT_EQ(0u, ps->Release());
}

TEST_F(ShaderTest, ProgramsDrawWithTheirConstants) {
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(vertexTokens.data(), &vs));
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(pixelTokens.data(), &ps));
  // One FLOAT4 at offset 0 of stream 0 supplies the whole position including w, which the vertex
  // program copies without a transform.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &declaration));
  const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  // Strip order is top left, top right, bottom left, bottom right, spanning clip space from -1 to
  // 1 on both axes. With w = 1 the perspective divide changes nothing, and z = 0.5 lies in front
  // of the cleared depth of 1.
  const float quad[4][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}, {1, -1, 0.5f, 1}};
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  device->SetVertexDeclaration(declaration);
  device->SetVertexShader(vs);
  device->SetPixelShader(ps);
  device->SetPixelShaderConstantF(0, colour, 1);
  // Without culling, the winding of the strip cannot decide whether the quad shows.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]));
  device->EndScene();
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  D3DLOCKED_RECT locked;
  back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  // Colour (0, 1, 0, 1) from c0 packs to alpha FF, red 00, green FF, blue 00, which differs from
  // the black clear only in green.
  EXPECT_EQ(0xFF00FF00u, static_cast<DWORD*>(locked.pBits)[0]);
  // Pitch counts bytes, so row 47 is reached through a BYTE pointer before column 63 is indexed in
  // DWORDs. A pixel this far from the first shows that the second triangle of the strip was drawn
  // too.
  EXPECT_EQ(0xFF00FF00u, reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + 47 * locked.Pitch)[63]);
  back->UnlockRect();
  back->Release();
  // The bindings are cleared before the test gives up its own references, so the device is no
  // longer using the objects when they are released.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  vs->Release();
  ps->Release();
  declaration->Release();
}

}  // namespace
}  // namespace scanblur
