// ID3DXEffect: compiling effect files, handles, parameter values, and the device state that Pass
// applies and End restores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "effect/recording_device.h"
#include "platform/d3dx9.h"
#include "shader/shader_harness.h"

namespace scanblur::effect::testing {
namespace {

using shader::testing::Float4;
using shader::testing::GridSampler;

// Releases the effect at the end of the scope, which also covers the early return of a failed
// ASSERT. The tests declare it after the device, so it is destroyed first, while the device still
// exists. A test that releases the effect by hand must null the pointer, or the destructor
// releases it a second time.
struct EffectHolder {
  ID3DXEffect* effect = nullptr;
  ~EffectHolder() {
    if (effect) effect->Release();
  }
};

// Compiles from memory with no macros, include handler, flags or pool. The message text is copied
// out before its buffer is released, and a null buffer gives an empty string, so callers never own
// a buffer themselves.
HRESULT FromText(RecordingDevice& device, const std::string& text, ID3DXEffect** effect, std::string* errors = nullptr) {
  ID3DXBuffer* buffer = nullptr;
  HRESULT hr = D3DXCreateEffect(&device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr, effect, &buffer);
  if (errors) *errors = buffer ? static_cast<const char*>(buffer->GetBufferPointer()) : "";
  if (buffer) buffer->Release();
  return hr;
}

std::string Demo() { return std::string(SCANBLUR_SOURCE_DIR) + "/media/hlsl.fx"; }

// Render states are DWORDs, so a float state is stored as the float's bit pattern and not as a
// converted number: 0.5f becomes 0x3F000000. Copying with memcpy avoids reading a float through a
// DWORD pointer, which would break the aliasing rules.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, sizeof d);
  return d;
}

TEST(Effect, DemoEffectCompilesAndDrivesItsPasses) {
  RecordingDevice device;
  EffectHolder holder;
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3DXCreateEffectFromFileA(&device, Demo().c_str(), nullptr, nullptr, 1, nullptr, &holder.effect, &errors), S_OK);
  EXPECT_EQ(errors, nullptr);
  ID3DXEffect* effect = holder.effect;
  D3DXHANDLE technique = effect->GetTechniqueByName("TShader");
  D3DXHANDLE src = effect->GetParameterByName(nullptr, "SrcMap");
  D3DXHANDLE weights = effect->GetParameterByName(nullptr, "WeightMap");
  ASSERT_TRUE(technique && src && weights);
  D3DXTECHNIQUE_DESC desc;
  ASSERT_EQ(effect->GetTechniqueDesc(technique, &desc), S_OK);
  EXPECT_EQ(desc.Passes, 3u);
  EXPECT_EQ(effect->SetFloat("MAP_WIDTH", 512.0f), S_OK);
  EXPECT_EQ(effect->SetFloat("MAP_HEIGHT", 512.0f), S_OK);
  EXPECT_EQ(effect->SetFloat("SIZE", 4.0f), S_OK);
  // With SIZE at 4 this is 1 / (4 * 4). The expected colour further down starts from its square
  // root, 0.25.
  EXPECT_EQ(effect->SetFloat("INV_SIZE2", 1.0f / 16.0f), S_OK);

