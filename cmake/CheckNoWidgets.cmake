# Run as a test with `cmake -DLINKS=<file> -DHEADERS=<file> -DSOURCE_DIR=<dir>
# -DDIRS=<a|b|...> -P CheckNoWidgets.cmake`. Fails when a core library links
# Qt Widgets or a core source includes a Qt Widgets header: widgets belong to
# app/ alone, behind the dialog interface and the list fillers.

set(_faults "")

# Each line of LINKS: "<target>|<its link libraries and interface, as written>".
file(STRINGS "${LINKS}" _lines)
foreach(_line IN LISTS _lines)
  string(FIND "${_line}" "|" _bar)
  string(SUBSTRING "${_line}" 0 ${_bar} _target)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_line}" ${_from} -1 _libs)
  if(_libs MATCHES "(^|[^A-Za-z0-9_])(Qt6?::Widgets|Qt6?Widgets)([^A-Za-z0-9_]|$)")
    list(APPEND _faults "${_target} links Qt Widgets (${_libs})")
  endif()
endforeach()

# HEADERS names every header Qt Widgets installs, one a line.
file(STRINGS "${HEADERS}" _widgetHeaders)
string(REPLACE "." "\\." _names "${_widgetHeaders}")
list(JOIN _names "|" _alternatives)
set(_include "#[ \t]*include[ \t]*[<\"](QtWidgets/)?(QtWidgets|${_alternatives})[>\"]")
string(REPLACE "|" ";" _dirs "${DIRS}")
foreach(_dir IN LISTS _dirs)
  file(GLOB_RECURSE _sources "${SOURCE_DIR}/${_dir}/*.h" "${SOURCE_DIR}/${_dir}/*.cpp")
  foreach(_source IN LISTS _sources)
    file(STRINGS "${_source}" _includes REGEX "^[ \t]*#[ \t]*include")
    foreach(_i IN LISTS _includes)
      if(_i MATCHES "${_include}")
        file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_source}")
        list(APPEND _faults "${_rel} includes the widget header ${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Qt Widgets outside app/:\n  ${_text}")
endif()
message(STATUS "No Qt Widgets in ${DIRS}")
