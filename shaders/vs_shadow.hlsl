// The shadow mask: mesh vertices seen by the scene camera, with their offset from the light.

#include "constants.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float4 row0 : TEXCOORD1;
    float4 row1 : TEXCOORD2;
    float4 row2 : TEXCOORD3;
    float4 row3 : TEXCOORD4;
};

struct VertexOut
{
    float4 position : SV_Position;
    float3 fromLight : TEXCOORD0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    float4 world = mul(float4(i.position, 1.0), float4x4(i.row0, i.row1, i.row2, i.row3));
    o.position = mul(mul(world, view), projection);
    o.fromLight = world.xyz - lightWorldPosition;
    return o;
}
