// One direction of the depth-aware blur of the obscurance: 13 taps two pixels apart.

cbuffer Effect : register(b3)
{
    int dx;
    int dy;
};

Texture2D source : register(t0);
Texture2D positions : register(t2);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

static const float kGauss[7] = {0.111220, 0.107798, 0.098151, 0.083953, 0.067458, 0.050920, 0.036108};

float4 main(PixelIn i) : SV_Target0
{
    uint w, h;
    source.GetDimensions(w, h);
    int2 c = int2(i.position.xy);
    float zc = positions.Load(int3(c, 0)).z;
    if (zc == 0.0)
        return source.Load(int3(c, 0));
    float sum = 0.0, weights = 0.0;
    for (int k = -12; k <= 12; k += 2)
    {
        // Taps past the border repeat the border texel.
        int2 t = clamp(c + int2(dx, dy) * k, int2(0, 0), int2(int(w) - 1, int(h) - 1));
        float weight = kGauss[abs(k) / 2] + 1.0 / (1.0 + abs(positions.Load(int3(t, 0)).z - zc));
        sum += weight * source.Load(int3(t, 0)).r;
        weights += weight;
    }
    return (sum / weights).xxxx;
}
