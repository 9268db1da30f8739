// Mask: lerp(input 1, input 2, the Rec. 601 luma of input 3) on all four channels, each input
// sampled at the pixel's uv.
#include "cs_bmp_common.hlsli"

Texture2D input0 : register(t0);
Texture2D input1 : register(t1);
Texture2D input2 : register(t2);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float4 a = input0.SampleLevel(bitmapSampler, uv, 0);
    float4 b = input1.SampleLevel(bitmapSampler, uv, 0);
    float m = saturate(Grey(input2.SampleLevel(bitmapSampler, uv, 0)));
    target[id.xy] = lerp(a, b, m);
}
