#pragma once
// tWlPlayer: the song player. A song is up to 32 instrument patches with one list of note
// events each, read from the bit-stream song format by LoadSong; RenderBlock turns it into
// 16-bit stereo, one block of kWlBlockFrames frames at a time.
//
// Song format (little-endian, byte offsets; N instruments, n_k events of instrument k):
//   0: u16 N; 2: u16 BPM; 4: N x u16 n_k; then a u32 that is skipped;
//   then N x 112 parameter bytes (parameter = byte x 0.01); then a skipped u32;
//   then for each k with n_k > 0: n_k u16 row deltas, n_k note bytes, n_k velocity bytes;
//   then a skipped u32 (the song ends there).
// A row lasts 1 / (BPM x 4 / 60) seconds; an event lies at the running sum of its deltas.
//
// Damaged songs (the blob is outside input with no magic or checksum) load as far as they are
// whole: only instruments whose 112 parameter bytes are all present are created, at most 32
// (the layout of the rest is still honoured), only events whose delta, note and velocity are
// all present are kept, and a tempo of 0 keeps the events but never plays them. Whatever is
// missing is silence; nothing is read past the blob.
//
// Threads: the GUI thread owns the player (Init, LoadSong, FreeInstruments, Play, Stop, Seek,
// SetVolume); the audio output thread calls RenderBlock on playing players. Every one of them
// takes wlAudioLock(), the lock the output thread also holds around each block, so a GUI-side
// change never overlaps a render of any player.

#include "synth/wlsynth.hpp"
#include "system/array.hpp"
#include "system/string.hpp"
#include "system/thread.hpp"
#include "system/types.hpp"

// The one lock between the GUI thread and the audio output thread: held by the output thread
// around each block (the rendering of every playing player and the write) and by every change
// of a player or of the output's player list. Recursive.
tMutex& wlAudioLock();

struct tWlNoteEvent {
  tF32 time;     // seconds from the start of the song; +inf when the song has tempo 0
  tU8 note;      // low 7 bits pick the pitch; 0: never dispatched
  tU8 velocity;  // 1..255 starts the note, 0 releases it
};

constexpr tU32 kWlSongInstrumentBytes = 112;  // parameter bytes per instrument

class tWlPlayer {
 public:
  // Empty and silent, without tables: Init must run before anything renders.
  tWlPlayer();
  ~tWlPlayer();  // leaves the output's list (when still in it), frees the instruments
  tWlPlayer(const tWlPlayer&) = delete;
  tWlPlayer& operator=(const tWlPlayer&) = delete;

  // Fills the synthesizer tables (clock-seeded, or from `seed` for reproducible output), frees
  // any instruments, not playing, volume 0.1.
  void Init();
  void Init(tU32 seed);
  void SetSampleRate(tU32 rate);  // frames per second; 0 is ignored
  // Frees the current song, then reads `length` bytes at `bytes` (the caller keeps them).
  // Length 0 leaves the player without instruments. Logs one line for a damaged song.
  void LoadSong(const void* bytes, tU32 length);
  // Empties the 32 event lists, deletes the instruments; the instrument count becomes 0.
  void FreeInstruments();
  void Play(tF32 time);  // song time = time (seconds), playing
  void Stop();           // not playing, then AllNotesOff
  void Seek(tF32 time);  // AllNotesOff, then song time = time; playing unchanged
  // Every held voice of every instrument goes to release; voices sound through it.
  void AllNotesOff();
  void SetVolume(tF32 v);                     // master volume, 0.1 after Init
  tF32 GetSongTime();                         // seconds; the start of the next block
  bool IsPlaying() const { return playing; }  // written only on the GUI thread

  // Renders the next kWlBlockFrames frames: dispatches the events due in the block's window,
  // mixes every instrument (x 11), scales by volume x 2000, clamps to 16 bits, advances the
  // song time and stores the address of the interleaved block (left first, 2 x kWlBlockFrames
  // samples, valid until the next render) in *block. Output thread; allocates nothing.
  void RenderBlock(tI16** block);

  tArray<tWlNoteEvent> events[kWlInstrumentSlots];  // list k: events of slot k, ascending time
  tU32 instrumentCount;                             // 0..32: slots filled by the song
  tU32 bpm;                                         // tempo of the loaded song
  tWlSynth synth;                                   // tables and the 32 instrument slots
  tF32 volume;                                      // master volume
  tF32 songTime;                                    // seconds, start of the next block
  bool playing;                                     // the output renders only playing players
  tF32 mixLeft[kWlBlockFrames], mixRight[kWlBlockFrames];  // sum of all instruments
  tF32 insLeft[kWlBlockFrames], insRight[kWlBlockFrames];  // the instrument being rendered
  tI16 output[2 * kWlBlockFrames];                         // the finished block

 private:
  void Load(const tU8* bytes, tU32 length);
};

// The song side of the Demo operator's result: one player registered with the audio output for
// its whole life, and the name of the song file it loaded. GUI thread.
class tWlDemoSong {
 public:
  tWlDemoSong();   // Init's steps, then wlDxAddPlayer
  ~tWlDemoSong();  // Stop, wlDxRemovePlayer, FreeInstruments
  tWlDemoSong(const tWlDemoSong&) = delete;
  tWlDemoSong& operator=(const tWlDemoSong&) = delete;

  // The Demo operator's execution: sets the volume; when `songFile` (null: "") differs from the
  // loaded name, reads the whole file and loads it, keeping the name. When the file cannot be
  // read, frees the instruments and forgets the name, so that the next call tries again and a
  // return to a file that loaded before loads it again. False then.
  bool Update(const char* songFile, tF32 volume);

  tWlPlayer player;
  tString songName;  // the whole path of the song loaded now; "" when none is
};
