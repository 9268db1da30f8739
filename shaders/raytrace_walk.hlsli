// The walk of the ray-tracing node words (one buffer of 16-byte units holding a tree and the
// copies of its subtrees) and the two hash tables, shared by the ray tracer's passes and its
// tests. The includer declares
//     StructuredBuffer<uint4> rtNodes;  // the node buffer
//     StructuredBuffer<uint4> rtHash;   // 4096 units: materials, then subtrees
// before including this file.
//
// A walk starts in the unit cube of a tree, descends from the root to the leaf holding the
// entry point (one inner node decides two levels), tests the leaf's triangles (w = 0 plane of
// unitTriangle, then u, v >= 0, u + v <= 1) or enters its instances, and leaves through the
// exit face's rope until the nearest hit lies before the exit or the rope is 0. Instances
// carry the ray into their subtree's unit cube (s' rot(q, p + T)), which keeps the ray
// parameter t, so one nearest t serves every level. Instance levels nest up to
// kRtWalkLevels; deeper ones are not entered. Every read outside the buffer gives zero words
// (an empty leaf whose ropes end the walk), and a walk visits at most kRtWalkSteps leaves, so
// damaged words cannot hang a dispatch.

static const uint kRtWalkLevels = 4;
static const uint kRtWalkSteps = 65536;
static const float kRtQuantum = 1.0 / 16383.0;
static const uint kRtMaterialTable = 0;   // unit of bucket 0
static const uint kRtSubtreeTable = 2048;
static const uint kRtEmptyKey = 0xFFFFFFFFu;
static const uint kRtMaxMaterials = 32;
// Not a tree key (those have 24 bits): its subtree-table entry holds 1 when the traced tree
// itself is a mesh-level tree (a merged static mesh), 0 for an instance-level one.
static const uint kRtRootLevelKey = 0x01000000u;
static const float kRtFar = 3.0e38;

struct RtHit
{
    bool hit;
    float t;
    uint recordUnit;  // the triangle's shading record
    uint entryUnit;   // its leaf entry (unitTriangle)
    float2 barycentric;  // (u, v) of the hit in the triangle: A + u (B - A) + v (C - A)
    float4 rotation;     // unit quaternion from the walked tree's space to the hit subtree's
};

// a then b: rot(RtQuatMul(b, a), v) = rot(b, rot(a, v)).
float4 RtQuatMul(float4 b, float4 a)
{
    return float4(b.w * a.xyz + a.w * b.xyz + cross(b.xyz, a.xyz), b.w * a.w - dot(b.xyz, a.xyz));
}

static uint rtNodeUnits = 0;
static bool rtRootMeshLevel = false;

uint4 RtUnit(uint u)
{
    return u < rtNodeUnits ? rtNodes[u] : uint4(0, 0, 0, 0);
}

// 32-bit integer mix (the system's tHashInt).
uint RtHash(uint x)
{
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    x ^= x >> 15;
    return x;
}

// The value stored for key in the table at unit base; false when the bucket lacks it.
bool RtFind(uint base, uint key, out uint value)
{
    value = 0;
    uint first = base + (RtHash(key) & 63u) * 32u;
    [loop]
    for (uint j = 0; j < 32u; j++)
    {
        uint4 e = rtHash[first + j];
        if (e.x == kRtEmptyKey)
            return false;
        if (e.x == key)
        {
            value = e.y;
            return true;
        }
        if (e.z == key)
        {
            value = e.w;
            return true;
        }
        if (e.z == kRtEmptyKey)
            return false;
    }
    return false;
}

// Call once before walking: the node buffer's size bounds every read, and the subtree table
// tells once whether the traced tree is a mesh-level one.
void RtWalkBegin()
{
    uint n, stride;
    rtNodes.GetDimensions(n, stride);
    rtNodeUnits = n;
    uint meshRoot;
    rtRootMeshLevel = RtFind(kRtSubtreeTable, kRtRootLevelKey, meshRoot) && meshRoot != 0;
}

// The material record of a key; false (record 0 left in rec) when the key has none.
bool RtFindMaterial(uint key, out uint rec)
{
    bool found = RtFind(kRtMaterialTable, key, rec);
    if (!found || rec >= kRtMaxMaterials)
    {
        rec = 0;
        return false;
    }
    return true;
}

// On a split plane the ray goes to the side it is heading for.
bool RtUpper(uint splitWord, float3 p, float3 d)
{
    uint axis = min(splitWord & 3u, 2u);
    float s = float((splitWord >> 4) & 0xFFFFu) * kRtQuantum;
    return p[axis] > s || (p[axis] == s && d[axis] >= 0.0);
}

