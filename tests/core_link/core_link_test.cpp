#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

// The program links the whole core; at run time the GUI toolkit, the widgets
// and the engine proper must not have been loaded either, not even through a
// library the core needs.
TEST(CoreLink, RunsWithoutWidgetsGuiOrTheEngine) {
  EXPECT_EQ(QCoreApplication::instance()->metaObject()->className(), QStringLiteral("QCoreApplication"));

  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QString loaded = QString::fromUtf8(maps.readAll());
  for (const char* library : {"libQt6Gui", "libQt6Widgets", "libkorvid_engine"})
    EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library;
  EXPECT_TRUE(loaded.contains(QLatin1String("libkorvid_channels")));
}

}  // namespace
