# Build helpers shared by every module.

# Flags for every target: Unicode, XP API level, static runtimes, warnings.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0501 _WIN32_WINNT=0x0501 _WIN32_IE=0x0600
                        NOMINMAX STRICT)
add_compile_options($<$<COMPILE_LANGUAGE:CXX,C>:-Wall> $<$<COMPILE_LANGUAGE:CXX,C>:-Wextra>
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Wno-unknown-pragmas>
                    $<$<COMPILE_LANGUAGE:CXX,C>:-Wno-cast-function-type>
                    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows programs enter at wWinMain; test programs keep GoogleTest's main.
add_link_options($<$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>:-municode>)
# windres reads our resource scripts as UTF-8; the scripts also say so with #pragma code_page(65001).
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

set(CORVANA_IDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "Folder with the system IDL files")
# Where widl finds the standard type libraries that `importlib("stdole2.tlb")` names (Debian's wine32).
set(CORVANA_IDL_LIBPATH /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "Folder with stdole2.tlb")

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

# corvana_add_test(<name> SOURCES ... [LIBS ...])
# One test program per module, registered with CTest and run through Wine.
function(corvana_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testkit_main testkit)
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE FALSE)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  # Generous: under emulation (tools/lib/vm.sh) the slowest program takes many minutes.
  # A program that crashes under Wine does not always end with a failing exit code, so the verdict is
  # read from GoogleTest's own summary: it must be printed, and it must list no failure.
  set_tests_properties(${name} PROPERTIES TIMEOUT 2400
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];Unhandled exception;Unhandled page fault")
endfunction()