  // Each texture starts with the test's own reference. The Release calls at the end expect 0,
  // which fails if the effect or the device still holds one.
  auto* scene = new FakeTexture;
  auto* weightTexture = new FakeTexture;
  auto* other = new FakeTexture;
  // Both states start at TRUE because the pass sets them to FALSE. That way the change made by
  // Pass and the restoration made by End can each be seen.
  device.render[D3DRS_ZENABLE] = TRUE;
  device.render[D3DRS_ALPHABLENDENABLE] = TRUE;
  device.textures[0] = nullptr;
  ASSERT_EQ(effect->SetTechnique(technique), S_OK);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), S_OK);
  EXPECT_EQ(passes, 3u);
  // The textures are set between Begin and Pass, so Pass has to pick up values that changed after
  // Begin.
  effect->SetTexture(src, scene);
  effect->SetTexture(weights, weightTexture);
  ASSERT_EQ(effect->Pass(0), S_OK);
  EXPECT_EQ(device.render[D3DRS_ZENABLE], static_cast<DWORD>(FALSE));
  EXPECT_EQ(device.render[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
  ASSERT_TRUE(device.vertexShader && device.pixelShader);
  // The column pass samples SrcMap and WeightMap with point filtering and clamping.
  int srcSampler = -1, weightSampler = -1;
  // The compiler chooses the sampler registers, so the test finds them by looking for its own
  // textures on the device. An index still at -1 means the texture never arrived, and the ASSERTs
  // below stop before it is used as a key.
  for (auto& t : device.textures) {
    if (t.second == scene) srcSampler = static_cast<int>(t.first);
    if (t.second == weightTexture) weightSampler = static_cast<int>(t.first);
  }
  ASSERT_GE(srcSampler, 0);
  ASSERT_GE(weightSampler, 0);
  EXPECT_EQ((device.sampler[{DWORD(srcSampler), D3DSAMP_MINFILTER}]), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ((device.sampler[{DWORD(weightSampler), D3DSAMP_ADDRESSU}]), static_cast<DWORD>(D3DTADDRESS_CLAMP));

  // Run the pixel program with what reached the device: one pixel of column 3.
  GridSampler sampler(512, 512);
  // The sampler gives s1 +100; make the image sampler the one with the scene values.
  std::vector<Float4> constants(device.pixelConstants.begin(), device.pixelConstants.begin() + 8);
  // The cast relies on the recorded program being the executable form, which the harness can run
  // on the CPU.
  const auto& program = *static_cast<const shader::ExecutableProgram*>(device.PixelProgram().get());
  // Stands in for both textures with flat values. The scene sampler gives 10 where u is below
  // 3/512 and 2 from there on, and any other sampler gives 0.5. The row does not matter, since v
  // is multiplied by 0.
  class Split : public TextureSampler {
   public:
    int scene;
    void Sample(const SampleRequest& r) const override {
      for (int i = 0; i < r.count; ++i) {
        float u = r.coord[0][i], v = r.coord[1][i];
        float value = r.sampler == scene ? (u < 3.0f / 512 ? 10.0f : 2.0f) + v * 0 : 0.5f;
        // All four channels get the same value; channels whose output pointer is null are skipped.
        for (int c = 0; c < 4; ++c)
          if (r.out[c]) r.out[c][i] = value;
      }
    }
  } split;
  split.scene = srcSampler;
  // The coordinate u = 3/512 is not below the step in Split, so the pixel's own texel reads 2 and
  // its left neighbour reads 10. The weight 0.5 leads to k = 0.625, and the result is 2 + 0.375 *
  // 8 = 5.
  auto result = shader::testing::Execute(program, {{{3.0f / 512, 7.0f / 512, 0, 0}}}, constants, &split, 1);
  // own 2, previous 10, r = sqrt(1/16) = 0.25, k = 0.25 + 0.75 * 0.5 = 0.625.
  EXPECT_FLOAT_EQ(result.out[0][0], 2.0f + (1 - 0.625f) * (10.0f - 2.0f));

  // A texture set while the pass is active reaches the device at once.
  effect->SetTexture(src, other);
  EXPECT_EQ(device.textures[DWORD(srcSampler)], other);
  // So does a float the pass reads.
  size_t uploads = device.log.size();
  // The check asks just for growth of the device log, not for a particular number of calls, so it
  // holds however the constants are grouped into uploads.
  effect->SetFloat("SIZE", 8.0f);
  EXPECT_GT(device.log.size(), uploads);
  // Pass 1 is skipped on purpose of the check: passes may be applied in any chosen order, and End
  // must still bring back what was set before Begin, not what an earlier pass left.
  ASSERT_EQ(effect->Pass(2), S_OK);
  ASSERT_EQ(effect->End(), S_OK);
  EXPECT_EQ(device.render[D3DRS_ZENABLE], static_cast<DWORD>(TRUE));
  EXPECT_EQ(device.render[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(TRUE));
  // Nothing had set a shader before Begin, so restoring means going back to null for both shaders
  // and for texture slot 0.
  EXPECT_EQ(device.vertexShader, nullptr);
  EXPECT_EQ(device.pixelShader, nullptr);
  EXPECT_EQ(device.textures[0], nullptr);
  // The effect holds references to the textures set on it, so it has to go before their counts are
  // checked. Nulling the pointer keeps the holder from releasing it again.
  holder.effect->Release();
  holder.effect = nullptr;
  EXPECT_EQ(scene->Release(), 0u);
  EXPECT_EQ(weightTexture->Release(), 0u);
  EXPECT_EQ(other->Release(), 0u);
  // Creating the effect and running its passes must leave no extra reference on the device.
  EXPECT_EQ(device.references, 1u);
}

// One state assignment to test. The assignment is pasted into a pass, read fetches the matching
// state from the recording device, and want is the value expected once the pass is applied.
struct StateCase {
  const char* name;
  const char* assignment;
  std::function<DWORD(RecordingDevice&)> read;
  DWORD want;
};

// Runs each assignment through two Begin/End cycles on a fresh device. The first saves state, so
// End must bring back the earlier value; the second passes D3DXFX_DONOTSAVESTATE, so the pass's
// value must remain.
TEST(Effect, PassStatesApplyAndEndRestores) {
  const char* prelude =
      "texture Tex; bool Flag = true;\n"
      "sampler S = sampler_state { Texture = <Tex>; MinFilter = Linear; AddressV = Mirror; };\n";
  // Some rows guard a particular conversion. 0xFF808081 needs all 32 bits, and a trip through a
  // float would round it to 0xFF808100. The sampler object row expects Mirror, which comes from
  // the AddressV line of S in the prelude. The texture row maps a non-null pointer to the marker
  // 7, because a pointer does not fit the DWORD that read returns.
  const StateCase cases[] = {
      {"cull mode", "CullMode = CW;", [](RecordingDevice& d) { return d.render[D3DRS_CULLMODE]; }, D3DCULL_CW},
      {"blend factor name", "SrcBlend = SrcAlpha;", [](RecordingDevice& d) { return d.render[D3DRS_SRCBLEND]; }, D3DBLEND_SRCALPHA},
      {"names ignore case", "destblend = INVSRCALPHA;", [](RecordingDevice& d) { return d.render[D3DRS_DESTBLEND]; }, D3DBLEND_INVSRCALPHA},
      {"number", "AlphaRef = 128;", [](RecordingDevice& d) { return d.render[D3DRS_ALPHAREF]; }, 128},
      {"colour keeps every bit", "FogColor = 0xFF808081;", [](RecordingDevice& d) { return d.render[D3DRS_FOGCOLOR]; }, 0xFF808081},
      {"float state", "FogStart = 0.5;", [](RecordingDevice& d) { return d.render[D3DRS_FOGSTART]; }, Bits(0.5f)},
      {"compare", "ZFunc = LessEqual;", [](RecordingDevice& d) { return d.render[D3DRS_ZFUNC]; }, D3DCMP_LESSEQUAL},
      {"parameter value", "ZWriteEnable = <Flag>;", [](RecordingDevice& d) { return d.render[D3DRS_ZWRITEENABLE]; }, 1},
      {"texture stage", "ColorOp[1] = Modulate;", [](RecordingDevice& d) { return d.stage[{1, D3DTSS_COLOROP}]; }, D3DTOP_MODULATE},
      {"texture argument", "ColorArg2[0] = Diffuse;", [](RecordingDevice& d) { return d.stage[{0, D3DTSS_COLORARG2}]; }, D3DTA_DIFFUSE},
      {"sampler state", "AddressU[2] = Clamp;", [](RecordingDevice& d) { return d.sampler[{2, D3DSAMP_ADDRESSU}]; }, D3DTADDRESS_CLAMP},
      {"sampler object", "Sampler[3] = (S);", [](RecordingDevice& d) { return d.sampler[{3, D3DSAMP_ADDRESSV}]; }, D3DTADDRESS_MIRROR},
      {"texture", "Texture[1] = <Tex>;", [](RecordingDevice& d) { return d.textures[1] ? 7u : 0u; }, 7},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDevice device;
    EffectHolder holder;
    std::string errors;
    // The prelude is part of every case, so an assignment can refer to Tex, Flag or S without
    // declaring them.
    std::string text = std::string(prelude) + "technique T { pass P { " + c.assignment + " } }";
    ASSERT_EQ(FromText(device, text, &holder.effect, &errors), S_OK) << errors;
    auto* texture = new FakeTexture;
    holder.effect->SetTexture("Tex", texture);
    // Read from the device instead of being assumed, so the restore check does not depend on which
    // defaults the recording device starts with. It must be taken before the first Begin.
    DWORD before = c.read(device);
    ASSERT_EQ(holder.effect->Begin(nullptr, 0), S_OK);
    ASSERT_EQ(holder.effect->Pass(0), S_OK);
    EXPECT_EQ(c.read(device), c.want);
    // A state that names a parameter follows the parameter while the pass is active.
    holder.effect->SetBool("Flag", FALSE);
    // Just the row that assigns <Flag> should react to the parameter; for the others SetBool has
    // no bearing on the state being read. Flag goes back to TRUE afterwards because the second
    // cycle expects the value 1 again.
    if (std::strstr(c.assignment, "<Flag>")) {
      EXPECT_EQ(c.read(device), 0u);
    }
    holder.effect->SetBool("Flag", TRUE);
    ASSERT_EQ(holder.effect->End(), S_OK);
    EXPECT_EQ(c.read(device), before);
    // Without saving, End leaves the pass's state in place.
    ASSERT_EQ(holder.effect->Begin(nullptr, D3DXFX_DONOTSAVESTATE), S_OK);
    ASSERT_EQ(holder.effect->Pass(0), S_OK);
    ASSERT_EQ(holder.effect->End(), S_OK);
    EXPECT_EQ(c.read(device), c.want);
    // Drops the test's own reference. The effect may still hold one until the holder releases it
    // at the end of this iteration.
    texture->Release();
  }
}

// Covers creation that fails before compiling, where there is no effect and no message buffer, and
// creation that fails in the compiler, where the message text must name the problem.
TEST(Effect, CreationFailures) {
  RecordingDevice device;
  // Both output pointers start as non-null junk, so the null checks below pass only if the failing
  // call overwrites them. They must not be dereferenced or released in this state.
  ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
  ID3DXBuffer* errors = reinterpret_cast<ID3DXBuffer*>(1);
  EXPECT_EQ(D3DXCreateEffectFromFileA(&device, "no-such-file.fx", nullptr, nullptr, 1, nullptr, &effect, &errors),
            static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(errors, nullptr);
  // On POSIX systems a directory can often be opened like a file, so this needs the same result as
  // a missing path and must not be compiled as empty text.
  EXPECT_EQ(D3DXCreateEffectFromFileA(&device, SCANBLUR_SOURCE_DIR, nullptr, nullptr, 1, nullptr, &effect, &errors),
            static_cast<HRESULT>(0x80070002)) << "a directory is no effect file";

  // Source text that must not compile, with a piece of the message it must produce. The message is
  // searched for, not compared whole, so a row may leave out the position.
  struct Broken {
    const char* name;
    const char* text;
    const char* message;
  };
  // Positions are (line,column), both counted from 1. In the first row, four spaces and "return "
  // put colour at column 12, and "colour + " puts shade at column 21. That row also requires both
  // errors in one report, so compiling cannot stop at the first.
  const Broken cases[] = {
      {"two compile errors", "float4 P() : COLOR {\n    return colour + shade;\n}\n",
       "memory(2,12): error: undeclared identifier 'colour'\nmemory(2,21): error: undeclared identifier 'shade'\n"},
      {"unknown state", "technique T { pass {\n ZEnabel = TRUE; } }", "memory(2,2): error: unknown state 'ZEnabel'"},
      {"unknown state value", "technique T { pass { SrcBlend = Sometimes; } }", "error: unknown value 'Sometimes' for state 'SrcBlend'"},
      {"pixel profile as vertex shader", "float4 P() : COLOR { return 1; }\ntechnique T { pass { VertexShader = compile ps_2_0 P(); } }",
       "memory(2,22): error: 'VertexShader' needs a vertex shader profile"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    effect = nullptr;
    EXPECT_EQ(FromText(device, c.text, &effect, &text), E_FAIL);
    EXPECT_EQ(effect, nullptr);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  // None of the failed attempts may leave a reference on the device.
  EXPECT_EQ(device.references, 1u);
}

// Checks one effect from several sides: lookups by name, index and semantic, then descriptions and
// value round trips, then technique validation, and finally a shader run. The steps share the
// effect's values, so the run at the end depends on what the earlier steps left behind.
TEST(Effect, HandlesDescriptionsAndValues) {
  RecordingDevice device;
  EffectHolder holder;
  std::string errors;
  // Declaration order matters here, because parameters and techniques are also looked up by index.
  // Fancy needs vertex shader 3.0 and Old needs 1.1, which the validation checks rely on.
  const char* text = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION < string UIName = "Transform"; float Order = 2; >;
row_major float4x4 Rows;
float4 Tint = {1, 0.5, 0.25, 1};
int Count = 3;
float Folded = sqrt(16) + max(1, 2) * 2;
bool Enabled;
float Weights[4];
texture Tex;
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };
VSOut V(float4 p : POSITION) { VSOut o; o.pos = mul(p, WorldViewProj) + mul(p, Rows); o.col = Tint * Count * Weights[2]; return o; }
technique Fancy < int Version = 3; > { pass First { VertexShader = compile vs_3_0 V(); } pass Second { } }
technique Old { pass Only { VertexShader = compile vs_1_1 V(); } }
)";
  ASSERT_EQ(FromText(device, text, &holder.effect, &errors), S_OK) << errors;
  ID3DXEffect* effect = holder.effect;
  D3DXEFFECT_DESC desc;
  ASSERT_EQ(effect->GetDesc(&desc), S_OK);
  // Counts the global variables from WorldViewProj to Tex. Annotations, the struct type and the
  // function's own variables are not parameters.
  EXPECT_EQ(desc.Parameters, 8u);
  float folded = 0;
  EXPECT_EQ(effect->GetFloat("Folded", &folded), S_OK);
  // The initialiser is evaluated at compile time: sqrt(16) + max(1, 2) * 2 = 4 + 4 = 8.
  EXPECT_EQ(folded, 8.0f);
  EXPECT_EQ(desc.Techniques, 2u);

  D3DXHANDLE wvp = effect->GetParameterByName(nullptr, "WorldViewProj");
  ASSERT_NE(wvp, nullptr);
  // The semantic is written in capitals in the source, so this lookup has to ignore case.
  EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "worldviewprojection"), wvp);
  EXPECT_EQ(effect->GetParameter(nullptr, 2), effect->GetParameterByName(nullptr, "Tint"));
  EXPECT_EQ(effect->GetParameterByName(nullptr, "Missing"), nullptr);
  D3DXPARAMETER_DESC p;
  ASSERT_EQ(effect->GetParameterDesc(wvp, &p), S_OK);
  EXPECT_STREQ(p.Name, "WorldViewProj");
  // WorldViewProj has no packing keyword, so it takes the column-major default, while Rows asks
  // for row_major and reports the other class.
  EXPECT_EQ(p.Class, D3DXPC_MATRIX_COLUMNS);
  EXPECT_EQ(p.Type, D3DXPT_FLOAT);
  EXPECT_EQ(p.Rows, 4u);
  EXPECT_EQ(p.Annotations, 2u);
  // A parameter's name can be passed where a handle is expected, as most calls below do.
  ASSERT_EQ(effect->GetParameterDesc("Rows", &p), S_OK);
  EXPECT_EQ(p.Class, D3DXPC_MATRIX_ROWS);
  ASSERT_EQ(effect->GetParameterDesc("Weights", &p), S_OK);
  EXPECT_EQ(p.Elements, 4u);

  LPCSTR uiName = nullptr;
  // An annotation has a handle of its own and is read with the same getters as a parameter,
  // whether it belongs to a parameter or to a technique.
  ASSERT_EQ(effect->GetString(effect->GetAnnotationByName(wvp, "UIName"), &uiName), S_OK);
  EXPECT_STREQ(uiName, "Transform");
  float order = 0;
  EXPECT_EQ(effect->GetFloat(effect->GetAnnotationByName(wvp, "Order"), &order), S_OK);
  EXPECT_EQ(order, 2.0f);
  INT version = 0;
  EXPECT_EQ(effect->GetInt(effect->GetAnnotationByName(effect->GetTechniqueByName("Fancy"), "Version"), &version), S_OK);
  EXPECT_EQ(version, 3);

  // Initial values and round trips.
  D3DXVECTOR4 tint;
  ASSERT_EQ(effect->GetVector("Tint", &tint), S_OK);
  EXPECT_EQ(tint.y, 0.5f);
  INT count = 0;
  EXPECT_EQ(effect->GetInt("Count", &count), S_OK);
  EXPECT_EQ(count, 3);
  // The new count of 5 is kept on purpose: the colour expected from the shader at the end is
  // worked out with it, not with the initial 3.
  EXPECT_EQ(effect->SetInt("Count", 5), S_OK);
  EXPECT_EQ(effect->SetBool("Enabled", TRUE), S_OK);
  BOOL enabled = FALSE;
  EXPECT_EQ(effect->GetBool("Enabled", &enabled), S_OK);
  EXPECT_TRUE(enabled);
  const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(effect->SetFloatArray("Weights", weights, 4), S_OK);
  float back[4] = {};
  EXPECT_EQ(effect->GetFloatArray("Weights", back, 4), S_OK);
  EXPECT_EQ(back[2], 0.3f);
  D3DXMATRIX m;
  // Fills the matrix with 1 to 16 row by row, so each cell tells its position: m[2][1] is 2 * 4 +
  // 1 + 1 = 10. A get that returned the transposed matrix would give 7 there.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = float(r * 4 + c + 1);
  EXPECT_EQ(effect->SetMatrix(wvp, &m), S_OK);
  EXPECT_EQ(effect->SetMatrix("Rows", &m), S_OK);
  D3DXMATRIX got;
  EXPECT_EQ(effect->GetMatrix(wvp, &got), S_OK);
  EXPECT_EQ(got.m[2][1], 10.0f);
  const float raw[4] = {4, 3, 2, 1};
  EXPECT_EQ(effect->SetValue("Tint", raw, sizeof raw), S_OK);
  ASSERT_EQ(effect->GetVector("Tint", &tint), S_OK);
  EXPECT_EQ(tint.x, 4.0f);
  EXPECT_EQ(tint.w, 1.0f);
  const float original[4] = {1, 0.5f, 0.25f, 1};
  // Puts the declared Tint back after the raw write, since the shader run below expects its
  // original components.
  EXPECT_EQ(effect->SetValue("Tint", original, sizeof original), S_OK);
  auto* texture = new FakeTexture;
  EXPECT_EQ(effect->SetTexture("Tex", texture), S_OK);
  IDirect3DBaseTexture9* held = nullptr;
  EXPECT_EQ(effect->GetTexture("Tex", &held), S_OK);
  EXPECT_EQ(held, texture);
  EXPECT_EQ(texture->references, 3u);  // ours, the effect's, the one GetTexture handed out
  held->Release();
  // Setting null makes the effect give up its reference. With the one from GetTexture already
  // released, the test's own is the last, and Release returns 0.
  EXPECT_EQ(effect->SetTexture("Tex", nullptr), S_OK);
  EXPECT_EQ(texture->Release(), 0u);
  LPDIRECT3DDEVICE9 owner = nullptr;
  EXPECT_EQ(effect->GetDevice(&owner), S_OK);
  EXPECT_EQ(owner, &device);
  // GetDevice hands out a reference that the caller has to release.
  owner->Release();
  // A setter that does not suit the parameter's type must be refused: a float for a texture, then
  // a texture for a vector.
  EXPECT_EQ(effect->SetFloat("Tex", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(effect->SetTexture("Tint", nullptr), D3DERR_INVALIDCALL);

  // Techniques, passes and validation against the device's shader versions.
  D3DXHANDLE fancy = effect->GetTechnique(0);
  EXPECT_EQ(effect->GetPass(fancy, 1), effect->GetPassByName(fancy, "Second"));
  D3DXPASS_DESC pass;
  ASSERT_EQ(effect->GetPassDesc(effect->GetPass(fancy, 0), &pass), S_OK);
  EXPECT_STREQ(pass.Name, "First");
  EXPECT_NE(pass.pVertexShaderFunction, nullptr);
  EXPECT_EQ(pass.pPixelShaderFunction, nullptr);
  EXPECT_EQ(effect->ValidateTechnique(fancy), S_OK);
  // Lowering the device to vertex shader 2.0 makes Fancy fail validation, as its first pass needs
  // 3.0. Old needs just 1.1, so a search starting from null must pass over Fancy and return Old.
  device.vertexVersion = D3DVS_VERSION(2, 0);
  EXPECT_NE(effect->ValidateTechnique(fancy), S_OK);
  D3DXHANDLE next = nullptr;
  EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &next), S_OK);
  EXPECT_EQ(next, effect->GetTechniqueByName("Old"));
  // V reads Weights, so Fancy uses it. No shader reads Enabled, although it is declared and has
  // been set.
  EXPECT_TRUE(effect->IsParameterUsed("Weights", fancy));
  EXPECT_FALSE(effect->IsParameterUsed("Enabled", fancy));

  // The device still reports 2.0 here, yet Begin and Pass are expected to succeed: validation is a
  // separate call and does not block a technique from being applied.
  EXPECT_EQ(effect->SetTechnique(fancy), S_OK);
  EXPECT_EQ(effect->GetCurrentTechnique(), fancy);
  // Constants reach the registers the compiler chose: column_major matrices transposed.
  ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
  ASSERT_EQ(effect->Pass(0), S_OK);
  auto* vs = static_cast<FakeVertexShader*>(device.vertexShader);
  ASSERT_NE(vs, nullptr);
  std::vector<Float4> constants(device.vertexConstants.begin(), device.vertexConstants.begin() + 32);
  auto result = shader::testing::Execute(*static_cast<const shader::ExecutableProgram*>(vs->program.get()), {{{1, 0, 0, 0}}},
                                         constants, nullptr, 1);
  // p = (1,0,0,0): mul(p, M) is M's first row, twice (both packings); Tint * 5 * 0.3.
  for (const ShaderSemantic& s : vs->program->Outputs()) {
    // The compiler picks the output registers, so each output is found through its semantic. Both
    // matrices hold the same values, so the position is (1,2,3,4) twice, or (2,4,6,8), however
    // each is packed. The colour is Tint * 5 * 0.3, or Tint * 1.5, giving (1.5, 0.75, 0.375, 1.5).
    const Float4& o = result.outputs[s.reg][0];
    if (s.usage == D3DDECLUSAGE_POSITION) EXPECT_EQ(o, (Float4{2, 4, 6, 8}));
    else for (size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(o[k], (k == 0 || k == 3 ? 1.0f : k == 1 ? 0.5f : 0.25f) * 1.5f);
  }
  effect->End();
}

}  // namespace
}  // namespace scanblur::effect::testing

namespace scanblur::effect::testing {
namespace {

// Include handler that serves one known name and keeps a record. Each requested name is stored
// with < or \" in front to show which form of include asked for it, and open is the number of
// successful opens not yet closed.
class RecordingInclude : public ID3DXInclude {
 public:
  std::vector<std::string> opened;
  int open = 0;
  HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    opened.push_back(std::string(type == D3DXINC_SYSTEM ? "<" : "\"") + name);
    // The name is recorded before this check, so refused requests show up in opened as well, but
    // they do not raise the open count.
    if (std::string(name) != "lib.fxh") return E_FAIL;
    // The text is static because the caller goes on reading it after Open returns. The reported
    // size leaves out the terminating null.
    static const char kText[] = "float4 Lib() { return VALUE; }\n";
    *data = kText;
    *bytes = sizeof kText - 1;
    ++open;
    return S_OK;
  }
  HRESULT Close(LPCVOID) override {
    --open;
    return S_OK;
  }
};

TEST(EffectSources, IncludesAndMacros) {
  RecordingDevice device;
  // Through the caller's include handler, with macros from the caller.
  {
    RecordingInclude include;
    // Value and the macro VALUE differ in case, and macro names are case-sensitive, so the
    // declaration stays as written while VALUE inside the included text is replaced.
    const std::string text = "#include <lib.fxh>\nfloat4 Value = 0;\nfloat4 P() : COLOR { return Lib(); }\n"
                             "technique T { pass { PixelShader = compile ps_2_0 P(); } }";
    // The macro list has no length; the entry with two null pointers ends it.
    const D3DXMACRO macros[] = {{"VALUE", "float4(1, 2, 3, 4)"}, {nullptr, nullptr}};
    EffectHolder holder;
    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(&device, text.data(), static_cast<UINT>(text.size()), macros, &include, 0, nullptr,
                               &holder.effect, &errors), S_OK);
    ASSERT_EQ(include.opened.size(), 1u);
    EXPECT_EQ(include.opened[0], "<lib.fxh");
    // Zero means that each successful Open was matched by a Close.
    EXPECT_EQ(include.open, 0);
  }
  // From files: includes are found next to the file that names them.
  std::string dir = std::string(SCANBLUR_BINARY_DIR) + "/effect-sources";
  // The -p option also accepts a directory left by an earlier run, so the test can be repeated in
  // the same build folder.
  std::string command = "mkdir -p " + dir + "/lib";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Each stream is a temporary, closed and flushed at the end of its statement, so the files are
  // complete before the effect is compiled.
  std::ofstream(dir + "/main.fx") << "#include \"lib/common.fxh\"\nfloat4 P() : COLOR { return Common(); }\n"
                                     "technique T { pass { PixelShader = compile ps_2_0 P(); } }\n";
  // The name more.fxh has no folder, so it must be looked up in lib, next to common.fxh, and not
  // next to main.fx.
  std::ofstream(dir + "/lib/common.fxh") << "#include \"more.fxh\"\nfloat4 Common() { return MORE; }\n";
  std::ofstream(dir + "/lib/more.fxh") << "#define MORE float4(0.5, 0.5, 0.5, 1)\n";
  std::ofstream(dir + "/broken.fx") << "#include \"lib/more.fxh\"\nfloat4 P() : COLOR { return MORE + oops; }\n";
  EffectHolder holder;
  ID3DXBuffer* errors = nullptr;
  EXPECT_EQ(D3DXCreateEffectFromFileA(&device, (dir + "/main.fx").c_str(), nullptr, nullptr, 1, nullptr, &holder.effect, &errors), S_OK);
  EXPECT_EQ(errors, nullptr);
  ID3DXEffect* broken = nullptr;
  EXPECT_EQ(D3DXCreateEffectFromFileA(&device, (dir + "/broken.fx").c_str(), nullptr, nullptr, 1, nullptr, &broken, &errors), E_FAIL);
  ASSERT_NE(errors, nullptr);
  std::string text = static_cast<const char*>(errors->GetBufferPointer());
  EXPECT_NE(text.find(dir + "/broken.fx(2,36): error: undeclared identifier 'oops'"), std::string::npos) << text;
  errors->Release();
}

}  // namespace
}  // namespace scanblur::effect::testing

