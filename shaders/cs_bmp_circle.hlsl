// Circle: a ring around Position (uv x size) of radius Radius x width pixels; d is the pixel
// centre's distance to the ring, i = saturate(1 - d / Thickness) (Thickness at least 1e-4),
// raised to Decay where it is above 0; the pixel is lerp(input, Color, i x Color's alpha) on
// all four channels.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 color;
    float2 position;
    float radius;
    float thickness;
    float decay;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 p = float2(id.xy) + 0.5;
    float d = abs(length(p - position * size) - radius * size.x);
    float i = saturate(1.0 - d / max(thickness, 1e-4));
    i = i > 0.0 ? pow(i, decay) : 0.0;
    target[id.xy] = lerp(source.Load(int3(id.xy, 0)), color, i * color.a);
}
