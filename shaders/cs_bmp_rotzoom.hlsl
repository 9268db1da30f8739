// Roto zoom: the pixel's offset from the image centre, turned by Angle turns (x 2 pi) and
// divided by Zoom (magnitudes below 1e-4 count as 1e-4), plus Scroll, is where the input is
// read; the sampler wraps or clamps each axis as "Clamp borders" says. Zoom (1, 1), Scroll
// (0.5, 0.5) and Angle 0 give the input back.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 zoom;
    float2 scroll;
    float angle;
    uint clampX;
    uint clampY;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 p = PixelUv(id.xy, size) - 0.5;
    float a = angle * 6.28318531;
    float c = cos(a);
    float s = sin(a);
    p = float2(p.x * c - p.y * s, p.x * s + p.y * c);
    float2 uv = p / float2(SafeDivisor(zoom.x), SafeDivisor(zoom.y)) + scroll;
    target[id.xy] = source.SampleLevel(bitmapSampler, uv, 0);
}
