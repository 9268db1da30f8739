#include "synth/wlplayer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "synth/wldxthread.hpp"
#include "system/file.hpp"
#include "system/log.hpp"

tMutex& wlAudioLock() {
  // Built on first use: players may be made before any other static of this unit exists.
  static tMutex lock;
  return lock;
}

tWlPlayer::tWlPlayer()
    : instrumentCount(0),
      bpm(0),
      volume(0.1f),
      songTime(0.0f),
      playing(false),
      mixLeft{},
      mixRight{},
      insLeft{},
      insRight{},
      output{} {
  synth.sampleRate = kWlSampleRate;
  for (tWlInstrument*& slot : synth.instruments) slot = nullptr;
}

tWlPlayer::~tWlPlayer() {
  // An owner that forgot to unregister must not leave the output thread a freed player.
  wlDxRemovePlayer(this);
  FreeInstruments();
}

void tWlPlayer::Init() {
  tScopedLock lock(wlAudioLock());
  FreeInstruments();
  synth.Init();
  instrumentCount = 0;
  playing = false;
  volume = 0.1f;
}

void tWlPlayer::Init(tU32 seed) {
  tScopedLock lock(wlAudioLock());
  FreeInstruments();
  synth.Init(seed);
  instrumentCount = 0;
  playing = false;
  volume = 0.1f;
}

void tWlPlayer::SetSampleRate(tU32 rate) {
  tScopedLock lock(wlAudioLock());
  if (rate) synth.sampleRate = rate;
}

void tWlPlayer::FreeInstruments() {
  tScopedLock lock(wlAudioLock());
  for (tU32 k = 0; k < kWlInstrumentSlots; k++) {
    events[k].Free();
    delete synth.instruments[k];
    synth.instruments[k] = nullptr;
  }
  instrumentCount = 0;
}

void tWlPlayer::LoadSong(const void* bytes, tU32 length) {
  tScopedLock lock(wlAudioLock());
  FreeInstruments();
  if (length == 0 || !bytes) return;
  Load(static_cast<const tU8*>(bytes), length);
}

namespace {

// Bytes left in a stream read only in whole bytes.
tU32 Left(const tBitStream& bs) { return bs.data.count - bs.bytePos; }

void SkipBytes(tBitStream& bs, tU32 n) {
  for (; n >= 4; n -= 4) bs.ReadU32();
  for (; n; n--) bs.ReadU8();
}

}  // namespace

void tWlPlayer::Load(const tU8* bytes, tU32 length) {
  tBitStream bs(bytes, length);
  char line[160];
  if (length < 4) {
    tWriteLog("Song is cut short before its header: nothing loaded");
    return;
  }
  const tU32 n = bs.ReadU16();
  bpm = bs.ReadU16();
  // Every later offset depends on the counts: without all of them (and the word after them)
  // nothing after them can be placed.
  if (Left(bs) < 2 * n + 4) {
    snprintf(line, sizeof(line), "Song is cut short in its %u event counts: nothing loaded", n);
    tWriteLog(line);
    return;
  }
  tArray<tU16> counts(n);
  for (tU32 k = 0; k < n; k++) counts[k] = bs.ReadU16();
  bs.ReadU32();

  const tU32 whole = std::min(n, Left(bs) / kWlSongInstrumentBytes);
  const tU32 kept = std::min(whole, kWlInstrumentSlots);
  for (tU32 k = 0; k < kept; k++) {
    tWlInstrument* ins = new tWlInstrument(&synth);
    ins->Reset();
    synth.instruments[k] = ins;
    for (tU32 i = 0; i < kWlSongInstrumentBytes; i++) ins->params[i] = tF32(bs.ReadU8()) * 0.01f;
  }
  instrumentCount = kept;
  SkipBytes(bs, (whole - kept) * kWlSongInstrumentBytes);
  if (n > kWlInstrumentSlots) {
    snprintf(line, sizeof(line), "Song has %u instruments: only the first %u play", n,
             kWlInstrumentSlots);
    tWriteLog(line);
  }
  if (whole < n || Left(bs) < 4) {
    snprintf(line, sizeof(line), "Song is cut short in its instruments: %u of %u loaded, no notes",
             kept, n);
    tWriteLog(line);
    return;
  }
  bs.ReadU32();

  // Computed once in single precision, as the songs were timed when they were written.
  const tF32 rowSeconds = bpm ? 1.0f / (tF32(bpm * 4) * 0.016666668f) : 0.0f;
  if (!bpm) tWriteLog("Song has tempo 0: its notes never play");
  for (tU32 k = 0; k < n; k++) {
    const tU32 nk = counts[k];
    if (!nk) continue;
    const tU32 left = Left(bs);
    if (k >= kept) {  // beyond the 32 slots: skipped, its layout honoured
      if (left < 4 * nk) break;
      SkipBytes(bs, 4 * nk);
      continue;
    }
    // Events whose delta, note and velocity are all present; a cut can only fall among the
    // velocities for any event to be whole.
    const tU32 got = left >= 4 * nk ? nk : (left > 3 * nk ? left - 3 * nk : 0);
    if (got < nk) {
      snprintf(line, sizeof(line),
               "Song is cut short in the notes of instrument %u: %u of %u events loaded", k, got,
               nk);
      tWriteLog(line);
    }
    if (!got) break;
    tArray<tWlNoteEvent>& list = events[k];
    list.Resize(got);
    tU32 row = 0;
    for (tU32 i = 0; i < nk; i++) {
      row += bs.ReadU16();
      if (i < got)
        list[i].time = bpm ? tF32(row) * rowSeconds : std::numeric_limits<tF32>::infinity();
    }
    for (tU32 i = 0; i < nk; i++) {
      const tU8 note = bs.ReadU8();
      if (i < got) list[i].note = note;
    }
    for (tU32 i = 0; i < got; i++) list[i].velocity = bs.ReadU8();
    if (got < nk) break;
  }
  // The closing word is never examined.
}

