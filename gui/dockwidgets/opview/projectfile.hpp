#pragma once
// Reading helpers of the project file (".tprj"), shared by the page scene, the operator item,
// the page tree and the operator view. The writer takes every byte of a document text as the
// Latin-1 character of that code; document texts are UTF-8. GUI thread only.

#include <QByteArray>
#include <QString>

#include "system/types.hpp"

class QDomElement;

// The bytes of a document text read from an attribute value: the value's Latin-1 bytes when
// they are valid UTF-8 (what the writer produced), else its UTF-8 (a hand-edited file).
QByteArray tProjectTextBytes(const QString& value);
// A document text for display: its bytes decoded as UTF-8.
QString tProjectDisplayText(const char* bytes);

// Attribute readers: false (and out = 0) when the attribute is missing or no number of the
// kind. Integers are signed decimal 32-bit values.
bool tProjectReadInt(const QDomElement& e, const QString& name, tI32& out);
// The stored 32-bit pattern of base-2 digits (at most 32).
bool tProjectReadBits(const QDomElement& e, const QString& name, tI32& out);
// A number read as the nearest f32 (C locale, exponents accepted, independent of the thread's
// float mode); false for non-finite values and those beyond the float range as well.
bool tProjectReadFloat(const QDomElement& e, const QString& name, tF32& out);

// Whether a stored page or operator id is kept: every positive signed 32-bit value, 1 .. 2^31 - 1
// (fresh ids are drawn below 2^31 - 1, but a file may hold any of them).
bool tProjectIdInRange(tI64 id);
