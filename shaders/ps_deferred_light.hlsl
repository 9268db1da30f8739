// One light over the G-buffer: added to every covered, lighted pixel within its range, scaled by
// what the shadow mask leaves of it.

#include "constants.hlsli"
#include "lighting.hlsli"

Texture2D albedoTarget : register(t0);
Texture2D normalTarget : register(t1);
Texture2D surfaceTarget : register(t2);
Texture2D positionTarget : register(t3);
Texture2D environmentTarget : register(t4);
Texture2D shadowMask : register(t5);
SamplerState maskSampler : register(s5);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    int3 texel = int3(int(i.position.x), int(i.position.y), 0);
    float3 p = positionTarget.Load(texel).xyz;
    if (p.z == 0.0)
        discard;  // no geometry
    // Beyond the range the light adds nothing: the other targets need not be read.
    float3 L = lightViewPosition - p;
    float a = Falloff(L, lightInvRange);
    if (!(a > 0.0))
        discard;
    float m = shadowMask.Sample(maskSampler, i.uv).r;
    if (m >= 1.0)
        discard;
    float4 surface = surfaceTarget.Load(texel);
    if (surface.w == 0.0)
        discard;
    float4 A = albedoTarget.Load(texel);
    float3 n = normalTarget.Load(texel).xyz;
    float3 env = environmentTarget.Load(texel).rgb;
    float3 colour = Shade(p, n, SafeNormalize(L), cameraViewPosition, surface.x, surface.y,
                          surface.z, env, A.rgb, a);
    // Alpha 0: the output keeps the geometry pass's coverage alpha however many lights reach a
    // pixel, so merging the picture over another sees an opaque surface, not one light count.
    return float4(colour * lightDiffuse.rgb * lightBrightness * (1.0 - m), 0.0);
}
