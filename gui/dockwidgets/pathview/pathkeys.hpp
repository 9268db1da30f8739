#pragma once
// The path-key clipboard: the selected keys of a path as records of 24 bytes under the MIME type
// "tavrin-keys/binary", written with QDataStream version 17, big-endian, floats widened to
// doubles: time offset (8), value (8), channel (4), interpolation (4). Each channel's offsets
// count from its own earliest selected key, so a paste puts every channel's first copied key at
// the current time. No header, no count. The path editor copies and pastes through these; the
// fuzz target reads through the same paste. GUI thread only.

#include <QByteArray>

#include "system/types.hpp"

class tPath;

extern const char* const kPathKeysMimeType;  // "tavrin-keys/binary"
static const int kPathKeyRecordSize = 24;

// The records of the selected keys of the path's channels below its count, channel by channel
// in key order; empty when nothing is selected.
QByteArray tWritePathKeys(const tPath& path);
// Adds one unselected key per acceptable record at offset + time. A record is skipped when its
// channel is not below the path's channel count, its interpolation is above 2, or its time or
// value is not a finite float (or the time would lie before 0); skipped records cost one log
// line in all. A trailing partial record is ignored. Any bytes are accepted. Returns the number
// of keys added.
tU32 tReadPathKeys(const QByteArray& data, tPath& path, tF32 time);
