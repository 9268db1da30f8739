// The point-light shadow test shared by the shadow-mask programs: the cube face and atlas
// coordinates of an offset from the light, and the comparison against the light-distance atlas.
// Needs constants.hlsli (the light's shadow bias).

cbuffer Shadow : register(b5)
{
    float2 shadowFactors;  // depth = y - x / distance along the face's view axis
};

Texture2D<float> distanceAtlas : register(t1);
SamplerComparisonState atlasSampler : register(s1);

// 1 where the point at offset v from the light is hidden from it by what the atlas holds in
// that direction, 0 where it is lit.
float ShadowOfOffset(float3 v)
{
    float3 a = abs(v);
    float major = max(a.x, max(a.y, a.z));
    // A surface point at the light itself has no direction; nothing lies between them.
    if (!(major > 0.0))
        return 0.0;
    float3 d = v / major;
    float3 ad = abs(d);
    float face, s, t;
    if (ad.y < ad.x && ad.z < ad.x)
    {
        face = d.x > 0.0 ? 0.0 : 1.0;
        s = d.x >= 0.0 ? -d.z : d.z;
        t = d.y;
    }
    else if (ad.x < ad.y && ad.z < ad.y)
    {
        face = d.y > 0.0 ? 2.0 : 3.0;
        s = d.x;
        t = d.y >= 0.0 ? -d.z : d.z;
    }
    else
    {
        face = d.z > 0.0 ? 4.0 : 5.0;
        s = d.z >= 0.0 ? d.x : -d.x;
        t = d.y;
    }
    // The in-face coordinate stays inside its face: at a tie of two axes s reaches 1, which
    // would otherwise step into the next face, or past the atlas's right edge for face 5.
    float x = saturate((s + 1.0) * 0.5);
    float u = face / 6.0 + 1.0 / 3072.0 + x / 6.0 * (255.0 / 256.0);
    float w = 1.0 - saturate((t + 1.0) * 0.5);
    float z = shadowFactors.y - shadowFactors.x / major - lightShadowBias;
    float lit = distanceAtlas.SampleCmpLevelZero(atlasSampler, float2(u, w), z);
    return 1.0 - lit;
}
