// Scalable ambient obscurance: spiral taps over a disk of the world radius around each pixel.

cbuffer Effect : register(b3)
{
    float tanHalfFov;
    float radius;  // metres
    uint samples;  // 1..32
    float bias;
    float epsilon;
    float intensity;
    float contrast;
    float farDistance;
};

Texture2D positions : register(t2);
Texture2D normals : register(t3);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// Spiral turns that spread 1 to 32 taps evenly.
static const float kTurns[32] = {1, 1, 2, 3, 2, 5, 2, 3, 2, 3, 3, 5, 5, 3, 4, 7,
                                 5, 5, 7, 9, 8, 5, 5, 7, 7, 7, 8, 5, 8, 11, 12, 7};

float4 main(PixelIn i) : SV_Target0
{
    uint w, h;
    positions.GetDimensions(w, h);
    int x = int(i.position.x), y = int(i.position.y);
    float3 p = positions.Load(int3(x, y, 0)).xyz;
    float3 n = normals.Load(int3(x, y, 0)).xyz;
    if (p.z < 0.8 || p.z > farDistance)
        return float4(1, 1, 1, 1);
    float rotation = float(((3 * x) ^ (x * y + y)) * 10);
    float diskRadius = radius * float(h) / (max(p.z, 0.1) * tanHalfFov);
    uint count = clamp(samples, 1u, 32u);
    float turns = kTurns[count - 1];
    float sum = 0.0;
    for (uint k = 0; k < count; ++k)
    {
        float alpha = (float(k) + 0.5) / float(count);
        float angle = alpha * turns * 6.28318530718 + rotation;
        int2 tap = int2(float2(x, y) + float2(cos(angle), sin(angle)) * alpha * diskRadius);
        if (tap.x < 0 || tap.y < 0 || tap.x >= int(w) || tap.y >= int(h))
            continue;
        float3 v = positions.Load(int3(tap, 0)).xyz - p;
        float vv = dot(v, v);
        if (vv < radius * radius)
            sum += max(dot(v, n) - p.z * bias, 0.0) / (vv + epsilon);
    }
    float a = pow(max(1.0 - sum * 2.0 * intensity / float(count), 0.0), contrast);
    if (abs(ddx_fine(p.z)) < 0.2)
        a -= ddx_fine(a) * (float(x & 1) - 0.5);
    if (abs(ddy_fine(p.z)) < 0.2)
        a -= ddy_fine(a) * (float(y & 1) - 0.5);
    return float4(a, a, a, 1);
}
