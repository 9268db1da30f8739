// Merge: the inputs (t0..t7, the first inputCount of them) sampled at the pixel's uv and
// folded left to right on 0..1 channels, all four, saturated after every step: Add a + b,
// Sub a - b, Mul a b, Difference |a - b|, Minimum, Maximum, Alpha lerp(a, b, b.alpha),
// 1-Alpha lerp(a, b, 1 - b.alpha); Average is the mean of all inputs.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    uint mode;
};

Texture2D input0 : register(t0);
Texture2D input1 : register(t1);
Texture2D input2 : register(t2);
Texture2D input3 : register(t3);
Texture2D input4 : register(t4);
Texture2D input5 : register(t5);
Texture2D input6 : register(t6);
Texture2D input7 : register(t7);

float4 Input(uint i, float2 uv)
{
    if (i == 0u)
        return input0.SampleLevel(bitmapSampler, uv, 0);
    if (i == 1u)
        return input1.SampleLevel(bitmapSampler, uv, 0);
    if (i == 2u)
        return input2.SampleLevel(bitmapSampler, uv, 0);
    if (i == 3u)
        return input3.SampleLevel(bitmapSampler, uv, 0);
    if (i == 4u)
        return input4.SampleLevel(bitmapSampler, uv, 0);
    if (i == 5u)
        return input5.SampleLevel(bitmapSampler, uv, 0);
    if (i == 6u)
        return input6.SampleLevel(bitmapSampler, uv, 0);
    return input7.SampleLevel(bitmapSampler, uv, 0);
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    uint count = clamp(inputCount, 1u, 8u);
    float4 c = Input(0u, uv);
    for (uint i = 1u; i < count; i++)
    {
        float4 b = Input(i, uv);
        c = mode == 4u ? c + b : saturate(Combine(mode, c, b));
    }
    if (mode == 4u)
        c /= float(count);
    target[id.xy] = saturate(c);
}
