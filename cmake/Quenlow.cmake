# quenlow_module(NAME [DEPS lib...] [SOURCES extra...] [TEST_DEPS lib...]
#                [TEST_FOLDERS folder...] [BENCH_ALONE file...])
#
# Builds the folder's *.cpp files into the static library qlw_NAME. The folder's
# tests (tests/<folder>/*.cpp) become one GoogleTest executable NAME_tests run by
# CTest, and its benchmarks (bench/<folder>/*.cpp) one benchmark program
# bench_NAME (quenlow_bench_programs below; the files named in BENCH_ALONE,
# without their extension, each get a program of their own).
#
# A module sees only its own headers and the public headers of the modules it
# names in DEPS (and theirs in turn). A module's public headers are the *.h
# files of its folder; each is reached through a folder of the build tree
# holding one link per header, named after the module's include prefix
# ("base", "cls", "post", "trace/VRONI"), so "base/vec.h" is found only by a
# module that depends on base, and a subfolder (such as trace/VRONI, a library
# of its own) is not part of its parent's face. The headers in the folder's
# internal/ subfolder ("trace/internal/X.h") are seen by the module itself,
# its tests and its benchmarks only. An include across an undeclared
# dependency, or of another module's internal header, does not compile.
# Tests and benchmarks also see the shared fixtures under "tests/" and the
# headers of the TEST_FOLDERS (source folders relative to the top, such as a
# command-line driver's definitions).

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

