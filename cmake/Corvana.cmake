# Build helpers shared by every module.

# Flags for every target: Unicode, XP API level, static runtimes, warnings. Our own code builds
# without a warning, and a new one stops the build (GoogleTest's targets turn warnings off).
add_compile_definitions(UNICODE _UNICODE WINVER=0x0501 _WIN32_WINNT=0x0501 _WIN32_IE=0x0600
                        NOMINMAX STRICT)
add_compile_options($<$<COMPILE_LANGUAGE:CXX,C>:-Wall> $<$<COMPILE_LANGUAGE:CXX,C>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Werror>
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Wno-unknown-pragmas>
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Wno-cast-function-type>
                    # The Windows headers are too large for the compiler to track columns past them,
                    # where this warning stops working anyway and prints a note in every source.
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Wno-misleading-indentation>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
# Debugging information is line tables and function names: enough for a backtrace that names each
# frame's function, file and line. Full descriptions of types and locals cost a quarter of the
# compiling time, and the optimised code keeps few locals anyway.
add_compile_options($<$<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX,C>>:-g1>)
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows programs enter at wWinMain; test programs keep GoogleTest's main.
add_link_options($<$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>:-municode>)
# windres reads our resource scripts as UTF-8; the scripts also say so with #pragma code_page(65001).
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

set(CORVANA_IDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "Folder with the system IDL files")
# Where widl finds the standard type libraries that `importlib("stdole2.tlb")` names (Debian's wine32).
set(CORVANA_IDL_LIBPATH /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "Folder with stdole2.tlb")

# Benchmarks are built by tools/bench (the target "benchmarks"), not by a plain build: no test runs
# them, and the test command builds only what its programs need.
#   corvana_benchmark(<target>...)
add_custom_target(benchmarks)
function(corvana_benchmark)
  foreach(t IN LISTS ARGN)
    set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    add_dependencies(benchmarks ${t})
  endforeach()
endfunction()

# corvana_idl(<target> <file.idl> [TLB])
# Runs widl on the file: <base>.h and <base>_i.c (added to the target's sources), and with TLB
# also <base>.tlb, all in the target's binary folder, which goes on the target's include path so
# that a resource script can embed the type library with `1 TYPELIB "<base>.tlb"`.
function(corvana_idl target idl)
  cmake_parse_arguments(ARG "TLB" "" "" ${ARGN})
  get_filename_component(base ${idl} NAME_WE)
  get_filename_component(src ${idl} ABSOLUTE)
  get_filename_component(srcdir ${src} DIRECTORY)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(outputs ${out}/${base}.h ${out}/${base}_i.c)
  set(tlbargs)
  set(tlbfix)
  if(ARG_TLB)
    list(APPEND outputs ${out}/${base}.tlb)
    set(tlbargs -t -T ${out}/${base}.tlb)
    # widl damages the library GUID of a library that holds a dispinterface; put it back.
    set(tlbfix COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/fix-tlb-libid.py ${out}/${base}.tlb ${out}/${base}.h)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CORVANA_WIDL} -m32 --win32 -I${CORVANA_IDL_INCLUDE} -L${CORVANA_IDL_LIBPATH} -I${srcdir} -I${CMAKE_SOURCE_DIR}/contract
            -h -H ${out}/${base}.h -u -U ${out}/${base}_i.c ${tlbargs} ${src}
    ${tlbfix}
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/tools/fix-tlb-libid.py
    COMMENT "widl ${base}.idl"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/${base}.h ${out}/${base}_i.c)
  set_source_files_properties(${out}/${base}_i.c PROPERTIES COMPILE_OPTIONS "-Wno-unused-parameter")
  target_include_directories(${target} PUBLIC ${out})
  if(ARG_TLB)
    add_custom_target(${target}_${base}_tlb DEPENDS ${out}/${base}.tlb)
    add_dependencies(${target} ${target}_${base}_tlb)
  endif()
endfunction()

