// Ray tracer, pass 1: one thread per pixel of the input image I. A = I everywhere. Where the
// G-buffer (the same size as I; else nothing more happens) shows a surface whose material key
// names a Reflect or Refract record, the pixel queues one task into the task buffer: the ray
// leaves the surface's world position (view-space G-buffer position and normal taken to world
// space by the camera rows) mirrored about the normal (Reflect), or bent into the surface by
// 1 / refractive index (Refract; total internal reflection mirrors), started a small distance
// off the surface; throughput = the reflection amount, depth 1, at most min("MaxSecondaryRays",
// the record's secondary rays) hits to follow; the view direction, the normal and the record
// go along for pass 2 (which splits a dispersive refraction by colour). Such a pixel writes
// I x (1 - amount) into B, which pass 2 reads and completes into A. Tasks past the buffer's
// capacity are dropped (their pixels keep I). Unknown keys, degenerate normals and rays that
// are not finite queue nothing.

StructuredBuffer<uint4> rtNodes : register(t1);
StructuredBuffer<uint4> rtHash : register(t4);

#include "raytrace_walk.hlsli"
#include "raytrace_consts.hlsli"

RWTexture2D<float4> outA : register(u0);
RWStructuredBuffer<RtTask> tasks : register(u1);
RWTexture2D<float4> outB : register(u2);
Texture2D<float4> inputImage : register(t0);
Texture2D<float4> gPosition : register(t2);
Texture2D<float4> gNormal : register(t3);

// The world distance a secondary ray starts off its surface.
float SurfaceOffset()
{
    return 2e-4 * max(rtRootSide, 1e-3);
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint iw, ih;
    inputImage.GetDimensions(iw, ih);
    if (id.x >= iw || id.y >= ih)
        return;
    int3 at = int3(id.xy, 0);
    float4 c = inputImage.Load(at);
    outA[id.xy] = c;

    uint gw, gh, nw, nh;
    gPosition.GetDimensions(gw, gh);
    gNormal.GetDimensions(nw, nh);
    if (gw != iw || gh != ih || nw != iw || nh != ih)
        return;
    float4 position = gPosition.Load(at);
    uint rec;
    if (!RtFindMaterial(asuint(position.w), rec))
        return;
    uint mode = RtMaterialWords(rec).y;
    if (mode != 1u && mode != 2u)
        return;
    float amount = saturate(RtMaterialAmount(rec));

    float3 p = RtViewToWorld(position.xyz);
    float3 n = RtViewToWorldDirection(gNormal.Load(at).xyz);
    float3 v = p - RtCameraPosition();
    if (dot(n, n) < 1e-12 || dot(v, v) < 1e-24)
        return;
    n = normalize(n);
    v = normalize(v);
    // The G-buffer's normal faces the viewer; keep it so for the offset.
    if (dot(n, v) > 0.0)
        n = -n;
    float3 d = reflect(v, n);
    float3 o = p + n * SurfaceOffset();
    if (mode == 2u)
    {
        float index = max(RtMaterialOptics(rec).z, 1e-3);
        float3 r = refract(v, n, 1.0 / index);
        if (dot(r, r) > 0.0)
        {
            d = normalize(r);
            o = p - n * SurfaceOffset();
        }
    }
    if (any(!isfinite(o)) || any(!isfinite(d)))
        return;

    uint capacity, stride;
    tasks.GetDimensions(capacity, stride);
    uint i = tasks.IncrementCounter();
    if (i >= capacity)
        return;
    RtTask task;
    int hits = min(rtMaxSecondaryRays, int(RtMaterialWords(rec).z));
    task.pixel = uint4(id.xy, 1, uint(max(hits, 0)));
    task.origin = float4(o, 0.0);
    task.direction = float4(d, 0.0);
    task.throughput = float4(amount, amount, amount, 0.0);
    task.view = float4(v, 0.0);
    task.surface = float4(n, float(rec));
    tasks[i] = task;
    outB[id.xy] = float4(c.rgb * (1.0 - amount), c.a);
}
