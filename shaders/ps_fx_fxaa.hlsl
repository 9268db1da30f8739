// Fast approximate anti-aliasing, quality variant, preset 12: luma from green, edge threshold
// 0.166 (minimum 0.0833), sub-pixel amount 0.75, edge search steps 1, 1.5, 2, 4 and 12.

Texture2D source : register(t0);
SamplerState sourceSampler : register(s0);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

static const float kEdgeThreshold = 0.166;
static const float kEdgeThresholdMin = 0.0833;
static const float kSubpix = 0.75;
static const float kSteps[5] = {1.0, 1.5, 2.0, 4.0, 12.0};

float LumaAt(float2 p)
{
    return source.SampleLevel(sourceSampler, p, 0).g;
}

float4 main(PixelIn i) : SV_Target0
{
    float w, h;
    source.GetDimensions(w, h);
    float2 texel = float2(1.0 / w, 1.0 / h);
    float2 pos = i.uv;
    float4 centre = source.SampleLevel(sourceSampler, pos, 0);
    float lumaM = centre.g;
    float lumaS = LumaAt(pos + float2(0, 1) * texel);
    float lumaE = LumaAt(pos + float2(1, 0) * texel);
    float lumaN = LumaAt(pos + float2(0, -1) * texel);
    float lumaW = LumaAt(pos + float2(-1, 0) * texel);

    float rangeMax = max(max(max(lumaS, lumaE), max(lumaN, lumaW)), lumaM);
    float rangeMin = min(min(min(lumaS, lumaE), min(lumaN, lumaW)), lumaM);
    float range = rangeMax - rangeMin;
    if (range < max(kEdgeThresholdMin, rangeMax * kEdgeThreshold))
        return float4(centre.rgb, lumaM);

    float lumaNW = LumaAt(pos + float2(-1, -1) * texel);
    float lumaSE = LumaAt(pos + float2(1, 1) * texel);
    float lumaNE = LumaAt(pos + float2(1, -1) * texel);
    float lumaSW = LumaAt(pos + float2(-1, 1) * texel);

    // Edge direction from the second differences across rows and columns.
    float lumaNS = lumaN + lumaS;
    float lumaWE = lumaW + lumaE;
    float edgeHorz = abs(-2.0 * lumaW + lumaNW + lumaSW) + abs(-2.0 * lumaM + lumaNS) * 2.0 +
                     abs(-2.0 * lumaE + lumaNE + lumaSE);
    float edgeVert = abs(-2.0 * lumaS + lumaSW + lumaSE) + abs(-2.0 * lumaM + lumaWE) * 2.0 +
                     abs(-2.0 * lumaN + lumaNW + lumaNE);
    bool horzSpan = edgeHorz >= edgeVert;

    // Sub-pixel blend from the low-pass of the 3 x 3 neighbourhood.
    float subpixA = (lumaNS + lumaWE) * 2.0 + (lumaNW + lumaSW + lumaNE + lumaSE);
    float subpixC = saturate(abs(subpixA / 12.0 - lumaM) / range);
    float subpixF = (-2.0 * subpixC + 3.0) * subpixC * subpixC;
    float subpixH = subpixF * subpixF * kSubpix;

    // The side of the edge with the steeper gradient.
    if (!horzSpan)
    {
        lumaN = lumaW;
        lumaS = lumaE;
    }
    float lengthSign = horzSpan ? texel.y : texel.x;
    float gradientN = lumaN - lumaM;
    float gradientS = lumaS - lumaM;
    bool pairN = abs(gradientN) >= abs(gradientS);
    float gradient = max(abs(gradientN), abs(gradientS));
    if (pairN)
        lengthSign = -lengthSign;
    float lumaNN = pairN ? lumaN + lumaM : lumaS + lumaM;

    // Walk both ways along the edge until the luma leaves the edge's average.
    float2 posB = pos;
    float2 offNP = horzSpan ? float2(texel.x, 0.0) : float2(0.0, texel.y);
    if (horzSpan)
        posB.y += lengthSign * 0.5;
    else
        posB.x += lengthSign * 0.5;
    float gradientScaled = gradient * 0.25;
    float lumaMM = lumaM - lumaNN * 0.5;
    bool lumaMLTZero = lumaMM < 0.0;
    float2 posN = posB - offNP * kSteps[0];
    float2 posP = posB + offNP * kSteps[0];
    float lumaEndN = LumaAt(posN) - lumaNN * 0.5;
    float lumaEndP = LumaAt(posP) - lumaNN * 0.5;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    for (int k = 1; k < 5 && !(doneN && doneP); ++k)
    {
        if (!doneN)
        {
            posN -= offNP * kSteps[k];
            lumaEndN = LumaAt(posN) - lumaNN * 0.5;
            doneN = abs(lumaEndN) >= gradientScaled;
        }
        if (!doneP)
        {
            posP += offNP * kSteps[k];
            lumaEndP = LumaAt(posP) - lumaNN * 0.5;
            doneP = abs(lumaEndP) >= gradientScaled;
        }
    }

    float dstN = horzSpan ? pos.x - posN.x : pos.y - posN.y;
    float dstP = horzSpan ? posP.x - pos.x : posP.y - pos.y;
    bool directionN = dstN < dstP;
    float dst = min(dstN, dstP);
    bool goodSpan = directionN ? ((lumaEndN < 0.0) != lumaMLTZero)
                               : ((lumaEndP < 0.0) != lumaMLTZero);
    float pixelOffset = goodSpan ? 0.5 - dst / (dstP + dstN) : 0.0;
    float offset = max(pixelOffset, subpixH);
    if (horzSpan)
        pos.y += offset * lengthSign;
    else
        pos.x += offset * lengthSign;
    return float4(source.SampleLevel(sourceSampler, pos, 0).rgb, lumaM);
}
