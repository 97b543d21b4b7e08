#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

// Writes `bytes` to `path`, creating the file (readable by the user only) or
// truncating it, and flushes it to disk before returning. Blocks until the disk
// has the data. On failure returns false with `error` filled; a partly written
// file may remain.
[[nodiscard]] bool writeFileFlushed(const QString& path, QByteArrayView bytes, QString* error);

}  // namespace platform
