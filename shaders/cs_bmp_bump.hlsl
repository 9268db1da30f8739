// Bump: input 1 lit through input 2 read as a normal map (rgb x 2 - 1, its x and y times
// "Bump amount", normalised). L points from the pixel (uv, 0) to Position, H halfway between L
// and the viewer (0, 0, 1); the colour is input 1 x (Ambient + saturate(n . L) x Diffuse) +
// saturate(n . H)^16 x "Specular amount" x Specular, saturated, with input 1's alpha. Zero
// vectors stay zero instead of being normalised.
#include "cs_bmp_common.hlsli"

cbuffer Constants : register(b0)
{
    float4 ambient;
    float4 diffuse;
    float4 specular;
    float3 position;
    float specularAmount;
    float bumpAmount;
};

Texture2D input0 : register(t0);
Texture2D input1 : register(t1);

float3 SafeNormalize(float3 v)
{
    return v / max(length(v), 1e-6);
}

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    float2 size;
    if (!TargetPixel(id.xy, size))
        return;
    float2 uv = PixelUv(id.xy, size);
    float4 c = input0.SampleLevel(bitmapSampler, uv, 0);
    float3 n = input1.SampleLevel(bitmapSampler, uv, 0).rgb * 2.0 - 1.0;
    n = SafeNormalize(float3(n.xy * bumpAmount, n.z));
    float3 l = SafeNormalize(position - float3(uv, 0.0));
    float3 hv = SafeNormalize(l + float3(0.0, 0.0, 1.0));
    float lit = saturate(dot(n, l));
    float spec = pow(saturate(dot(n, hv)), 16.0) * specularAmount;
    float3 rgb = c.rgb * (ambient.rgb + lit * diffuse.rgb) + spec * specular.rgb;
    target[id.xy] = float4(saturate(rgb), c.a);
}
