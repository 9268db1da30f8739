// The cloud layer over a sky: a slab between heights kCloudBase and kCloudTop above the eye,
// its density a few octaves of value noise in the slab's plane that the wind (x += 0.05 Time,
// z += 0.02 Time) carries along. A view direction that climbs is marched through the slab in
// a given number of equal steps (at most 255): each step's density d thins the light by
// exp(-d x step length x kCloudExtinction) and adds white cloud for what it takes away. Pure
// functions of direction, step count and time, so one time gives one sky.

static const float kCloudBase = 1.0;
static const float kCloudTop = 1.6;
static const float kCloudExtinction = 3.0;

float CloudHash(float2 p)
{
    p = frac(p * float2(0.1031, 0.1030));
    p += dot(p, p.yx + 33.33);
    return frac((p.x + p.y) * p.x);
}

float CloudValueNoise(float2 p)
{
    float2 i = floor(p);
    float2 f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    float a = CloudHash(i);
    float b = CloudHash(i + float2(1, 0));
    float c = CloudHash(i + float2(0, 1));
    float d = CloudHash(i + float2(1, 1));
    return lerp(lerp(a, b, u.x), lerp(c, d, u.x), u.y);
}

// Four octaves of value noise, 0..0.9375: the clouds' pattern in the plane.
float CloudNoise(float2 p)
{
    float n = 0.0;
    float amplitude = 0.5;
    [unroll]
    for (int o = 0; o < 4; o++)
    {
        n += amplitude * CloudValueNoise(p);
        p = p * 2.03 + 1.7;
        amplitude *= 0.5;
    }
    return n;
}

// Density 0..1 at a point of the slab (xz in the plane, h the height inside 0..1).
float CloudDensity(float2 xz, float h, float time)
{
    float n = CloudNoise(xz + float2(0.05, 0.02) * time);
    // Thin at the slab's floor and roof.
    float shape = saturate(4.0 * h * (1.0 - h));
    return saturate((n - 0.45) * 2.5) * shape;
}

// The sky colour seen along dir (unit length) with the cloud layer in front of it.
float3 CloudsOverSky(float3 dir, float3 sky, int steps, float time)
{
    if (steps <= 0 || dir.y < 0.02)
        return sky;
    int n = min(steps, 255);
    float t0 = kCloudBase / dir.y;
    float t1 = kCloudTop / dir.y;
    float dt = (t1 - t0) / float(n);
    float transmittance = 1.0;
    [loop]
    for (int i = 0; i < n; i++)
    {
        float t = t0 + (float(i) + 0.5) * dt;
        float3 p = dir * t;
        float h = (p.y - kCloudBase) / (kCloudTop - kCloudBase);
        float d = CloudDensity(p.xz, h, time);
        transmittance *= exp(-d * dt * kCloudExtinction);
    }
    return sky * transmittance + float3(1, 1, 1) * (1.0 - transmittance);
}
