// Mesh vertices placed by the instance matrix and the camera, with their vertex colour: the
// materials' stand-in until the lit geometry pass has its own shaders.

cbuffer Camera : register(b0)
{
    float4x4 view;
    float4x4 projection;
    float4x4 modelViewProjection;
    float4x4 inverseViewTransposed;
    float4x4 inverseView;
};

struct VertexIn
{
    float3 position : POSITION0;
    float4 colour : COLOR0;
    float4 row0 : TEXCOORD1;
    float4 row1 : TEXCOORD2;
    float4 row2 : TEXCOORD3;
    float4 row3 : TEXCOORD4;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    float4 world = mul(float4(i.position, 1.0), float4x4(i.row0, i.row1, i.row2, i.row3));
    o.position = mul(mul(world, view), projection);
    o.colour = i.colour;
    return o;
}