# quenlow_module_include_dirs(folder public_var internal_var): the build-tree
# include folders of the module in <folder> (relative to the top): the public
# one holds a link per header of the folder under the module's prefix
# ("trace/trace.h"), the internal one a link to its internal/ subfolder
# ("trace/internal/"). Links of headers that have left the folder are removed.
function(quenlow_module_include_dirs folder public_var internal_var)
  string(REGEX REPLACE "^src/" "" prefix ${folder})
  string(REPLACE "/" "_" tag ${folder})
  set(dir ${PROJECT_BINARY_DIR}/include/${tag})
  set(pdir ${dir}/${prefix})
  # A build folder of the earlier layout linked the whole source folder here.
  if(IS_SYMLINK ${pdir})
    file(REMOVE ${pdir})
  endif()
  file(MAKE_DIRECTORY ${pdir})
  file(GLOB hdrs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  set(names)
  foreach(h IN LISTS hdrs)
    get_filename_component(n ${h} NAME)
    list(APPEND names ${n})
    quenlow_link(${h} ${pdir}/${n})
  endforeach()
  file(GLOB present LIST_DIRECTORIES true ${pdir}/*)
  foreach(p IN LISTS present)
    get_filename_component(n ${p} NAME)
    if(NOT n IN_LIST names)
      file(REMOVE ${p})
    endif()
  endforeach()
  set(${public_var} ${dir} PARENT_SCOPE)

  set(idir ${PROJECT_BINARY_DIR}/include/${tag}_internal)
  # Globbed so that a first internal header configures the build again.
  file(GLOB ihdrs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/internal/*.h)
  if(ihdrs)
    quenlow_link(${PROJECT_SOURCE_DIR}/${folder}/internal ${idir}/${prefix}/internal)
    set(${internal_var} ${idir} PARENT_SCOPE)
  else()
    set(${internal_var} "" PARENT_SCOPE)
  endif()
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

# quenlow_test_compile(target): how a test program's own files are compiled.
# With QUENLOW_PCH, GoogleTest's header, which every test file includes, is
# precompiled once per test program. QUENLOW_TEST_CODE_FLAGS (such as "-O0")
# go after the configuration's flags, so they hold for the test files only:
# the libraries under test keep the configuration's optimisation and
# instrumentation, while the test files, most of them GoogleTest's macros
# expanded many times over, compile in about half the time at -O0 under the
# sanitizers.
#
# With QUENLOW_TEST_UNITY set to N > 0, the program's test files are compiled
# N to a translation unit (quenlow_test_units below). With QUENLOW_JUDGE_CODE_FLAGS
# set, the files of the sized judges (those that include
# tests/support/judge_depth.h) make units of their own, compiled with those
# flags after the test code flags: the sanitizer build
# compiles the test code at -O0, two and a half times cheaper than clang's -O1,
# and its judges, whose brute force runs at -O0 several times as long, at -O1.
function(quenlow_test_compile target)
  if(QUENLOW_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  endif()
  if(QUENLOW_TEST_UNITY GREATER 0)
    # At the end of the folder, so that its own settings of the files are in.
    cmake_language(EVAL CODE "
      cmake_language(DEFER CALL quenlow_test_units [[${target}]])")
  endif()
  if(QUENLOW_TEST_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${QUENLOW_TEST_CODE_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# quenlow_test_paths(target [NAME value]...): the folders and programs a test
# program finds at run time, as the macros QUENLOW_SOURCE_DIR (the source
# tree), QUENLOW_TEST_DATA (tests/data) and QUENLOW_<NAME> for each pair given
# (a value may be a generator expression such as $<TARGET_FILE:tool>; a
# folder may call this again for a program to add pairs). Each macro is a
# call that returns the absolute path (a const char*), so that a test joins
# it to text at run time: std::string(QUENLOW_TEST_DATA) + "/x". The paths
# are written into one small generated source of the program, relative to
# the program's own folder; a library every such program links
# (quenlow_test_path_resolver, compiled once per build) joins each to the
# folder at run time, so that the program's own source includes nothing and
# costs next to nothing to compile. The test files see the macros through a
# force-included header that holds no path. So neither
# a compile command nor the text of any source names the folder of this
# checkout, and the compiler cache serves the same files, this one too, in a
# clone in any other folder.
function(quenlow_test_paths target)
  get_target_property(pairs ${target} QUENLOW_TEST_PATHS)
  if(NOT pairs)
    set(pairs SOURCE_DIR "${PROJECT_SOURCE_DIR}" TEST_DATA "${PROJECT_SOURCE_DIR}/tests/data")
    # Written at the end of the folder, with the pairs of every call.
    cmake_language(EVAL CODE "
      cmake_language(DEFER CALL quenlow_write_test_paths [[${target}]])")
  endif()
  list(APPEND pairs ${ARGN})
  set_target_properties(${target} PROPERTIES QUENLOW_TEST_PATHS "${pairs}")
endfunction()

function(quenlow_write_test_paths target)
  get_target_property(pairs ${target} QUENLOW_TEST_PATHS)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  set(note "// The paths of the test program's files (cmake/Quenlow.cmake, quenlow_test_paths).\n")
  set(head "${note}#pragma once\n")
  string(CONCAT body "${note}extern \"C\" const char* quenlow_test_path_resolve(const char* relative);\n")
  while(pairs)
    list(POP_FRONT pairs name value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND head "extern \"C\" const char* quenlow_test_path_${name}();\n#define QUENLOW_${name} (quenlow_test_path_${name}())\n")
    string(APPEND body "extern \"C\" const char* quenlow_test_path_${name}() {\n"
      "  static const char* const path = quenlow_test_path_resolve(\"$<PATH:RELATIVE_PATH,${value},$<TARGET_FILE_DIR:${target}>>\");\n"
      "  return path;\n}\n")
  endwhile()
  file(GENERATE OUTPUT ${dir}/paths.h CONTENT "${head}")
  file(GENERATE OUTPUT ${dir}/paths.cpp CONTENT "${body}")
  target_sources(${target} PRIVATE ${dir}/paths.cpp)
  target_compile_options(${target} PRIVATE "SHELL:-include ${dir}/paths.h")
  quenlow_test_path_resolver()
  target_link_libraries(${target} PRIVATE quenlow_test_path_resolver)
endfunction()

# quenlow_test_rs274(target): the test program runs LinuxCNC's interpreter
# (tests/support/rs274_interpreter.h) with the library that buffers its
# standard output (tests/support/preload/rs274_stdout_buffer.c), found at run
# time as QUENLOW_RS274_STDOUT_BUFFER. The library is loaded into the
# interpreter, a program built without the sanitizers, so it is built without
# them too (a sanitized library must come after the sanitizer's runtime,
# which the interpreter does not load); defined once per build.
function(quenlow_test_rs274 target)
  if(NOT TARGET quenlow_rs274_stdout_buffer)
    add_library(quenlow_rs274_stdout_buffer MODULE ${PROJECT_SOURCE_DIR}/tests/support/preload/rs274_stdout_buffer.c)
    foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(opts quenlow_rs274_stdout_buffer ${prop})
      if(opts)
        list(FILTER opts EXCLUDE REGEX "sanitize")
        set_target_properties(quenlow_rs274_stdout_buffer PROPERTIES ${prop} "${opts}")
      endif()
    endforeach()
    target_link_libraries(quenlow_rs274_stdout_buffer PRIVATE ${CMAKE_DL_LIBS})
  endif()
  add_dependencies(${target} quenlow_rs274_stdout_buffer)
  quenlow_test_paths(${target} RS274_STDOUT_BUFFER "$<TARGET_FILE:quenlow_rs274_stdout_buffer>")
endfunction()

# quenlow_test_path_resolver(): the library that joins a test program's
# relative paths to the program's folder at run time, defined once per build.
# Its source names no folder either. Each path is kept for the life of the
# process in a list, whose strings never move, so a program hands out a
# plain pointer; the lock lets two threads ask for their first path at once.
function(quenlow_test_path_resolver)
  if(TARGET quenlow_test_path_resolver)
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/quenlow_test_path_resolver/resolve.cpp)
  string(CONCAT text "// A test program's paths joined to its folder (cmake/Quenlow.cmake, quenlow_test_paths).\n"
    "#include \"platform/platform.h\"\n#include <filesystem>\n#include <list>\n#include <mutex>\n#include <string>\n#include <utility>\n"
    "extern \"C\" const char* quenlow_test_path_resolve(const char* relative) {\n"
    "  std::string path = (std::filesystem::path(PlatformProgramFolder()) / relative).lexically_normal().string();\n"
    "  if (path.size() > 1 && path.back() == '/') path.pop_back();\n"
    "  static std::mutex mutex;\n"
    "  static std::list<std::string> paths;\n"
    "  const std::lock_guard<std::mutex> lock(mutex);\n"
    "  paths.push_back(std::move(path));\n"
    "  return paths.back().c_str();\n}\n")
  file(CONFIGURE OUTPUT ${src} CONTENT "${text}" @ONLY)
  add_library(quenlow_test_path_resolver STATIC ${src})
  target_link_libraries(quenlow_test_path_resolver PRIVATE qlw_platform)
endfunction()

# quenlow_test_units(target): the test program's files compiled
# QUENLOW_TEST_UNITY to a translation unit. Every test file includes much the
# same kernel headers and expands much the same GoogleTest and standard
# templates; a unit of several files parses and compiles those once.
#
# Test files freely use the same names for their own helpers (kTol, a Build
# function, a case record), at file scope or in an anonymous namespace. So a
# unit first includes the headers its files include, in their order and under
# their conditions, and then each file inside a namespace of its own
# (quenlow_unit_<file>): the headers, all guarded, are not entered again
# there, and each file's names stay its own. A named namespace the file
# opens (posting_test, which its fixture header also fills) becomes one
# inside the file's own, so the unit makes the outer one visible in it. The GoogleTest names are
# strings and do not change. A file that defines what other files declare (a
# shared helper without tests) is compiled alone, as is a file with compile
# settings of its own (the CGAL judge's options, say) and any file given the
# source property SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
# The units are written when the build is configured; a test file's change
# configures again, so that a new include reaches its unit's head.
function(quenlow_test_units target)
  get_target_property(sources ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_units)
  set(batch_plain)
  set(batch_judge)
  set(units)
  set(plain_units)
  set(judge_units)
  set(alone)
  # A judges' unit is mostly code generation at -O1 (and under the
  # sanitizers up to about 2 GB of memory), so larger units save it little:
  # they hold at most QUENLOW_JUDGE_UNITY files. A plain unit is mostly the
  # shared headers and templates, parsed and compiled once for all its files.
  set(plain_size ${QUENLOW_TEST_UNITY})
  set(judge_size ${QUENLOW_TEST_UNITY})
  if(QUENLOW_JUDGE_UNITY GREATER 0 AND QUENLOW_JUDGE_UNITY LESS judge_size)
    set(judge_size ${QUENLOW_JUDGE_UNITY})
  endif()
  separate_arguments(judge_flags UNIX_COMMAND "${QUENLOW_JUDGE_CODE_FLAGS}")
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE)
    string(FIND "${path}" "${PROJECT_SOURCE_DIR}/tests/" at)
    # A file compiled with settings of its own keeps them alone.
    set(skip FALSE)
    foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS
                 COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${src} ${prop})
      if(value)
        set(skip TRUE)
      endif()
    endforeach()
    set(tests FALSE)
    if(at EQUAL 0 AND NOT skip AND path MATCHES "\\.cpp$")
      file(STRINGS ${path} test_lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      if(test_lines)
        set(tests TRUE)
      endif()
    endif()
    if(tests)
      # A sized judge (it includes tests/support/judge_depth.h) goes into a
      # unit of judges, compiled with QUENLOW_JUDGE_CODE_FLAGS. Without such
      # flags (the Release build) a judge compiles as the other files do, so
      # it shares their units: a unit of its own would only parse and compile
      # the shared headers and templates once more.
      set(kind plain)
      if(judge_flags)
        file(STRINGS ${path} judge_lines REGEX "^#include \"tests/support/judge_depth\\.h\"")
        if(judge_lines)
          set(kind judge)
        endif()
      endif()
      list(APPEND batch_${kind} ${path})
      list(LENGTH batch_${kind} n)
      if(n GREATER_EQUAL ${kind}_size)
        list(LENGTH units k)
        quenlow_write_unit(${dir}/unit_${k}.cpp "${batch_${kind}}")
        list(APPEND units ${dir}/unit_${k}.cpp)
        list(APPEND ${kind}_units ${dir}/unit_${k}.cpp)
        set(batch_${kind})
      endif()
    endif()
    if(NOT tests)
      list(APPEND alone ${src})
    endif()
  endforeach()
  foreach(kind plain judge)
    if(batch_${kind})
      list(LENGTH units k)
      quenlow_write_unit(${dir}/unit_${k}.cpp "${batch_${kind}}")
      list(APPEND units ${dir}/unit_${k}.cpp)
      list(APPEND ${kind}_units ${dir}/unit_${k}.cpp)
    endif()
  endforeach()
  quenlow_remove_stale_units(${dir} "${units}")
  # The judges' units link first. The helpers of the shared judges are inline
  # functions in headers (tests/support), compiled into every unit that
  # includes them, and the linker keeps the first copy it meets: the optimised
  # one, else the judges would run the plain units' unoptimised copies.
  set_target_properties(${target} PROPERTIES SOURCES "${judge_units};${alone};${plain_units}")
  # GCC reports a class whose base lives in an anonymous namespace when it
  # meets it in an included file, as every test file is in its unit.
  set(unit_options)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(unit_options -Wno-subobject-linkage)
  endif()
  if(plain_units AND unit_options)
    set_source_files_properties(${plain_units} PROPERTIES COMPILE_OPTIONS "${unit_options}")
  endif()
  # The judges' flags come after the program's test code flags and win.
  if(judge_units AND (unit_options OR judge_flags))
    set_source_files_properties(${judge_units} PROPERTIES COMPILE_OPTIONS "${unit_options};${judge_flags}")
  endif()
endfunction()

# quenlow_write_unit(unit files [what]): one translation unit of the test
# files (quenlow_test_units) or of the benchmark files (quenlow_bench_programs,
# what = "benchmark files"), written only when its text changes.
function(quenlow_write_unit unit files)
  set(what "test files")
  if(ARGC GREATER 2)
    set(what "${ARGV2}")
  endif()
  set(head "// The ${what} below compiled as one unit (cmake/Quenlow.cmake).\n")
  set(body "")
  # Files are included by their path from the unit's folder, so that no unit
  # names the folder of this checkout: a unit's text is then the same in every
  # clone, and the compiler cache serves a clone in any other folder.
  get_filename_component(udir ${unit} DIRECTORY)
  foreach(f IN LISTS files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*(include|if|ifdef|ifndef|elif|else|endif|define|undef)([^a-z_]|$)")
    get_filename_component(fdir ${f} DIRECTORY)
    foreach(line IN LISTS lines)
      # A header beside the test file, found from the unit by its path.
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(name ${CMAKE_MATCH_1})
        if(NOT IS_DIRECTORY ${fdir}/${name} AND EXISTS ${fdir}/${name})
          file(RELATIVE_PATH rel ${udir} ${fdir}/${name})
          set(line "#include \"${rel}\"")
        endif()
      endif()
      string(APPEND head "${line}\n")
    endforeach()
    # A namespace the file opens (one its fixture header shares) is reached
    # from the file's own of that name, by plain and by qualified names.
    file(STRINGS ${f} opened REGEX "^namespace [A-Za-z_][A-Za-z0-9_:]* *{")
    set(uses "")
    foreach(line IN LISTS opened)
      string(REGEX REPLACE "^namespace ([A-Za-z0-9_:]+).*" "\\1" ns "${line}")
      string(APPEND head "namespace ${ns} {}\n")
      string(APPEND uses "namespace ${ns} { using namespace ::${ns}; }\n")
    endforeach()
    get_filename_component(stem ${f} NAME_WE)
    string(MAKE_C_IDENTIFIER ${stem} id)
    file(RELATIVE_PATH rel ${udir} ${f})
    string(APPEND body "namespace quenlow_unit_${id} {\n${uses}#include \"${rel}\"\n}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${unit} CONTENT "${head}${body}" @ONLY)
endfunction()

# quenlow_register_tests(target [factor]): the test program's GoogleTest
# tests as CTest tests. By default one CTest test per GoogleTest test, found
# when CTest runs. With QUENLOW_TEST_SHARDS set to N > 0 the program runs as N
# CTest tests instead (N times <factor> for a program of many long tests,
# whose shards would otherwise keep one processor busy while the other
# waits), each one GoogleTest shard in one process: a process per test pays
# the sanitizer's start-up and exit, about a quarter to half a second of
# processor time, thousands of times over. A shard's timeout covers its share
# of the program's tests.
#
# CTest starts the tests of a run from nothing (CI's) in the order they are
# given a cost, highest first; later, by the times of the runs before. A
# program registered later tests a module higher in the layers, whose tests
# run more of the kernel each, so it is given the higher cost and starts
# first: its long shards do not end the run alone.
function(quenlow_register_tests target)
  set(factor 1)
  if(ARGC GREATER 1)
    set(factor ${ARGV1})
  endif()
  get_property(cost GLOBAL PROPERTY QUENLOW_TEST_COST)
  if(NOT cost)
    set(cost 0)
  endif()
  math(EXPR cost "${cost} + 1")
  set_property(GLOBAL PROPERTY QUENLOW_TEST_COST ${cost})
  if(QUENLOW_TEST_SHARDS GREATER 0)
    math(EXPR shards "${QUENLOW_TEST_SHARDS} * ${factor}")
    math(EXPR last "${shards} - 1")
    foreach(k RANGE ${last})
      add_test(NAME ${target}/${k} COMMAND ${target})
      set_tests_properties(${target}/${k} PROPERTIES
        TIMEOUT 1800
        COST ${cost}
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${k};QT_QPA_PLATFORM=offscreen"
        ENVIRONMENT_MODIFICATION LC_ALL=set:C.UTF-8)
    endforeach()
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen ENVIRONMENT_MODIFICATION LC_ALL=set:C.UTF-8)
  endif()
endfunction()

# The benchmark files of a folder compiled QUENLOW_BENCH_UNITY to a translation
# unit (0: each file alone), as the test files are (quenlow_test_units).
set(QUENLOW_BENCH_UNITY 8 CACHE STRING
  "Benchmark files of a folder compiled as one translation unit (0: one each)")

# quenlow_bench_programs(name folder alone internaldir [test folder...]): the
# benchmark files of bench/<folder> as benchmark programs linked to qlw_NAME.
#
# The folder's files make one program, bench_NAME, compiled a few files to a
# translation unit, each file in a namespace of its own (quenlow_write_unit):
# the Google Benchmark, Clipper and kernel headers they share are compiled
# once per unit at the Release build's optimisation, and linked once per
# folder, instead of once per file. A benchmark registers itself by its
# name, so the files' benchmarks sit side by side in the program and run as
# they ran alone; --benchmark_filter picks one file's (or one benchmark's).
# The code measured and its flags are the same; only where the program places
# it may differ.
#
# A file gets a program of its own, bench_NAME_<file>, when it has a main of
# its own (its own reporters or set-up), when it registers a benchmark under a
# name another file of the folder registers too (so that a filter by name
# still picks one file's benchmarks), or when the folder names it in <alone>
# (one whose settings, such as OpenMP's flags or process-wide state, should
# not reach the folder's other files).
function(quenlow_bench_programs name folder alone internaldir)
  file(GLOB bsrcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  # The names each file registers; a name registered by two files keeps both
  # files apart.
  set(all_names)
  foreach(b IN LISTS bsrcs)
    get_filename_component(bname ${b} NAME_WE)
    file(STRINGS ${b} lines REGEX "^[ \t]*BENCHMARK[A-Z_]*\\(")
    set(names)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*BENCHMARK[A-Z_]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    set(names_${bname} ${names})
    list(APPEND all_names ${names})
  endforeach()

  set(together)
  foreach(b IN LISTS bsrcs)
    get_filename_component(bname ${b} NAME_WE)
    set(own_main FALSE)
    file(STRINGS ${b} mains REGEX "^int main\\(")
    if(mains)
      set(own_main TRUE)
    endif()
    set(clash FALSE)
    foreach(n IN LISTS names_${bname})
      set(same ${all_names})
      list(FILTER same INCLUDE REGEX "^${n}$")
      list(LENGTH same count)
      if(count GREATER 1)
        set(clash TRUE)
      endif()
    endforeach()
    if(own_main OR clash OR bname IN_LIST alone)
      set(t bench_${name}_${bname})
      add_executable(${t} ${b})
      target_link_libraries(${t} PRIVATE qlw_${name} benchmark::benchmark)
      if(NOT own_main)
        target_link_libraries(${t} PRIVATE benchmark::benchmark_main)
      endif()
      quenlow_bench_includes(${t} "${internaldir}" ${ARGN})
    else()
      list(APPEND together ${b})
    endif()
  endforeach()
  if(NOT together)
    return()
  endif()

  set(t bench_${name})
  list(LENGTH together n)
  if(QUENLOW_BENCH_UNITY GREATER 1 AND n GREATER 1)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${t}_units)
    set(units)
    set(batch)
    foreach(b IN LISTS together)
      list(APPEND batch ${b})
      list(LENGTH batch k)
      if(k GREATER_EQUAL QUENLOW_BENCH_UNITY)
        list(LENGTH units u)
        quenlow_write_unit(${dir}/unit_${u}.cpp "${batch}" "benchmark files")
        list(APPEND units ${dir}/unit_${u}.cpp)
        set(batch)
      endif()
    endforeach()
    list(LENGTH batch k)
    if(k EQUAL 1)
      # A single file left over is compiled as it is.
      list(APPEND units ${batch})
    elseif(batch)
      list(LENGTH units u)
      quenlow_write_unit(${dir}/unit_${u}.cpp "${batch}" "benchmark files")
      list(APPEND units ${dir}/unit_${u}.cpp)
    endif()
    add_executable(${t} ${units})
    # GCC reports a class whose base lives in an anonymous namespace when it
    # meets it in an included file, as every file is in its unit.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
  else()
    add_executable(${t} ${together})
  endif()
  target_link_libraries(${t} PRIVATE qlw_${name} benchmark::benchmark benchmark::benchmark_main)
  quenlow_bench_includes(${t} "${internaldir}" ${ARGN})
endfunction()

# The shared fixtures, the given source folders' headers and the module's
# internal headers, for a benchmark program, and its own files' flags.
function(quenlow_bench_includes target internaldir)
  quenlow_bench_compile(${target})
  quenlow_test_includes(${target} ${ARGN})
  if(internaldir)
    target_include_directories(${target} PRIVATE ${internaldir})
  endif()
endfunction()

# quenlow_bench_compile(target): QUENLOW_BENCH_CODE_FLAGS after the
# configuration's flags, for the benchmark program's own files only (the
# libraries it measures keep theirs). The test command's Release build
# compiles the benchmarks to prove they build and never runs them, so it
# compiles them at -Og; a build whose benchmarks are timed leaves this empty.
function(quenlow_bench_compile target)
  if(QUENLOW_BENCH_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${QUENLOW_BENCH_CODE_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# quenlow_fuzz_coverage(target): with QUENLOW_FUZZ, the target's code carries
# libFuzzer's coverage instrumentation (the fuzz targets, and through
# quenlow_fuzz_coverage_closure the libraries they link). The test programs'
# own files do not need it.
function(quenlow_fuzz_coverage target)
  if(QUENLOW_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# quenlow_fuzz_program(target): with QUENLOW_FUZZ, a libFuzzer program: it and
# every library of this project it links, directly or through others, carry
# libFuzzer's coverage. The libraries are found once all targets are defined
# (at the end of the top folder), from the targets' link dependencies, so
# that a library no fuzz program reaches (the strategies, the turning, the
# display, the editor) is compiled without it: the coverage costs its
# library about 15 % more compile time and guides no fuzzer there.
function(quenlow_fuzz_program target)
  if(QUENLOW_FUZZ)
    quenlow_fuzz_coverage(${target})
    set_property(GLOBAL APPEND PROPERTY QUENLOW_FUZZ_PROGRAMS ${target})
    get_property(deferred GLOBAL PROPERTY QUENLOW_FUZZ_CLOSURE_DEFERRED)
    if(NOT deferred)
      set_property(GLOBAL PROPERTY QUENLOW_FUZZ_CLOSURE_DEFERRED TRUE)
      cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quenlow_fuzz_coverage_closure)
    endif()
  endif()
endfunction()

# quenlow_fuzz_coverage_closure(): the libraries of this project that the
# fuzz programs (quenlow_fuzz_program) link, walked through each target's
# LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, get libFuzzer's coverage.
# Imported targets (Qt, GoogleTest) and plain library names are left alone.
function(quenlow_fuzz_coverage_closure)
  get_property(todo GLOBAL PROPERTY QUENLOW_FUZZ_PROGRAMS)
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(deps)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND deps ${iface})
    endif()
    foreach(d IN LISTS deps)
      # A library linked privately by a static one reaches its users as
      # $<LINK_ONLY:...>; a link made from another folder is fenced by
      # ::@(folder) entries.
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]*)>$" "\\1" d "${d}")
      if(d MATCHES "^::@" OR d MATCHES "\\$<" OR NOT TARGET ${d})
        continue()
      endif()
      get_target_property(imported ${d} IMPORTED)
      get_target_property(alias ${d} ALIASED_TARGET)
      get_target_property(dtype ${d} TYPE)
      if(NOT imported AND NOT alias AND dtype MATCHES "LIBRARY$")
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
endfunction()

# quenlow_library_units(target): the library's source files compiled up to
# QUENLOW_LIB_UNITY to a translation unit. The files of a folder include much
# the same kernel and standard headers; a unit parses those and compiles
# their templates once for all its files.
#
# A unit includes each file as it stands (quenlow_write_library_unit), so
# the files' own file-scope names share one scope: two files that both define
# a helper Slot, a constant kOnLevel or a record Reader in their anonymous
# namespaces would no longer compile side by side, and a helper of one could
# silently become a better overload for a call of the other. So the files
# are placed in the units by the names they define at the start of a line
# (quenlow_unit_names): a file joins the first unit that has room and none of
# whose files defines a name it defines or brings in with a using-declaration,
# and the other way round; the failure-trace name kSrc, which every module
# defines, is made each file's own by the unit. A using-directive at file
# scope (using namespace geo;) reaches the files after it, and the others'
# file-scope names would hide the namespace's from its calls: the files with
# using-directives come last in their unit, share it only with files of the
# same using-directives, and no other file of the unit defines a name of
# those namespaces (quenlow_namespace_names). A clash the scan cannot see
# (a name defined in the middle of a line) stops the compile, which names
# both files ("In file included from .../qlw_<lib>_units/unit_N.cpp"). Give
# the definition a line of its own, rename the smaller helper, or give the
# file the source property SKIP_UNITY_BUILD_INCLUSION in its folder's
# CMakeLists.txt (with a line saying why), which compiles it alone. A file
# with compile settings of its own (options, definitions, include folders)
# is compiled alone too. The units are written when the build is configured,
# which every file's change of its lines does (the names may change).
function(quenlow_library_units target)
  get_target_property(sources ${target} SOURCES)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_units)
  set(alone)
  set(in_units)
  set(count 0)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE)
    set(skip FALSE)
    foreach(prop SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS
                 COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${src} ${prop})
      if(value)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip OR NOT path MATCHES "\\.cpp$")
      list(APPEND alone ${src})
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    quenlow_unit_names(${path} defs uses dirs)
    set(hidden)
    foreach(ns IN LISTS dirs)
      quenlow_namespace_names(${ns} names)
      list(APPEND hidden ${names})
    endforeach()
    # A file that itself defines a name of its using-directives' namespaces
    # would hide it from the files of the same using-directives after it.
    quenlow_lists_meet(shadows "${defs}" "${hidden}")
    # The first unit with room whose files define none of this file's names.
    set(placed -1)
    set(k 0)
    while(k LESS count AND placed LESS 0)
      list(LENGTH unit_${k}_files n)
      quenlow_lists_meet(defs_meet "${defs}" "${unit_${k}_defs};${unit_${k}_uses};${unit_${k}_hidden}")
      quenlow_lists_meet(uses_meet "${uses};${hidden}" "${unit_${k}_defs}")
      set(clash FALSE)
      if(n GREATER_EQUAL QUENLOW_LIB_UNITY OR defs_meet OR uses_meet)
        set(clash TRUE)
      elseif(dirs AND unit_${k}_late AND (shadows OR unit_${k}_shadows OR
                                           NOT "${dirs}" STREQUAL "${unit_${k}_dirs}"))
        set(clash TRUE)
      endif()
      if(NOT clash)
        set(placed ${k})
      endif()
      math(EXPR k "${k} + 1")
    endwhile()
    if(placed LESS 0)
      set(placed ${count})
      math(EXPR count "${count} + 1")
      set(unit_${placed}_files)
      set(unit_${placed}_defs)
      set(unit_${placed}_uses)
      set(unit_${placed}_dirs)
      set(unit_${placed}_hidden)
      set(unit_${placed}_late)
      set(unit_${placed}_shadows FALSE)
    endif()
    if(dirs)
      set(unit_${placed}_shadows ${shadows})
      set(unit_${placed}_dirs "${dirs}")
      set(unit_${placed}_hidden "${hidden}")
      list(APPEND unit_${placed}_late ${path})
    endif()
    list(APPEND unit_${placed}_files ${path})
    list(APPEND unit_${placed}_defs ${defs})
    list(APPEND unit_${placed}_uses ${uses})
  endforeach()
  set(units)
  set(k 0)
  while(k LESS count)
    list(LENGTH unit_${k}_files n)
    if(n EQUAL 1)
      # A file alone in its unit is compiled as it is.
      list(APPEND alone ${unit_${k}_files})
    else()
      # The files with using-directives last.
      if(unit_${k}_late)
        list(REMOVE_ITEM unit_${k}_files ${unit_${k}_late})
        list(APPEND unit_${k}_files ${unit_${k}_late})
      endif()
      list(LENGTH units u)
      quenlow_write_library_unit(${dir}/unit_${u}.cpp "${unit_${k}_files}")
      list(APPEND units ${dir}/unit_${u}.cpp)
      list(APPEND in_units ${unit_${k}_files})
    endif()
    math(EXPR k "${k} + 1")
  endwhile()
  quenlow_remove_stale_units(${dir} "${units}")
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    # AUTOMOC writes the meta-object code that a file includes (moc_X.cpp)
    # only for the files the target lists: the files in units stay listed,
    # as headers, so that AUTOMOC reads them and the build compiles them
    # only through their units (a file's own X.moc is written too).
    if(in_units)
      set_source_files_properties(${in_units} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    target_sources(${target} PRIVATE ${units})
  else()
    set_target_properties(${target} PROPERTIES SOURCES "${units};${alone}")
  endif()
  # GCC reports a class whose member's type lives in an anonymous namespace
  # when it meets it in an included file, as every file is in its unit.
  if(units AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()

# quenlow_remove_stale_units(dir units): the units in <dir> of an earlier
# configuration, which the build no longer compiles, are removed.
function(quenlow_remove_stale_units dir units)
  file(GLOB present ${dir}/unit_*.cpp)
  foreach(p IN LISTS present)
    if(NOT p IN_LIST units)
      file(REMOVE ${p})
    endif()
  endforeach()
endfunction()

# quenlow_lists_meet(out_var a b): TRUE when the lists a and b share an item.
function(quenlow_lists_meet out_var a b)
  set(meet FALSE)
  foreach(item IN LISTS a)
    if(item IN_LIST b)
      set(meet TRUE)
      break()
    endif()
  endforeach()
  set(${out_var} ${meet} PARENT_SCOPE)
endfunction()

# quenlow_unit_names(file defs_var uses_var dirs_var): the names a library file
# defines at file scope, as far as its lines tell: a line that starts with a
# record, enumeration, alias, constant, variable, function or macro
# definition, and the enumerators on the lines of an enumeration indented by
# two (between a line that opens an enumeration and the line that closes it:
# a statement of a function body continued on the next line, "  rc = F(a,",
# or an "  else" of its own, is no enumerator; an enumeration with no name,
# "enum : int {", defines no name of its own); and the names a
# using-declaration at the start of a line brings in
# (using geo::Sub;); and the namespaces of its using-directives at the start
# of a line. Member definitions (Reader::Read) are the record's. The kSrc of
# every module is left out: the unit renames it per file.
function(quenlow_unit_names path defs_var uses_var dirs_var)
  set(id "[A-Za-z_][A-Za-z0-9_]*")
  file(STRINGS ${path} lines REGEX "^([A-Za-z_}]|#[ \t]*define|  [A-Za-z_][A-Za-z0-9_]*( = [^;]*)?,?$)")
  set(defs)
  set(uses)
  set(dirs)
  set(in_enum FALSE)
  foreach(line IN LISTS lines)
    set(name "")
    if(line MATCHES "^}")
      set(in_enum FALSE)
    elseif(line MATCHES "^#[ \t]*define[ \t]+(${id})")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  (${id})( = [^;]*)?,?$")
      if(in_enum)
        set(name ${CMAKE_MATCH_1})
      endif()
    elseif(line MATCHES "^using (${id}) *=")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^using [A-Za-z0-9_:]*::(${id}) *;")
      list(APPEND uses ${CMAKE_MATCH_1})
    elseif(line MATCHES "^using namespace ([A-Za-z0-9_:]+)")
      list(APPEND dirs ${CMAKE_MATCH_1})
    elseif(line MATCHES "^typedef .*[^A-Za-z0-9_](${id}) *;")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(typedef +)?enum( class| struct)?( +${id})? *(: *[A-Za-z0-9_: ]+)?{?$")
      # An enumeration opens: its enumerators follow, indented by two.
      set(in_enum TRUE)
      if(CMAKE_MATCH_3)
        string(STRIP "${CMAKE_MATCH_3}" name)
      endif()
    elseif(line MATCHES "^(template *<[^>]*> *)?(struct|class|union|enum|enum class|enum struct) +(${id})[^;]*$")
      set(name ${CMAKE_MATCH_3})
    elseif(line MATCHES "^([A-Za-z_][^(=;{]*[^A-Za-z0-9_:])(${id})(\\[[^]]*\\])* *(=|;|{)")
      # A constant or a variable.
      set(name ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 MATCHES "^(return|typedef|using|namespace|extern \"C\" *{)")
        set(name "")
      endif()
    elseif(line MATCHES "^([^(]*[ *&])?(${id}) *\\(")
      # A function (its result's type may stand on the line before).
      set(name ${CMAKE_MATCH_2})
    endif()
    if(name MATCHES "^(kSrc|if|for|while|switch|return|sizeof|static_assert|decltype|alignof|operator|namespace|public|private|protected|default|case|break|continue)$")
      set(name "")
    endif()
    if(name)
      list(APPEND defs ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES defs)
  list(REMOVE_DUPLICATES uses)
  list(SORT dirs)
  set(${defs_var} "${defs}" PARENT_SCOPE)
  set(${dirs_var} "${dirs}" PARENT_SCOPE)
  set(${uses_var} "${uses}" PARENT_SCOPE)
endfunction()

# quenlow_namespace_names(namespace names_var): the names the headers of the
# kernel's folders that open the namespace at the start of a line define
# there (geo: base/geomath.h), found once per configuration.
function(quenlow_namespace_names ns names_var)
  get_property(known GLOBAL PROPERTY QUENLOW_NAMESPACE_${ns} SET)
  if(NOT known)
    file(GLOB_RECURSE hdrs ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/post/*.h)
    set(all)
    foreach(h IN LISTS hdrs)
      file(STRINGS ${h} opens REGEX "^namespace ${ns} *{" LIMIT_COUNT 1)
      if(opens)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${h})
        quenlow_unit_names(${h} defs uses dirs)
        list(APPEND all ${defs})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY QUENLOW_NAMESPACE_${ns} "${all}")
  endif()
  get_property(names GLOBAL PROPERTY QUENLOW_NAMESPACE_${ns})
  set(${names_var} "${names}" PARENT_SCOPE)
endfunction()

# quenlow_write_library_unit(unit files): one translation unit of library
# files (quenlow_library_units), written only when its text changes. Each
# file is included by its path from the unit's folder, so that no unit names
# the folder of this checkout: the compiler cache serves a clone in any other
# folder. Every module names its failure-trace source kSrc at file scope; the
# unit renames it per file.
function(quenlow_write_library_unit unit files)
  get_filename_component(udir ${unit} DIRECTORY)
  string(CONCAT text "// The library files below compiled as one unit, placed by the names they\n"
           "// define (cmake/Quenlow.cmake, quenlow_library_units).\n")
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    string(MAKE_C_IDENTIFIER ${stem} id)
    file(RELATIVE_PATH rel ${udir} ${f})
    string(APPEND text "#define kSrc kSrc_${id}\n#include \"${rel}\"\n#undef kSrc\n")
  endforeach()
  file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
endfunction()

function(quenlow_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES;TEST_DEPS;TEST_FOLDERS;BENCH_ALONE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs OR M_SOURCES)
    add_library(qlw_${name} STATIC ${srcs} ${M_SOURCES})
    set(scope PUBLIC)
    if(QUENLOW_LIB_UNITY GREATER 1)
      # At the end of the folder, so that its own settings of the files are in.
      cmake_language(EVAL CODE "
        cmake_language(DEFER CALL quenlow_library_units [[qlw_${name}]])")
    endif()
  else()
    # A folder whose first module is still to come.
    add_library(qlw_${name} INTERFACE)
    set(scope INTERFACE)
  endif()

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" rel_short ${rel})

  quenlow_module_include_dirs(${rel} incdir internaldir)
  target_include_directories(qlw_${name} ${scope} ${incdir})
  if(internaldir AND scope STREQUAL "PUBLIC")
    target_include_directories(qlw_${name} PRIVATE ${internaldir})
  endif()
  target_link_libraries(qlw_${name} ${scope} ${M_DEPS})

  set(tdir ${PROJECT_SOURCE_DIR}/tests/${rel_short})
  if(QUENLOW_TESTS AND EXISTS ${tdir})
    file(GLOB tsrcs CONFIGURE_DEPENDS ${tdir}/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_link_libraries(${name}_tests PRIVATE qlw_${name} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
      quenlow_test_includes(${name}_tests ${M_TEST_FOLDERS})
      quenlow_test_compile(${name}_tests)
      if(internaldir)
        target_include_directories(${name}_tests PRIVATE ${internaldir})
      endif()
      quenlow_test_paths(${name}_tests)
      quenlow_register_tests(${name}_tests)
    endif()
  endif()

  set(bdir ${PROJECT_SOURCE_DIR}/bench/${rel_short})
  if(QUENLOW_BENCH AND EXISTS ${bdir})
    quenlow_bench_programs(${name} ${bdir} "${M_BENCH_ALONE}" "${internaldir}" ${M_TEST_FOLDERS})
  endif()
endfunction()
