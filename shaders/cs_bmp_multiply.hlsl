// Multiply: Count copies of the input combined by Mode (as Merge: Add, Sub, Mul, Difference,
// Average as the mean, Minimum, Maximum; saturated after every step). T(q) turns q - 0.5 by
// Angle turns (x 2 pi), divides it by Zoom (magnitudes below 1e-4 count as 1e-4) and adds
// Scroll; copy 0 is read at T(uv), copy i at T applied to copy i - 1's place. The sampler
// wraps or clamps each axis as "Clamp borders" says.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 zoom;
    float2 scroll;
    int count;
    uint mode;
    float angle;
    float angleAgain;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float a = angle * 6.28318531;
    float c = cos(a);
    float s = sin(a);
    float2 divisor = float2(SafeDivisor(zoom.x), SafeDivisor(zoom.y));
    float2 q = PixelUv(id.xy, size);
    int copies = clamp(count, 1, 256);
    float4 sum = 0;
    for (int i = 0; i < copies; i++)
    {
        float2 p = q - 0.5;
        q = float2(p.x * c - p.y * s, p.x * s + p.y * c) / divisor + scroll;
        float4 b = source.SampleLevel(bitmapSampler, q, 0);
        sum = i == 0 ? b : (mode == 4u ? sum + b : saturate(Combine(mode, sum, b)));
    }
    if (mode == 4u)
        sum /= float(copies);
    target[id.xy] = saturate(sum);
}
