// Normals: a normal map of the input's grey (Rec. 601 luma). dx and dy are the central
// differences of the grey (edge pixels repeat), n = normalize(-dx x 8 Strength,
// -dy x 8 Strength, 1), then normalize(lerp((0, 0, 1), n, Intensity)); the pixel is
// n x 0.5 + 0.5 with the input's alpha.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float strength;
    float intensity;
};

Texture2D source : register(t0);

float GreyAt(int2 p, int2 last)
{
    return Grey(source.Load(int3(clamp(p, int2(0, 0), last), 0)));
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    int2 p = int2(id.xy);
    int2 last = int2(size) - 1;
    float dx = GreyAt(p + int2(1, 0), last) - GreyAt(p - int2(1, 0), last);
    float dy = GreyAt(p + int2(0, 1), last) - GreyAt(p - int2(0, 1), last);
    float3 n = normalize(float3(-dx * 8.0 * strength, -dy * 8.0 * strength, 1.0));
    n = normalize(lerp(float3(0, 0, 1), n, saturate(intensity)));
    target[id.xy] = float4(n * 0.5 + 0.5, source.Load(int3(p, 0)).a);
}
