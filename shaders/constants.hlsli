// Constant blocks of the renderer's programs, by slot: 0 camera, 1 light, 2 material, 4 the
// geometry pass's ambient light. Blocks a program does not read are dropped by the converter.

cbuffer Camera : register(b0)
{
    float4x4 view;
    float4x4 projection;
    float4x4 modelViewProjection;
    float4x4 inverseViewTransposed;
    float4x4 inverseView;
};

cbuffer Light : register(b1)
{
    float3 lightViewPosition;
    float3 lightWorldPosition;
    float3 cameraViewPosition;
    float4 lightDiffuse;
    float4 lightAmbient;
    float lightBrightness;
    float lightInvRange;  // infinite for range 0
    float lightShadowBias;
};

cbuffer Material : register(b2)
{
    float4 materialColour;
    float emissiveBrightness;
    uint materialId;
    uint materialFlags;  // bit 0 lighted; bit 1 + slot: that texture is bound
};

cbuffer Ambient : register(b4)
{
    float4x4 irradianceRed;  // spherical-harmonic quadratic forms, one per channel
    float4x4 irradianceGreen;
    float4x4 irradianceBlue;
    float4 ambientColour;
    float imageIntensity;
};

// Zero stays zero instead of becoming not-a-number: lines and overlays have no normals, and a
// surface without texture-coordinate change has no tangent frame.
float3 SafeNormalize(float3 v)
{
    float l = dot(v, v);
    return l > 0.0 ? v * rsqrt(l) : float3(0, 0, 0);
}
