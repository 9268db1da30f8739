// Shared by the bitmap operators' compute shaders: each 8 x 8 group writes one tile of the
// RGBA8 target at u0; threads outside the target write nothing. Pixel centres sit at
// (x + 0.5, y + 0.5) / size in uv, row 0 at the top.

RWTexture2D<float4> target : register(u0);

cbuffer Inputs : register(b1)
{
    uint inputCount;
};

SamplerState bitmapSampler : register(s0);

// The target's size; false for a thread outside it.
bool TargetPixel(uint2 id, out float2 size)
{
    uint w, h;
    target.GetDimensions(w, h);
    size = float2(w, h);
    return id.x < w && id.y < h;
}

float2 PixelUv(uint2 id, float2 size)
{
    return (float2(id) + 0.5) / size;
}

// Rec. 601 luma of a colour.
float Grey(float4 c)
{
    return dot(c.rgb, float3(0.299, 0.587, 0.114));
}

// 32-bit integer mix (the same as the system's tHashInt).
uint Hash(uint x)
{
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    return x;
}

// The top 24 bits of a hash as 0..1 (exact in a float).
float HashUnit(uint h)
{
    return float(h >> 8) * (1.0 / 16777216.0);
}

// A divisor that is never 0: magnitudes below 1e-4 become 1e-4, keeping the sign.
float SafeDivisor(float v)
{
    return v < 0.0 ? min(v, -1e-4) : max(v, 1e-4);
}

// One step of a left fold of colours (Merge, Multiply): Add, Sub, Mul, Difference, Average (the
// sum; the caller divides), Minimum, Maximum, Alpha lerp(a, b, b.alpha), 1-Alpha; unsaturated.
float4 Combine(uint mode, float4 a, float4 b)
{
    switch (mode)
    {
    case 1u: return a - b;
    case 2u: return a * b;
    case 3u: return abs(a - b);
    case 5u: return min(a, b);
    case 6u: return max(a, b);
    case 7u: return lerp(a, b, b.a);
    case 8u: return lerp(a, b, 1.0 - b.a);
    default: return a + b;
    }
}
