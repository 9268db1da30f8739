// The point-light model shared by the light quads and the forward pass: falloff over the range
// and the physically based specular and diffuse terms. Needs constants.hlsli.

static const float kPi = 3.14159265358979;

// 16 (1 - (d / range)^4)^2 / (d^2 + 1) inside the range, else 0. A zero range (infinite
// inverse) lights nothing, the point at the light included: the comparison fails for the
// not-a-number distance ratio as well.
float Falloff(float3 L, float invRange)
{
    float d2 = dot(L, L);
    float x = sqrt(d2) * invRange;
    if (!(x < 1.0))
        return 0.0;
    float x2 = x * x;
    float t = 1.0 - x2 * x2;
    return 16.0 * t * t / (d2 + 1.0);
}

// Light reflected towards the camera from a surface at view position p with normal n, for the
// unit light l (zero at the light itself) and the falloff a.
float3 Shade(float3 p, float3 n, float3 l, float3 cameraPosition, float specular,
             float metallic, float roughness, float3 env, float3 albedo, float a)
{
    float3 V = SafeNormalize(cameraPosition - p);
    float3 H = SafeNormalize(V + l);
    float nl = saturate(dot(n, l));
    float nv = saturate(dot(n, V));
    float nh = saturate(dot(n, H));
    float vh = saturate(dot(V, H));
    float r2 = roughness * roughness;
    float alpha2 = r2 * r2;
    float den = nh * nh * (alpha2 - 1.0) + 1.0;
    // A smooth surface seen exactly along its half vector would divide 0 by 0.
    float D = alpha2 / max(kPi * den * den, 1e-20);
    float k = (roughness + 1.0) * (roughness + 1.0) * 0.125;
    float visibility = 1.0 / ((nv * (1.0 - k) + k) * (nl * (1.0 - k) + k));
    float fresnel = specular + (1.0 - specular) * exp2((-5.55473 * vh - 6.98316) * vh);
    float S = D * visibility * fresnel;
    float3 dielectric = albedo / kPi + S * 0.25;
    float3 metal = (env + S * 0.25) * albedo;
    return (dielectric + metallic * (metal - dielectric)) * nl * a;
}

// The shading normal from the tangent-space normal bump (0..1 per component) in the tangent
// frame that the screen derivatives of the view position P and the texture coordinate uv
// span around the interpolated normal N. Where uv does not change the frame is zero and the
// normal stays N.
float3 ShadingNormal(float3 P, float2 uv, float3 N, float3 bump)
{
    float3 e1 = ddx_coarse(P), e2 = ddy_coarse(P);
    float2 d1 = ddx_coarse(uv), d2 = ddy_coarse(uv);
    float3 c = cross(e1, e2);
    float3 q1 = cross(c, e1), q2 = cross(e2, c);
    float3 T = SafeNormalize(q2 * d1.x + q1 * d2.x);
    float3 B = SafeNormalize(q2 * d1.y + q1 * d2.y);
    float3 m = bump * 2.0 - 1.0;
    return SafeNormalize(T * m.x + B * m.y + N * m.z);
}