# corvana_test_entry(<entry> <program target> [ENVIRONMENT ...] [ARGS ...])
# One CTest entry that runs a test program through Wine. Its verdict needs both an exit code of 0 and
# GoogleTest's summary with no failure (tools/lib/verdict.sh): a program that prints its summary and then
# crashes, or ends non-zero, fails. A program whose cases passed but some skipped counts as skipped.
function(corvana_test_entry entry program)
  cmake_parse_arguments(ARG "" "COST" "ENVIRONMENT;ARGS" ${ARGN})
  add_test(NAME ${entry}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/lib/verdict.sh ${CMAKE_SOURCE_DIR}/tools/wine-run
                   $<TARGET_FILE:${program}> --gtest_color=no ${ARG_ARGS})
  # Generous: under emulation (tools/lib/vm.sh) the slowest entry takes many minutes.
  set_tests_properties(${entry} PROPERTIES TIMEOUT 3600 SKIP_RETURN_CODE 77)
  if(ARG_ENVIRONMENT)
    set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  # Side by side, the longest entries start first, so that none of them starts last and alone sets the
  # run's length. A first run has no times of its own yet: COST is about the entry's seconds under
  # emulation. CTest prefers the times it measured in earlier runs of the same build folder.
  if(ARG_COST)
    set_tests_properties(${entry} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# Test programs and the test kit are compiled without debugging information: it is about half of
# their compiling time, and a small machine builds them all. The portal's modules keep theirs; the
# tests' own functions still have their names in the programs' symbol tables.
function(corvana_no_debug_info t)
  target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:-g0>)
endfunction()

# What only a test build checks: the platform layer stops a program whose window object goes before
# its window (platform/atlwin.h). The test programs, the module libraries they link (as twins, below),
# the benchmarks that read the tests' precompiled header and that header itself are built so; the
# portal's modules are not.
function(corvana_test_checks t)
  target_compile_definitions(${t} PRIVATE CORVANA_CHECK_WINDOW_OBJECTS)
endfunction()

# corvana_checked_twins(<library>...)
# The window classes of a module live in its libraries, whose destructors the checks must reach too:
# each library gets a twin "<library>_checked" from the same sources and settings, built with the
# checks and without debugging information, as the test support libraries are; the test programs link
# the twins in place of the libraries, and the modules keep linking the plain ones. Called once every
# folder has made its targets.
function(corvana_checked_twins)
  set(twinned)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
        list(APPEND twinned ${lib})
      endif()
    endif()
  endforeach()
  foreach(lib IN LISTS twinned)
    set(twin ${lib}_checked)
    get_target_property(type ${lib} TYPE)
    string(REPLACE "_LIBRARY" "" kind ${type})
    get_target_property(tdir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    set(paths)
    set(generated FALSE)
    foreach(src IN LISTS sources)
      corvana_source_path(path ${tdir} ${src})
      list(APPEND paths ${path})
      # What a source was given in its own folder (options, unity and header exclusions) goes with it.
      foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS
                   OBJECT_DEPENDS GENERATED)
        get_source_file_property(value ${path} DIRECTORY ${tdir} ${prop})
        if(value)
          set_source_files_properties(${path} DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTIES ${prop} "${value}")
        endif()
      endforeach()
      if(path MATCHES "^${CMAKE_BINARY_DIR}/")
        set(generated TRUE)
      endif()
    endforeach()
    add_library(${twin} ${kind} ${paths})
    foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES
                 INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(value ${lib} ${prop})
      if(value)
        set_property(TARGET ${twin} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    # The generated headers and sources come from the library's own folder, which makes them first.
    if(generated)
      add_dependencies(${twin} ${lib})
    endif()
    corvana_no_debug_info(${twin})
    corvana_test_checks(${twin})
    # The tests' compiled header is read with GoogleTest's settings, as it was made.
    target_include_directories(${twin} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${twin} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${twin} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_COMPILE_OPTIONS>)
    set_target_properties(${twin} PROPERTIES CORVANA_TEST_TWIN TRUE)
  endforeach()
  foreach(lib IN LISTS twinned)
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${lib} ${prop})
      if(value)
        corvana_twin_names(value "${value}" "${twinned}")
        set_property(TARGET ${lib}_checked PROPERTY ${prop} "${value}")
      endif()
    endforeach()
  endforeach()
  corvana_link_twins(${CMAKE_SOURCE_DIR} "${twinned}")
endfunction()

