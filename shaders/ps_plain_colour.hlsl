// The vertex colour times the material colour, unlit.

cbuffer Material : register(b2)
{
    float4 materialColour;
    float emissiveBrightness;
    uint materialId;
    uint materialFlags;
};

struct PixelIn
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

float4 main(PixelIn i) : SV_Target0
{
    return i.colour * materialColour;
}
