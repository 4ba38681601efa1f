#include "common.fxh"
static const float kW[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
float4 Offsets[8];
sampler2D S = sampler_state { MinFilter = Linear; AddressU = Wrap; };
struct P { float4 a; float2 b : TEXCOORD1; };
float F(float x) { if (x < 0) return -1; return x * 0.5; }
float4 Main(float2 uv : TEXCOORD0, P p) : COLOR {
  float4 s = 0;
  for (int i = 0; i < 5; i++) s += tex2D(S, uv + Offsets[i].xy) * kW[i];
  int n = 0; while (n < uv.x * 10) { n++; if (n == 3) continue; if (n > 7) break; }
  do { s.x += 1; } while (s.x < 2);
  float3x3 m = float3x3(1,2,3,4,5,6,7,8,9);
  s.xyz += mul(s.xyz, m) * determinant(m) + cross(s.xyz, p.a.xyz);
  if (s.w > 1) discard;
  clip(s.y);
  return Common(s) + F(uv.y) + lerp(s, p.a, 0.5) + tex2Dlod(S, float4(uv, 0, 1)) + ddx(uv.x);
}
technique T < string name = "x"; > { pass A { CullMode = CW; SrcBlend = SrcAlpha; ColorOp[0] = Modulate; AddressU[1] = Clamp; Sampler[0] = (S); PixelShader = compile ps_3_0 Main(); } }
