// Glow: d = length((uv - Center) / Radius) (each radius at least 1e-4), the glow
// g = saturate(1 - d) ^ (max(Gamma, 1) / 64) x Alpha / 255, and the pixel
// saturate(input + Color x g) on all four channels.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 center;
    float2 radius;
    float4 color;
    int alpha;
    int gamma;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float d = length((uv - center) / max(abs(radius), 1e-4));
    float g = pow(saturate(1.0 - d), float(max(gamma, 1)) / 64.0) * float(alpha) / 255.0;
    target[id.xy] = saturate(source.Load(int3(id.xy, 0)) + color * g);
}
