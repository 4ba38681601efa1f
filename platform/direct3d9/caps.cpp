/*
 * Answers what a device can do by filling a D3DCAPS9 with fixed values and with the limits
 * declared in caps.h. Resource creation checks requests against some of the same constants, so a
 * limit changed there moves both the reported figure and the enforced one. HAL and REF devices get
 * identical capabilities apart from the device type field. Nothing is measured at run time and no
 * state is kept.
 */
#include "platform/direct3d9/caps.h"

#include <cstring>

namespace scanblur {
namespace d3d9 {

bool FillDeviceCaps(D3DDEVTYPE deviceType, UINT adapter, D3DCAPS9* caps) {
  // On false the structure is left untouched, so a caller must test the result before reading it
  // unless it already knows the type is HAL or REF.
  if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) return false;
  // Any field not assigned below reads as zero, which means unsupported. DevCaps2, for instance,
  // stays empty.
  std::memset(caps, 0, sizeof(*caps));
  caps->DeviceType = deviceType;
  caps->AdapterOrdinal = adapter;
  // The automatic mipmap bit is absent here, which agrees with texture creation returning
  // D3DOK_NOAUTOGEN for that usage.
  caps->Caps2 = D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES;
  caps->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  caps->CursorCaps = D3DCURSORCAPS_COLOR;
  // The pure device bit matches Device::Create, which accepts D3DCREATE_PUREDEVICE together with
  // hardware vertex processing.
  caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                  D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                  D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                  D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
                  D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
  caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                            D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                            D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                            D3DPMISCCAPS_PERSTAGECONSTANT | D3DPMISCCAPS_FOGANDSPECULARALPHA |
                            D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                            D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING | D3DPMISCCAPS_FOGVERTEXCLAMPED;
  // The anisotropy bit is left out, in step with the filter bits and the MaxAnisotropy of 1
  // further down.
  caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                     D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ZFOG |
                     D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST |
                     D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  // All eight comparison functions, shared by the depth test and the alpha test so that both
  // report the same set.
  const DWORD allCompares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                            D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                            D3DPCMPCAPS_ALWAYS;
  caps->ZCmpCaps = allCompares;
  caps->AlphaCmpCaps = allCompares;
  // One set serves source and destination factors, so an application sees no factor that works on
  // one side only.
  const DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                       D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                       D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                       D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA |
                       D3DPBLENDCAPS_BLENDFACTOR;
  caps->SrcBlendCaps = blends;
  caps->DestBlendCaps = blends;
  caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                    D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
  // Neither the POW2 nor the SQUAREONLY bit is set, which tells applications that sizes such as
  // 640 x 480 are accepted.
  caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                      D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                      D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  // Point and linear filtering for minification, magnification and between mip levels; the same
  // set is reported for plain, cube, volume and vertex textures.
  const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps->TextureFilterCaps = filters;
  caps->CubeTextureFilterCaps = filters;
  caps->VolumeTextureFilterCaps = filters;
  caps->VertexTextureFilterCaps = filters;
  // The mip bits are dropped because StretchRect copies between two single surfaces and has no
  // chain to filter across.
  caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                D3DPTFILTERCAPS_MAGFLINEAR;
  const DWORD addressing = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  caps->TextureAddressCaps = addressing;
  caps->VolumeTextureAddressCaps = addressing;
  caps->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  // This is the limit for pools other than scratch. Scratch textures may reach
  // kMaxScratchTextureSize, which the caps do not report.
  caps->MaxTextureWidth = kMaxTextureSize;
  caps->MaxTextureHeight = kMaxTextureSize;
  caps->MaxVolumeExtent = kMaxVolumeExtent;
  caps->MaxTextureRepeat = 8192;
  // Equal to the largest side, so even a 4096 x 1 texture stays within the ratio.
  caps->MaxTextureAspectRatio = kMaxTextureSize;
  // A value of 1 means no anisotropic filtering.
  caps->MaxAnisotropy = 1;
  caps->MaxVertexW = 1e10f;
  caps->GuardBandLeft = -32768.0f;
  caps->GuardBandTop = -32768.0f;
  caps->GuardBandRight = 32768.0f;
  caps->GuardBandBottom = 32768.0f;
  caps->StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                      D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                      D3DSTENCILCAPS_TWOSIDED;
  // The low 16 bits hold the number of texture coordinate sets, here 8; the flag adds a point size
  // in the vertex.
  caps->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  caps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                        D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                        D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                        D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
                        D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                        D3DTEXOPCAPS_BLENDTEXTUREALPHAPM | D3DTEXOPCAPS_BLENDCURRENTALPHA |
                        D3DTEXOPCAPS_PREMODULATE | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR |
                        D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA | D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR |
                        D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_DOTPRODUCT3 |
                        D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
  // Stages and simultaneous textures share one constant, so a fixed-function setup can use a
  // different texture in each of its 8 stages.
  caps->MaxTextureBlendStages = kMaxTextureStages;
  caps->MaxSimultaneousTextures = kMaxTextureStages;
  caps->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                               D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER |
                               D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  caps->MaxActiveLights = kMaxActiveLights;
  caps->MaxUserClipPlanes = kMaxClipPlanes;
  caps->MaxVertexBlendMatrices = 4;
  // Zero means no indexed vertex blending, although up to four matrices can be blended by weight.
  caps->MaxVertexBlendMatrixIndex = 0;
  caps->MaxPointSize = kMaxPointSize;
  caps->MaxPrimitiveCount = 0x00FFFFFF;
  // Above 0xFFFF, which tells applications that 32-bit indices work; CreateIndexBuffer accepts
  // D3DFMT_INDEX32 accordingly.
  caps->MaxVertexIndex = 0x00FFFFFF;
  caps->MaxStreams = kMaxStreams;
  caps->MaxStreamStride = 508;
  // The macro packs type and version into one value, 0xFFFE0300 here and 0xFFFF0300 for the pixel
  // shader, so applications should compare against the macros and not against plain numbers.
  caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps->MaxVertexShaderConst = kVertexConstantsF;
  caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps->PixelShader1xMaxValue = 8.0f;
  // The three adapter fields describe a group with one head, whose master is adapter 0.
  caps->MasterAdapterOrdinal = 0;
  caps->AdapterOrdinalInGroup = 0;
  caps->NumberOfAdaptersInGroup = 1;
  caps->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                    D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N |
                    D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  // Also the bound that SetRenderTarget and GetRenderTarget check their index against, so valid
  // slots run from 0 to 3.
  caps->NumSimultaneousRTs = kMaxRenderTargets;
  caps->VS20Caps.Caps = 1;  // predication
  caps->VS20Caps.DynamicFlowControlDepth = 24;
  caps->VS20Caps.NumTemps = 32;
  caps->VS20Caps.StaticFlowControlDepth = 4;
  caps->PS20Caps.Caps = 0x1f;  // arbitrary swizzle, gradient instructions, predication, no dependent-read limit, no instruction limit
  caps->PS20Caps.DynamicFlowControlDepth = 24;
  caps->PS20Caps.NumTemps = 32;
  caps->PS20Caps.StaticFlowControlDepth = 4;
  caps->PS20Caps.NumInstructionSlots = 512;
  caps->MaxVShaderInstructionsExecuted = 65535;
  caps->MaxPShaderInstructionsExecuted = 65535;
  caps->MaxVertexShader30InstructionSlots = 32768;
  caps->MaxPixelShader30InstructionSlots = 32768;
  return true;
}

}  // namespace d3d9
}  // namespace scanblur
