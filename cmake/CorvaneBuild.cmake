# Shared build settings: warnings, sanitizers and the helpers every folder uses.

set(CORVANE_WARNINGS -Wall -Wextra -Wformat=2 -Werror=format-security)
if(CORVANE_WERROR)
  list(APPEND CORVANE_WARNINGS -Werror)
endif()

if(CORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVANE_SANITIZE must be empty, address or thread")
endif()

# LLVM's linker (scripts/setup installs it) links the many test programs with their debug
# information several times faster than the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld CORVANE_HAVE_LLD)
if(CORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The test clock: test fixtures that check every slot and sample of a playout slow the virtual
# output devices' clock by this factor (CORVANE_DEVICE_CLOCK_SCALE), more where a sanitizer slows
# the whole process, so that a busy host never makes a frame late. Their playouts then leave the
# host mostly idle, and several of them share it at once (corvane_add_gtest's SCALED).
# The race detector slows decoding the most: its playouts run at an eighth of real time, six at once.
if(CORVANE_SANITIZE STREQUAL "thread")
  set(CORVANE_TEST_CLOCK_SCALE 8)
  set(CORVANE_TEST_PLAYOUTS_AT_ONCE 6)
elseif(CORVANE_SANITIZE STREQUAL "address")
  set(CORVANE_TEST_CLOCK_SCALE 4)
  set(CORVANE_TEST_PLAYOUTS_AT_ONCE 4)
else()
  set(CORVANE_TEST_CLOCK_SCALE 2)
  set(CORVANE_TEST_PLAYOUTS_AT_ONCE 3)
endif()

# Applies our warning set to a target of our own code.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE ${CORVANE_WARNINGS})
endfunction()

# Test code (the test programs and their fakes) is built to build quickly rather than to run
# fast: optimised for debugging and with line tables only, which still give every failure and
# sanitizer report its lines. It roughly halves the time of compiling a test file at -O2 -g;
# the code under test keeps the flags of its build type. The plain debug build keeps full
# debug information for stepping through tests.
function(corvane_test_code target)
  if(CORVANE_SANITIZE STREQUAL "")
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-Og;-g1>")
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og> -g1)
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order,
# so that a new folder needs no edit of its parent.
function(corvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The main() of the window tests (cmake/GuiTestMain.cpp), compiled once for all of them; each
# window test program links its object.
function(corvane_gui_test_main)
  if(TARGET corvane_gui_test_main)
    return()
  endif()
  add_library(corvane_gui_test_main OBJECT ${PROJECT_SOURCE_DIR}/cmake/GuiTestMain.cpp)
  target_link_libraries(corvane_gui_test_main PRIVATE Qt6::Widgets GTest::gtest)
  corvane_warnings(corvane_gui_test_main)
  corvane_test_code(corvane_gui_test_main)
endfunction()

# corvane_add_gtest(<name> SOURCES <files...> LIBS <targets...> [GUI] [THREADED]
#                   [PLAYOUT <lock> [SCALED [PLAYOUT_WEIGHTS <regex> <weight>...]]
#                    [PLAYOUT_ELSEWHERE <regex> <lock> <lock file>]]
#                   [ENVIRONMENT <VAR=value>...])
# One executable; CTest runs each test case in a process of its own.
# GUI: the test needs Qt's application object; its main() creates one before the tests run, and
# CTest runs it on the offscreen platform with the leak suppressions of the font libraries. Such
# tests run in the plain and AddressSanitizer builds; under ThreadSanitizer only those also marked
# THREADED (their worth there is the threads they start, not the windows).
function(corvane_add_gtest name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;THREADED;SCALED" "PLAYOUT" "SOURCES;LIBS;ENVIRONMENT;PLAYOUT_ELSEWHERE;PLAYOUT_WEIGHTS" ${ARGN})
  if(T_GUI AND NOT T_THREADED AND CORVANE_SANITIZE STREQUAL "thread")
    return()
  endif()
  set(environment "CORVANE_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp" ${T_ENVIRONMENT})
  if(T_GUI)
    corvane_gui_test_main()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} corvane_gui_test_main Qt6::Widgets Qt6::Test
                          GTest::gtest GTest::gmock Threads::Threads)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    list(APPEND environment "QT_QPA_PLATFORM=offscreen"
         "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-gui.supp:print_suppressions=0")
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                          Threads::Threads)
  endif()
  corvane_warnings(${name})
  corvane_test_code(${name})
  if(T_GUI)
    set_target_properties(${name} PROPERTIES CORVANE_TEST_KIND gui)
  else()
    set_target_properties(${name} PROPERTIES CORVANE_TEST_KIND plain)
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVANE_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    CORVANE_TEST_CLOCK_SCALE="${CORVANE_TEST_CLOCK_SCALE}")
  # The sanitizers run a whole playout several times slower than a release build does.
  set(timeout 300)
  if(NOT CORVANE_SANITIZE STREQUAL "")
    set(timeout 900)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout})
  # The discovery script flattens list values of PROPERTIES, so the environment (a list) is set
  # by a file CTest includes after the discovered tests, on the names they list.
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  # Tests that play out on the output clock (PLAYOUT <lock>) run one at a time per lock, as their
  # fixtures' file lock has them do: CTest keeps the other slots busy with other tests meanwhile
  # instead of leaving them to processes waiting on the file lock, and starts the long playouts
  # first (a fresh build has no cost data to order them by). PLAYOUT_ELSEWHERE moves the tests
  # whose names match <regex> to another playout lock, told to the test by
  # CORVANE_PLAYOUT_LOCK_FILE: long playouts queue beside other tests' playouts to even out the
  # queues, never more playouts at once than there are locks. SCALED: the tests' fixtures slow
  # the output clock by CORVANE_TEST_CLOCK_SCALE, and CORVANE_TEST_PLAYOUTS_AT_ONCE of them run at once,
  # dealt to the locks <lock>-0, <lock>-1, ... (each with its lock file) so that each lock's
  # queue takes about as long: heaviest first, each to the lock with the least weight so far.
  # PLAYOUT_WEIGHTS: how long the tests whose names match <regex> take against the others (1);
  # the first match counts. The heavier a test, the sooner CTest starts it. A weight gone stale
  # only evens the queues out less well.
  set(ways 1)
  if(T_SCALED)
    set(ways ${CORVANE_TEST_PLAYOUTS_AT_ONCE})
  endif()
  set(playout "")
  if(T_PLAYOUT)
    set(moved "^$")
    if(T_PLAYOUT_ELSEWHERE)
      list(GET T_PLAYOUT_ELSEWHERE 0 moved)
      list(GET T_PLAYOUT_ELSEWHERE 1 moved_lock)
      list(GET T_PLAYOUT_ELSEWHERE 2 moved_lock_file)
    endif()
    set(queue "")
    set(deal "")
    if(ways GREATER 1)
      set(loads "")
      foreach(way RANGE 1 ${ways})
        list(APPEND loads 0)
      endforeach()
      string(CONCAT queue
        "  set(corvane_queue \"\")\n"
        "  set(corvane_loads ${loads})\n")
      set(weigh "")
      set(weights ${T_PLAYOUT_WEIGHTS})
      while(weights)
        list(POP_FRONT weights regex weight)
        string(APPEND weigh
          "    if(corvane_weight EQUAL 0 AND corvane_test MATCHES [==[${regex}]==])\n"
          "      set(corvane_weight ${weight})\n"
          "    endif()\n")
      endwhile()
      string(CONCAT own
        "    set(corvane_weight 0)\n"
        "${weigh}"
        "    if(corvane_weight EQUAL 0)\n"
        "      set(corvane_weight 1)\n"
        "    endif()\n"
        "    math(EXPR corvane_key \"1000 + \${corvane_weight}\")\n"
        "    list(APPEND corvane_queue \"\${corvane_key}|\${corvane_test}\")\n")
      string(CONCAT deal
        "  list(SORT corvane_queue ORDER DESCENDING)\n"
        "  set(corvane_environment [==[${environment};CORVANE_PLAYOUT_LOCK_FILE=${CMAKE_CURRENT_BINARY_DIR}/${T_PLAYOUT}-]==])\n"
        "  foreach(corvane_entry IN LISTS corvane_queue)\n"
        "    string(SUBSTRING \"\${corvane_entry}\" 0 4 corvane_key)\n"
        "    string(SUBSTRING \"\${corvane_entry}\" 5 -1 corvane_test)\n"
        "    math(EXPR corvane_weight \"\${corvane_key} - 1000\")\n"
        "    set(corvane_way 0)\n"
        "    list(GET corvane_loads 0 corvane_least)\n"
        "    set(corvane_i 0)\n"
        "    foreach(corvane_load IN LISTS corvane_loads)\n"
        "      if(corvane_load LESS corvane_least)\n"
        "        set(corvane_least \${corvane_load})\n"
        "        set(corvane_way \${corvane_i})\n"
        "      endif()\n"
        "      math(EXPR corvane_i \"\${corvane_i} + 1\")\n"
        "    endforeach()\n"
        "    math(EXPR corvane_least \"\${corvane_least} + \${corvane_weight}\")\n"
        "    list(TRANSFORM corvane_loads REPLACE \"^[0-9]+$\" \"\${corvane_least}\" AT \${corvane_way})\n"
        "    math(EXPR corvane_cost \"1000 + 100 * \${corvane_weight}\")\n"
        "    set_tests_properties(\"\${corvane_test}\" PROPERTIES RESOURCE_LOCK ${T_PLAYOUT}-\${corvane_way}\n"
        "      COST \${corvane_cost} ENVIRONMENT \"\${corvane_environment}\${corvane_way}.lock\")\n"
        "  endforeach()\n")
    else()
      set(own "    set_tests_properties(\${corvane_test} PROPERTIES RESOURCE_LOCK ${T_PLAYOUT} COST 1000)\n")
    endif()
    set(moved_branch "")
    if(T_PLAYOUT_ELSEWHERE)
      string(CONCAT moved_branch
        "    if(corvane_test MATCHES [==[${moved}]==])\n"
        "      set_tests_properties(\${corvane_test} PROPERTIES RESOURCE_LOCK ${moved_lock} COST 1000\n"
        "        ENVIRONMENT [==[${environment};CORVANE_PLAYOUT_LOCK_FILE=${moved_lock_file}]==])\n"
        "      continue()\n"
        "    endif()\n")
    endif()
    string(CONCAT playout
      "${queue}"
      "  foreach(corvane_test IN LISTS ${name}_TESTS)\n"
      "${moved_branch}"
      "${own}"
      "  endforeach()\n"
      "${deal}")
  endif()
  file(WRITE ${environment_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "${playout}"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()

# corvane_qt_library(<name> <sources...>): a static library of Qt code of ours (moc on).
function(corvane_qt_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  corvane_warnings(${name})
endfunction()

# Precompiled headers. The headers of the test framework and of Qt make up most of what a test
# or Qt file costs to compile, so they are compiled once per kind of target and every target of
# that kind reuses them:
#   window tests:           GoogleTest and Qt Widgets (precompiled by corvane_gui_test_main);
#   other tests:            GoogleTest, with the Qt headers below for the tests that reach Qt
#                           (built position independent, as Qt has them);
#   code of ours on Qt:     the Qt Widgets, Qt Gui or Qt Core headers, by the highest of these
#                           modules the target compiles against.
# Qt Test stays out of them: its headers read the test folder that Qt6::Test defines per folder.
# A test's own moc file (mocs_compilation.cpp) is left out: it is all but empty, as a test's
# Qt classes are in its source file, and loading the header would cost more than it saves.
# GCC checks on every use that the header was built with the same options and that no macro it
# reads is defined otherwise; -Winvalid-pch (which CMake passes) and -Werror make a mismatch an
# error rather than a silent fallback. Only GCC builds use them (the fuzz build uses clang).
set(CORVANE_TEST_PCH <gtest/gtest.h>)
set(CORVANE_GUI_TEST_PCH <gtest/gtest.h> <QtWidgets>)
set(CORVANE_QT_PCH_widgets <QtWidgets>)
set(CORVANE_QT_PCH_gui <QtGui>)
set(CORVANE_QT_PCH_core <QtCore>)
set(CORVANE_QT_MODULE_widgets Qt6::Widgets)
set(CORVANE_QT_MODULE_gui Qt6::Gui)
set(CORVANE_QT_MODULE_core Qt6::Core)

# The highest Qt module (widgets, gui, core or "") whose headers <target> compiles against: its
# own link libraries and, through them, their usage requirements (not those of link-only ones).
function(corvane_qt_level target out)
  set(level "")
  set(seen "")
  set(queue "")
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(direct)
    list(APPEND queue ${direct})
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt6::Widgets$")
      set(level widgets)
    elseif(item MATCHES "^Qt6::Gui$" AND NOT level STREQUAL "widgets")
      set(level gui)
    elseif(item MATCHES "^Qt6::" AND level STREQUAL "")
      set(level core)
    endif()
    if(item MATCHES "^Qt6::" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out} "${level}" PARENT_SCOPE)
endfunction()

# A target of its own that precompiles <headers> for the targets reusing it: an object library of
# one empty file, with the libraries whose headers it reads and the flags of its kind.
function(corvane_pch_target name)
  cmake_parse_arguments(P "TEST_CODE;EXECUTABLE_CODE" "" "HEADERS;LIBS" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Precompiles the headers of ${name}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  corvane_warnings(${name})
  if(P_TEST_CODE)
    corvane_test_code(${name})
  endif()
  if(P_EXECUTABLE_CODE)
    # Compiled as the test programs are: position independent for an executable.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# The C++ targets of <dir> and its subfolders.
function(corvane_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    corvane_targets_under(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Run once every folder is read (deferred from the top folder): gives each target its kind's
# precompiled headers.
function(corvane_precompile_headers)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  corvane_targets_under(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$"
       OR target MATCHES "^corvane_.*_pch$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx FALSE)
    set(other FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx TRUE)
      elseif(source MATCHES "\\.(c|m|mm|S|s)$")
        set(other TRUE)
      endif()
    endforeach()
    if(NOT cxx OR other)
      continue()
    endif()
    get_target_property(kind ${target} CORVANE_TEST_KIND)
    corvane_qt_level(${target} level)
    if(target STREQUAL "corvane_gui_test_main")
      target_precompile_headers(${target} PRIVATE ${CORVANE_GUI_TEST_PCH})
    elseif(kind STREQUAL "gui")
      target_precompile_headers(${target} REUSE_FROM corvane_gui_test_main)
    elseif(kind STREQUAL "plain")
      if("${level}" STREQUAL "")
        set(pch corvane_test_pch)
        set(pch_options HEADERS ${CORVANE_TEST_PCH} EXECUTABLE_CODE LIBS GTest::gtest)
      else()
        set(pch corvane_qt_${level}_test_pch)
        set(pch_options HEADERS ${CORVANE_TEST_PCH} ${CORVANE_QT_PCH_${level}}
            LIBS GTest::gtest ${CORVANE_QT_MODULE_${level}})
      endif()
      if(NOT TARGET ${pch})
        corvane_pch_target(${pch} TEST_CODE ${pch_options})
      endif()
      target_precompile_headers(${target} REUSE_FROM ${pch})
    elseif(NOT "${level}" STREQUAL "")
      set(pch corvane_qt_${level}_pch)
      if(NOT TARGET ${pch})
        corvane_pch_target(${pch} HEADERS ${CORVANE_QT_PCH_${level}} LIBS ${CORVANE_QT_MODULE_${level}})
      endif()
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
  endforeach()
endfunction()
if(CORVANE_BUILD_APPS OR CORVANE_BUILD_TESTS)
  cmake_language(DEFER CALL corvane_precompile_headers)
endif()
