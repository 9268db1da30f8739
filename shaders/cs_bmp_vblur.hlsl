// Vertical blur pass: one group per column (groups width x 1), one thread walking the column
// with a running sum, so the cost per pixel does not grow with the radius. The box has radius
// r = min(|amount.y|, height) texels: full weight for offsets -R..R (R = floor(r)) and r - R
// for the two next ones, divided by 2r + 1, times Amplify. Taps outside the image follow the
// sampler's address mode (wrap, clamp or mirror), read at texel centres.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 amount;  // texels: Amount x width / 256, Amount x height / 256
    float amplify;
};

Texture2D source : register(t0);

float4 Tap(int y, float u, float height)
{
    return source.SampleLevel(bitmapSampler, float2(u, (float(y) + 0.5) / height), 0);
}

[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    target.GetDimensions(w, h);
    float2 size = float2(w, h);
    if (id.x >= w)
        return;
    float u = (float(id.x) + 0.5) / size.x;
    float r = min(abs(amount.y), size.y);
    int R = int(floor(r));
    float f = r - float(R);
    float scale = amplify / (2.0 * r + 1.0);
    float4 inner = 0;
    for (int k = -R; k <= R; k++)
        inner += Tap(k, u, size.y);
    for (int y = 0; y < int(h); y++)
    {
        float4 outer = Tap(y - R - 1, u, size.y) + Tap(y + R + 1, u, size.y);
        target[uint2(id.x, y)] = (inner + outer * f) * scale;
        inner += Tap(y + R + 1, u, size.y) - Tap(y - R, u, size.y);
    }
}
