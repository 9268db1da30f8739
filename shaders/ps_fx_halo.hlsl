// A glow around a screen position, optionally hidden by the geometry in front of it.

cbuffer Effect : register(b3)
{
    float4 colour;
    float4 halo;  // u, v, view depth, clip w
    float2 size;  // texture-coordinate units
    float power;
    uint occlusionTest;
};

Texture2D source : register(t0);
Texture2D positions : register(t2);
SamplerState sourceSampler : register(s0);
SamplerState positionSampler : register(s2);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

static const float2 kTaps[9] = {
    float2(0, 0), float2(1, 0), float2(1, 1), float2(0, 1), float2(-1, 1),
    float2(-1, 0), float2(-1, -1), float2(0, -1), float2(1, -1)};

float4 main(PixelIn i) : SV_Target0
{
    float4 c = source.Sample(sourceSampler, i.uv);
    float v = 1.0;
    if (occlusionTest != 0)
    {
        float w, h;
        source.GetDimensions(w, h);
        float2 texel = 4.0 / float2(w, h);
        float count = 0.0;
        for (int k = 0; k < 9; ++k)
        {
            float z = positions.Sample(positionSampler, halo.xy + kTaps[k] * texel).z;
            if (z < 0.0001)
                count = 0.0;
            else if (halo.z < z)
                count += 1.0;
        }
        v = count / 9.0;
    }
    float3 rgb = c.rgb;
    if (v > 0.0)
    {
        float f = pow(max(1.0 - length((i.uv - halo.xy) / size), 0.0), power);
        rgb += f * colour.rgb * v;
    }
    return float4(rgb, c.a);
}