void tWlPlayer::Play(tF32 time) {
  tScopedLock lock(wlAudioLock());
  songTime = time;
  playing = true;
}

void tWlPlayer::Stop() {
  tScopedLock lock(wlAudioLock());
  playing = false;
  AllNotesOff();
}

void tWlPlayer::Seek(tF32 time) {
  tScopedLock lock(wlAudioLock());
  AllNotesOff();
  songTime = time;
}

void tWlPlayer::AllNotesOff() {
  tScopedLock lock(wlAudioLock());
  for (tWlInstrument* ins : synth.instruments)
    if (ins) ins->AllNotesOff();
}

void tWlPlayer::SetVolume(tF32 v) {
  tScopedLock lock(wlAudioLock());
  volume = v;
}

tF32 tWlPlayer::GetSongTime() {
  tScopedLock lock(wlAudioLock());
  return songTime;
}

void tWlPlayer::RenderBlock(tI16** block) {
  tScopedLock lock(wlAudioLock());
  const tF32 start = songTime;
  const tF32 end = start + tF32(kWlBlockFrames) / tF32(synth.sampleRate);

  // Every event due in [start, end) starts or ends before any sound of the block. The lists
  // are sorted by time, so the first due event is found by bisection; the events dispatched
  // are the same as a scan of the whole list would find.
  for (tU32 k = 0; k < instrumentCount && k < kWlInstrumentSlots; k++) {
    tWlInstrument* ins = synth.instruments[k];
    const tArray<tWlNoteEvent>& list = events[k];
    if (!ins || !list.count) continue;
    const tWlNoteEvent* e =
        std::lower_bound(list.begin(), list.end(), start,
                         [](const tWlNoteEvent& ev, tF32 t) { return ev.time < t; });
    for (; e != list.end() && e->time < end; ++e) {
      if (!e->note) continue;
      if (e->velocity)
        ins->NoteOn(e->note, e->velocity);
      else
        ins->NoteOff(e->note);
    }
  }

  memset(mixLeft, 0, sizeof(mixLeft));
  memset(mixRight, 0, sizeof(mixRight));
  for (tWlInstrument* ins : synth.instruments) {
    if (!ins) continue;
    memset(insLeft, 0, sizeof(insLeft));
    memset(insRight, 0, sizeof(insRight));
    synth.RenderInstrument(ins, insLeft, insRight);
    for (tU32 i = 0; i < kWlBlockFrames; i++) {
      mixLeft[i] += 11.0f * insLeft[i];
      mixRight[i] += 11.0f * insRight[i];
    }
  }
  tWlBlockToS16(mixLeft, mixRight, kWlBlockFrames, volume * 2000.0f, output);

  songTime = end;
  *block = output;
}

tWlDemoSong::tWlDemoSong() {
  player.Init();
  wlDxAddPlayer(&player);
}

tWlDemoSong::~tWlDemoSong() {
  player.Stop();
  wlDxRemovePlayer(&player);
  player.FreeInstruments();
}

bool tWlDemoSong::Update(const char* songFile, tF32 volume) {
  player.SetVolume(volume);
  if (!songFile) songFile = "";
  // The whole path: names that share a long prefix are different songs.
  if (songName.EqualsCStr(songFile)) return true;
  tArray<tU8> bytes;
  if (!tFile::ReadAll(songFile, bytes)) {
    player.FreeInstruments();
    songName = "";
    return false;
  }
  player.LoadSong(bytes.Data(), bytes.count);
  songName = songFile;
  return true;
}
