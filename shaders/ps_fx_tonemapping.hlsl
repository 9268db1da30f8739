// Reinhard tone mapping with a white point, on the luminance only: the chromaticity stays.

cbuffer Effect : register(b3)
{
    float luminanceMipLevels;
    float middleGray;
    float whitePointSquared;
};

Texture2D luminance : register(t0);
Texture2D source : register(t1);
SamplerState luminanceSampler : register(s0);
SamplerState sourceSampler : register(s1);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

static const float3x3 kRgbToXyz = {
    0.4124564, 0.3575761, 0.1804375,
    0.2126729, 0.7151522, 0.0721750,
    0.0193339, 0.1191920, 0.9503041};
static const float3x3 kXyzToRgb = {
    3.2404542, -1.5371385, -0.4985314,
    -0.9692660, 1.8760108, 0.0415560,
    0.0556434, -0.2040259, 1.0572252};

float4 main(PixelIn i) : SV_Target0
{
    float3 rgb = source.Sample(sourceSampler, i.uv).rgb;
    float3 xyz = mul(kRgbToXyz, rgb);
    // Black has no chromaticity: keep it black instead of dividing by zero.
    float sum = max(xyz.x + xyz.y + xyz.z, 1e-8);
    float x = xyz.x / sum, y = max(xyz.y / sum, 1e-8);
    float average = luminance.SampleLevel(luminanceSampler, float2(0.5, 0.5), luminanceMipLevels).r +
                    0.0001;
    float ls = xyz.y * middleGray / average;
    float mapped = ls * (1.0 + ls / whitePointSquared) / (1.0 + ls);
    float3 outXyz = float3(x * mapped / y, mapped, (1.0 - x - y) * mapped / y);
    return float4(mul(kXyzToRgb, outXyz), 1.0);
}
