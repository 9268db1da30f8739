// Cells: the point table at b2 holds Points x Points points, one inside each grid cell, and
// the pattern repeats across the edges. d1 and d2 are the distances (in cell units) from the
// pixel to the nearest and the second nearest point, searched over the 9 x 9 cells around the
// pixel (every point that can be nearer lies there). Stone takes t = d1, Cobweb t = d2 - d1;
// then t = saturate(t x Amplify) ^ Gamma (t floored at 1e-6 first) and the pixel is
// lerp(Color 0, Color 1, t).
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 color0;
    float4 color1;
    uint points;
    float regularity;
    uint pattern;
    uint seed;
    float amplify;
    float gamma;
};

cbuffer Table : register(b2)
{
    float4 table[1024];
};

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    int n = int(clamp(points, 1u, 32u));
    float2 p = PixelUv(id.xy, size) * float(n);
    int2 cell = int2(floor(p));
    float d1 = 1e9;
    float d2 = 1e9;
    for (int dy = -4; dy <= 4; dy++)
    {
        for (int dx = -4; dx <= 4; dx++)
        {
            int2 c = cell + int2(dx, dy);
            // c is at least -4, so c + 8 n is never negative (% of negatives is undefined).
            int2 wrapped = int2(uint2(c + 8 * n) % uint(n));
            float2 q = table[wrapped.y * n + wrapped.x].xy * float(n) + float2(c - wrapped);
            float d = length(p - q);
            if (d < d1)
            {
                d2 = d1;
                d1 = d;
            }
            else if (d < d2)
            {
                d2 = d;
            }
        }
    }
    float t = pattern == 0u ? d1 : d2 - d1;
    t = pow(max(saturate(t * amplify), 1e-6), gamma);
    target[id.xy] = lerp(color0, color1, t);
}
