// Samples along the line towards the origin, fading with the distance; blended in by the
// distance to the origin.

cbuffer Effect : register(b3)
{
    float3 origin;  // u, v; z unused
    float stepLength;
    float strength;
    uint steps;
};

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    float4 c = source.Sample(sourceSampler, i.uv);
    float2 v = origin.xy - i.uv;
    float2 direction = v / length(v) * stepLength;
    float3 sum = c.rgb;
    for (uint k = 0; k < steps; ++k)
        sum += source.Sample(sourceSampler, i.uv + direction * float(k)).rgb *
               (1.0 - float(k) / float(steps));
    float3 average = sum / float(steps);
    float amount = saturate(length(v) * strength);
    return float4(c.rgb + amount * (average - c.rgb), c.a);
}
