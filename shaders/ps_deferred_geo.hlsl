// The geometry pass: albedo, shading normal, surface terms, position, environment reflection
// and face normal into the G-buffer, and the ambient, image-based and emissive colour into the
// output.

#include "constants.hlsli"
#include "lighting.hlsli"
#include "material.hlsli"

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 viewPosition : TEXCOORD1;
    float3 viewNormal : TEXCOORD2;
    float3 worldFaceNormal : TEXCOORD3;
    float3 colour : COLOR0;
    float3 irradiance : COLOR1;
};

struct PixelOut
{
    float4 albedo : SV_Target0;
    float4 normal : SV_Target1;
    float4 surface : SV_Target2;
    float4 position : SV_Target3;
    float4 environment : SV_Target4;
    float4 output : SV_Target5;
    float4 faceNormal : SV_Target6;
};

PixelOut main(PixelIn i)
{
    PixelOut o;
    bool lighted = (materialFlags & 1u) != 0;
    float3 P = i.viewPosition.xyz;
    float4 albedo = float4(i.colour, 1.0) * materialColour;
    if (HasTexture(0))
        albedo *= diffuseMap.Sample(diffuseSampler, i.uv);
    o.albedo = albedo;

    float3 n = ShadingNormal(P, i.uv, i.viewNormal, MaterialBump(i.uv));

    float3x3 toWorld = float3x3(inverseView[0].xyz, inverseView[1].xyz, inverseView[2].xyz);
    float3 w = SafeNormalize(mul(P, toWorld));
    float3 f = SafeNormalize(i.worldFaceNormal);
    if (dot(f, w) >= 0.0)
    {
        n = -n;
        f = -f;
    }
    o.normal = float4(n, 0.0);
    o.faceNormal = float4(f, 0.0);

    float3 surface = MaterialSurface(i.uv);  // specular, metallic, roughness
    o.surface = float4(surface, lighted ? 1.0 : 0.0);
    o.position = float4(P, asfloat(materialId));

    float3 env = MaterialEnvironment(mul(P - 2.0 * dot(P, n) * n, toWorld), surface.z);
    o.environment = float4(env, 1.0);

    float3 base = i.irradiance * (1.0 + surface.y * (env - 1.0)) +
                  (lighted ? ambientColour.rgb : float3(1, 1, 1));
    float3 emissive = HasTexture(5)
                          ? emissiveMap.Sample(emissiveSampler, i.uv).rgb * emissiveBrightness
                          : float3(0, 0, 0);
    o.output = float4(base * albedo.rgb + emissive, 1.0);
    return o;
}
