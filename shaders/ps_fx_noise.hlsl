// Per-pixel hash noise that changes with the time.

cbuffer Effect : register(b3)
{
    float4 colour;
    uint type;  // 0 additive, 1 subtractive, 2 multiplicative
    float time;
};

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    float3 c = source.Sample(sourceSampler, i.uv).rgb;
    float n = frac(sin(dot(i.uv, float2(12.9898 + time, 78.233))) * 43758.547);
    float3 rgb = c;
    if (type == 0)
        rgb = c + n * colour.rgb;
    else if (type == 1)
        rgb = c - n * colour.rgb;
    else if (type == 2)
        rgb = (n * colour.rgb) * c;
    return float4(max(rgb, 0.0), 1.0);
}
