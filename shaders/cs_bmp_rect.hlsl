// Rect: pixels whose centre lies inside the box from "Rect start" to "Rect end" (uv, either
// corner first, edges included) become lerp(input, Color 0, Color 0's alpha) on all four
// channels; the others keep the input.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 rectStart;
    float2 rectEnd;
    float4 color;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float4 c = source.Load(int3(id.xy, 0));
    float2 lo = min(rectStart, rectEnd);
    float2 hi = max(rectStart, rectEnd);
    if (all(uv >= lo) && all(uv <= hi))
        c = lerp(c, color, color.a);
    target[id.xy] = c;
}
