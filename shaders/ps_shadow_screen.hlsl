// The shadow mask of one light in one screen pass over the G-buffer: the nearest opaque surface
// of every pixel is the position target's, so the scene is not drawn again. 1 where that surface
// is hidden from the light, 0 where it is lit, where no surface is and where the light does not
// reach (the light pass skips those pixels by the same falloff test).

#include "constants.hlsli"
#include "lighting.hlsli"
#include "shadow.hlsli"

cbuffer ShadowView : register(b3)
{
    float4x4 viewToLight;  // view-space position to offset from the light, world axes
};

Texture2D positionTarget : register(t3);

float4 main(float4 position : SV_Position) : SV_Target0
{
    float3 p = positionTarget.Load(int3(int(position.x), int(position.y), 0)).xyz;
    if (p.z == 0.0)
        return float4(0, 0, 0, 1);  // no geometry
    if (!(Falloff(lightViewPosition - p, lightInvRange) > 0.0))
        return float4(0, 0, 0, 1);  // out of reach
    float3 v = mul(float4(p, 1.0), viewToLight).xyz;
    return float4(ShadowOfOffset(v), 0, 0, 1);
}