uint RtDescend(uint n, float3 p, float3 d)
{
    [loop]
    for (uint guard = 0; guard < 64u; guard++)
    {
        uint4 q = RtUnit(n);
        if ((q.x & 0x80000000u) == 0)
            break;
        uint4 c = RtUnit(n + 1);
        bool up = RtUpper(q.y, p, d);
        bool up2 = RtUpper(up ? q.z : q.w, p, d);
        uint rel = up ? (up2 ? c.x : c.y) : (up2 ? c.z : c.w);
        if (rel == 0 || n + rel >= rtNodeUnits)
            return rtNodeUnits;  // out of the buffer: reads as an empty leaf
        n += rel;
    }
    return n;
}

// The part [t0, t1] of o + t d inside the unit cube, with t1 <= tMax; false when none.
bool RtClipToCube(float3 o, float3 d, float tMax, out float t0)
{
    t0 = 0.0;
    float t1 = tMax;
    [unroll]
    for (uint a = 0; a < 3u; a++)
    {
        if (d[a] == 0.0)
        {
            if (o[a] < 0.0 || o[a] > 1.0)
                return false;
            continue;
        }
        float ta = (0.0 - o[a]) / d[a];
        float tb = (1.0 - o[a]) / d[a];
        t0 = max(t0, min(ta, tb));
        t1 = min(t1, max(ta, tb));
    }
    return t0 <= t1;
}

void RtTestTriangle(uint entry, float3 o, float3 d, float4 rotation, inout RtHit best)
{
    uint4 e = RtUnit(entry);
    float4 r0 = asfloat(RtUnit(entry + 1));
    float4 r1 = asfloat(RtUnit(entry + 2));
    float4 r2 = asfloat(RtUnit(entry + 3));
    float wo = r2.x * o.x + r2.y * o.y + r2.z * o.z + r2.w;
    float wd = r2.x * d.x + r2.y * d.y + r2.z * d.z;
    if (wd == 0.0)
        return;
    float t = -wo / wd;
    if (!(t >= 0.0 && t < best.t))
        return;
    float3 p = o + t * d;
    float u = r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w;
    float v = r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w;
    if (u < 0.0 || v < 0.0 || u + v > 1.0)
        return;
    uint rel = e.x & ~1u;
    if (rel > entry)
        return;
    best.hit = true;
    best.t = t;
    best.recordUnit = entry - rel;
    best.entryUnit = entry;
    best.barycentric = float2(u, v);
    best.rotation = rotation;
}

// rot(q, v): the vector part of q (v, 0) q* for a unit q = (u, w).
float3 RtRotate(float3 u, float w, float3 v)
{
    float3 c = cross(u, v);
    return v + 2.0 * (w * c + cross(u, c));
}

// One leaf as the walk keeps it.
struct RtLeaf
{
    uint node;    // first unit (an instance leaf's first record)
    uint header;  // the header's unit
    uint count;   // triangles or instances
};

RtLeaf RtReadLeaf(uint node, bool meshLevel)
{
    RtLeaf l;
    l.node = node;
    l.header = node;
    l.count = 0;
    if (meshLevel)
    {
        uint c = RtUnit(node).x >> 16;
        // A leaf running past the buffer is taken as empty.
        if (node + 1 + 4 * c < rtNodeUnits)
            l.count = c;
        return l;
    }
    [loop]
    for (uint guard = 0; guard < 16384u; guard++)
    {
        if ((RtUnit(l.header).x & 0x40000000u) == 0)
            break;
        l.header += 2;
    }
    uint c = (l.header - node) / 2;
    if ((RtUnit(l.header).x >> 16) == c)
        l.count = c;
    else
        l.header = node;  // damaged: no records, and the header is unusable anyway
    return l;
}

