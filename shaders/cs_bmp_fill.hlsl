// Fill: every pixel takes "Color".
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 color;
};

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    target[id.xy] = color;
}
