// Distort: input 1 read at uv + (input 2's red and green at uv - 0.5) x Amount, wrapping.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 amount;
};

Texture2D input0 : register(t0);
Texture2D input1 : register(t1);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float2 offset = (input1.SampleLevel(bitmapSampler, uv, 0).rg - 0.5) * amount;
    target[id.xy] = input0.SampleLevel(bitmapSampler, uv + offset, 0);
}
