// Colour scale, contrast around 0.5, subtract and add.

cbuffer Effect : register(b3)
{
    float4 colourScale;
    float4 subtractColour;
    float4 addColour;
    float contrast;
};

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    float3 c = source.Sample(sourceSampler, i.uv).rgb;
    float3 rgb = ((c * colourScale.rgb - 0.5) * contrast + 0.5) - subtractColour.rgb + addColour.rgb;
    return float4(max(rgb, 0.0), 1.0);
}
