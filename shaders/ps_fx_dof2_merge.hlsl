// Depth of field, second pass: the remaining two directions of the hexagon, averaged.

#include "dof2_blur.hlsli"

Texture2D first : register(t0);
Texture2D both : register(t1);
SamplerState firstSampler : register(s0);
SamplerState bothSampler : register(s1);

float4 main(PixelIn i) : SV_Target0
{
    float3 a = DirectionalBlur(first, firstSampler, i.uv, 0, 1);
    float3 b = DirectionalBlur(both, bothSampler, i.uv, 2, 3);
    return float4((a + b) / 3.0, 1.0);
}
