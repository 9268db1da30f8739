// Perlin: gradient noise summed over "Octaves". Octave o has Frequency x 2^o lattice cells per
// side (so the image tiles), a lattice gradient of one of eight directions (45 degree steps)
// picked by Hash(x + Hash(y + Hash(seed x 16 + o))), quintic fade, and the weight
// Persistence^o. The sum divided by the sum of the weights, times Amplify, plus 0.5 and
// saturated is t; the pixel is lerp(Color 0, Color 1, t).
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    int octaves;
    int frequency;
    float persistence;
    float amplify;
    float4 color0;
    float4 color1;
    int seed;
};

float Corner(uint2 cell, uint period, uint salt, float2 offset)
{
    uint2 c = cell % period;
    uint h = Hash(c.x + Hash(c.y + salt));
    float a = float(h & 7u) * 0.785398163;
    return dot(float2(cos(a), sin(a)), offset);
}

float Noise(float2 p, uint period, uint salt)
{
    float2 i = floor(p);
    float2 f = p - i;
    uint2 cell = uint2(i);
    float2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n00 = Corner(cell, period, salt, f);
    float n10 = Corner(cell + uint2(1, 0), period, salt, f - float2(1, 0));
    float n01 = Corner(cell + uint2(0, 1), period, salt, f - float2(0, 1));
    float n11 = Corner(cell + uint2(1, 1), period, salt, f - float2(1, 1));
    return lerp(lerp(n00, n10, u.x), lerp(n01, n11, u.x), u.y);
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float sum = 0.0;
    float norm = 0.0;
    float weight = 1.0;
    for (int o = 0; o < octaves; o++)
    {
        uint period = uint(frequency) << uint(o);
        sum += Noise(uv * float(period), period, Hash(uint(seed) * 16u + uint(o))) * weight;
        norm += weight;
        weight *= persistence;
    }
    float t = saturate(0.5 + sum / max(norm, 1e-6) * amplify);
    target[id.xy] = lerp(color0, color1, t);
}
