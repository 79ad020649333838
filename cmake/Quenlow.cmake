# quenlow_module(NAME [DEPS lib...] [SOURCES extra...])
#
# Builds the folder's *.cpp files into the static library qlw_NAME. The folder's
# tests (tests/<folder>/*.cpp) become one GoogleTest executable NAME_tests run by
# CTest, and each folder under bench/<folder>/ a benchmark program per file.
function(quenlow_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs OR M_SOURCES)
    add_library(qlw_${name} STATIC ${srcs} ${M_SOURCES})
    set(scope PUBLIC)
  else()
    # A folder whose first module is still to come.
    add_library(qlw_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(qlw_${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(qlw_${name} ${scope} ${M_DEPS})

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" rel_short ${rel})

  set(tdir ${PROJECT_SOURCE_DIR}/tests/${rel_short})
  if(QUENLOW_TESTS AND EXISTS ${tdir})
    file(GLOB tsrcs CONFIGURE_DEPENDS ${tdir}/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE qlw_${name} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
      target_compile_definitions(${name}_tests PRIVATE
        QUENLOW_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        QUENLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${name}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 120)
    endif()
  endif()

  set(bdir ${PROJECT_SOURCE_DIR}/bench/${rel_short})
  if(QUENLOW_BENCH AND EXISTS ${bdir})
    file(GLOB bsrcs CONFIGURE_DEPENDS ${bdir}/*.cpp)
    foreach(b IN LISTS bsrcs)
      get_filename_component(bname ${b} NAME_WE)
      add_executable(bench_${name}_${bname} ${b})
      target_link_libraries(bench_${name}_${bname} PRIVATE qlw_${name} benchmark::benchmark benchmark::benchmark_main)
    endforeach()
  endif()
endfunction()
