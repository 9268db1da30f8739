// Blended materials, once per light: the light's ambient and its direct term, without shadow,
// image-based or emissive light.

#include "constants.hlsli"
#include "lighting.hlsli"
#include "material.hlsli"

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 viewPosition : TEXCOORD1;
    float3 viewNormal : TEXCOORD2;
    float3 colour : COLOR0;
};

float4 main(PixelIn i) : SV_Target0
{
    float3 P = i.viewPosition.xyz;
    float3 C = i.colour;
    float3 albedo = C * materialColour.rgb;
    if (HasTexture(0))
        albedo *= diffuseMap.Sample(diffuseSampler, i.uv).rgb;
    if ((materialFlags & 1u) == 0)
        return float4(albedo * C, 1.0);

    // Derivatives and implicit-level samples only outside the branch on the falloff, which
    // differs per pixel.
    float3 n = ShadingNormal(P, i.uv, i.viewNormal, MaterialBump(i.uv));
    float3 surface = MaterialSurface(i.uv);  // specular, metallic, roughness
    float3 L = lightViewPosition - P;
    float a = Falloff(L, lightInvRange);
    float3 colour = float3(0, 0, 0);
    if (a > 0.0)
    {
        float3 env = MaterialEnvironment(P - 2.0 * dot(P, n) * n, surface.z);
        colour = Shade(P, n, SafeNormalize(L), cameraViewPosition, surface.x, surface.y,
                       surface.z, env, albedo, a);
    }
    return float4(albedo * lightAmbient.rgb + colour * lightDiffuse.rgb * lightBrightness, 1.0);
}
