// Random bytes loaded as a song and played: loading never reads past the blob nor fills more
// than 32 slots, every kept list is a prefix of its declared count in time order, and rendering
// at the song's start and at its first note stays inside the player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "synth/wlplayer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static tWlPlayer* player = [] {
    tWlPlayer* p = new tWlPlayer;
    p->Init(1);
    return p;
  }();
  player->LoadSong(data, tU32(size));
  if (player->instrumentCount > kWlInstrumentSlots) abort();
  const tU32 declared = size >= 2 ? data[0] | data[1] << 8 : 0;
  if (player->instrumentCount > declared) abort();
  const tWlNoteEvent* first = nullptr;
  for (tU32 k = 0; k < kWlInstrumentSlots; k++) {
    const tArray<tWlNoteEvent>& list = player->events[k];
    if (k >= player->instrumentCount && (list.count || player->synth.instruments[k])) abort();
    if (!list.count) continue;
    if (list.count > tU32(data[4 + 2 * k] | data[5 + 2 * k] << 8)) abort();
    for (tU32 i = 1; i < list.count; i++)
      if (list[i].time < list[i - 1].time) abort();
    if (!first) first = &list[0];
  }
  tI16* block;
  player->Play(0.0f);
  player->RenderBlock(&block);
  if (first) {
    player->Seek(first->time);
    for (int b = 0; b < 3; b++) player->RenderBlock(&block);
  }
  player->Stop();
  return 0;
}
