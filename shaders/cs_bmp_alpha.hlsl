// Alpha: the colour of input 1 with a new alpha, the Rec. 601 luma of input 1 (modes 0, 1) or
// of input 2 (modes 2, 3; input 1 when there is no second input), straight (0, 2) or
// inverted (1, 3). Both are sampled at the pixel's uv.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    uint mode;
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
    float4 c = input0.SampleLevel(bitmapSampler, uv, 0);
    float4 from = mode >= 2u && inputCount > 1u ? input1.SampleLevel(bitmapSampler, uv, 0) : c;
    float a = Grey(from);
    if (mode == 1u || mode == 3u)
        a = 1.0 - a;
    target[id.xy] = float4(c.rgb, saturate(a));
}
