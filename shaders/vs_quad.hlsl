// Screen and effect quads: the corner as a row vector times model x view x projection, and its
// texture coordinate.

#include "constants.hlsli"

struct VertexIn
{
    float3 position : POSITION0;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(float4(i.position, 1.0), modelViewProjection);
    o.uv = i.uv;
    return o;
}