# The list with each twinned library named by its twin, also inside $<LINK_ONLY:...>.
function(corvana_twin_names out libs twinned)
  set(result)
  foreach(item IN LISTS libs)
    foreach(lib IN LISTS twinned)
      if(item STREQUAL lib)
        set(item ${lib}_checked)
      elseif(item STREQUAL "$<LINK_ONLY:${lib}>")
        set(item "$<LINK_ONLY:${lib}_checked>")
      endif()
    endforeach()
    list(APPEND result "${item}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(corvana_link_twins dir twinned)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(test ${t} CORVANA_TEST_PROGRAM)
    if(test)
      get_target_property(value ${t} LINK_LIBRARIES)
      corvana_twin_names(value "${value}" "${twinned}")
      set_property(TARGET ${t} PROPERTY LINK_LIBRARIES "${value}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    corvana_link_twins(${d} "${twinned}")
  endforeach()
endfunction()

# A test program's own sources (and the tests' precompiled header) are not optimised: that is about
# 40% of their compiling time, and what they run is the portal's code, which keeps its optimisation.
function(corvana_test_flags t)
  corvana_no_debug_info(${t})
  target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX,C>:-O0>)
endfunction()

# Test support libraries (the fake browser control) are compiled a few sources at a time as one unit,
# without debugging information and with the test build's window checks, as the test programs' own
# sources are; but optimised, from the header the optimised test programs read: the suite runs a lot of
# their code, and under emulation unoptimised code costs more than it saves in the build.
function(corvana_test_support t)
  corvana_no_debug_info(${t})
  corvana_test_checks(${t})
  set_target_properties(${t} PROPERTIES CORVANA_TEST_SUPPORT TRUE)
endfunction()

# corvana_add_test(<name> SOURCES ... [LIBS ...] [ENVIRONMENT ...] [COST <seconds>...] [SPLIT <filter> ...]
#                  [OPTIMISED])
# One test program per module. It runs as one CTest entry; with SPLIT, a long program runs as several
# entries that can run side by side: one per filter given (GoogleTest filters, e.g. "BrowserWnd*:Tab*")
# and a last one for every test that no filter names, so that no test is left out. COST gives each entry's
# expected length (one value, or one per SPLIT filter and one for the rest), in that order.
# OPTIMISED compiles the program's own sources with the modules' optimisation: for a layer that lives
# in headers, whose code the tests would otherwise run unoptimised while every module ships it optimised.
function(corvana_add_test name)
  cmake_parse_arguments(ARG "OPTIMISED" "" "SOURCES;LIBS;ENVIRONMENT;SPLIT;COST" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testkit_main testkit)
  corvana_test_checks(${name})
  if(ARG_OPTIMISED)
    corvana_no_debug_info(${name})
  else()
    corvana_test_flags(${name})
  endif()
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE FALSE CORVANA_TEST_PROGRAM TRUE
                        CORVANA_TEST_OPTIMISED ${ARG_OPTIMISED})
  if(NOT ARG_SPLIT)
    corvana_test_entry(${name} ${name} ENVIRONMENT ${ARG_ENVIRONMENT} COST "${ARG_COST}")
    return()
  endif()
  set(part 0)
  set(named)
  foreach(filter IN LISTS ARG_SPLIT)
    list(GET ARG_COST ${part} cost)
    math(EXPR part "${part} + 1")
    corvana_test_entry(${name}_${part} ${name} ENVIRONMENT ${ARG_ENVIRONMENT} ARGS --gtest_filter=${filter}
                       COST "${cost}")
    list(APPEND named ${filter})
  endforeach()
  list(JOIN named ":" all)
  list(GET ARG_COST ${part} cost)
  corvana_test_entry(${name}_rest ${name} ENVIRONMENT ${ARG_ENVIRONMENT} ARGS --gtest_filter=-${all}
                     COST "${cost}")
endfunction()

# Precompiled headers: the Windows and platform headers that nearly every source reads are compiled
# once per target instead of once per source (cmake/pch). Test programs add GoogleTest. A source that
# must see its headers in an order of its own (Winsock 2 before windows.h) compiles without them.
function(corvana_precompile_target t)
  get_target_property(type ${t} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(dir ${t} SOURCE_DIR)
  if(dir MATCHES "^${GTEST_SOURCE_DIR}")
    return()
  endif()
  get_target_property(sources ${t} SOURCES)
  set(cxx FALSE)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.c$")
      # The shared headers are compiled for C++ only.
      set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    elseif(src MATCHES "\\.cpp$")
      set(cxx TRUE)
      if(IS_ABSOLUTE "${src}")
        set(path "${src}")
      else()
        set(path "${dir}/${src}")
      endif()
      if(EXISTS "${path}")
        file(STRINGS "${path}" winsock REGEX "#include <winsock2\\.h>")
        if(winsock)
          set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endif()
    endif()
  endforeach()
  if(NOT cxx)
    return()
  endif()
  get_target_property(libs ${t} LINK_LIBRARIES)
  get_target_property(test ${t} CORVANA_TEST_PROGRAM)
  get_target_property(optimised ${t} CORVANA_TEST_OPTIMISED)
  get_target_property(support ${t} CORVANA_TEST_SUPPORT)
  get_target_property(twin ${t} CORVANA_TEST_TWIN)
  if((test AND optimised) OR support OR twin)
    # An optimised test program or test support library reads the tests' header as the benchmarks
    # compile it.
    target_precompile_headers(${t} REUSE_FROM corvana_pch_bench)
  elseif(test)
    target_precompile_headers(${t} REUSE_FROM corvana_pch_tests)
  elseif(libs AND "testkit_main" IN_LIST libs)
    # A benchmark reads the tests' header but stays optimised, as what it measures is.
    corvana_no_debug_info(${t})
    corvana_test_checks(${t})
    target_precompile_headers(${t} REUSE_FROM corvana_pch_bench)
  else()
    target_precompile_headers(${t} REUSE_FROM corvana_pch)
  endif()
  # The platform headers live in platform/, which every such target reaches through "platform".
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/platform)
endfunction()

