// Pixelize: blocks of Amount pixels (each at least 1) take the input pixel at the block's
// centre (the lower one of the two middle pixels of an even side, kept inside the image).
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    int2 amount;
};

Texture2D source : register(t0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    int2 block = max(amount, int2(1, 1));
    int2 p = int2(id.xy) / block * block + block / 2;
    p = min(p, int2(size) - 1);
    target[id.xy] = source.Load(int3(p, 0));
}
