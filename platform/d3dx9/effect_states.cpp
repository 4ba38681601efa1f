/*
 * Translates the state names and value words written in effect files into Direct3D 9 state numbers
 * and values. A single table, built on first use and constant afterwards, backs three lookups. A
 * caller first finds a state by name, in a pass or in a sampler block, and gets where it is set,
 * its number and the kind of value it takes. It then passes that kind back with a value word to
 * get the DWORD for the device. Names are lowercased both when stored and when looked up, so case
 * does not matter.
 */
#include "platform/d3dx9/effect_states.h"

#include <algorithm>
#include <map>

namespace scanblur::effect {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Filled once by the constructor. Adding a state takes one line in the right group; adding a kind
// with named values also takes an entry in `values`.
struct Table {
  // Kept apart because a sampler block allows far fewer names: `sampler` holds just the sampler
  // states and "texture", while `pass` holds those and everything else.
  std::map<std::string, StateInfo> pass, sampler;
  // Grouped by kind because the same word means different numbers: "none" is 1 for culling but 0
  // for fog and filters, and "zero" is 1 as a blend factor but 2 as a stencil operation. Dword and
  // Float have no group, since their states take plain numbers.
  std::map<ValueKind, std::map<std::string, DWORD>> values;

  Table() {
    // Stores under the lowercase name, which the lookups rely on. Assignment through [] means that
    // a name registered twice silently keeps the later entry, also across the render, stage and
    // sampler groups that share `pass`.
    auto render = [&](const char* name, DWORD type, ValueKind kind) { pass[Lower(name)] = {StateTarget::Render, type, kind}; };
    // Not a Bool, because depth testing has a third setting, "usew", besides true and false.
    render("ZEnable", D3DRS_ZENABLE, ValueKind::ZBuffer);
    render("FillMode", D3DRS_FILLMODE, ValueKind::Fill);
    render("ShadeMode", D3DRS_SHADEMODE, ValueKind::Shade);
    render("ZWriteEnable", D3DRS_ZWRITEENABLE, ValueKind::Bool);
    render("AlphaTestEnable", D3DRS_ALPHATESTENABLE, ValueKind::Bool);
    render("LastPixel", D3DRS_LASTPIXEL, ValueKind::Bool);
    render("SrcBlend", D3DRS_SRCBLEND, ValueKind::Blend);
    render("DestBlend", D3DRS_DESTBLEND, ValueKind::Blend);
    render("CullMode", D3DRS_CULLMODE, ValueKind::Cull);
    render("ZFunc", D3DRS_ZFUNC, ValueKind::Compare);
    render("AlphaRef", D3DRS_ALPHAREF, ValueKind::Dword);
    render("AlphaFunc", D3DRS_ALPHAFUNC, ValueKind::Compare);
    render("DitherEnable", D3DRS_DITHERENABLE, ValueKind::Bool);
    render("AlphaBlendEnable", D3DRS_ALPHABLENDENABLE, ValueKind::Bool);
    render("FogEnable", D3DRS_FOGENABLE, ValueKind::Bool);
    render("SpecularEnable", D3DRS_SPECULARENABLE, ValueKind::Bool);
    render("FogColor", D3DRS_FOGCOLOR, ValueKind::Dword);
    render("FogTableMode", D3DRS_FOGTABLEMODE, ValueKind::Fog);
    // The device takes float states as the bits of the float inside a DWORD, so 1.0 must be sent
    // as 0x3F800000 and not as 1. The Float kind is what tells these states from the Dword ones.
    render("FogStart", D3DRS_FOGSTART, ValueKind::Float);
    render("FogEnd", D3DRS_FOGEND, ValueKind::Float);
    render("FogDensity", D3DRS_FOGDENSITY, ValueKind::Float);
    render("RangeFogEnable", D3DRS_RANGEFOGENABLE, ValueKind::Bool);
    render("StencilEnable", D3DRS_STENCILENABLE, ValueKind::Bool);
    render("StencilFail", D3DRS_STENCILFAIL, ValueKind::StencilOp);
    render("StencilZFail", D3DRS_STENCILZFAIL, ValueKind::StencilOp);
    render("StencilPass", D3DRS_STENCILPASS, ValueKind::StencilOp);
    render("StencilFunc", D3DRS_STENCILFUNC, ValueKind::Compare);
    render("StencilRef", D3DRS_STENCILREF, ValueKind::Dword);
    render("StencilMask", D3DRS_STENCILMASK, ValueKind::Dword);
    render("StencilWriteMask", D3DRS_STENCILWRITEMASK, ValueKind::Dword);
    render("TextureFactor", D3DRS_TEXTUREFACTOR, ValueKind::Dword);
    // Two loops because the numbers are in two separate runs: Wrap0 to Wrap7 are 128 to 135, and
    // Wrap8 to Wrap15 are 198 to 205. For example, Wrap9 is 198 + (9 - 8) = 199; counting on from
    // D3DRS_WRAP0 would give 137, which is a different state.
    for (int i = 0; i < 8; ++i) render(("Wrap" + std::to_string(i)).c_str(), D3DRS_WRAP0 + i, ValueKind::Dword);
    for (int i = 8; i < 16; ++i) render(("Wrap" + std::to_string(i)).c_str(), D3DRS_WRAP8 + (i - 8), ValueKind::Dword);
    render("Clipping", D3DRS_CLIPPING, ValueKind::Bool);
    render("Lighting", D3DRS_LIGHTING, ValueKind::Bool);
    render("Ambient", D3DRS_AMBIENT, ValueKind::Dword);
    render("FogVertexMode", D3DRS_FOGVERTEXMODE, ValueKind::Fog);
    render("ColorVertex", D3DRS_COLORVERTEX, ValueKind::Bool);
    render("LocalViewer", D3DRS_LOCALVIEWER, ValueKind::Bool);
    render("NormalizeNormals", D3DRS_NORMALIZENORMALS, ValueKind::Bool);
    render("DiffuseMaterialSource", D3DRS_DIFFUSEMATERIALSOURCE, ValueKind::MaterialSource);
    render("SpecularMaterialSource", D3DRS_SPECULARMATERIALSOURCE, ValueKind::MaterialSource);
    render("AmbientMaterialSource", D3DRS_AMBIENTMATERIALSOURCE, ValueKind::MaterialSource);
    render("EmissiveMaterialSource", D3DRS_EMISSIVEMATERIALSOURCE, ValueKind::MaterialSource);
    render("VertexBlend", D3DRS_VERTEXBLEND, ValueKind::VertexBlend);
    render("ClipPlaneEnable", D3DRS_CLIPPLANEENABLE, ValueKind::Dword);
    render("PointSize", D3DRS_POINTSIZE, ValueKind::Float);
    render("PointSize_Min", D3DRS_POINTSIZE_MIN, ValueKind::Float);
    render("PointSpriteEnable", D3DRS_POINTSPRITEENABLE, ValueKind::Bool);
    render("PointScaleEnable", D3DRS_POINTSCALEENABLE, ValueKind::Bool);
    render("PointScale_A", D3DRS_POINTSCALE_A, ValueKind::Float);
    render("PointScale_B", D3DRS_POINTSCALE_B, ValueKind::Float);
    render("PointScale_C", D3DRS_POINTSCALE_C, ValueKind::Float);
    render("MultiSampleAntialias", D3DRS_MULTISAMPLEANTIALIAS, ValueKind::Bool);
    render("MultiSampleMask", D3DRS_MULTISAMPLEMASK, ValueKind::Dword);
    render("PointSize_Max", D3DRS_POINTSIZE_MAX, ValueKind::Float);
    render("IndexedVertexBlendEnable", D3DRS_INDEXEDVERTEXBLENDENABLE, ValueKind::Bool);
    // A mask with one bit per colour channel, so it is a Dword and not a choice from a list of
    // words.
    render("ColorWriteEnable", D3DRS_COLORWRITEENABLE, ValueKind::Dword);
    render("TweenFactor", D3DRS_TWEENFACTOR, ValueKind::Float);
    render("BlendOp", D3DRS_BLENDOP, ValueKind::BlendOp);
    render("ScissorTestEnable", D3DRS_SCISSORTESTENABLE, ValueKind::Bool);
    render("SlopeScaleDepthBias", D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Float);
    render("AntialiasedLineEnable", D3DRS_ANTIALIASEDLINEENABLE, ValueKind::Bool);
    render("TwoSidedStencilMode", D3DRS_TWOSIDEDSTENCILMODE, ValueKind::Bool);
    render("CCW_StencilFail", D3DRS_CCW_STENCILFAIL, ValueKind::StencilOp);
    render("CCW_StencilZFail", D3DRS_CCW_STENCILZFAIL, ValueKind::StencilOp);
    render("CCW_StencilPass", D3DRS_CCW_STENCILPASS, ValueKind::StencilOp);
    render("CCW_StencilFunc", D3DRS_CCW_STENCILFUNC, ValueKind::Compare);
    render("ColorWriteEnable1", D3DRS_COLORWRITEENABLE1, ValueKind::Dword);
    render("ColorWriteEnable2", D3DRS_COLORWRITEENABLE2, ValueKind::Dword);
    render("ColorWriteEnable3", D3DRS_COLORWRITEENABLE3, ValueKind::Dword);
    render("BlendFactor", D3DRS_BLENDFACTOR, ValueKind::Dword);
    render("SRGBWriteEnable", D3DRS_SRGBWRITEENABLE, ValueKind::Bool);
    // A Float like SlopeScaleDepthBias, although Direct3D 9 passes both through the same DWORD
    // call as the integer states.
    render("DepthBias", D3DRS_DEPTHBIAS, ValueKind::Float);
    render("SeparateAlphaBlendEnable", D3DRS_SEPARATEALPHABLENDENABLE, ValueKind::Bool);
    render("SrcBlendAlpha", D3DRS_SRCBLENDALPHA, ValueKind::Blend);
    render("DestBlendAlpha", D3DRS_DESTBLENDALPHA, ValueKind::Blend);
    render("BlendOpAlpha", D3DRS_BLENDOPALPHA, ValueKind::BlendOp);

    // Goes into the same map as the render states, and the target tells the two apart. That
    // matters because their numbers overlap: D3DTSS_COLOROP is 1, which as a render state would
    // mean something else. The stage index is not in the entry, so the caller has to supply it.
    auto stage = [&](const char* name, DWORD type, ValueKind kind) { pass[Lower(name)] = {StateTarget::TextureStage, type, kind}; };
    stage("ColorOp", D3DTSS_COLOROP, ValueKind::TextureOp);
    stage("ColorArg0", D3DTSS_COLORARG0, ValueKind::TextureArg);
    stage("ColorArg1", D3DTSS_COLORARG1, ValueKind::TextureArg);
    stage("ColorArg2", D3DTSS_COLORARG2, ValueKind::TextureArg);
    stage("AlphaOp", D3DTSS_ALPHAOP, ValueKind::TextureOp);
    stage("AlphaArg0", D3DTSS_ALPHAARG0, ValueKind::TextureArg);
    stage("AlphaArg1", D3DTSS_ALPHAARG1, ValueKind::TextureArg);
    stage("AlphaArg2", D3DTSS_ALPHAARG2, ValueKind::TextureArg);
    stage("ResultArg", D3DTSS_RESULTARG, ValueKind::TextureArg);
    stage("BumpEnvMat00", D3DTSS_BUMPENVMAT00, ValueKind::Float);
    stage("BumpEnvMat01", D3DTSS_BUMPENVMAT01, ValueKind::Float);
    stage("BumpEnvMat10", D3DTSS_BUMPENVMAT10, ValueKind::Float);
    stage("BumpEnvMat11", D3DTSS_BUMPENVMAT11, ValueKind::Float);
    stage("BumpEnvLScale", D3DTSS_BUMPENVLSCALE, ValueKind::Float);
    stage("BumpEnvLOffset", D3DTSS_BUMPENVLOFFSET, ValueKind::Float);
    stage("TexCoordIndex", D3DTSS_TEXCOORDINDEX, ValueKind::Dword);
    // The value can be a count combined with a flag: "count3" is 3 and "projected" is 256,
    // together 259. FindStateValue resolves one word per call, so joining them is up to the
    // caller.
    stage("TextureTransformFlags", D3DTSS_TEXTURETRANSFORMFLAGS, ValueKind::TransformFlags);
    stage("Constant", D3DTSS_CONSTANT, ValueKind::Dword);

    // Registers the same entry in both maps, so a sampler state gives the same result whether it
    // is set directly in a pass or inside a sampler block.
    auto samp = [&](const char* name, DWORD type, ValueKind kind) {
      StateInfo info{StateTarget::Sampler, type, kind};
      pass[Lower(name)] = info;
      sampler[Lower(name)] = info;
    };
    samp("AddressU", D3DSAMP_ADDRESSU, ValueKind::Address);
    samp("AddressV", D3DSAMP_ADDRESSV, ValueKind::Address);
    samp("AddressW", D3DSAMP_ADDRESSW, ValueKind::Address);
    samp("BorderColor", D3DSAMP_BORDERCOLOR, ValueKind::Dword);
    samp("MagFilter", D3DSAMP_MAGFILTER, ValueKind::Filter);
    samp("MinFilter", D3DSAMP_MINFILTER, ValueKind::Filter);
    samp("MipFilter", D3DSAMP_MIPFILTER, ValueKind::Filter);
    samp("MipMapLodBias", D3DSAMP_MIPMAPLODBIAS, ValueKind::Float);
    samp("MaxMipLevel", D3DSAMP_MAXMIPLEVEL, ValueKind::Dword);
    samp("MaxAnisotropy", D3DSAMP_MAXANISOTROPY, ValueKind::Dword);
    samp("SRGBTexture", D3DSAMP_SRGBTEXTURE, ValueKind::Bool);
    // Written straight into the maps, so these keys must already be lowercase: a capital letter
    // here would make the entry impossible to find. The 0 is only a filler, as the target alone
    // says what to set, and Dword is likewise no hint about the value.
    pass["texture"] = {StateTarget::Texture, 0, ValueKind::Dword};
    sampler["texture"] = {StateTarget::Texture, 0, ValueKind::Dword};
    // Found in passes only; the sampler lookup returns false for this name and for the two shader
    // names below.
    pass["sampler"] = {StateTarget::SamplerObject, 0, ValueKind::Dword};
    pass["vertexshader"] = {StateTarget::VertexShader, 0, ValueKind::Dword};
    pass["pixelshader"] = {StateTarget::PixelShader, 0, ValueKind::Dword};

    // FindStateValue would resolve both words without this group, through its fallback for true
    // and false.
    values[ValueKind::Bool] = {{"true", 1}, {"false", 0}};
    values[ValueKind::ZBuffer] = {{"true", D3DZB_TRUE}, {"false", D3DZB_FALSE}, {"usew", D3DZB_USEW}};
    // Serves the colour factors and the separate alpha factors alike, so a word added here becomes
    // valid for all four blend states.
    values[ValueKind::Blend] = {{"zero", D3DBLEND_ZERO}, {"one", D3DBLEND_ONE}, {"srccolor", D3DBLEND_SRCCOLOR},
                                {"invsrccolor", D3DBLEND_INVSRCCOLOR}, {"srcalpha", D3DBLEND_SRCALPHA},
                                {"invsrcalpha", D3DBLEND_INVSRCALPHA}, {"destalpha", D3DBLEND_DESTALPHA},
                                {"invdestalpha", D3DBLEND_INVDESTALPHA}, {"destcolor", D3DBLEND_DESTCOLOR},
                                {"invdestcolor", D3DBLEND_INVDESTCOLOR}, {"srcalphasat", D3DBLEND_SRCALPHASAT},
                                {"bothsrcalpha", D3DBLEND_BOTHSRCALPHA}, {"bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA},
                                {"blendfactor", D3DBLEND_BLENDFACTOR}, {"invblendfactor", D3DBLEND_INVBLENDFACTOR}};
    // One list for the depth, alpha and both stencil comparisons. The numbers run from 1 for
    // "never" to 8 for "always", so 0 is not a valid comparison.
    values[ValueKind::Compare] = {{"never", D3DCMP_NEVER}, {"less", D3DCMP_LESS}, {"equal", D3DCMP_EQUAL},
                                  {"lessequal", D3DCMP_LESSEQUAL}, {"greater", D3DCMP_GREATER},
                                  {"notequal", D3DCMP_NOTEQUAL}, {"greaterequal", D3DCMP_GREATEREQUAL},
                                  {"always", D3DCMP_ALWAYS}};
    // Here "none" is 1, not 0, so turning culling off must go through this group and not be
    // treated as a zero.
    values[ValueKind::Cull] = {{"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}};
    values[ValueKind::Fill] = {{"point", D3DFILL_POINT}, {"wireframe", D3DFILL_WIREFRAME}, {"solid", D3DFILL_SOLID}};
    values[ValueKind::Shade] = {{"flat", D3DSHADE_FLAT}, {"gouraud", D3DSHADE_GOURAUD}, {"phong", D3DSHADE_PHONG}};
    // The "sat" forms stop at the ends of the stencil range, while "incr" and "decr" wrap around:
    // with 8 bits, 255 stays 255 under "incrsat" and becomes 0 under "incr".
    values[ValueKind::StencilOp] = {{"keep", D3DSTENCILOP_KEEP}, {"zero", D3DSTENCILOP_ZERO},
                                    {"replace", D3DSTENCILOP_REPLACE}, {"incrsat", D3DSTENCILOP_INCRSAT},
                                    {"decrsat", D3DSTENCILOP_DECRSAT}, {"invert", D3DSTENCILOP_INVERT},
                                    {"incr", D3DSTENCILOP_INCR}, {"decr", D3DSTENCILOP_DECR}};
    // Shared by FogTableMode and FogVertexMode, which take the same modes.
    values[ValueKind::Fog] = {{"none", D3DFOG_NONE}, {"exp", D3DFOG_EXP}, {"exp2", D3DFOG_EXP2}, {"linear", D3DFOG_LINEAR}};
    values[ValueKind::BlendOp] = {{"add", D3DBLENDOP_ADD}, {"subtract", D3DBLENDOP_SUBTRACT},
                                  {"revsubtract", D3DBLENDOP_REVSUBTRACT}, {"min", D3DBLENDOP_MIN}, {"max", D3DBLENDOP_MAX}};
    // Shared by ColorOp and AlphaOp. "disable" is 1 here but 0 among the transform flags below,
    // one more reason why the kind must go with the word.
    values[ValueKind::TextureOp] = {
        {"disable", D3DTOP_DISABLE}, {"selectarg1", D3DTOP_SELECTARG1}, {"selectarg2", D3DTOP_SELECTARG2},
        {"modulate", D3DTOP_MODULATE}, {"modulate2x", D3DTOP_MODULATE2X}, {"modulate4x", D3DTOP_MODULATE4X},
        {"add", D3DTOP_ADD}, {"addsigned", D3DTOP_ADDSIGNED}, {"addsigned2x", D3DTOP_ADDSIGNED2X},
        {"subtract", D3DTOP_SUBTRACT}, {"addsmooth", D3DTOP_ADDSMOOTH}, {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA},
        {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA}, {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA},
        {"blendtexturealphapm", D3DTOP_BLENDTEXTUREALPHAPM}, {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA},
        {"premodulate", D3DTOP_PREMODULATE}, {"modulatealpha_addcolor", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"modulatecolor_addalpha", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"modulateinvalpha_addcolor", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"modulateinvcolor_addalpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA}, {"bumpenvmap", D3DTOP_BUMPENVMAP},
        {"bumpenvmapluminance", D3DTOP_BUMPENVMAPLUMINANCE}, {"dotproduct3", D3DTOP_DOTPRODUCT3},
        {"multiplyadd", D3DTOP_MULTIPLYADD}, {"lerp", D3DTOP_LERP}};
    // "diffuse" is 0, so a zero result is a real value and does not mean that the word was
    // unknown.
    values[ValueKind::TextureArg] = {{"diffuse", D3DTA_DIFFUSE}, {"current", D3DTA_CURRENT}, {"texture", D3DTA_TEXTURE},
                                     {"tfactor", D3DTA_TFACTOR}, {"specular", D3DTA_SPECULAR}, {"temp", D3DTA_TEMP},
                                     {"constant", D3DTA_CONSTANT}};
    // One list for MagFilter, MinFilter and MipFilter; it does not check which filters suit which
    // of the three. "none" is 0 and is how mipmapping is switched off through MipFilter.
    values[ValueKind::Filter] = {{"none", D3DTEXF_NONE}, {"point", D3DTEXF_POINT}, {"linear", D3DTEXF_LINEAR},
                                 {"anisotropic", D3DTEXF_ANISOTROPIC}, {"pyramidalquad", D3DTEXF_PYRAMIDALQUAD},
                                 {"gaussianquad", D3DTEXF_GAUSSIANQUAD}};
    values[ValueKind::Address] = {{"wrap", D3DTADDRESS_WRAP}, {"mirror", D3DTADDRESS_MIRROR}, {"clamp", D3DTADDRESS_CLAMP},
                                  {"border", D3DTADDRESS_BORDER}, {"mirroronce", D3DTADDRESS_MIRRORONCE}};
    values[ValueKind::TransformFlags] = {{"disable", D3DTTFF_DISABLE}, {"count1", D3DTTFF_COUNT1}, {"count2", D3DTTFF_COUNT2},
                                         {"count3", D3DTTFF_COUNT3}, {"count4", D3DTTFF_COUNT4}, {"projected", D3DTTFF_PROJECTED}};
    values[ValueKind::MaterialSource] = {{"material", D3DMCS_MATERIAL}, {"color1", D3DMCS_COLOR1}, {"color2", D3DMCS_COLOR2}};
    // "0weights" is not zero: it is 256, next to "tweening" at 255, while "disable" is the one
    // that gives 0. Some keys start with a digit, so whatever reads the effect text has to deliver
    // them as one word.
    values[ValueKind::VertexBlend] = {{"disable", D3DVBF_DISABLE}, {"1weights", D3DVBF_1WEIGHTS}, {"2weights", D3DVBF_2WEIGHTS},
                                      {"3weights", D3DVBF_3WEIGHTS}, {"tweening", D3DVBF_TWEENING}, {"0weights", D3DVBF_0WEIGHTS}};
  }
};

// A function-local static is built on the first call, which also keeps it clear of the start-up
// order of other globals. C++ makes that first construction thread-safe, and the table is const
// afterwards, so lookups can run at the same time without a lock.
const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

// On false *info is left as it was, so check the result before reading it. Sampler states are
// found here too, with StateTarget::Sampler as their target.
bool FindPassState(const std::string& name, StateInfo* info) {
  auto found = TheTable().pass.find(Lower(name));
  if (found == TheTable().pass.end()) return false;
  *info = found->second;
  return true;
}

// Same contract as FindPassState but over the smaller map: "MinFilter" succeeds, while "ZEnable"
// returns false although a pass accepts it.
bool FindSamplerState(const std::string& name, StateInfo* info) {
  auto found = TheTable().sampler.find(Lower(name));
  if (found == TheTable().sampler.end()) return false;
  *info = found->second;
  return true;
}

// Tries the kind's own words first and then the general true and false. Use the return value to
// tell success, because 0 is a valid result, and *value is untouched on failure. Numbers written
// as digits are not parsed here.
bool FindStateValue(ValueKind kind, const std::string& name, DWORD* value) {
  std::string key = Lower(name);
  const auto& values = TheTable().values;
  auto table = values.find(kind);
  // Uses find and not [], since the table is const and kinds such as Dword and Float have no
  // group; for them the search moves on to the fallback.
  if (table != values.end()) {
    auto found = table->second.find(key);
    if (found != table->second.end()) {
      *value = found->second;
      return true;
    }
  }
  // Lets true and false work for kinds that do not list them: "TRUE" for a Dword state is
  // lowercased, matches no group and gives 1. Bool and ZBuffer list both words, so they have
  // already returned above.
  if (key == "true" || key == "false") {
    *value = key == "true" ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace scanblur::effect
