// Horizontal blur pass: one group per row (groups 1 x height), one thread walking the row with
// a running sum, so the cost per pixel does not grow with the radius. The box has radius
// r = min(|amount.x|, width) texels: full weight for offsets -R..R (R = floor(r)) and r - R for
// the two next ones, divided by 2r + 1, times Amplify. Taps outside the image follow the
// sampler's address mode (wrap, clamp or mirror), read at texel centres.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 amount;  // texels: Amount x width / 256, Amount x height / 256
    float amplify;
};

Texture2D source : register(t0);

float4 Tap(int x, float v, float width)
{
    return source.SampleLevel(bitmapSampler, float2((float(x) + 0.5) / width, v), 0);
}

[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    target.GetDimensions(w, h);
    float2 size = float2(w, h);
    if (id.y >= h)
        return;
    float v = (float(id.y) + 0.5) / size.y;
    float r = min(abs(amount.x), size.x);
    int R = int(floor(r));
    float f = r - float(R);
    float scale = amplify / (2.0 * r + 1.0);
    float4 inner = 0;
    for (int k = -R; k <= R; k++)
        inner += Tap(k, v, size.x);
    for (int x = 0; x < int(w); x++)
    {
        float4 outer = Tap(x - R - 1, v, size.x) + Tap(x + R + 1, v, size.x);
        target[uint2(x, id.y)] = (inner + outer * f) * scale;
        inner += Tap(x + R + 1, v, size.x) - Tap(x - R, v, size.x);
    }
}
