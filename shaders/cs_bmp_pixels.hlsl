// Pixels: pixel (x, y) draws h = Hash(x + Hash(y + Hash(Seed))); when HashUnit(h) x 100 is
// below Percent it becomes lerp(Color 0, Color 1, HashUnit(Hash(h))), otherwise it keeps the
// input.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 color0;
    float4 color1;
    float percent;
    int seed;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    uint h = Hash(id.x + Hash(id.y + Hash(uint(seed))));
    float4 c = source.Load(int3(id.xy, 0));
    if (HashUnit(h) * 100.0 < percent)
        c = lerp(color0, color1, HashUnit(Hash(h)));
    target[id.xy] = c;
}
