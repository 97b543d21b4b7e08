# The toolkit and library headers that most sources include, precompiled once
# per target instead of parsed again by every source of it.
#
# Each target gets a header of its own: GCC takes a precompiled header only
# when every -D and the code model agree, and the test programs each define
# their own folders (Qt's test module alone defines the program's source
# folder), so one target's header cannot serve another.
#
# The core's header holds no widget or GUI header: a core source that uses a
# widget without including it still fails to compile. A source that forgets an
# include the precompiled header brings compiles here, so a build with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON checks that every source includes what
# it uses.

set(KORVID_PCH_CORE_HEADERS
  <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QString>
  <QStringList> <QTimer> <QUrl>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>
)
set(KORVID_PCH_WIDGET_HEADERS
  <QAbstractButton> <QApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter> <QPushButton>
  <QScrollArea> <QScrollBar> <QToolButton> <QVBoxLayout> <QWidget>
)
set(KORVID_PCH_TEST_HEADERS
  <gtest/gtest.h>
  ${CMAKE_SOURCE_DIR}/tests/support/test_support.h
  ${CMAKE_SOURCE_DIR}/tests/support/qt_printers.h
)
set(KORVID_PCH_WIDGET_TEST_HEADERS <QTest>)

# korvid_precompile_headers(TARGET [WIDGETS] [TESTS]): the core's headers, with
# the widget toolkit's for WIDGETS and GoogleTest's and the shared fixtures'
# for TESTS. The target must see QCoro's headers (app_core_usage or
# test_support bring them).
function(korvid_precompile_headers target)
  cmake_parse_arguments(ARG "WIDGETS;TESTS" "" "" ${ARGN})
  set(headers ${KORVID_PCH_CORE_HEADERS})
  if(ARG_WIDGETS)
    list(APPEND headers ${KORVID_PCH_WIDGET_HEADERS})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${KORVID_PCH_TEST_HEADERS})
    if(ARG_WIDGETS)
      list(APPEND headers ${KORVID_PCH_WIDGET_TEST_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
