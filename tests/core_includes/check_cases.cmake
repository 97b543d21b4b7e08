# cmake -DRULES=... -DCHECK=... -DWORK=... -P check_cases.cmake
# Each case is one include line and what the check must say of it: the reason
# it rejects it, or "pass".
set(cases
  "#include <QWidget>|a widget header: QWidget"
  "#include <QtWidgets/QLabel>|a widget header: QtWidgets/QLabel"
  "#include <qpushbutton.h>|a widget header: qpushbutton.h"
  "  #  include <QPainter>|a GUI header: QPainter"
  "#include <QtGui/QColor>|a GUI header: QtGui/QColor"
  "#include \"app/ui/app_design.h\"|a header of the views: app/ui/app_design.h"
  "#include <QTextCharFormat>|a GUI header: QTextCharFormat"
  "#include <QtGui/QTextCharFormat>|a GUI header: QtGui/QTextCharFormat"
  "#include <QString>|pass"
  "#include <QtNetwork/QNetworkReply>|pass"
  "#include \"app/common/json.h\"|pass"
  "// #include <QWidget> is only mentioned here|pass"
)

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 expected)
  set(source ${WORK}/case_${index}.h)
  file(WRITE ${source} "#pragma once\n${line}\n")
  set(case_rules ${WORK}/case_${index}_rules.cmake)
  file(WRITE ${case_rules} "include(${RULES})\nset(CORE_SOURCES \"${source}\")\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DRULES=${case_rules} -P ${CHECK}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
  )
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      list(APPEND failures "'${line}' was rejected:\n${output}")
    endif()
  else()
    string(FIND "${output}" "${source}: includes ${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "'${line}' was not rejected as ${expected}:\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
