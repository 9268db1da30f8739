// Swarm particles, one pass: one thread per particle (64 a group), returning past the count.
// The rules (the C++ reference step in modules/swarmparticles follows them word for word):
// - Neighbours: the packed particle tree (t1) is walked depth first, near side first; a particle
//   j != i counts when 0 < |p_j - p| < "Perception Radius" and its direction lies within half of
//   "Vision degrees" of the particle's heading (the orientation's z axis); the first "Group Size"
//   found in walk order are taken.
// - Separation: each neighbour closer than "Entity Distance" E pushes by (p - p_j) / d x (1 - d / E).
//   Cohesion: towards the neighbours' centreSum (unit). Alignment: towards their mean velocity
//   (unit difference).
// - Obstacles (t2 samples, t3 tree): every sample within "Wall Distance" W pushes along its
//   vector by 1 - d / W.
// - Steering: the sum, scaled by "Acceleration" x dt, changes the velocity by at most
//   "Acceleration" x dt; then the velocity is damped by "Velocity Damp".
// - Habitat (t4 samples, t5 tree): the nearest sample holds the moved particle on its plane and
//   takes the velocity's normal part away; its normal pulls the up axis.
// - Rotation: "Agility" x the angle between heading and velocity (and between up and the habitat
//   normal) feeds the angular momentum, damped by "Rotation Damp"; the orientation integrates it.
// - The fourth words of position, velocity and angular momentum are written as 1.0.

struct Particle
{
    float4 position;
    float4 velocity;
    float4 orientation;
    float4 angular;
};

struct Sample
{
    float4 position;
    float4 vec;
};

cbuffer SwarmConstants : register(b3)
{
    float spDt;
    uint spCount;
    uint spGroupSize;
    uint spHasObstacles;
    uint spHasHabitat;
    float spPerceptionRadius;
    float spVisionDegrees;
    float spWallDistance;
    float spEntityDistance;
    float spAgility;
    float spAcceleration;
    float spVelocityDamp;
    float spRotationDamp;
};

StructuredBuffer<Particle> previous : register(t0);
StructuredBuffer<uint4> particleNodes : register(t1);
StructuredBuffer<Sample> obstacles : register(t2);
StructuredBuffer<uint4> obstacleNodes : register(t3);
StructuredBuffer<Sample> habitat : register(t4);
StructuredBuffer<uint4> habitatNodes : register(t5);
RWStructuredBuffer<Particle> outParticles : register(u0);

static const uint kLeafTag = 3;
static const uint kStack = 64;

float3 SafeNormalize(float3 v)
{
    float l = length(v);
    return l > 0 ? v / l : float3(0, 0, 0);
}

