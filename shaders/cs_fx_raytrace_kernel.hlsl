// Ray tracer, pass 2: one thread per task that pass 1 queued (the count copied into taskCount,
// bounded by the task buffer's size). A[pixel] = B[pixel] + what the task's ray brings back:
//
// Path. The ray follows up to the task's hit limit (min("MaxSecondaryRays", the first surface
// record's secondary rays)) hits. A hit on a material of reflection mode 0 (or amount 0) adds
// throughput x its shading and ends the path; a Reflect or Refract hit adds
// throughput x (1 - amount) x its shading, multiplies the throughput by the amount and goes on:
// Reflect mirrors about the facing shading normal; Refract bends by Snell's law with the
// record's index, entering where the ray meets the geometric normal's front (index 1 / n) and
// leaving at its back (n); total internal reflection mirrors instead. While inside a refracting
// material the throughput falls by exp(-density x distance x (1 - 0.9 x colour)) per channel:
// thick glass darkens, least in its own colour. Dispersion d makes red, green and blue three
// paths with indices n (1 - 0.02 d), n, n (1 + 0.02 d), split at the first dispersive
// refraction (pass 1's surface included), each carrying its own channel.
//
// Shading of a hit. albedo = record colour x diffuse tile (slot 0) at the interpolated texture
// coordinate. Every light record adds diffuse x brightness x saturate(1 - distance / range) x
// max(0, N.L) and its ambient, N the interpolated packed vertex normal taken back to world
// space (the geometric normal where it is zero); a light with a range of 0 (1 / range not
// finite) adds its ambient only. The result times albedo, plus emissive tile (slot 5) x
// emissive brightness. Hits at bounce levels below "RaysWithShadow" (the first hit is level
// 0) send one shadow ray per light, started the light's shadow bias off the surface on the
// light's side; it passes through up to 4 triangles whose leaf entry has the refract bit,
// taking their record colour each time, and any other triangle blocks the light. The light's
// distance atlas (slot 5) is not used: every shadow is traced. A key without a record is
// shaded as the default material (white, lit, not reflecting).
//
// Misses. The sky record's environment cube (slots 6-11 by the direction's major axis) or,
// without one, its colour; nothing without a sky (index -1). With "CloudIteratios" above 0 the
// cloud layer of clouds_layer.hlsli is marched over it in that many steps, moved by "Time".
//
// Every value written is finite: non-finite colours become 0, directions and normals of zero
// length end the path.

StructuredBuffer<uint4> rtNodes : register(t0);
StructuredBuffer<uint4> rtHash : register(t4);

#include "raytrace_walk.hlsli"
#include "raytrace_consts.hlsli"
#include "clouds_layer.hlsli"

RWTexture2D<float4> outA : register(u0);
RWStructuredBuffer<RtTask> tasks : register(u2);
Buffer<float> taskCount : register(t1);
Texture2D<float4> passB : register(t3);
Texture2D<float4> diffuseAtlas : register(t6);
Texture2D<float4> emissiveAtlas : register(t11);
Texture2D<float4> environmentAtlas : register(t12);
SamplerState diffuseSampler : register(s6);
SamplerState emissiveSampler : register(s11);
SamplerState environmentSampler : register(s12);

static const uint kShadowLayers = 4;
static const float kDispersionSpread = 0.02;

struct Surface
{
    float3 p;       // world position
    float3 n;       // shading normal, world, unit length
    float3 g;       // geometric normal, world, unit length
    float2 uv;      // interpolated texture coordinate
    uint rec;       // material record
    bool known;     // the key has a record
    bool refracts;  // the leaf entry's refract bit
};

float SurfaceOffset()
{
    return 2e-4 * max(rtRootSide, 1e-3);
}

float3 UnpackNormal(uint w)
{
    float3 c = float3(w & 0xFFu, (w >> 8) & 0xFFu, (w >> 16) & 0xFFu);
    return (c - 127.5) / 127.5;
}

float3 SafeNormalize(float3 v, float3 fallback)
{
    float l = dot(v, v);
    return l > 1e-20 && isfinite(l) ? v * rsqrt(l) : fallback;
}

