#pragma once
// tLight: the point light of a scene. Owned by the operator result or editor object that made
// it; scene data and render jobs only point to it. GUI thread only.

#include "engine/constbuffer_dx11.hpp"
#include "math/color.hpp"
#include "math/vector.hpp"

class tCamera;

class tLight {
 public:
  // Constant buffer slot 1, in shader packing (each float3 padded to 16 bytes): 92 bytes.
  struct ShaderConsts {
    tF32 viewPosition[3];
    tF32 pad0;
    tF32 worldPosition[3];
    tF32 pad1;
    tF32 viewCameraPosition[3];
    tF32 pad2;
    tF32 diffuse[4];  // 0..1
    tF32 ambient[4];  // 0..1
    tF32 brightness;
    tF32 invRange;  // infinite for range 0
    tF32 shadowBias;
  };

  // Near plane of the six shadow-face cameras.
  static constexpr tF32 kShadowNear = 0.1f;

  tLight();
  tLight(const tLight& other);
  tLight& operator=(const tLight& other);

  bool HasShadows() const;
  // Fills the constants for that camera and binds them to constant-buffer slot 1 of the next
  // render state (when the device layer exists).
  void Activate(const tCamera& camera);
  // Far plane of the shadow faces: the range, kept above the near plane so that a short range
  // (the "Range" parameter allows 0.01) never puts far at or below near.
  tF32 GetShadowFar() const;
  // Factors that turn a distance along a face's view axis into that face's depth:
  // x = far * near / (far - near), y = far / (far - near), with GetShadowFar's far.
  tVector2 GetShadowConstants() const;

  const ShaderConsts& GetConsts() const { return m_constantBuffer.consts; }
  const tIConstBufferDx11* GetConstantBuffer() const { return &m_constantBuffer; }

  tVector3 position;      // world space
  tColor diffuse;         // white
  tColor ambient;         // opaque black
  tF32 brightness;        // 10
  tF32 range;             // 1; also the far distance of the shadow faces
  bool shadowedFaces[6];  // +x, -x, +y, -y, +z, -z
  tF32 shadowBias;        // 0.0001

 private:
  tConstBufferDx11<ShaderConsts, tStage_Pixel | tStage_Vertex> m_constantBuffer;
};
static_assert(sizeof(tLight::ShaderConsts) == 92, "the shaders' light block");
