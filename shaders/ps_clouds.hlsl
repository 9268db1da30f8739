// Volumetric clouds over the input image, as seen from the linked camera.
//
// Rules, per pixel (heights are y; L = lower level, U = upper level, H = U - L):
// - The camera ray: view direction normalize(((2u - 1) a, (2v - 1) m, c)) with a the aspect
//   ratio, m = -1 (texture v runs down) and c = 1 / tan(fov / 2), turned into the world by the
//   inverse view matrix (row vectors); the eye is its row 3.
// - The input stays as it is when L >= U, when the ray runs level (|dir.y| < 1e-3) or when the
//   part of the ray ahead of the eye does not touch the slab L <= y <= U.
// - Distances are measured in units of H. The slab is entered at t0 (0 when the eye is inside)
//   and left at t1; "Marching steps" n (1..255) samples sit at t0 + (i + 0.5)(t1 - t0) / n.
// - Density at a sample p: the cloud include's CloudNoise at (p.xz - wind.xz x time) / H,
//   thresholded by cloudyness k: d = saturate((noise - (1 - k)) / 0.25), thinned at the
//   slab's floor and roof by saturate(4 h (1 - h)), h the height inside the slab 0..1.
// - Each sample lets through exp(-3 d s) of the light (s the step length, at most 1e4), and
//   the cloud it takes away shines with 0.6 + 0.4 sky plus the sun: sun colour x
//   (0.5 saturate(-sunDir.y) + 0.5 saturate(dot(dir, -sunDir))^8); a zero sun direction adds
//   no sun light.
// - The result is sky x T + cloud light x (1 - T), T the transmittance of the whole march,
//   with the input's alpha. Terms are clamped before they are added, so no value overflows.

#include "clouds_layer.hlsli"

cbuffer Effect : register(b3)
{
    float4x4 invViewMatrix;
    float aspectRatio;
    float minusOne;
    float cotHalfFov;
    float pad0;
    float3 skyColor;
    float pad1;
    float3 sunColor;
    float pad2;
    float3 sunDirection;
    float pad3;
    float3 windVelocity;
    float time;
    float cloudyness;
    float lowerLevel;
    float upperLevel;
    int marchingSteps;
};

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

static const float kCloudsLimit = 1e7;

float4 main(PixelIn i) : SV_Target0
{
    float4 c = source.Sample(sourceSampler, i.uv);
    if (!(lowerLevel < upperLevel))
        return c;
    float3 view = normalize(float3((2.0 * i.uv.x - 1.0) * aspectRatio,
                                   (2.0 * i.uv.y - 1.0) * minusOne, cotHalfFov));
    float3 dir = normalize(mul(float4(view, 0.0), invViewMatrix).xyz);
    float3 eye = mul(float4(0.0, 0.0, 0.0, 1.0), invViewMatrix).xyz;
    if (abs(dir.y) < 1e-3)
        return c;
    float thickness = upperLevel - lowerLevel;
    // The eye's height in the slab's units: 0 at the floor, 1 at the roof.
    float y = clamp((eye.y - lowerLevel) / thickness, -kCloudsLimit, kCloudsLimit);
    float ta = (0.0 - y) / dir.y;
    float tb = (1.0 - y) / dir.y;
    float t0 = max(min(ta, tb), 0.0);
    float t1 = max(ta, tb);
    if (t1 <= 0.0)
        return c;
    int n = clamp(marchingSteps, 1, 255);
    float dt = (t1 - t0) / float(n);
    float s = min(dt, 1e4);
    float2 origin = clamp(eye.xz / thickness, -kCloudsLimit, kCloudsLimit) -
                    clamp(windVelocity.xz * time / thickness, -kCloudsLimit, kCloudsLimit);
    float threshold = 1.0 - saturate(cloudyness);
    float transmittance = 1.0;
    [loop]
    for (int k = 0; k < n; k++)
    {
        float t = t0 + (float(k) + 0.5) * dt;
        float h = saturate(y + dir.y * t);
        float noise = CloudNoise(origin + dir.xz * t);
        float d = saturate((noise - threshold) * 4.0) * saturate(4.0 * h * (1.0 - h));
        transmittance *= exp(-3.0 * d * s);
    }
    float3 toSun = -sunDirection;
    float forward = saturate(dot(dir, toSun));
    forward *= forward;
    forward *= forward;
    forward *= forward;
    float3 light = 0.6 + 0.4 * skyColor +
                   sunColor * (0.5 * saturate(toSun.y) + 0.5 * forward);
    return float4(skyColor * transmittance + light * (1.0 - transmittance), c.a);
}