float3 Rotate(float4 q, float3 v)
{
    float3 t = 2 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

float4 QuatMul(float4 a, float4 b)
{
    return float4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= spCount)
        return;
    Particle me = previous[i];
    float3 p = me.position.xyz;
    float3 v = me.velocity.xyz;
    float4 q = me.orientation;
    float3 fwd = Rotate(q, float3(0, 0, 1));
    float cone = cos(spVisionDegrees * (3.14159265 / 360.0));
    float r2 = spPerceptionRadius * spPerceptionRadius;

    // Neighbours within the radius and the cone, the first Group Size in walk order.
    float3 separation = float3(0, 0, 0), centreSum = float3(0, 0, 0), meanVelocity = float3(0, 0, 0);
    uint found = 0;
    uint stack[kStack];
    uint top = 0;
    stack[top++] = 0;
    while (top > 0 && found < spGroupSize)
    {
        uint unit = stack[--top];
        uint4 w = particleNodes[unit];
        if (w.x == kLeafTag)
        {
            for (uint k = 0; k < w.z && found < spGroupSize; k++)
            {
                uint4 u = particleNodes[unit + 1 + k];
                float3 d = asfloat(u.xyz) - p;
                float d2 = dot(d, d);
                if (u.w == i || !(d2 > 0) || !(d2 < r2))
                    continue;
                float dist = sqrt(d2);
                if (dot(d / dist, fwd) < cone)
                    continue;
                found++;
                if (dist < spEntityDistance)
                    separation -= d / dist * (1 - dist / spEntityDistance);
                centreSum += asfloat(u.xyz);
                meanVelocity += previous[u.w].velocity.xyz;
            }
            continue;
        }
        uint axis = w.x & 3;
        float gap = p[axis] - asfloat(w.x);
        uint nearChild = gap < 0 ? w.z : w.w;
        uint farChild = gap < 0 ? w.w : w.z;
        if (gap * gap < r2 && top < kStack)
            stack[top++] = farChild;
        if (top < kStack)
            stack[top++] = nearChild;
    }
    float3 steer = separation;
    if (found > 0)
    {
        steer += SafeNormalize(centreSum / found - p);
        steer += SafeNormalize(meanVelocity / found - v);
    }

    // Obstacle samples within the wall distance push along their vectors.
    if (spHasObstacles != 0)
    {
        float w2 = spWallDistance * spWallDistance;
        top = 0;
        stack[top++] = 0;
        while (top > 0)
        {
            uint unit = stack[--top];
            uint4 w = obstacleNodes[unit];
            if (w.x == kLeafTag)
            {
                for (uint k = 0; k < w.z; k++)
                {
                    uint4 u = obstacleNodes[unit + 1 + k];
                    float3 d = asfloat(u.xyz) - p;
                    float d2 = dot(d, d);
                    if (!(d2 < w2))
                        continue;
                    steer += obstacles[u.w].vec.xyz * (1 - sqrt(d2) / spWallDistance);
                }
                continue;
            }
            uint axis = w.x & 3;
            float gap = p[axis] - asfloat(w.x);
            if (gap * gap < w2 && top < kStack)
                stack[top++] = gap < 0 ? w.w : w.z;
            if (top < kStack)
                stack[top++] = gap < 0 ? w.z : w.w;
        }
    }

    float limit = spAcceleration * spDt;
    float3 dv = steer * limit;
    float dl = length(dv);
    if (dl > limit)
        dv *= limit / dl;
    v = (v + dv) * spVelocityDamp;
    p += v * spDt;

    // The nearest habitat sample holds the particle on its plane.
    float3 up = Rotate(q, float3(0, 1, 0));
    float3 spin = me.angular.xyz * spRotationDamp;
    if (spHasHabitat != 0)
    {
        float best = 3.4e38;
        uint nearest = 0xFFFFFFFF;
        uint stackUnit[kStack];
        float stackGap[kStack];
        top = 0;
        stackUnit[0] = 0;
        stackGap[0] = 0;
        top = 1;
        while (top > 0)
        {
            top--;
            uint unit = stackUnit[top];
            if (stackGap[top] >= best)
                continue;
            for (;;)
            {
                uint4 w = habitatNodes[unit];
                if (w.x == kLeafTag)
                {
                    for (uint k = 0; k < w.z; k++)
                    {
                        uint4 u = habitatNodes[unit + 1 + k];
                        float3 d = asfloat(u.xyz) - p;
                        float d2 = dot(d, d);
                        if (d2 < best)
                        {
                            best = d2;
                            nearest = u.w;
                        }
                    }
                    break;
                }
                uint axis = w.x & 3;
                float gap = p[axis] - asfloat(w.x);
                if (top < kStack)
                {
                    stackUnit[top] = gap < 0 ? w.w : w.z;
                    stackGap[top] = gap * gap;
                    top++;
                }
                unit = gap < 0 ? w.z : w.w;
            }
        }
        if (nearest != 0xFFFFFFFF)
        {
            Sample s = habitat[nearest];
            float3 n = s.vec.xyz;
            p -= n * dot(p - s.position.xyz, n);
            v -= n * dot(v, n);
            float3 c = cross(up, n);
            spin += SafeNormalize(c) * (atan2(length(c), dot(up, n)) * spAgility * spDt);
        }
    }

    // Turn the heading towards the velocity.
    float3 dir = SafeNormalize(v);
    if (dot(dir, dir) > 0)
    {
        float3 c = cross(fwd, dir);
        spin += SafeNormalize(c) * (atan2(length(c), dot(fwd, dir)) * spAgility * spDt);
    }
    q = q + QuatMul(float4(spin * (0.5 * spDt), 0), q);
    float ql = length(q);
    q = ql > 0 ? q / ql : float4(0, 0, 0, 1);

    Particle outP;
    outP.position = float4(p, 1.0);
    outP.velocity = float4(v, 1.0);
    outP.orientation = q;
    outP.angular = float4(spin, 1.0);
    outParticles[i] = outP;
}
