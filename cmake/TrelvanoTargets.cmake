# Helpers shared by the subsystem folders. Each library takes every source
# file of its folder, so adding a unit never needs a CMake edit.

function(trelvano_library name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    # A subsystem with nothing in it yet still gives a library to link.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// nothing here yet\n")
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  trelvano_autogen_follows_sources(${name})
endfunction()

# Moc must run again when a file joins or leaves a globbed target: its own
# inputs do not say so, and a new Q_OBJECT class would link without its moc.
function(trelvano_autogen_follows_sources target)
  get_target_property(_sources ${target} SOURCES)
  string(REPLACE ";" "\n" _content "${_sources}")
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  file(CONFIGURE OUTPUT ${_list} CONTENT "${_content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${_list})
endfunction()

# The gtest filter of the suites given: their cases, plain or instantiated
# ("Prefix/Suite.Case/param").
function(trelvano_suites_filter out)
  set(_f "")
  foreach(_s IN LISTS ARGN)
    list(APPEND _f "${_s}.*" "*/${_s}.*")
  endforeach()
  list(JOIN _f ":" _f)
  set(${out} "${_f}" PARENT_SCOPE)
endfunction()

# One GoogleTest binary per folder, its cases labelled as declared in
# tests/CMakeLists.txt (TRELVANO_E2E_SUITES, TRELVANO_DB_SUITES,
# TRELVANO_SERVER_SUITES). The suites that TRELVANO_DB_SUITE instantiates run
# on both engines: their Sqlite/ cases are db, their Postgres/ cases server.
# A declared e2e suite is e2e on either engine. Every other case is unit.
function(trelvano_gtest name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  trelvano_autogen_follows_sources(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} trelvano_testsupport GTest::gtest GTest::gmock)
  set(_env "QT_QPA_PLATFORM=offscreen;TRELVANO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  trelvano_suites_filter(_e2e ${TRELVANO_E2E_SUITES})
  trelvano_suites_filter(_serverPlain ${TRELVANO_SERVER_SUITES})
  trelvano_suites_filter(_dbPlain ${TRELVANO_DB_SUITES})
  set(_server "Postgres/*:${_serverPlain}")
  set(_db "Sqlite/*:${_dbPlain}")
  gtest_discover_tests(${name} TEST_FILTER "${_e2e}"
    PROPERTIES LABELS e2e ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "${_server}-${_e2e}"
    PROPERTIES LABELS server ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "${_db}-${_e2e}:${_server}"
    PROPERTIES LABELS db ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "-${_e2e}:${_server}:${_db}"
    PROPERTIES LABELS unit ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

# A unit test that fails when one of TARGETS links Qt Widgets or a source under
# DIRS (folders of the source tree) includes a widget header. The link
# libraries are written down as configured; the header names are those the
# installed Qt Widgets provides.
function(trelvano_check_no_widgets)
  cmake_parse_arguments(ARG "" "" "TARGETS;DIRS" ${ARGN})
  set(_links "")
  foreach(_t IN LISTS ARG_TARGETS)
    set(_all "")
    foreach(_p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_v ${_t} ${_p})
      if(_v)
        list(APPEND _all ${_v})
      endif()
    endforeach()
    list(JOIN _all " " _all)
    string(APPEND _links "${_t}|${_all}\n")
  endforeach()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/no_widgets)
  file(CONFIGURE OUTPUT ${_dir}/links.txt CONTENT "${_links}")

  get_target_property(_inc Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(_headers "")
  foreach(_d IN LISTS _inc)
    if(_d MATCHES "QtWidgets$")
      file(GLOB _h RELATIVE ${_d} ${_d}/Q* ${_d}/q*.h)
      list(APPEND _headers ${_h})
    endif()
  endforeach()
  if(NOT _headers)
    message(FATAL_ERROR "trelvano_check_no_widgets: the Qt Widgets headers were not found")
  endif()
  list(JOIN _headers "\n" _headers)
  file(CONFIGURE OUTPUT ${_dir}/headers.txt CONTENT "${_headers}\n")

  list(JOIN ARG_DIRS "|" _dirs)
  add_test(NAME NoWidgetsInTheCore
           COMMAND ${CMAKE_COMMAND} -DLINKS=${_dir}/links.txt -DHEADERS=${_dir}/headers.txt
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DDIRS=${_dirs}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoWidgets.cmake)
  set_tests_properties(NoWidgetsInTheCore PROPERTIES LABELS unit)
endfunction()
