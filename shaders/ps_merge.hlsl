// Two inputs placed by their relative viewports and combined by a blend mode.

cbuffer Effect : register(b3)
{
    float4 viewport0;  // x0, y0, x1, y1 in texture coordinates
    float4 viewport1;
    float4 clearColour;
    uint mode;  // 0 add, 1 subtract, 2 multiply, 3 brighter, 4 darker, 5 over
    float2 ratios;
    uint depthTest;
};

Texture2D input0 : register(t0);
Texture2D input1 : register(t1);
SamplerState sampler0 : register(s0);
SamplerState sampler1 : register(s1);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 Place(Texture2D t, SamplerState s, float4 v, float2 p)
{
    if (p.x < v.x || p.y < v.y || p.x > v.z || p.y > v.w)
        return clearColour;
    return t.Sample(s, (p - v.xy) / (v.zw - v.xy));
}

float Luminance(float4 c)
{
    return dot(c.rgb, float3(0.3, 0.59, 0.11));
}

float4 main(PixelIn i) : SV_Target0
{
    float4 c0 = Place(input0, sampler0, viewport0, i.uv);
    float4 c1 = Place(input1, sampler1, viewport1, i.uv);
    if (mode == 0)
        return ratios.x * c0 + ratios.y * c1;
    if (mode == 1)
        return max(ratios.x * c0 - ratios.y * c1, 0.0);
    if (mode == 2)
        return (ratios.x * c0) * (ratios.y * c1);
    if (mode == 3)
        return Luminance(c0) > Luminance(c1) ? c0 : c1;
    if (mode == 4)
        return Luminance(c0) < Luminance(c1) ? c0 : c1;
    if (mode == 5)
        return (ratios.x * c0) * (1.0 - c1.a) + ratios.y * c1;
    return float4(0, 0, 0, 0);
}
