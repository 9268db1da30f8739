// Light-distance faces: mesh vertices placed by the instance matrix and the face camera; only
// their depth is kept.

#include "constants.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float4 row0 : TEXCOORD1;
    float4 row1 : TEXCOORD2;
    float4 row2 : TEXCOORD3;
    float4 row3 : TEXCOORD4;
};

float4 main(VertexIn i) : SV_Position
{
    float4 world = mul(float4(i.position, 1.0), float4x4(i.row0, i.row1, i.row2, i.row3));
    return mul(mul(world, view), projection);
}
