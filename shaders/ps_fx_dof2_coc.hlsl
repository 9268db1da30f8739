// Signed circle of confusion (negative in front of the focal plane) in image heights, in alpha.

cbuffer Effect : register(b3)
{
    float focalDistance;
    float focalLength;
    float aperture;
    float maxCoc;
    float sensorHeight;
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

float4 main(PixelIn i) : SV_Target0
{
    float4 c = source.Sample(sourceSampler, i.uv);
    float d = length(positions.Sample(positionSampler, i.uv));
    if (d <= 1.0)
        d = 1000.0;  // no geometry: far away
    float coc = abs(d - focalDistance) / d * aperture * focalLength / (focalDistance - focalLength) /
                sensorHeight;
    coc = clamp(coc, 0.0, maxCoc);
    if (d < focalDistance)
        coc = -coc;
    return float4(c.rgb, coc);
}
