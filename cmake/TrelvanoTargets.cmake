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

# One GoogleTest binary per folder. Labels come from the test names:
#   Postgres/... or ...Server.  -> server (PostgreSQL through ODBC)
#   ...E2e.                     -> e2e    (whole send pass against the sandbox)
#   Sqlite/... or ...Db.        -> db     (SQLite file)
#   anything else               -> unit
function(trelvano_gtest name dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  trelvano_autogen_follows_sources(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} trelvano_testsupport GTest::gtest GTest::gmock)
  set(_env "QT_QPA_PLATFORM=offscreen;TRELVANO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  set(_e2e "*E2e.*:*E2e/*")
  set(_server "Postgres/*:*Server.*:*Server/*")
  set(_db "Sqlite/*:*Db.*:*Db/*")
  gtest_discover_tests(${name} TEST_FILTER "${_e2e}"
    PROPERTIES LABELS e2e ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "${_server}-${_e2e}"
    PROPERTIES LABELS server ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "${_db}-${_e2e}:${_server}"
    PROPERTIES LABELS db ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  gtest_discover_tests(${name} TEST_FILTER "-${_e2e}:${_server}:${_db}"
    PROPERTIES LABELS unit ENVIRONMENT "${_env}" DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()
