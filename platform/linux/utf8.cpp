/*
 * Checks bytes by decoding them all and asking the decoder for errors; empty input is valid.
 */
#include "platform/utf8.h"

#include <QString>
#include <QStringDecoder>

namespace platform {

bool isValidUtf8(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion to QString is what runs the decoder, so hasError() depends on it.
  const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace platform
