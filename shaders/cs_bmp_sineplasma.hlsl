// Sine plasma: v = 0.5 + 0.25 (sin(2 pi (u Count.x + Shift.x)) + sin(2 pi (v Count.y +
// Shift.y))) in 0..1; the pixel is lerp(Background color, Plasma color, v).
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    int2 count;
    float2 shift;
    float4 plasmaColor;
    float4 backgroundColor;
};

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float2 s = sin(6.28318531 * (uv * float2(count) + shift));
    float v = 0.5 + 0.25 * (s.x + s.y);
    target[id.xy] = lerp(backgroundColor, plasmaColor, v);
}
