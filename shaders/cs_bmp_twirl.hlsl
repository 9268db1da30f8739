// Twirl: around the centre "Amount" (uv), inside the ellipse of "Radius" (each at least 1e-4),
// the input is read from the pixel's offset to the centre turned by
// Strength x (1 - d)^2 x 2 pi radians, d being the distance in radius units; outside it the
// pixel keeps the input. Bilinear, clamped.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 center;
    float2 radius;
    float strength;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float2 offset = uv - center;
    float d = length(offset / max(abs(radius), 1e-4));
    if (d < 1.0)
    {
        float a = strength * (1.0 - d) * (1.0 - d) * 6.28318531;
        float c = cos(a);
        float s = sin(a);
        uv = center + float2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);
    }
    target[id.xy] = source.SampleLevel(bitmapSampler, uv, 0);
}
