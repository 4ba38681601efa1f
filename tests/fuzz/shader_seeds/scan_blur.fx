// Scan blur: a recursive, one-sided blur of the 512 x 512 working image.
//
// Pass 0 is drawn once per pixel column, left to right, and pass 1 once per pixel row, top to
// bottom, each into the image that SrcMap samples. So the neighbour a pixel reads (the column
// to its left, the row above it) has already been filtered by the same pass, and each pixel
// only needs its own value and that one neighbour, whatever the radius:
//
//     out = in + (1 - k) * (prev - in)
//
// k is the share of its own value a pixel keeps. The base share r = 1 / SIZE (SIZE is the
// radius + 1) gives an exponential tail whose mean reach is the radius in texels; the two
// passes together keep r * r = INV_SIZE2 of each pixel. The weight map (128 x 128 values in
// [1e-8, 1], mostly small, one weight per 4 x 4 pixels by screen position) raises the share
// towards 1: a weight of 1 keeps the pixel sharp and restarts the smear from it.
//
//     k = r + (1 - r) * weight
//
// With SIZE 1 or less (a radius below 1) k is 1 and a pass returns its input unchanged.
// Pass 2 shows SrcMap on the back buffer.

texture SrcMap;
texture WeightMap;

float MAP_WIDTH = 512;
float MAP_HEIGHT = 512;
float SIZE = 16;
float INV_SIZE2 = 0.00390625;

sampler SrcPoint = sampler_state
{
    Texture = <SrcMap>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler SrcLinear = sampler_state
{
    Texture = <SrcMap>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler WeightPoint = sampler_state
{
    Texture = <WeightMap>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

struct VertexOutput
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

// The lines and the quad are given in clip space already.
VertexOutput PassThrough(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    VertexOutput output;
    output.position = float4(position, 1);
    output.uv = uv;
    return output;
}

// The share of its own value a pixel keeps; the pixel's texel centre is `centre`.
float OwnShare(float2 centre)
{
    float r = SIZE > 1 ? sqrt(INV_SIZE2) : 1;
    float weight = tex2D(WeightPoint, centre).r;
    return r + (1 - r) * weight;
}

// A line's texture coordinates fall on texel edges (u = i / 512 for column i): its own texel
// centre is half a texel on, the previous line's half a texel back.
float4 ColumnPass(float2 uv : TEXCOORD0) : COLOR
{
    float2 centre = uv + float2(0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT);
    float4 own = tex2D(SrcPoint, centre);
    float4 prev = tex2D(SrcPoint, uv + float2(-0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT));
    return own + (1 - OwnShare(centre)) * (prev - own);
}

float4 RowPass(float2 uv : TEXCOORD0) : COLOR
{
    float2 centre = uv + float2(0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT);
    float4 own = tex2D(SrcPoint, centre);
    float4 prev = tex2D(SrcPoint, uv + float2(0.5 / MAP_WIDTH, -0.5 / MAP_HEIGHT));
    return own + (1 - OwnShare(centre)) * (prev - own);
}

float4 Show(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(SrcLinear, uv + float2(0.5 / MAP_WIDTH, 0.5 / MAP_HEIGHT));
}

technique TShader
{
    pass Columns
    {
        ZEnable = FALSE;
        AlphaBlendEnable = FALSE;
        VertexShader = compile vs_1_1 PassThrough();
        PixelShader = compile ps_2_0 ColumnPass();
    }
    pass Rows
    {
        ZEnable = FALSE;
        AlphaBlendEnable = FALSE;
        VertexShader = compile vs_1_1 PassThrough();
        PixelShader = compile ps_2_0 RowPass();
    }
    pass Visible
    {
        AlphaBlendEnable = FALSE;
        VertexShader = compile vs_1_1 PassThrough();
        PixelShader = compile ps_2_0 Show();
    }
}