// known and rec: the material lookup of the hit's key (word 2.w of its record).
Surface HitSurface(RtHit h, float3 o, float3 d, bool known, uint rec)
{
    Surface s;
    s.p = o + h.t * d;
    uint4 w0 = RtUnit(h.recordUnit);
    uint4 w1 = RtUnit(h.recordUnit + 1);
    uint4 w2 = RtUnit(h.recordUnit + 2);
    float3 g = asfloat(RtUnit(h.recordUnit + 3).xyz);
    float2 bc = h.barycentric;
    float2 ta = asfloat(w1.xy);
    float2 tb = asfloat(w1.zw);
    float2 tc = asfloat(w2.xy);
    s.uv = ta + bc.x * (tb - ta) + bc.y * (tc - ta);
    float3 n = UnpackNormal(w0.x) * (1.0 - bc.x - bc.y) + UnpackNormal(w0.y) * bc.x +
               UnpackNormal(w0.z) * bc.y;
    // Both normals live in the hit subtree's space: rotate them back (scales are uniform).
    float4 q = h.rotation;
    s.g = SafeNormalize(RtRotate(-q.xyz, q.w, g), -d);
    s.n = SafeNormalize(RtRotate(-q.xyz, q.w, n), s.g);
    s.known = known;
    s.rec = rec;
    s.refracts = (RtUnit(h.entryUnit).x & 1u) != 0;
    return s;
}

float3 Albedo(Surface s)
{
    if (!s.known)
        return float3(1, 1, 1);
    float3 c = RtMaterialColour(s.rec);
    if (RtMaterialHasSlot(s.rec, 0))
        c *= diffuseAtlas.SampleLevel(diffuseSampler, RtTileUv(s.rec, 0, s.uv), 0).rgb;
    return c;
}

float3 Emissive(Surface s)
{
    if (!s.known || !RtMaterialHasSlot(s.rec, 5))
        return float3(0, 0, 0);
    return emissiveAtlas.SampleLevel(emissiveSampler, RtTileUv(s.rec, 5, s.uv), 0).rgb *
           RtMaterialOptics(s.rec).w;
}

// The environment cube of record rec along dir: the face of the major axis (+x, -x, +y, -y,
// +z, -z in slots 6-11) at the usual cube-face coordinates.
float3 EnvironmentColour(uint rec, float3 dir)
{
    float3 a = abs(dir);
    uint face;
    float2 uv;
    float m;
    if (a.x >= a.y && a.x >= a.z)
    {
        face = dir.x > 0.0 ? 0u : 1u;
        m = a.x;
        uv = float2(dir.x > 0.0 ? -dir.z : dir.z, -dir.y);
    }
    else if (a.y >= a.z)
    {
        face = dir.y > 0.0 ? 2u : 3u;
        m = a.y;
        uv = float2(dir.x, dir.y > 0.0 ? dir.z : -dir.z);
    }
    else
    {
        face = dir.z > 0.0 ? 4u : 5u;
        m = a.z;
        uv = float2(dir.z > 0.0 ? dir.x : -dir.x, -dir.y);
    }
    uv = saturate(uv / max(m, 1e-20) * 0.5 + 0.5);
    float4 r = RtMaterialRect(rec, 6 + face);
    return environmentAtlas.SampleLevel(environmentSampler, r.xy + uv * r.zw, 0).rgb;
}

float3 SkyColour(float3 dir)
{
    if (rtSkyIndex < 0 || uint(rtSkyIndex) >= kRtMaxMaterials)
        return float3(0, 0, 0);
    uint rec = uint(rtSkyIndex);
    float3 sky = RtMaterialHasSlot(rec, 6) ? EnvironmentColour(rec, dir) : RtMaterialColour(rec);
    return RtFinite(CloudsOverSky(dir, sky, rtCloudIterations, rtTime));
}

// The refraction index of a record for a channel (-1: all three alike).
float ChannelIndex(uint rec, int channel)
{
    float4 optics = RtMaterialOptics(rec);
    float index = optics.z;
    if (channel >= 0)
        index *= 1.0 + float(channel - 1) * kDispersionSpread * optics.y;
    return max(index, 1e-3);
}

bool Dispersive(uint rec)
{
    return RtMaterialWords(rec).y == 2u && RtMaterialOptics(rec).y != 0.0;
}

// d bent through a surface of geometric normal g; inside tells which side the ray ends on.
// Total internal reflection mirrors.
float3 Refracted(float3 d, float3 g, float index, inout float3 o, float3 p, out bool inside)
{
    bool entering = dot(d, g) < 0.0;
    float3 n = entering ? g : -g;
    float3 r = refract(d, n, entering ? 1.0 / index : index);
    if (dot(r, r) <= 0.0)
    {
        inside = !entering;
        o = p + n * SurfaceOffset();
        return reflect(d, n);
    }
    inside = entering;
    o = p - n * SurfaceOffset();
    return normalize(r);
}

