// The renderer's buffers in a 3 x 2 grid: albedo, environment, normals above; surface,
// position distance, shadow mask below.

cbuffer Effect : register(b3)
{
    float nearZ;
    float farZ;
};

Texture2D positions : register(t2);
Texture2D normals : register(t3);
Texture2D albedo : register(t4);
Texture2D surface : register(t5);
Texture2D environment : register(t6);
Texture2D shadowMask : register(t7);

struct PixelIn
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 main(PixelIn i) : SV_Target0
{
    uint w, h;
    albedo.GetDimensions(w, h);
    int x = int(i.position.x), y = int(i.position.y);
    int W = int(w), H = int(h);
    int column = 3 * x < W ? 0 : 3 * x < 2 * W ? 1 : 2;
    int row = 2 * y < H ? 0 : 1;
    int3 t = int3(3 * x - column * W, 2 * y - row * H, 0);
    if (row == 0)
    {
        if (column == 0)
            return albedo.Load(t);
        if (column == 1)
            return environment.Load(t);
        return normals.Load(t);
    }
    if (column == 0)
        return surface.Load(t);
    if (column == 1)
        return (length(positions.Load(t) - nearZ) / (farZ - nearZ)).xxxx;
    return float4(shadowMask.Load(t).rrr, 1.0);
}
