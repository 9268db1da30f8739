// Adapted luminance: the previous frame's value moves towards this frame's by 1 - e^(-speed t).
// Background (alpha near 0) counts as white.

cbuffer Effect : register(b3)
{
    float adaptationSpeed;
    float elapsedSeconds;
};

Texture2D source : register(t0);
Texture2D previous : register(t1);
SamplerState sourceSampler : register(s0);
SamplerState previousSampler : register(s1);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    float a = 1.0 - exp(-adaptationSpeed * elapsedSeconds);
    float4 c = source.Sample(sourceSampler, i.uv);
    float3 rgb = c.a <= 0.001 ? float3(1, 1, 1) : c.rgb;
    float l = max(dot(rgb, float3(0.299, 0.587, 0.114)), 0.001);
    float p = previous.SampleLevel(previousSampler, i.uv, 0).r;
    return float4(p + (l - p) * a, 1, 1, 1);
}
