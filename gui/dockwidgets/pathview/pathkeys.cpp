/*
 * Turns the selected keys of a path into a run of fixed-size records and adds such records to a
 * path again. Both directions set up their stream through SetUpStream and handle the four fields
 * in the same order, so a change to one side must be made on the other too. The writer trusts the
 * path's own data, while the reader checks each record by itself, so one bad record does not stop
 * the ones after it.
 */
#include "gui/dockwidgets/pathview/pathkeys.hpp"

#include <QDataStream>
#include <cmath>
#include <cstdio>

#include "engine/path.hpp"
#include "system/log.hpp"

const char* const kPathKeysMimeType = "tavrin-keys/binary";

namespace {
// Fixed explicitly: the default of later Qt versions would change what other builds read.
void SetUpStream(QDataStream& s) {
  s.setVersion(17);
  s.setByteOrder(QDataStream::BigEndian);
  s.setFloatingPointPrecision(QDataStream::DoublePrecision);
}
}  // namespace

QByteArray tWritePathKeys(const tPath& path) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  SetUpStream(out);
  for (tU32 c = 0; c < path.channelCount && c < tPath::kMaxChannels; c++) {
    const tArray<tPathKey>& keys = path.channels[c].keys;
    bool any = false;
    tF32 first = 0;
    for (const tPathKey& k : keys) {
      if (!k.selected) continue;
      // The keys are not assumed to be sorted, hence the search: selected times 3.5 and 2 give
      // first = 2 and offsets 1.5 and 0.
      if (!any || k.time < first) first = k.time;
      any = true;
    }
    if (!any) continue;
    for (const tPathKey& k : keys) {
      if (!k.selected) continue;
      const tF32 offset = k.time - first;  // in f32, as the keys hold their times
      out << double(offset) << double(k.value) << quint32(c) << quint32(k.interpolation);
    }
  }
  return data;
}

tU32 tReadPathKeys(const QByteArray& data, tPath& path, tF32 time) {
  QDataStream in(data);
  SetUpStream(in);
  // Whole records only: 50 bytes give 2, and the last 2 bytes are left unread.
  const int records = data.size() / kPathKeyRecordSize;
  tU32 added = 0, skipped = 0;
  for (int i = 0; i < records; i++) {
    double offset = 0, value = 0;
    quint32 channel = 0, interpolation = 0;
    in >> offset >> value >> channel >> interpolation;
    const tF32 t = tF32(offset) + time;
    const tF32 v = tF32(value);
    if (channel >= path.channelCount || channel >= tPath::kMaxChannels ||
        interpolation > tPATH_STEP || !std::isfinite(t) || !std::isfinite(v) || !(t >= 0)) {
      skipped++;
      continue;
    }
    path.channels[channel].AddKey(t, v, interpolation);
    added++;
  }
  if (skipped) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "Paste keys: %u of %d records skipped (no such channel, "
                  "interpolation or time)",
                  skipped, records);
    tWriteLog(line);
  }
  return added;
}
