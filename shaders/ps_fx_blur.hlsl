// One direction of a nine-tap Gaussian folded into five bilinear taps.

cbuffer Effect : register(b3)
{
    float2 distance;  // pixels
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
    float w, h;
    source.GetDimensions(w, h);
    float2 step = distance / float2(w, h);
    float4 c = source.Sample(sourceSampler, i.uv);
    float3 sum = 0.22702703 * c.rgb;
    sum += 0.31621623 * (source.Sample(sourceSampler, i.uv + 1.3846154 * step).rgb +
                         source.Sample(sourceSampler, i.uv - 1.3846154 * step).rgb);
    sum += 0.07027027 * (source.Sample(sourceSampler, i.uv + 3.2307692 * step).rgb +
                         source.Sample(sourceSampler, i.uv - 3.2307692 * step).rgb);
    return float4(sum, c.a);
}
