// Color, on the colour channels (alpha kept): Add input + Color, Sub input - Color, Multiply
// input x Color, Grayscale the input's Rec. 601 luma, Invert 1 - input; saturated.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 color;
    uint mode;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float4 src = source.Load(int3(id.xy, 0));
    float3 c = src.rgb;
    if (mode == 0u)
        c = c + color.rgb;
    else if (mode == 1u)
        c = c - color.rgb;
    else if (mode == 2u)
        c = c * color.rgb;
    else if (mode == 3u)
        c = Grey(src).xxx;
    else
        c = 1.0 - c;
    target[id.xy] = float4(saturate(c), src.a);
}