struct PathResult
{
    float3 colour;
    uint hits;
    bool split;  // a dispersive refraction was met on an all-channel path
};

// The path of one ray; channel -1 carries all three channels and stops (split) at the first
// dispersive refraction, channels 0-2 carry one each.
//
// The walk has one call site: each step traces either the path's next ray or the shadow ray of
// the light of the hit being shaded (up to kShadowLayers refracting triangles, taking their
// record colours; any other triangle blocks the light). The device runs every call site a
// shader holds whether a thread takes it or not, so the steps share one.
PathResult TracePath(float3 o, float3 d, float3 throughput, uint limit, bool inside,
                     uint medium, int channel)
{
    PathResult r;
    r.colour = float3(0, 0, 0);
    r.hits = 0;
    r.split = false;
    Surface s;
    s.p = float3(0, 0, 0);
    s.n = float3(0, 0, 1);
    s.g = s.n;
    s.uv = float2(0, 0);
    s.rec = 0;
    s.known = false;
    s.refracts = false;
    bool shading = false;  // tracing the shadow rays of the hit s
    bool shadows = false;  // its level sends them
    uint count = min(rtLightCount, kRtMaxLights);
    uint light = 0;
    uint layer = 0;
    float3 lit = float3(0, 0, 0);
    float3 term = float3(0, 0, 0);  // the shaded light's diffuse part, before its shadow
    float3 lightPos = float3(0, 0, 0);
    float3 so = float3(0, 0, 0);  // the shadow ray's origin
    float3 tint = float3(1, 1, 1);
    uint steps = limit * (1u + count * kShadowLayers) + 1u;
    bool missed = false;  // the path left into the sky, along d
    [loop]
    for (uint step = 0; step < steps; step++)
    {
        if (!shading && r.hits >= limit)
            break;
        float3 ro = shading ? so : o;
        float3 rd = shading ? lightPos - so : d;
        RtHit h = RtTraceWorld(ro, rd, shading ? 1.0 : kRtFar);
        // The hit's material, for either kind of ray: one call site of the lookup.
        uint hitRec = 0;
        bool hitKnown = h.hit && RtFindMaterial(RtUnit(h.recordUnit + 2).w, hitRec);
        if (shading)
        {
            if (h.hit && (RtUnit(h.entryUnit).x & 1u) != 0 && layer + 1u < kShadowLayers)
            {
                // Through a refracting triangle, tinted by its colour.
                if (hitKnown)
                    tint *= RtMaterialColour(hitRec);
                so += rd * h.t + SafeNormalize(rd, float3(0, 0, 0)) * SurfaceOffset();
                layer += 1u;
                continue;
            }
            lit += term * (h.hit ? float3(0, 0, 0) : tint);
            light += 1u;
        }
        else
        {
            if (!h.hit)
            {
                missed = true;
                break;
            }
            r.hits += 1;
            if (inside)
            {
                float4 optics = RtMaterialOptics(medium);
                float3 absorb = optics.x * h.t * (1.0 - 0.9 * saturate(RtMaterialColour(medium)));
                throughput *= exp(-max(absorb, 0.0));
            }
            s = HitSurface(h, o, d, hitKnown, hitRec);
            uint hitMode = s.known ? RtMaterialWords(s.rec).y : 0u;
            if (hitMode == 2u && channel < 0 && Dispersive(s.rec))
            {
                r.split = true;
                return r;
            }
            shadows = int(r.hits - 1u) < rtRaysWithShadow;
            shading = true;
            lit = float3(0, 0, 0);
            light = 0;
        }
        // The lights of s from `light` on: each adds its ambient, an unshadowed one its
        // diffuse part at once; the next one whose shadow is traced stops the round.
        bool traceShadow = false;
        [loop]
        for (; light < count; light++)
        {
            float4 position = rtLights[4 * light];
            float4 diffuse = rtLights[4 * light + 1];
            float4 terms = rtLights[4 * light + 2];  // brightness, 0, 0, shadow bias
            lit += rtLights[4 * light + 3].rgb;
            float invRange = position.w;
            if (!isfinite(invRange))
                continue;
            float3 L = position.xyz - s.p;
            float distance = length(L);
            if (!(distance > 1e-6))
                continue;
            float attenuation = saturate(1.0 - distance * invRange);
            float nl = dot(s.n, L / distance);
            if (attenuation <= 0.0 || nl <= 0.0)
                continue;
            term = diffuse.rgb * terms.x * attenuation * nl;
            if (!shadows)
            {
                lit += term;
                continue;
            }
            lightPos = position.xyz;
            float3 side = dot(s.g, lightPos - s.p) >= 0.0 ? s.g : -s.g;
            so = s.p + side * max(terms.w, SurfaceOffset());
            tint = float3(1, 1, 1);
            layer = 0;
            traceShadow = true;
            break;
        }
        if (traceShadow)
            continue;

        // s is shaded: the path ends on it or goes on from it.
        shading = false;
        float3 shade = RtFinite(Albedo(s) * lit + Emissive(s));
        uint mode = s.known ? RtMaterialWords(s.rec).y : 0u;
        float amount = s.known ? saturate(RtMaterialAmount(s.rec)) : 0.0;
        if ((mode != 1u && mode != 2u) || amount <= 0.0)
        {
            r.colour += throughput * shade;
            break;
        }
        r.colour += throughput * (1.0 - amount) * shade;
        throughput *= amount;
        if (mode == 1u)
        {
            float3 n = dot(s.n, d) < 0.0 ? s.n : -s.n;
            d = reflect(d, n);
            o = s.p + n * SurfaceOffset();
            inside = false;
        }
        else
        {
            d = Refracted(d, s.g, ChannelIndex(s.rec, channel), o, s.p, inside);
            medium = s.rec;
        }
        if (all(throughput < 1e-5) || any(!isfinite(d)))
            break;
    }
    // The sky after the loop: its clouds are marched once a path, not at every step.
    if (missed)
        r.colour += throughput * SkyColour(d);
    r.colour = RtFinite(r.colour);
    return r;
}

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint capacity, stride;
    tasks.GetDimensions(capacity, stride);
    uint n = min(asuint(taskCount[0]), capacity);
    if (id.x >= n)
        return;
    RtTask task = tasks[id.x];
    uint aw, ah, bw, bh;
    outA.GetDimensions(aw, ah);
    passB.GetDimensions(bw, bh);
    uint2 pixel = task.pixel.xy;
    if (pixel.x >= aw || pixel.y >= ah || pixel.x >= bw || pixel.y >= bh)
        return;
    float4 base = passB.Load(int3(pixel, 0));
    RtWalkBegin();

    int first = int(task.surface.w);
    bool firstKnown = first >= 0 && uint(first) < kRtMaxMaterials;
    uint firstRec = firstKnown ? uint(first) : 0u;
    bool refractedFirst = firstKnown && RtMaterialWords(firstRec).y == 2u;
    uint limit = task.pixel.w;
    float3 found = float3(0, 0, 0);
    uint hits = 0;
    // Pass 1 bent the ray already unless the first surface disperses. The path has one call
    // site: the all-channel path first and, once it meets a dispersive refraction (or the first
    // surface disperses), one path per channel. The device runs every call site a shader holds
    // whether a thread takes it or not, so each one more is paid by every task.
    bool splitFirst = refractedFirst && Dispersive(firstRec);
    int channel = splitFirst ? 0 : -1;
    [loop]
    for (uint round = 0; round < 4u && channel <= 2; round++)
    {
        float3 mask = channel < 0 ? float3(1, 1, 1)
                                  : float3(channel == 0, channel == 1, channel == 2);
        float3 o = task.origin.xyz;
        float3 d = task.direction.xyz;
        bool inside = refractedFirst;
        if (splitFirst)
        {
            // Back on the surface (pass 1 started the ray below it, or above after a total
            // reflection), then bent for this channel.
            float3 nv = task.surface.xyz;
            float side = dot(task.direction.xyz, nv) < 0.0 ? 1.0 : -1.0;
            float3 p = o + nv * (side * SurfaceOffset());
            d = Refracted(task.view.xyz, nv, ChannelIndex(firstRec, channel), o, p, inside);
        }
        PathResult one =
            TracePath(o, d, task.throughput.rgb * mask, limit, inside, firstRec, channel);
        if (channel < 0)
        {
            if (!one.split)
            {
                found = one.colour;
                hits = one.hits;
                break;
            }
            channel = 0;
            continue;
        }
        found += one.colour * mask;
        hits = max(hits, one.hits);
        channel += 1;
    }
    task.view.w = float(hits);
    tasks[id.x] = task;
    outA[pixel] = float4(RtFinite(base.rgb + RtFinite(found)), base.a);
}
