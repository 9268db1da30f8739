// Horizontal blur pass: one group per row (groups 1 x height). The box has radius
// r = min(|amount.x|, width) texels: full weight for offsets -R..R (R = floor(r)) and
// r - R for the two next ones, divided by 2r + 1, times Amplify. Taps outside the image follow
// the sampler's address mode (wrap, clamp or mirror), read at texel centres.
// The group's 16 threads split the row into up to 16 runs of at least 2r + 1 texels, each
// walked by one thread with a running sum (two taps per pixel), so the cost per pixel does not
// grow with the radius: a run's first window costs no more than the run.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 amount;  // texels: Amount x width / 256, Amount x height / 256
    float amplify;
};

Texture2D source : register(t0);

#define kThreads 16

static float2 g_size;
static uint g_line;

float4 Tap(int i)
{
    // Inside the image a load gives what the filter gives at a texel centre, for less.
    if (i >= 0 && i < int(g_size.x))
    {
        int3 p;
        p.x = i;
        p.y = int(g_line);
        p.z = 0;
        return source.Load(p);
    }
    float2 uv;
    uv.x = (float(i) + 0.5) / g_size.x;
    uv.y = (float(g_line) + 0.5) / g_size.y;
    return source.SampleLevel(bitmapSampler, uv, 0);
}

void Write(int i, float4 c)
{
    uint2 p;
    p.x = uint(i);
    p.y = g_line;
    target[p] = c;
}

[numthreads(kThreads, 1, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint w, h;
    target.GetDimensions(w, h);
    g_size = float2(w, h);
    g_line = group.y;
    int n = int(g_size.x);
    if (g_line >= uint(g_size.y))
        return;
    float r = min(abs(amount.x), float(n));
    int R = int(floor(r));
    float f = r - float(R);
    float scale = amplify / (2.0 * r + 1.0);
    int t = int(thread.x);
    int runs = clamp(n / (2 * R + 1), 1, kThreads);
    int runLength = (n + runs - 1) / runs;
    int first = t * runLength;
    if (t >= runs || first >= n)
        return;
    int last = min(first + runLength, n);
    float4 inner = 0;
    for (int k = first - R; k <= first + R; k++)
        inner += Tap(k);
    float4 left = Tap(first - R - 1);
    for (int i = first; i < last; i++)
    {
        float4 right = Tap(i + R + 1);
        Write(i, (inner + (left + right) * f) * scale);
        left = Tap(i - R);
        inner += right - left;
    }
}
