// Light-distance faces: colour writes are off, only depth reaches the atlas.

float4 main(float4 position : SV_Position) : SV_Target0
{
    return float4(0, 0, 0, 1);
}
