// Shared by both depth-of-field passes: the directional bokeh blur uses the high kernel when
// the centre's circle of confusion is above the low threshold, else the low one. Sharper samples behind a
// blurred centre weigh less, so that focused objects do not bleed into their background.

cbuffer Effect : register(b3)
{
    float4 kernels[128];  // four kernels of 32 rows: xy offsets per unit of circle of confusion
    uint samplesPerBlur;
    uint lowSamplesPerBlur;
    float lowThreshold;
};

float3 DirectionalBlur(Texture2D t, SamplerState s, float2 p, uint highKernel, uint lowKernel)
{
    float coc = t.SampleLevel(s, p, 0).w;
    bool high = abs(coc) > lowThreshold;
    uint base = (high ? highKernel : lowKernel) * 32;
    uint n = min(high ? samplesPerBlur : lowSamplesPerBlur, 32u);
    float3 sum = float3(0, 0, 0);
    float weights = 0.0;
    for (uint j = 0; j < n; ++j)
    {
        float4 c = t.SampleLevel(s, p + kernels[base + j].xy * abs(coc), 0);
        float w = 1.0;
        if (abs(c.w) + 0.02 < abs(coc) && c.w < coc)
            w = min(30.0 * abs(c.w), 1.0);
        sum += w * c.rgb;
        weights += w;
    }
    // Every tap weighed nothing: keep the centre.
    if (weights <= 0.0)
        return t.SampleLevel(s, p, 0).rgb;
    return sum / weights;
}

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
