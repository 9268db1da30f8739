// Plain copy: texture 0 through sampler 0 at the quad's texture coordinate.

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    return source.Sample(sourceSampler, i.uv);
}
