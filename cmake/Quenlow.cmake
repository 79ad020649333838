# quenlow_module(NAME [DEPS lib...] [SOURCES extra...] [TEST_DEPS lib...]
#                [TEST_FOLDERS folder...])
#
# Builds the folder's *.cpp files into the static library qlw_NAME. The folder's
# tests (tests/<folder>/*.cpp) become one GoogleTest executable NAME_tests run by
# CTest, and each folder under bench/<folder>/ a benchmark program per file.
#
# A module sees only its own headers and those of the modules it names in DEPS
# (and theirs in turn): each module's headers are reached through a folder of
# the build tree holding one link, named after the module's include prefix
# ("base", "cls", "post", "trace/VRONI"), so "base/vec.h" is found only by a
# module that depends on base. An include across an undeclared dependency does
# not compile. Tests and benchmarks see their module's headers, the shared
# fixtures under "tests/", and the headers of the TEST_FOLDERS (source folders
# relative to the top, such as a command-line driver's definitions).

# quenlow_folder_include_dir(folder out_var): the build-tree include folder
# through which the source folder <folder> (relative to the top, such as
# "src/base" or "post") is reached by its prefix ("base", "post").
function(quenlow_folder_include_dir folder out_var)
  string(REGEX REPLACE "^src/" "" prefix ${folder})
  string(REPLACE "/" "_" tag ${folder})
  set(dir ${PROJECT_BINARY_DIR}/include/${tag})
  quenlow_link(${PROJECT_SOURCE_DIR}/${folder} ${dir}/${prefix})
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# A symbolic link at <link> to <target>, renewed when it points elsewhere
# (a build folder reused from another checkout).
function(quenlow_link target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
    file(REMOVE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# quenlow_test_includes(target [folder...]): the shared test fixtures under
# "tests/" and the headers of the given source folders, for a test or
# benchmark program.
function(quenlow_test_includes target)
  set(dir ${PROJECT_BINARY_DIR}/include/_tests)
  quenlow_link(${PROJECT_SOURCE_DIR}/tests ${dir}/tests)
  target_include_directories(${target} PRIVATE ${dir})
  foreach(folder IN LISTS ARGN)
    quenlow_folder_include_dir(${folder} fdir)
    target_include_directories(${target} PRIVATE ${fdir})
  endforeach()
endfunction()

function(quenlow_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES;TEST_DEPS;TEST_FOLDERS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs OR M_SOURCES)
    add_library(qlw_${name} STATIC ${srcs} ${M_SOURCES})
    set(scope PUBLIC)
  else()
    # A folder whose first module is still to come.
    add_library(qlw_${name} INTERFACE)
    set(scope INTERFACE)
  endif()

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" rel_short ${rel})

  quenlow_folder_include_dir(${rel} incdir)
  target_include_directories(qlw_${name} ${scope} ${incdir})
  target_link_libraries(qlw_${name} ${scope} ${M_DEPS})

  set(tdir ${PROJECT_SOURCE_DIR}/tests/${rel_short})
  if(QUENLOW_TESTS AND EXISTS ${tdir})
    file(GLOB tsrcs CONFIGURE_DEPENDS ${tdir}/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE qlw_${name} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
      quenlow_test_includes(${name}_tests ${M_TEST_FOLDERS})
      target_compile_definitions(${name}_tests PRIVATE
        QUENLOW_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        QUENLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      gtest_discover_tests(${name}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen ENVIRONMENT_MODIFICATION LC_ALL=set:C.UTF-8)
    endif()
  endif()

  set(bdir ${PROJECT_SOURCE_DIR}/bench/${rel_short})
  if(QUENLOW_BENCH AND EXISTS ${bdir})
    file(GLOB bsrcs CONFIGURE_DEPENDS ${bdir}/*.cpp)
    foreach(b IN LISTS bsrcs)
      get_filename_component(bname ${b} NAME_WE)
      add_executable(bench_${name}_${bname} ${b})
      target_link_libraries(bench_${name}_${bname} PRIVATE qlw_${name} benchmark::benchmark benchmark::benchmark_main)
      quenlow_test_includes(bench_${name}_${bname} ${M_TEST_FOLDERS})
    endforeach()
  endif()
endfunction()
