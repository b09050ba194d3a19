# Build helpers shared by every folder. Folders are picked up by globbing, so adding a
# source or test file needs no edit here.

macro(qvx_common_flags)
  add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
  if(QVX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(QVX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
  if(QVX_NATIVE)
    add_compile_options(-march=native)
  endif()
  set(QVX_ALL_LIBRARIES "" CACHE INTERNAL "")
endmacro()

# qvx_library(NAME DIR [DEPS ...] [EXCLUDE file ...])
# A static library of every .cpp under DIR (an interface library while DIR has none).
# Headers are included by their path from the project root: "platform/graphics/Rect.h".
function(qvx_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  # Nested folders that are libraries of their own (platform/shell/gtk) stay out.
  if(dir STREQUAL "platform/shell/headless" OR dir STREQUAL "platform/shell/gtk")
  else()
    list(FILTER srcs EXCLUDE REGEX "/platform/shell/")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set(QVX_ALL_LIBRARIES "${QVX_ALL_LIBRARIES};${name}" CACHE INTERNAL "")
endfunction()

# qvx_tests(PREFIX DIR [DEPS ...]): every tests/DIR/**/NAME_test.cpp becomes the GoogleTest
# program PREFIX_NAME (one program a file, so a file being written breaks only its own build).
# Files named *_support.cpp under tests/DIR are shared helpers linked into each of them.
# Test files whose name starts with gui_ get the CTest label "gui": they need a display.
function(qvx_tests prefix dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*_support.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(base ${src} NAME_WE)
    set(name ${prefix}_${base})
    add_executable(${name} ${src} ${support})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      QVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QVX_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    set(labels unit)
    if(base MATCHES "^gui_")
      set(labels gui)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${labels} ENVIRONMENT "QVX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# Every folder tools/<name>/ with a main.cpp becomes the program <name>, linked against the
# engine; the app is screen/app/main.cpp.
function(qvx_programs)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/*)
  foreach(d IN LISTS dirs)
    if(EXISTS ${d}/main.cpp)
      get_filename_component(prog ${d} NAME)
      file(GLOB_RECURSE psrcs CONFIGURE_DEPENDS ${d}/*.cpp)
      add_executable(${prog} ${psrcs})
      target_link_libraries(${prog} PRIVATE qvx_storage qvx_tools qvx_model qvx_services
                                            qvx_shell_headless qvx_app)
    endif()
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/screen/app/main.cpp AND TARGET qvx_shell_gtk)
    add_executable(quorvix ${PROJECT_SOURCE_DIR}/screen/app/main.cpp)
    target_link_libraries(quorvix PRIVATE qvx_app qvx_shell_gtk)
  endif()
endfunction()

# Every bench/*_bench.cpp becomes a Google Benchmark program linked against all libraries.
function(qvx_benchmarks)
  find_package(benchmark REQUIRED)
  # Peers that some benchmarks compare against; benchmark-only dependencies.
  pkg_check_modules(FANN IMPORTED_TARGET fann)
  pkg_check_modules(MYPAINT IMPORTED_TARGET libmypaint)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(b ${src} NAME_WE)
    add_executable(${b} ${src})
    target_include_directories(${b} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
    target_link_libraries(${b} PRIVATE ${QVX_ALL_LIBRARIES} benchmark::benchmark)
    if(FANN_FOUND)
      target_link_libraries(${b} PRIVATE PkgConfig::FANN)
      target_compile_definitions(${b} PRIVATE QVX_HAVE_FANN=1)
    endif()
    # libmypaint is the stamping peer of the hard pencil only.
    if(MYPAINT_FOUND AND b STREQUAL "hard_pencil_bench")
      target_link_libraries(${b} PRIVATE PkgConfig::MYPAINT)
      target_compile_definitions(${b} PRIVATE QVX_HAVE_MYPAINT=1)
    endif()
    set_target_properties(${b} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  endforeach()
endfunction()
