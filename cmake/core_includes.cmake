# The widget-free core must stay so: a check before the core compiles fails the
# build when a core source includes a widget header, a GUI header outside the
# allowed list, or a header of the views.

set(KORVID_CORE_INCLUDE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_core_includes.cmake)

# GUI headers the core may still include, each for a named reason (none today:
# the core links without the GUI toolkit).
set(KORVID_CORE_ALLOWED_GUI_HEADERS)

# The header names of one Qt module, read from its include folder.
function(korvid_qt_module_headers module out)
  get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
  set(names)
  foreach(dir ${dirs})
    if(dir MATCHES "/Qt${module}$")
      file(GLOB found RELATIVE ${dir} ${dir}/*)
      list(APPEND names ${found})
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "No headers found for Qt6::${module}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# korvid_write_core_include_rules(FILE SOURCES... VIEW_HEADERS...): the input
# of the check script.
function(korvid_write_core_include_rules file)
  cmake_parse_arguments(ARG "" "" "SOURCES;VIEW_HEADERS" ${ARGN})
  korvid_qt_module_headers(Widgets widget_headers)
  korvid_qt_module_headers(Gui gui_headers)
  if(KORVID_CORE_ALLOWED_GUI_HEADERS)
    list(REMOVE_ITEM gui_headers ${KORVID_CORE_ALLOWED_GUI_HEADERS})
  endif()
  file(WRITE ${file}
    "set(CORE_SOURCES \"${ARG_SOURCES}\")\n"
    "set(VIEW_HEADERS \"${ARG_VIEW_HEADERS}\")\n"
    "set(WIDGET_HEADERS \"${widget_headers}\")\n"
    "set(GUI_HEADERS \"${gui_headers}\")\n"
    "set(ALLOWED_GUI_HEADERS \"${KORVID_CORE_ALLOWED_GUI_HEADERS}\")\n"
  )
endfunction()

# korvid_check_core_includes(CORE VIEWS VIEW_TARGET): checks every source of
# CORE against the headers of VIEW_TARGET and of the widget and GUI modules.
function(korvid_check_core_includes core)
  cmake_parse_arguments(ARG "" "VIEWS" "" ${ARGN})
  get_target_property(core_sources ${core} SOURCES)
  get_target_property(view_sources ${ARG_VIEWS} SOURCES)
  set(view_headers)
  foreach(source ${view_sources})
    if(source MATCHES "\\.h$")
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
      list(APPEND view_headers ${relative})
    endif()
  endforeach()
  set(rules ${CMAKE_CURRENT_BINARY_DIR}/${core}_include_rules.cmake)
  korvid_write_core_include_rules(${rules} SOURCES ${core_sources} VIEW_HEADERS ${view_headers})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${core}_include_check.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -DSTAMP=${stamp} -P ${KORVID_CORE_INCLUDE_SCRIPT}
    DEPENDS ${core_sources} ${rules} ${KORVID_CORE_INCLUDE_SCRIPT}
    COMMENT "Checking that ${core} includes no widget or view header"
    VERBATIM
  )
  add_custom_target(${core}_include_check DEPENDS ${stamp})
  add_dependencies(${core} ${core}_include_check)
endfunction()
