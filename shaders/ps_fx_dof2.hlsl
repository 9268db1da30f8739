// Depth of field, first pass: one direction into target 0, two directions into target 1.

#include "dof2_blur.hlsli"

Texture2D coc : register(t0);
SamplerState cocSampler : register(s0);

struct PixelOut
{
    float4 first : SV_Target0;
    float4 both : SV_Target1;
};

PixelOut main(PixelIn i)
{
    float centre = coc.SampleLevel(cocSampler, i.uv, 0).w;
    float3 a = DirectionalBlur(coc, cocSampler, i.uv, 0, 1);
    float3 b = DirectionalBlur(coc, cocSampler, i.uv, 2, 3);
    PixelOut o;
    o.first = float4(a, centre);
    o.both = float4(a + b, centre);
    return o;
}
