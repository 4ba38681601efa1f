float4x4 WVP : WORLDVIEWPROJECTION;
row_major float4x3 Bones[4] : register(c10);
struct VOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VOut V(float4 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0, uniform float k) {
  VOut o; o.pos = mul(p, WVP); o.col = float4(normalize(n) * k, 1); o.uv = uv;
  o.pos.xyz += mul(p, Bones[(int)uv.x]);
  return o;
}
#define PASS(name, value) pass name { VertexShader = compile vs_2_0 V(value); ZEnable = TRUE; }
technique A { PASS(One, 1.0) PASS(Two, 2.0) }