namespace scanblur::effect::testing {
namespace {

// Members and elements have handles of their own that write into the storage of the whole
// parameter. The test sets values through those handles, then checks them both through the parent
// array and in a shader run.
TEST(EffectParameters, StructMembersAndArrayElements) {
  RecordingDevice device;
  EffectHolder holder;
  std::string errors;
  const char* text = R"(
struct Light { float3 direction; float4 colour; };
Light Sun;
float4 Offsets[3];
float4 P() : COLOR { return Sun.colour * Sun.direction.x + Offsets[1]; }
technique T { pass { PixelShader = compile ps_2_0 P(); } }
)";
  ASSERT_EQ(FromText(device, text, &holder.effect, &errors), S_OK) << errors;
  ID3DXEffect* effect = holder.effect;
  D3DXHANDLE sun = effect->GetParameterByName(nullptr, "Sun");
  ASSERT_NE(sun, nullptr);
  D3DXPARAMETER_DESC desc;
  ASSERT_EQ(effect->GetParameterDesc(sun, &desc), S_OK);
  EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
  EXPECT_EQ(desc.StructMembers, 2u);
  D3DXHANDLE colour = effect->GetParameterByName(sun, "colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(effect->GetParameter(sun, 1), colour);
  // The full path from the top level must lead to the same handle as the lookup within Sun, not to
  // a second one with separate storage.
  EXPECT_EQ(effect->GetParameterByName(nullptr, "Sun.colour"), colour);
  ASSERT_EQ(effect->GetParameterDesc(colour, &desc), S_OK);
  EXPECT_STREQ(desc.Name, "colour");
  D3DXVECTOR4 c(0.5f, 0.25f, 1, 1);
  EXPECT_EQ(effect->SetVector(colour, &c), S_OK);
  // A single float set on a float3 goes to its first component, which is the one the shader reads.
  EXPECT_EQ(effect->SetFloat(effect->GetParameter(sun, 0), 2.0f), S_OK);  // direction.x
  D3DXHANDLE second = effect->GetParameterElement(effect->GetParameterByName(nullptr, "Offsets"), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(effect->GetParameterByName(nullptr, "Offsets[1]"), second);
  D3DXVECTOR4 offset(10, 20, 30, 40);
  EXPECT_EQ(effect->SetVector(second, &offset), S_OK);
  // Three float4 elements make 12 floats, so Offsets[1] starts at index 4. Index 0 shows that
  // writing the second element left the first alone.
  float whole[12] = {};
  EXPECT_EQ(effect->GetFloatArray("Offsets", whole, 12), S_OK);
  EXPECT_EQ(whole[4], 10.0f);
  EXPECT_EQ(whole[0], 0.0f);
  // The shader reads what the members and elements hold.
  ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
  ASSERT_EQ(effect->Pass(0), S_OK);
  std::vector<Float4> constants(device.pixelConstants.begin(), device.pixelConstants.begin() + 16);
  auto result = shader::testing::Execute(*static_cast<const shader::ExecutableProgram*>(device.PixelProgram().get()), {},
                                         constants, nullptr, 1);
  // Sun.colour * 2 is (1, 0.5, 2, 2), and adding Offsets[1] gives (11, 20.5, 32, 42).
  EXPECT_EQ(result.out[0], (Float4{11, 20.5f, 32, 42}));
  effect->End();
}

}  // namespace
}  // namespace scanblur::effect::testing
