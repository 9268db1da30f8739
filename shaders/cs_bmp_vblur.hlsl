// Vertical blur pass, dispatched as width x 1 groups. The box has radius
// r = min(|amount.y|, height) texels: full weight for offsets -R..R (R = floor(r)) and r - R
// for the two next ones, divided by 2r + 1, times Amplify. Taps outside the image follow the
// sampler's address mode (wrap, clamp or mirror), read at texel centres.
// The groups share the image out as strips of 16 columns, each strip cut into up to
// width / strips segments of at least 2r + 1 rows; a group's 16 threads walk one segment of
// 16 neighbouring columns with running sums (two taps per pixel). Neighbouring threads touch
// neighbouring texels, so no two groups write the same memory at once, and the cost per pixel
// does not grow with the radius: a segment's first window costs no more than the segment.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float2 amount;  // texels: Amount x width / 256, Amount x height / 256
    float amplify;
};

Texture2D source : register(t0);

#define kStrip 16

static float2 g_size;
static int g_column;

float4 Tap(int y)
{
    // Inside the image a load gives what the filter gives at a texel centre, for less.
    if (y >= 0 && y < int(g_size.y))
        return source.Load(int3(g_column, y, 0));
    float2 uv = float2((float(g_column) + 0.5) / g_size.x, (float(y) + 0.5) / g_size.y);
    return source.SampleLevel(bitmapSampler, uv, 0);
}

[numthreads(kStrip, 1, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint w, h;
    target.GetDimensions(w, h);
    g_size = float2(w, h);
    int width = int(w);
    int n = int(h);
    int strips = (width + kStrip - 1) / kStrip;
    int perStrip = width / strips;  // at least 1: groups available to each strip
    int strip = int(group.x) / perStrip;
    int segment = int(group.x) % perStrip;
    g_column = strip * kStrip + int(thread.x);
    if (strip >= strips || g_column >= width)
        return;
    float r = min(abs(amount.y), float(n));
    int R = int(floor(r));
    float f = r - float(R);
    float scale = amplify / (2.0 * r + 1.0);
    int segments = clamp(n / (2 * R + 1), 1, perStrip);
    int segmentLength = (n + segments - 1) / segments;
    int first = segment * segmentLength;
    if (segment >= segments || first >= n)
        return;
    int last = min(first + segmentLength, n);
    float4 inner = 0;
    for (int k = first - R; k <= first + R; k++)
        inner += Tap(k);
    float4 top = Tap(first - R - 1);
    for (int y = first; y < last; y++)
    {
        float4 bottom = Tap(y + R + 1);
        target[uint2(g_column, y)] = (inner + (top + bottom) * f) * scale;
        top = Tap(y - R);
        inner += bottom - top;
    }
}
