// Adjust, on the colour (alpha kept): the hue turns by (Hue - 1) x 180 degrees about the grey
// axis (Rodrigues' rotation), Saturation mixes from the grey (Rec. 601 luma) to the colour,
// Contrast scales about 0.5, Brightness multiplies, and the saturated result is raised to
// 1 / Gamma (Gamma at least 1e-3).
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float brightness;
    float contrast;
    float gamma;
    float hue;
    float saturation;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float4 src = source.Load(int3(id.xy, 0));
    float3 c = src.rgb;
    float angle = (hue - 1.0) * 3.14159265;
    float3 k = float3(0.57735027, 0.57735027, 0.57735027);
    float cosA = cos(angle);
    c = c * cosA + cross(k, c) * sin(angle) + k * dot(k, c) * (1.0 - cosA);
    float grey = dot(c, float3(0.299, 0.587, 0.114));
    c = lerp(float3(grey, grey, grey), c, saturation);
    c = ((c - 0.5) * contrast + 0.5) * brightness;
    c = pow(saturate(c), 1.0 / max(gamma, 1e-3));
    target[id.xy] = float4(c, src.a);
}
