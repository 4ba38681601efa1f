/*
 * Checks which states a state block covers, when its values are taken and what applying it
 * changes, reading the results back through the device. A block comes either from the Set calls
 * between BeginStateBlock and EndStateBlock, which are kept from the device, or from
 * CreateStateBlock, which takes the current values of the states its type covers. Capture
 * refreshes the values but not the choice of states, and Apply writes them to the device. The
 * device holds different values before the applies whose effect is checked, so an Apply that did
 * nothing would be noticed.
 */
#include "direct3d9/device_fixture.h"

namespace scanblur {
namespace {

using StateBlockTest = DeviceTest;

// The seed makes a GetRenderState that wrote nothing stand out, since no expectation here uses
// that value.
DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state) {
  DWORD value = 0xDEADBEEF;
  device->GetRenderState(state, &value);
  return value;
}

TEST_F(StateBlockTest, RecordingKeepsTheStatesAwayFromTheDevice) {
  ASSERT_EQ(D3D_OK, device->BeginStateBlock());
  // A nested begin is refused but must leave the open recording intact, because the calls after it
  // are still expected in the block.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginStateBlock());
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device->LightEnable(2, TRUE);
  EXPECT_EQ(static_cast<DWORD>(FALSE), RenderState(device, D3DRS_ALPHABLENDENABLE));
  BOOL enabled;
  // Light 2 was not defined before the recording, and the recorded LightEnable must not create it
  // on the device, so asking about it fails.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetLightEnable(2, &enabled));
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(D3D_OK, device->EndStateBlock(&block));
  // No recording is open any more. The refused call also gets &block, so it has to leave the
  // pointer alone: the block is applied next.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->EndStateBlock(&block));

  ASSERT_EQ(D3D_OK, block->Apply());
  EXPECT_EQ(static_cast<DWORD>(TRUE), RenderState(device, D3DRS_ALPHABLENDENABLE));
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_ADD), op);
  ASSERT_EQ(D3D_OK, device->GetLightEnable(2, &enabled));
  EXPECT_TRUE(enabled);
  D3DLIGHT9 light;
  device->GetLight(2, &light);
  EXPECT_EQ(1.0f, light.Direction.z);  // the default light came along
  EXPECT_EQ(0u, block->Release());
}

TEST_F(StateBlockTest, ApplySetsExactlyTheRecordedStates) {
  device->BeginStateBlock();
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  IDirect3DStateBlock9* block = nullptr;
  device->EndStateBlock(&block);

  // Both recorded states are set to the opposite of what the block holds, so only Apply can bring
  // back FALSE and LINEAR.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);  // not in the block
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);  // not in the block
  block->Apply();
  EXPECT_EQ(static_cast<DWORD>(FALSE), RenderState(device, D3DRS_ZENABLE));
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), RenderState(device, D3DRS_CULLMODE));
  DWORD filter = 0;
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), filter);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), filter);
  block->Release();
}

TEST_F(StateBlockTest, CaptureRereadsOnlyItsOwnStates) {
  // The save-and-restore pattern: record, capture the current values, change, apply.
  device->BeginStateBlock();
  // The recorded value matters little here: recording TRUE puts FOGENABLE into the block, and
  // Capture then replaces the TRUE with the device's current FALSE.
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  D3DMATRIX scale = {};
  // A diagonal of 3 can be told from the identity by _11 alone: 1 after Apply means the captured
  // matrix came back, 3 means the recorded or later one is in place.
  scale._11 = scale._22 = scale._33 = 3.0f;
  scale._44 = 1.0f;
  device->SetTransform(D3DTS_PROJECTION, &scale);
  IDirect3DStateBlock9* saved = nullptr;
  device->EndStateBlock(&saved);
  ASSERT_EQ(D3D_OK, saved->Capture());  // holds FOGENABLE FALSE and the identity projection now

  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetTransform(D3DTS_PROJECTION, &scale);
  // The fog colour was not recorded, so it must survive Apply although the block holds another fog
  // state.
  device->SetRenderState(D3DRS_FOGCOLOR, 0x123456);
  saved->Apply();
  EXPECT_EQ(static_cast<DWORD>(FALSE), RenderState(device, D3DRS_FOGENABLE));
  D3DMATRIX projection;
  device->GetTransform(D3DTS_PROJECTION, &projection);
  EXPECT_EQ(1.0f, projection._11);
  EXPECT_EQ(0x123456u, RenderState(device, D3DRS_FOGCOLOR));
  saved->Release();
}

// Each block is created while the device holds the defaults and so takes them as its values. The
// three states are then changed and Apply is called. A true flag means the default must be back, a
// false one that the changed value must remain: the pixel row ends with SRCBLEND at ONE, CULLMODE
// at NONE and _42 at 7.
TEST_F(StateBlockTest, CreatedBlocksHoldTheirKindOfState) {
  struct Case {
    const char* name;
    D3DSTATEBLOCKTYPE type;
    bool restoresBlend;  // a pixel state
    bool restoresCull;   // a vertex state
    bool restoresView;   // only ALL holds transforms
  } cases[] = {
      {"all", D3DSBT_ALL, true, true, true},
      {"pixel", D3DSBT_PIXELSTATE, true, false, false},
      {"vertex", D3DSBT_VERTEXSTATE, false, true, false},
  };
  // This is the identity except for _42, which is 0 in the default view matrix, so that one
  // element shows which matrix is set.
  D3DMATRIX moved = {};
  moved._11 = moved._22 = moved._33 = moved._44 = 1.0f;
  moved._42 = 7.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateStateBlock(c.type, &block));
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTransform(D3DTS_VIEW, &moved);
    block->Apply();
    EXPECT_EQ(c.restoresBlend, RenderState(device, D3DRS_SRCBLEND) == D3DBLEND_ONE);
    EXPECT_EQ(c.restoresCull, RenderState(device, D3DRS_CULLMODE) == D3DCULL_CCW);
    D3DMATRIX view;
    device->GetTransform(D3DTS_VIEW, &view);
    EXPECT_EQ(c.restoresView, view._42 == 0.0f);
    EXPECT_EQ(0u, block->Release());
    // Back to the defaults for the next row.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // The same matrix briefly becomes the identity to reset the view, then gets its 7 back for the
    // next row.
    moved._42 = 0.0f;
    device->SetTransform(D3DTS_VIEW, &moved);
    moved._42 = 7.0f;
  }
  IDirect3DStateBlock9* block = nullptr;
  // The valid types are 1 to 3, so 7 must be refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(7), &block));
}

TEST_F(StateBlockTest, BlocksHoldTexturesAndStreamsTheyRecorded) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  device->BeginStateBlock();
  device->SetTexture(0, texture);
  IDirect3DStateBlock9* block = nullptr;
  device->EndStateBlock(&block);
  EXPECT_EQ(0u, texture->Release());  // the block keeps it alive without showing in the count
  IDirect3DBaseTexture9* bound = nullptr;
  // GetTexture reports null because the recorded SetTexture did not reach the device.
  device->GetTexture(0, &bound);
  EXPECT_EQ(nullptr, bound);
  block->Apply();
  // From here the test uses the pointer the device hands out, as its own reference is gone.
  // Reading the width of 4 shows that the texture survived inside the block.
  device->GetTexture(0, &bound);
  ASSERT_NE(nullptr, bound);
  D3DSURFACE_DESC desc;
  static_cast<IDirect3DTexture9*>(bound)->GetLevelDesc(0, &desc);
  EXPECT_EQ(4u, desc.Width);
  bound->Release();
  EXPECT_EQ(0u, block->Release());
}

}  // namespace
}  // namespace scanblur