# The two precompiled headers are built once, each by a small target of its own, and every other
# target reuses one of them: one compiled header per target cost a build folder about 6 GB and
# minutes of compiling on a small machine. The compiler checks that a reused header fits the
# target's options (-Winvalid-pch); where one would not, it reads the headers themselves instead.
function(corvana_precompile_donors)
  foreach(donor corvana_pch corvana_pch_tests corvana_pch_bench)
    add_library(${donor} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.c)
    target_link_libraries(${donor} PRIVATE platform)
  endforeach()
  target_precompile_headers(corvana_pch PRIVATE
                            "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/Corvana.h>"
                            "$<$<COMPILE_LANGUAGE:C>:${CMAKE_SOURCE_DIR}/cmake/pch/C.h>")
  # The tests' header, once as the test programs compile and once optimised, as the benchmarks and
  # the optimised test programs do (built only with them).
  corvana_test_flags(corvana_pch_tests)
  corvana_no_debug_info(corvana_pch_bench)
  set_target_properties(corvana_pch_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
  foreach(donor corvana_pch_tests corvana_pch_bench)
    corvana_test_checks(${donor})
    target_link_libraries(${donor} PRIVATE gtest)
    target_precompile_headers(${donor} PRIVATE
                              "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/CorvanaTests.h>"
                              "$<$<COMPILE_LANGUAGE:C>:${CMAKE_SOURCE_DIR}/cmake/pch/C.h>")
  endforeach()
endfunction()

function(corvana_precompile_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(NOT t MATCHES "^corvana_pch")
      corvana_precompile_target(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    corvana_precompile_dir(${d})
  endforeach()
endfunction()

# The absolute path of a target's source (sources are named relative to the target's folder).
function(corvana_source_path out tdir src)
  if(IS_ABSOLUTE "${src}")
    set(path "${src}")
  else()
    set(path "${tdir}/${src}")
  endif()
  get_filename_component(path "${path}" ABSOLUTE)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Whether a C++ source must compile as a unit of its own: Winsock 2 must come before windows.h, which a
# unit has read already; the message crackers and a source's own macros would change the sources after it.
function(corvana_source_stands_alone out path)
  set(alone FALSE)
  if(EXISTS "${path}")
    file(STRINGS "${path}" own REGEX "^#(include <(winsock2|windowsx)\\.h>|define )")
    if(own)
      set(alone TRUE)
    endif()
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# A test program's own sources are compiled a few at a time as one unit: they read the same test kit,
# GoogleTest and module headers, which a unit then parses once instead of once per source. The module
# sources a test program compiles in keep a unit each, as in the module itself, and so does a test
# source marked SKIP_UNITY_BUILD_INCLUSION (one whose file-local helpers share names with another's).
# A test support library's sources are all its own, and batch as a test program's do.
function(corvana_unity_tests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(test ${t} CORVANA_TEST_PROGRAM)
    get_target_property(support ${t} CORVANA_TEST_SUPPORT)
    if(NOT test AND NOT support)
      continue()
    endif()
    get_target_property(tdir ${t} SOURCE_DIR)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${CORVANA_UNITY_BATCH})
    # A fixture in a test file's anonymous namespace is that unit's own, as it was the file's.
    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      corvana_source_path(path ${tdir} ${src})
      get_filename_component(parent "${path}" DIRECTORY)
      set(alone FALSE)
      if(NOT support AND NOT parent MATCHES "/tests$")
        set(alone TRUE)
      elseif(path MATCHES "\\.cpp$")
        corvana_source_stands_alone(alone ${path})
      endif()
      if(alone)
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    corvana_unity_tests(${d})
  endforeach()
endfunction()

# The portal's modules compile their sources a few at a time as one unit too: the platform layer lives in
# headers, so every source of a module instantiated and optimised the same window and COM templates again.
# Flags, optimisation and debugging information stay as they are. A source with its own macros, Winsock 2
# or the message crackers compiles alone, as in the test programs; C sources (widl's) stay alone too.
#   corvana_unity_module(<target>...)
function(corvana_unity_module)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(tdir ${t} SOURCE_DIR)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${CORVANA_UNITY_MODULES})
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      corvana_source_path(path ${tdir} ${src})
      set(alone TRUE)
      if(path MATCHES "\\.cpp$")
        corvana_source_stands_alone(alone ${path})
      endif()
      if(alone)
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# The portal's own modules keep their debugging information in a file beside them ("<module>.debug",
# named in the module through a debug link): a plugin library with it inline is tens of megabytes,
# and the portal's start pays for reading each of them. What the modules run is unchanged. Called
# in the folder that makes the target.
function(corvana_split_debug t)
  if(NOT CMAKE_OBJCOPY OR NOT TARGET ${t})
    return()
  endif()
  add_custom_command(TARGET ${t} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${t}> $<TARGET_FILE:${t}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${t}>.debug
            $<TARGET_FILE:${t}>
    VERBATIM)
endfunction()

# windres reads more than the script it is given: the scripts and headers it includes, and every file a
# resource names (a bitmap, an icon, a registry script, a page). Ninja learns none of them from windres,
# so each becomes a dependency of the script's object here, found by reading the scripts: a changed
# picture rebuilds the module's resources. A name is looked for beside the file that names it, beside
# the target's script, then on the target's include path, as a file or as one the build makes (a type
# library); a name found nowhere is left out. Changing a script reconfigures, so that a resource added
# to it is followed too (a header it includes is a dependency, but is not read for more).
function(corvana_resource_files out t file tdir includes)
  get_filename_component(here "${file}" DIRECTORY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  # `#include "name"`, and `ID TYPE [flags] "name"` closing a line (a string that ends a statement
  # with two words before it, which only a resource's file does in a script).
  file(STRINGS "${file}" lines
       REGEX "^[ \t]*(#[ \t]*include[ \t]*\"|(\"[^\"]*\"|[^ \t\"]+)[ \t]+[^ \t\"]+([ \t]+[A-Z]+)*[ \t]+\"[^\"]+\"[ \t]*$)")
  set(found)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"([^\"]+)\"[ \t]*$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    foreach(dir "${here}" "${tdir}" ${includes})
      if(IS_ABSOLUTE "${name}")
        set(path "${name}")
      else()
        set(path "${dir}/${name}")
      endif()
      get_property(generated SOURCE "${path}" TARGET_DIRECTORY ${t} PROPERTY GENERATED)
      if(generated OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}"))
        get_filename_component(path "${path}" ABSOLUTE)
        if(NOT path IN_LIST found)
          list(APPEND found "${path}")
          if(line MATCHES "^[ \t]*#" AND NOT path MATCHES "\\.h$")
            corvana_resource_files(nested ${t} "${path}" "${tdir}" "${includes}")
            list(APPEND found ${nested})
          endif()
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A target's include path as its compiler gets it: its own folders and those its libraries pass on
# (the generator expressions of a build folder kept, the others left out).
function(corvana_include_path out t)
  get_target_property(dirs ${t} INCLUDE_DIRECTORIES)
  get_target_property(queue ${t} LINK_LIBRARIES)
  if(NOT dirs)
    set(dirs)
  endif()
  if(NOT queue)
    set(queue)
  endif()
  set(seen ${t})
  while(queue)
    list(POP_FRONT queue lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(more ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(more)
      list(APPEND dirs ${more})
    endif()
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  list(TRANSFORM dirs REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1")
  list(FILTER dirs EXCLUDE REGEX "\\$<")
  list(REMOVE_DUPLICATES dirs)
  set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

function(corvana_resource_depends_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(tsrc ${t} SOURCE_DIR)
    corvana_include_path(includes ${t})
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.rc$" OR src MATCHES "\\$<")
        continue()
      endif()
      corvana_source_path(rc "${tsrc}" "${src}")
      get_filename_component(rcdir "${rc}" DIRECTORY)
      corvana_resource_files(files ${t} "${rc}" "${rcdir}" "${includes}")
      get_property(have SOURCE "${rc}" TARGET_DIRECTORY ${t} PROPERTY OBJECT_DEPENDS)
      foreach(f IN LISTS files)
        if(NOT f IN_LIST have)
          set_property(SOURCE "${rc}" TARGET_DIRECTORY ${t} APPEND PROPERTY OBJECT_DEPENDS "${f}")
          list(APPEND have "${f}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    corvana_resource_depends_dir(${d})
  endforeach()
endfunction()
