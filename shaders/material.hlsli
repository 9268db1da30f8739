// The material's seven texture slots and their defaults where a slot is empty: specular 0,
// metallic 0, roughness 1, a flat bump (0.5, 0.5, 1), no environment. Needs constants.hlsli.

Texture2D diffuseMap : register(t0);
Texture2D bumpMap : register(t1);
Texture2D specularMap : register(t2);
Texture2D roughnessMap : register(t3);
Texture2D metallicMap : register(t4);
Texture2D emissiveMap : register(t5);
TextureCube environmentMap : register(t6);
SamplerState diffuseSampler : register(s0);
SamplerState bumpSampler : register(s1);
SamplerState specularSampler : register(s2);
SamplerState roughnessSampler : register(s3);
SamplerState metallicSampler : register(s4);
SamplerState emissiveSampler : register(s5);
SamplerState environmentSampler : register(s6);

bool HasTexture(uint slot)
{
    return (materialFlags & (2u << slot)) != 0;
}

float3 MaterialBump(float2 uv)
{
    return HasTexture(1) ? bumpMap.Sample(bumpSampler, uv).xyz : float3(0.5, 0.5, 1.0);
}

// (specular, metallic, roughness)
float3 MaterialSurface(float2 uv)
{
    return float3(HasTexture(2) ? specularMap.Sample(specularSampler, uv).r : 0.0,
                  HasTexture(4) ? metallicMap.Sample(metallicSampler, uv).r : 0.0,
                  HasTexture(3) ? roughnessMap.Sample(roughnessSampler, uv).r : 1.0);
}

// The environment along r, blurrier (a coarser level) the rougher the surface.
float3 MaterialEnvironment(float3 r, float roughness)
{
    if (!HasTexture(6))
        return float3(0, 0, 0);
    uint size, levels;
    environmentMap.GetDimensions(0, size, size, levels);
    return environmentMap.SampleLevel(environmentSampler, r, float(levels - 1) * roughness).rgb;
}