// The exit of the leaf's cell along the ray: its t, and the unit the rope leads to (0 when
// none).
float RtLeafExit(RtLeaf l, float3 o, float3 d, out uint next, out float3 p)
{
    uint4 h0 = RtUnit(l.header);
    uint4 h1 = RtUnit(l.header + 1);
    uint mn[3] = {(h0.x >> 2) & 0x3FFFu, (h1.x >> 2) & 0x3FFFu, h1.x >> 18};
    uint hi[3] = {h0.y, h0.z, h0.w};
    uint lo[3] = {h1.y, h1.z, h1.w};
    float tExit = 1e38;
    int face = -1;
    [unroll]
    for (uint a = 0; a < 3u; a++)
    {
        if (d[a] == 0.0)
            continue;
        uint mx = (hi[a] & 0xFFu) << 6 | (lo[a] & 0xFFu) >> 2;
        float bound = float(d[a] > 0.0 ? mx : mn[a]) * kRtQuantum;
        float t = (bound - o[a]) / d[a];
        if (t < tExit)
        {
            tExit = t;
            face = int(2 * a) + (d[a] > 0.0 ? 1 : 0);
        }
    }
    next = 0;
    p = o;
    if (face < 0)
        return 1e38;
    uint axis = uint(face) / 2u;
    bool upper = (face & 1) != 0;
    int rope = int(upper ? lo[axis] : hi[axis]) >> 8;
    uint mx = (hi[axis] & 0xFFu) << 6 | (lo[axis] & 0xFFu) >> 2;
    p = o + tExit * d;
    p[axis] = float(upper ? mx : mn[axis]) * kRtQuantum;
    int target = int(l.header) + rope;
    if (rope != 0 && target >= 0 && uint(target) < rtNodeUnits)
        next = uint(target);
    return tExit;
}

// The nearest hit of o + t d (0 <= t < tMax) in the unit cube of the tree rooted at rootUnit.
RtHit RtWalk(uint rootUnit, bool meshLevel, float3 o, float3 d, float tMax)
{
    RtHit best;
    best.hit = false;
    best.t = tMax;
    best.recordUnit = 0;
    best.entryUnit = 0;
    best.barycentric = float2(0, 0);
    best.rotation = float4(0, 0, 0, 1);
    float t0;
    if (rtNodeUnits == 0 || !RtClipToCube(o, d, tMax, t0))
        return best;

    float3 fo[kRtWalkLevels];
    float3 fd[kRtWalkLevels];
    RtLeaf fl[kRtWalkLevels];
    uint fj[kRtWalkLevels];
    bool fmesh[kRtWalkLevels];
    float4 fq[kRtWalkLevels];
    uint level = 0;
    fo[0] = o;
    fd[0] = d;
    fmesh[0] = meshLevel;
    fq[0] = float4(0, 0, 0, 1);
    fl[0].node = 0;
    fl[0].header = 0;
    fl[0].count = 0;
    fj[0] = 0;
    // The descent to the next leaf has one call site, at the top of a step: the start, an
    // entered instance and a followed rope only say where it begins. The device runs every
    // call site a shader holds whether a thread takes it or not.
    bool descend = true;
    uint from = rootUnit;
    float3 at = o + t0 * d;

    [loop]
    for (uint step = 0; step < kRtWalkSteps; step++)
    {
        if (descend)
        {
            fl[level] = RtReadLeaf(RtDescend(from, at, fd[level]), fmesh[level]);
            fj[level] = 0;
            descend = false;
        }
        float3 lo_ = fo[level];
        float3 ld = fd[level];
        RtLeaf leaf = fl[level];
        if (fj[level] < leaf.count)
        {
            if (fmesh[level])
            {
                [loop]
                for (uint j = 0; j < leaf.count; j++)
                    RtTestTriangle(leaf.header + 2 + 4 * j, lo_, ld, fq[level], best);
                fj[level] = leaf.count;
                continue;
            }
            uint unit = leaf.node + 2 * fj[level];
            fj[level] += 1;
            uint4 r0 = RtUnit(unit);
            uint4 r1 = RtUnit(unit + 1);
            uint root;
            if (level + 1 >= kRtWalkLevels || !RtFind(kRtSubtreeTable, r0.x & 0xFFFFFFu, root))
                continue;
            float3 T = asfloat(r0.yzw);
            float s = asfloat(r1.x);
            float3 u = float3(asfloat(r1.y & ~1u), asfloat(r1.z), asfloat(r1.w));
            float w = sqrt(max(0.0, 1.0 - dot(u, u)));
            if ((r1.y & 1u) != 0)
                w = -w;
            float3 so = RtRotate(u, w, lo_ + T) * s;
            float3 sd = RtRotate(u, w, ld) * s;
            float s0;
            if (!RtClipToCube(so, sd, best.t, s0))
                continue;
            bool mesh = (r0.x & 0x10000000u) != 0;
            float4 q = RtQuatMul(float4(u, w), fq[level]);
            level += 1;
            fq[level] = q;
            fo[level] = so;
            fd[level] = sd;
            fmesh[level] = mesh;
            from = root;
            at = so + s0 * sd;
            descend = true;
            continue;
        }
        uint next;
        float3 p;
        float tExit = RtLeafExit(leaf, lo_, ld, next, p);
        if (tExit >= best.t || next == 0)
        {
            if (level == 0)
                break;
            level -= 1;
            continue;
        }
        from = next;
        at = p;
        descend = true;
    }
    return best;
}
