// Distance fog from the view-space positions of the last rendered scene.

cbuffer Effect : register(b3)
{
    uint type;  // 0 linear, 1 exponential, 2 exponential squared
    float start;
    float end;
    float density;
    float4 colour;
};

Texture2D source : register(t0);
Texture2D positions : register(t2);
SamplerState sourceSampler : register(s0);
SamplerState positionSampler : register(s2);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    float4 c = source.Sample(sourceSampler, i.uv);
    float d = length(positions.Sample(positionSampler, i.uv).xyz);
    float f = 0.0;
    if (type == 0)
        f = saturate((end - d) / (end - start));
    else if (type == 1)
        f = exp(-d * density);
    else if (type == 2)
        f = exp(-(d * density) * (d * density));
    return float4(colour.rgb + f * (c.rgb - colour.rgb), c.a);
}
