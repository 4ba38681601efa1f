/*
 * Fills a device state with Direct3D 9 defaults, decides which state numbers are valid, and marks
 * groups of states in a mask. One table of render state defaults drives both the reset and the
 * validity test, so an entry added there is at once initialised and accepted. The mask functions
 * only add to what the caller passes in: the pixel and vertex groups can be used alone or
 * combined, and the full set builds on both before adding the states that belong to neither.
 * Nothing here touches a device or its dirty bits, so a caller that resets live state must raise
 * those itself.
 */
#include "platform/direct3d9/device_state.h"

#include <cstring>

namespace scanblur {
namespace d3d9 {

namespace {

// Render states are stored as DWORDs, and float-valued ones keep their bit pattern, not a
// converted number: 1.0f is stored as 0x3F800000, not 1. memcpy does this without breaking
// aliasing rules.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A pair in the defaults table. The state number doubles as the index into
// DeviceState::renderStates.
struct RenderStateDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// Every render state with its default (D3DRS_ZENABLE is set from the present parameters).
const RenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, FloatBits(kMaxPointSize)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3},  // cubic
    {D3DRS_NORMALDEGREE, 1},    // linear
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_X, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Y, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_W, FloatBits(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Render states that belong to pixel processing, and to vertex processing.
const D3DRENDERSTATETYPE kPixelRenderStates[] = {
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_DEPTHBIAS,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_WRAP1,
    D3DRS_WRAP2,
    D3DRS_WRAP3,
    D3DRS_WRAP4,
    D3DRS_WRAP5,
    D3DRS_WRAP6,
    D3DRS_WRAP7,
    D3DRS_WRAP8,
    D3DRS_WRAP9,
    D3DRS_WRAP10,
    D3DRS_WRAP11,
    D3DRS_WRAP12,
    D3DRS_WRAP13,
    D3DRS_WRAP14,
    D3DRS_WRAP15,
    D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP,
    D3DRS_SCISSORTESTENABLE,
    D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_CCW_STENCILFAIL,
    D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC,
    D3DRS_COLORWRITEENABLE1,
    D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE,
    D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA,
    D3DRS_BLENDOPALPHA,
};

// The two lists may share entries: the shade mode and the fog start, end and density appear in
// both, so either group alone covers them. A state missing from both, such as
// D3DRS_DEBUGMONITORTOKEN, is reached only through AddAllStates.
const D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_CULLMODE,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT,
    D3DRS_COLORVERTEX,
    D3DRS_FOGVERTEXMODE,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_NORMALIZENORMALS,
    D3DRS_LOCALVIEWER,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE,
    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,
    D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_TWEENFACTOR,
    D3DRS_POSITIONDEGREE,
    D3DRS_NORMALDEGREE,
    D3DRS_MINTESSELLATIONLEVEL,
    D3DRS_MAXTESSELLATIONLEVEL,
    D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z,
    D3DRS_ADAPTIVETESS_W,
    D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_SPECULARENABLE,
    D3DRS_SHADEMODE,
};

// The stage state numbers have gaps, so validity is decided by this list and not by a range.
// AddPixelStates and AddAllStates take their stage states from it too.
const DWORD kStageStates[] = {D3DTSS_COLOROP,        D3DTSS_COLORARG1,
                              D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,
                              D3DTSS_ALPHAARG1,      D3DTSS_ALPHAARG2,
                              D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,
                              D3DTSS_BUMPENVMAT10,   D3DTSS_BUMPENVMAT11,
                              D3DTSS_TEXCOORDINDEX,  D3DTSS_BUMPENVLSCALE,
                              D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS,
                              D3DTSS_COLORARG0,      D3DTSS_ALPHAARG0,
                              D3DTSS_RESULTARG,      D3DTSS_CONSTANT};

// Lookup sets built from the two tables, so a validity test is one bit test instead of a search.
// Each bitset is indexed by the state number itself, which therefore has to be below the MAX_VALUE
// that sizes it.
struct KnownStates {
  std::bitset<D3DRS_MAX_VALUE> render;
  std::bitset<D3DTSS_MAX_VALUE> stage;
  KnownStates() {
    for (const RenderStateDefault& d : kRenderStateDefaults) render.set(d.state);
    for (DWORD type : kStageStates) stage.set(type);
  }
};

// A function-local static is built on the first call and, by the language rules, only once even if
// several threads arrive together.
const KnownStates& Known() {
  static const KnownStates known;
  return known;
}

// Zero bits are 0.0f in IEEE floats, so only the diagonal needs setting afterwards.
void SetIdentity(D3DMATRIX& m) {
  std::memset(&m, 0, sizeof m);
  m._11 = m._22 = m._33 = m._44 = 1.0f;
}

}  // namespace

// The range test must come first: bitset::test throws for an index outside the set, and the number
// comes from the caller. Gaps in the numbering pass the range test but fail the bit test.
bool IsRenderState(DWORD state) { return state < D3DRS_MAX_VALUE && Known().render.test(state); }
bool IsStageState(DWORD type) { return type < D3DTSS_MAX_VALUE && Known().stage.test(type); }
// Sampler states are numbered without gaps from D3DSAMP_ADDRESSU to D3DSAMP_DMAPOFFSET, so here a
// range is enough. Zero is not a valid type.
bool IsSamplerState(DWORD type) { return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET; }

// Valid numbers are sparse: view, projection, eight texture matrices, and world matrices from 256
// (D3DTS_WORLD) upwards. The transform array is indexed directly by these numbers, so the slots in
// between exist but are refused here.
bool IsTransform(DWORD state) {
  return state == D3DTS_VIEW || state == D3DTS_PROJECTION || (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
         (state >= 256 && state < kTransformSlots);
}

// Direct3D numbers vertex samplers far above the pixel ones, so they are folded into one compact
// array: D3DVERTEXTEXTURESAMPLER2 becomes kFirstVertexSamplerSlot + 2. Callers have to check for
// -1 before using the result as an index.
int SamplerSlot(DWORD sampler) {
  if (sampler < pipeline::kPixelSamplers) return static_cast<int>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return pipeline::kFirstVertexSamplerSlot + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

// A white directional light shining along positive z. Everything not set here, such as range,
// attenuation, ambient and specular, stays zero.
D3DLIGHT9 DefaultLight() {
  D3DLIGHT9 light;
  std::memset(&light, 0, sizeof light);
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  light.Direction = {0.0f, 0.0f, 1.0f};
  return light;
}

// Resets every part of the state in place, whatever it held before. The target size only feeds the
// viewport and scissor, which start out covering the whole target.
void InitDefaultState(DeviceState& state, UINT targetWidth, UINT targetHeight, bool autoDepthStencil) {
  // Numbers that no table entry covers would otherwise keep old or indeterminate values, and the
  // array is handed to the pipeline as a whole.
  std::memset(state.renderStates, 0, sizeof state.renderStates);
  for (const RenderStateDefault& d : kRenderStateDefaults) state.renderStates[d.state] = d.value;
  // Must follow the table loop, which has just stored D3DZB_FALSE: depth testing starts enabled
  // only if the device creates its own depth buffer.
  state.renderStates[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;

  for (UINT stage = 0; stage < kMaxTextureStages; ++stage) {
    DWORD* s = state.stageStates[stage];
    std::memset(s, 0, sizeof state.stageStates[stage]);
    // Only stage 0 is active by default: it multiplies the texture with the current colour, which
    // at that stage is the diffuse colour. Stage 1 is disabled, and that ends the cascade for the
    // stages after it.
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    // Alpha is taken from the texture alone, as the first argument is D3DTA_TEXTURE; it is not
    // multiplied like the colour.
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture coordinate set with its own number, so stage 2 uses set 2.
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // Covers pixel and vertex samplers alike, since both live in this one array. The states not
  // named below, such as border colour, mip bias and sRGB, remain zero.
  for (UINT slot = 0; slot < kSamplerSlots; ++slot) {
    DWORD* s = state.samplerStates[slot];
    std::memset(s, 0, sizeof state.samplerStates[slot]);
    s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // Includes the slots IsTransform refuses, so no matrix in the array is ever left undefined.
  for (D3DMATRIX& m : state.transforms) SetIdentity(m);
  // The last two values are the depth range, from 0 to 1.
  state.viewport = {0, 0, targetWidth, targetHeight, 0.0f, 1.0f};
  std::memset(&state.material, 0, sizeof state.material);
  state.lights.clear();
  std::memset(state.clipPlanes, 0, sizeof state.clipPlanes);
  state.scissor = {0, 0, static_cast<LONG>(targetWidth), static_cast<LONG>(targetHeight)};
  // Resources are unbound one at a time through Set, unlike the plain arrays, which can simply be
  // overwritten with zero bytes.
  for (Bound<TextureBase>& texture : state.textures) texture.Set(nullptr);
  for (StreamBinding& stream : state.streams) {
    stream.buffer.Set(nullptr);
    stream.offset = 0;
    stream.stride = 0;
  }
  state.indices.Set(nullptr);
  // With no FVF and no declaration there is no vertex layout, so a draw is refused until one of
  // them is set.
  state.fvf = 0;
  state.declaration.Set(nullptr);
  state.vertexShader.Set(nullptr);
  state.pixelShader.Set(nullptr);
  std::memset(state.vertexConstantsF, 0, sizeof state.vertexConstantsF);
  std::memset(state.vertexConstantsI, 0, sizeof state.vertexConstantsI);
  std::memset(state.vertexConstantsB, 0, sizeof state.vertexConstantsB);
  std::memset(state.pixelConstantsF, 0, sizeof state.pixelConstantsF);
  std::memset(state.pixelConstantsI, 0, sizeof state.pixelConstantsI);
  std::memset(state.pixelConstantsB, 0, sizeof state.pixelConstantsB);
}

// Only sets bits and never clears any, so it can be applied to a mask that already holds other
// groups.
void AddPixelStates(StateMask& mask) {
  for (D3DRENDERSTATETYPE state : kPixelRenderStates) mask.renderStates.set(state);
  for (UINT stage = 0; stage < kMaxTextureStages; ++stage)
    for (DWORD type : kStageStates)
      if (type != D3DTSS_TEXCOORDINDEX && type != D3DTSS_TEXTURETRANSFORMFLAGS) mask.stageStates[stage].set(type);
  // Stops one short of D3DSAMP_DMAPOFFSET, the displacement map offset, which AddVertexStates adds
  // instead.
  for (UINT slot = 0; slot < kSamplerSlots; ++slot)
    for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_ELEMENTINDEX; ++type) mask.samplerStates[slot].set(type);
  mask.pixelShader = true;
  mask.pixelConstantsF.set();
  mask.pixelConstantsI.set();
  mask.pixelConstantsB.set();
}

// Needs the device state as well as the mask because lights have no fixed set of indices; the
// other groups can be marked without looking at it.
void AddVertexStates(StateMask& mask, const DeviceState& state) {
  for (D3DRENDERSTATETYPE rs : kVertexRenderStates) mask.renderStates.set(rs);
  for (UINT stage = 0; stage < kMaxTextureStages; ++stage) {
    mask.stageStates[stage].set(D3DTSS_TEXCOORDINDEX);
    mask.stageStates[stage].set(D3DTSS_TEXTURETRANSFORMFLAGS);
  }
  for (UINT slot = 0; slot < kSamplerSlots; ++slot) mask.samplerStates[slot].set(D3DSAMP_DMAPOFFSET);
  // Takes every light that exists at this moment, enabled or not, and marks its properties and its
  // on/off switch separately. A light created later is not in the mask.
  for (const auto& light : state.lights) {
    mask.lights.insert(light.first);
    mask.lightEnables.insert(light.first);
  }
  mask.vertexInput = true;
  mask.vertexShader = true;
  mask.vertexConstantsF.set();
  mask.vertexConstantsI.set();
  mask.vertexConstantsB.set();
}

// Starts from both groups, which supply the shaders, constants, vertex input and lights, then
// widens the rest to everything the device knows.
void AddAllStates(StateMask& mask, const DeviceState& state) {
  AddPixelStates(mask);
  AddVertexStates(mask, state);
  // Replaces the bits instead of adding to them. Nothing is lost, because both lists are contained
  // in the defaults table, and states in neither list are now included.
  mask.renderStates = Known().render;
  for (UINT stage = 0; stage < kMaxTextureStages; ++stage) mask.stageStates[stage] = Known().stage;
  for (UINT slot = 0; slot < kSamplerSlots; ++slot)
    for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_DMAPOFFSET; ++type) mask.samplerStates[slot].set(type);
  // Checks each slot with IsTransform, so the unused numbers between the valid matrices stay out
  // of the mask.
  for (DWORD t = 0; t < kTransformSlots; ++t)
    if (IsTransform(t)) mask.transforms.set(t);
  // From here down, none of these are marked by the pixel or vertex group: viewport, material,
  // scissor, clip planes, textures, streams and indices enter a mask only through this function.
  mask.viewport = true;
  mask.material = true;
  mask.scissor = true;
  mask.clipPlanes.set();
  mask.textures.set();
  mask.streams.set();
  mask.indices = true;
}

}  // namespace d3d9
}  // namespace scanblur
