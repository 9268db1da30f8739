// Light constants and shadow-face depth factors.

#include "engine/light.hpp"

#include <cstring>

#include "engine/camera.hpp"
#include "engine/graphics_dx11.hpp"

// Turns a point light's settings into shader constants and shadow depth factors. Activate computes
// the constants from the public fields and one camera, then leaves a pointer to them in the next
// render state. A changed field or camera therefore takes effect only with another Activate, and
// the light must outlive the states that point to it.
tLight::tLight()
    : position(0, 0, 0),
      diffuse(255, 255, 255, 255),
      ambient(0, 0, 0, 255),
      brightness(10.0f),
      range(1.0f),
      shadowedFaces{false, false, false, false, false, false},
      shadowBias(0.0001f) {}

tLight::tLight(const tLight& other) { *this = other; }

// Copies the constants' values but no binding: a render state that points to the other light's
// buffer keeps pointing there.
tLight& tLight::operator=(const tLight& o) {
  if (this == &o) return *this;
  position = o.position;
  diffuse = o.diffuse;
  ambient = o.ambient;
  brightness = o.brightness;
  range = o.range;
  memcpy(shadowedFaces, o.shadowedFaces, sizeof shadowedFaces);
  shadowBias = o.shadowBias;
  m_constantBuffer.consts = o.m_constantBuffer.consts;
  return *this;
}

bool tLight::HasShadows() const {
  for (bool face : shadowedFaces)
    if (face) return true;
  return false;
}

static void Store3(tF32* out, const tVector3& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

static void Store4(tF32* out, const tColor& c) {
  const tF32 k = 1.0f / 255.0f;
  out[0] = c.r * k, out[1] = c.g * k, out[2] = c.b * k, out[3] = c.a * k;
}

void tLight::Activate(const tCamera& camera) {
  ShaderConsts& c = m_constantBuffer.consts;
  Store3(c.viewPosition, position * camera.view);
  Store3(c.worldPosition, position);
  Store3(c.viewCameraPosition, camera.GetPosition() * camera.view);
  Store4(c.diffuse, diffuse);
  Store4(c.ambient, ambient);
  c.brightness = brightness;
  c.invRange = 1.0f / range;
  c.shadowBias = shadowBias;
  if (g_graphics) g_graphics->GetRenderState().constantBuffers[1] = &m_constantBuffer;
}

tF32 tLight::GetShadowFar() const {
  // Twice the near distance at least; not-a-number ranges fall back to it as well.
  const tF32 least = 2.0f * kShadowNear;
  return range > least ? range : least;
}

// Depth at distance d is y - x / d. Range 1 gives x = 0.111 and y = 1.111, so d = 0.1 maps to 0
// and d = 1 to 1.
tVector2 tLight::GetShadowConstants() const {
  const tF32 f = GetShadowFar();
  return tVector2(f * kShadowNear / (f - kShadowNear), f / (f - kShadowNear));
}
