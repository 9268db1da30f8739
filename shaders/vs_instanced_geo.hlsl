// Mesh vertices of the geometry and forward passes: placed by the instance matrix and the
// camera, with view-space position and normal, world-space face normal and the image-based
// irradiance of the smooth normal.

#include "constants.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float id : POSITION1;
    float3 normal : NORMAL0;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
    float3 faceNormal : NORMAL1;
    float4 row0 : TEXCOORD1;
    float4 row1 : TEXCOORD2;
    float4 row2 : TEXCOORD3;
    float4 row3 : TEXCOORD4;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 viewPosition : TEXCOORD1;  // w: the triangle id
    float3 viewNormal : TEXCOORD2;
    float3 worldFaceNormal : TEXCOORD3;
    float3 colour : COLOR0;
    float3 irradiance : COLOR1;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    float4x4 instance = float4x4(i.row0, i.row1, i.row2, i.row3);
    float3x3 rotation = float3x3(i.row0.xyz, i.row1.xyz, i.row2.xyz);
    float4 world = mul(float4(i.position, 1.0), instance);
    float4 vp = mul(world, view);
    o.position = mul(vp, projection);
    o.uv = i.uv;
    o.viewPosition = float4(vp.xyz, i.id);
    float3 wn = mul(i.normal, rotation);
    o.viewNormal = SafeNormalize(mul(float4(wn, 1.0), inverseViewTransposed).xyz);
    o.worldFaceNormal = SafeNormalize(mul(i.faceNormal, rotation));
    o.colour = i.colour.rgb;
    float4 q = float4(wn, 1.0);
    o.irradiance = float3(dot(q, mul(irradianceRed, q)), dot(q, mul(irradianceGreen, q)),
                          dot(q, mul(irradianceBlue, q))) *
                   imageIntensity;
    return o;
}
