// The shadow mask of one light from rasterised surfaces: 1 where the surface is hidden from the
// light by what the light-distance atlas holds in that direction, 0 where it is lit.

#include "constants.hlsli"
#include "shadow.hlsli"

struct PixelIn
{
    float4 position : SV_Position;
    float3 fromLight : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    return float4(ShadowOfOffset(i.fromLight), 0, 0, 1);
}
