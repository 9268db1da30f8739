// Ray tracer, pass 2: one thread per task that pass 1 queued (the count copied into
// taskCount, bounded by the task buffer's size). Each task's ray is traced once through the
// traced tree. A hit adds throughput x the hit material's diffuse colour (the record colour
// times its diffuse tile, sampled bilinear at the triangle's interpolated texture coordinate
// when the record has one) to B at the task's pixel and writes the sum into A; a miss adds the
// sky record's colour, or nothing without a sky. A hit whose key has no record is shaded as the
// default material (white).

StructuredBuffer<uint4> rtNodes : register(t0);
StructuredBuffer<uint4> rtHash : register(t4);

#include "raytrace_walk.hlsli"
#include "raytrace_consts.hlsli"

RWTexture2D<float4> outA : register(u0);
RWStructuredBuffer<RtTask> tasks : register(u2);
Buffer<float> taskCount : register(t1);
Texture2D<float4> passB : register(t3);
Texture2D<float4> diffuseAtlas : register(t6);
SamplerState diffuseSampler : register(s6);

// The diffuse colour of record rec at texture coordinate uv.
float3 DiffuseColour(uint rec, float2 uv)
{
    float3 c = RtMaterialColour(rec);
    if (RtMaterialHasSlot(rec, 0))
        c *= diffuseAtlas.SampleLevel(diffuseSampler, RtTileUv(rec, 0, uv), 0).rgb;
    return c;
}

// The hit's diffuse colour at its interpolated texture coordinate.
float3 HitColour(RtHit h)
{
    uint4 w1 = RtUnit(h.recordUnit + 1);
    uint4 w2 = RtUnit(h.recordUnit + 2);
    float2 ta = asfloat(w1.xy);
    float2 tb = asfloat(w1.zw);
    float2 tc = asfloat(w2.xy);
    float2 bc = h.barycentric;
    float2 uv = ta + bc.x * (tb - ta) + bc.y * (tc - ta);
    uint rec;
    if (!RtFindMaterial(w2.w, rec))
        return float3(1, 1, 1);
    return DiffuseColour(rec, uv);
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
    float3 o = task.origin.xyz;
    float3 d = task.direction.xyz;
    RtHit h = RtTraceWorld(o, d, kRtFar);
    float3 found = float3(0, 0, 0);
    if (h.hit)
        found = HitColour(h);
    else if (rtSkyIndex >= 0 && uint(rtSkyIndex) < kRtMaxMaterials)
        found = RtMaterialColour(uint(rtSkyIndex));
    float3 sum = base.rgb + task.throughput.rgb * RtFinite(found);
    outA[pixel] = float4(RtFinite(sum), base.a);
}
