# Helpers shared by the project's CMake files.

# parlova_area(NAME DIR [DEPS ...]): one static library per source folder.
# Sources are picked up by glob so that a new file in a folder needs no edit here.
function(parlova_area name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;EXTRA;DEFINES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}$")
  endforeach()
  set(all ${srcs} ${ARG_EXTRA})
  list(FILTER all INCLUDE REGEX "\\.cpp$")
  if(all)
    add_library(${name} STATIC ${srcs} ${ARG_EXTRA})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE parlova_warnings)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
  else()
    # A folder with no sources yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${name} INTERFACE ${ARG_DEFINES})
  endif()
endfunction()

# parlova_test(FILE LIB): one Qt Test executable per tst_*.cpp, run headless.
function(parlova_test file lib)
  get_filename_component(stem ${file} NAME_WE)
  add_executable(${stem} ${file})
  target_link_libraries(${stem} PRIVATE ${lib} Qt6::Test parlova_warnings)
  target_include_directories(${stem} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Each test program gets a home of its own, emptied at every run: Qt's test
  # mode keeps settings under $HOME/.qttest, and test programs run in
  # parallel must neither see each other's settings nor an earlier run's.
  set(home ${CMAKE_BINARY_DIR}/test-home/${stem})
  add_test(NAME ${stem}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && shift && exec \"$@\"" sh ${home} $<TARGET_FILE:${stem}>)
  set_tests_properties(${stem} PROPERTIES
    ENVIRONMENT "HOME=${home};QT_QPA_PLATFORM=offscreen;PARLOVA_PROGRAM_DIR=${PARLOVA_PROGRAM_DIR};PARLOVA_TOOLS_DIR=${PARLOVA_TOOLS_DIR};PARLOVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_LOGGING_RULES=qt.qpa.*=false"
    TIMEOUT 300)
endfunction()
