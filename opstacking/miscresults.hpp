#pragma once
// The result classes of the Misc and Sequencer operators: texts, textures, render targets,
// points of view, materials, paths, scenes, sequencers and the demo. Each is an operator result
// and, where it says so, the engine type that holds its data. None counts against a memory budget
// (the base ReleaseData and GetByteSize). Created by the exec functions with tGetOrCreateOpResult,
// deleted by the operator through the virtual destructor; what each destructor releases is
// stated with its class. GUI thread only.

#include "engine/camera.hpp"
#include "engine/material.hpp"
#include "engine/path.hpp"
#include "engine/scene.hpp"
#include "engine/sequencer.hpp"
#include "opstacking/opresult.hpp"
#include "synth/wlplayer.hpp"

struct tTexture2dDx11;
struct tTextureCubeDx11;

// A joined text. The destructor frees the text.
class tTextOpResult : public tIOpResult {
 public:
  tTextOpResult() : text(nullptr) {}
  ~tTextOpResult() override;
  // Replaces the text by a copy of chars (null: none), freeing the old one.
  void SetText(const char* chars);

  char* text;  // owned, zero-terminated; null until the first exec
};

// A 2D texture, owned or borrowed from the input. The destructor removes it only when owned.
class tTex2dOpResult : public tIOpResult {
 public:
  tTex2dOpResult() : texture(nullptr), ownsTexture(0) {}
  ~tTex2dOpResult() override;

  tTexture2dDx11* texture;  // owned when ownsTexture is set, else the input's; may be null
  tU8 ownsTexture;
};

// A cube texture. The destructor removes it.
class tTexCubeOpResult : public tIOpResult {
 public:
  tTexCubeOpResult() : texture(nullptr) {}
  ~tTexCubeOpResult() override;

  tTextureCubeDx11* texture;  // owned; null until the first exec
};

// A colour and a depth target lent by the render-target pool; the result holds one pool
// reference on each non-null target and the destructor releases it.
class tR2tOpResult : public tIOpResult {
 public:
  tR2tOpResult() : colorTarget(nullptr), depthTarget(nullptr) {}
  ~tR2tOpResult() override;
  bool GetFigures(tOpResultFigures& out) override;  // the colour target's size

  tTexture2dDx11* colorTarget;  // pool reference held; null until the first exec
  tTexture2dDx11* depthTarget;  // pool reference held; null until the first exec
};

// A point of view: a camera and the part of the target it draws into.
class tPovOpResult : public tIOpResult {
 public:
  tPovOpResult() : camera(45.0f, 0.1f, 1000.0f), viewport(0, 0, 0, 1) {}

  tCamera camera;     // perspective, field of view 45 degrees, 0.1 .. 1000, until the exec
  tVector4 viewport;  // x0, y0, x1, y1 as fractions of the target
};

// A material, also the tMaterial that faces point at.
class tMatOpResult : public tIOpResult, public tMaterial {};

// A keyframe path: six empty channels, four of which take part, until the exec copies one in.
class tPathOpResult : public tIOpResult, public tPath {
 public:
  tPathOpResult() : tPath(4) {}
  // The script hook (g_scriptPathEvaluate): the path result's channels at time; the six
  // channels beyond its channel count read 0. result must be a tPathOpResult (the caller
  // checked the operator's result type).
  static bool EvaluateForScript(tIOpResult* result, tF32 time, tF32 channels[6]);
};

// A flattened scene: no entries and no scene data until the exec sets one.
class tSceneOpResult : public tIOpResult, public tScene {};

// The entries of a sequencer operator. Needs the device layer open (the sequencer loads its
// shaders).
class tSeqOpResult : public tIOpResult, public tSequencer {};

// The demo: the sequencer of all entries in a letter box (aspect 4/3 until the exec sets it),
// and its song. The song's player is registered with the audio output from construction until
// destruction, where it is stopped and taken off the output before its instruments are freed;
// the output thread renders it meanwhile, under the audio lock. Needs the device layer open.
class tDemoOpResult : public tIOpResult, public tDemo {
 public:
  tWlDemoSong song;  // the player and the path of the song it holds ("" for none)
};
