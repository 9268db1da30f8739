// The ray tracer's constant data (slot 3, 16008 bytes, the layout of
// tRaytraceEffect::ShaderConsts), its material and light records, and the 96-byte task both
// passes share. Records are read as float4 rows: a material is 27 rows from rtMaterials[27 i],
// a light 4 rows from rtLights[4 i]. Include raytrace_walk.hlsli first.

cbuffer RaytraceConstants : register(b3)
{
    float4 rtCamera[5];  // rows 0-3 camera to world, row 4 (aspect, -1, 1 / tan(fov / 2), 1)
    float4 rtMaterials[864];
    float4 rtLights[128];
    uint rtLightCount;
    uint rtRootUnit;
    int rtCloudIterations;
    int rtSkyIndex;  // -1: no sky
    uint rtWidth;
    uint rtHeight;
    int rtMaxSecondaryRays;
    int rtRaysWithShadow;
    float3 rtRootOrigin;
    float rtRootSide;
    float rtInvRootSide;
    float rtTime;
};

static const uint kRtMaterialRows = 27;
static const uint kRtMaxLights = 32;

// One queued secondary ray: the pixel it adds to, the ray in world space, the weight of what
// it finds and its bounce level.
struct RtTask
{
    uint4 pixel;        // x, y, depth (1 for a first bounce), hits to follow at most
    float4 origin;      // xyz, 0
    float4 direction;   // xyz (unit length), 0
    float4 throughput;  // rgb, 0
    float4 view;        // the first surface's view direction xyz; w: hits followed (pass 2)
    float4 surface;     // its normal (towards the viewer) xyz; w: its record, -1 for none
};

float3 RtCameraPosition()
{
    return rtCamera[3].xyz;
}

// A view-space point to world space.
float3 RtViewToWorld(float3 p)
{
    return p.x * rtCamera[0].xyz + p.y * rtCamera[1].xyz + p.z * rtCamera[2].xyz + rtCamera[3].xyz;
}

float3 RtViewToWorldDirection(float3 v)
{
    return v.x * rtCamera[0].xyz + v.y * rtCamera[1].xyz + v.z * rtCamera[2].xyz;
}

// Record fields; rec is a record index below kRtMaxMaterials.
float4 RtMaterialRect(uint rec, uint slot)
{
    return rtMaterials[rec * kRtMaterialRows + slot];
}

float4 RtMaterialSize(uint rec, uint slot)
{
    return rtMaterials[rec * kRtMaterialRows + 12 + slot];
}

float3 RtMaterialColour(uint rec)
{
    return rtMaterials[rec * kRtMaterialRows + 24].rgb;
}

float RtMaterialAmount(uint rec)
{
    return rtMaterials[rec * kRtMaterialRows + 24].a;
}

// (key, reflection mode, secondary rays, present slots)
uint4 RtMaterialWords(uint rec)
{
    return asuint(rtMaterials[rec * kRtMaterialRows + 25]);
}

// (density inside, dispersion, refractive index, emissive brightness)
float4 RtMaterialOptics(uint rec)
{
    return rtMaterials[rec * kRtMaterialRows + 26];
}

bool RtMaterialHasSlot(uint rec, uint slot)
{
    return (RtMaterialWords(rec).w & (1u << slot)) != 0;
}

// A texture coordinate in the record slot's atlas tile: wrapped into the tile.
float2 RtTileUv(uint rec, uint slot, float2 uv)
{
    float4 r = RtMaterialRect(rec, slot);
    return r.xy + frac(uv) * r.zw;
}

// Not-a-number and infinities become 0, per component.
float3 RtFinite(float3 v)
{
    return float3(isfinite(v.x) ? v.x : 0.0, isfinite(v.y) ? v.y : 0.0,
                  isfinite(v.z) ? v.z : 0.0);
}

// A world-space ray through the traced tree (root fields of the constants); tMax in the same
// units as the ray parameter. RtWalkBegin comes first.
RtHit RtTraceWorld(float3 origin, float3 direction, float tMax)
{
    float3 o = (origin - rtRootOrigin) * rtInvRootSide;
    float3 d = direction * rtInvRootSide;
    RtHit h;
    h.hit = false;
    h.t = tMax;
    h.recordUnit = 0;
    h.entryUnit = 0;
    h.barycentric = float2(0, 0);
    h.rotation = float4(0, 0, 0, 1);
    if (any(!isfinite(o)) || any(!isfinite(d)) || all(d == 0.0))
        return h;
    return RtWalk(rtRootUnit, rtRootMeshLevel, o, d, tMax);
}
