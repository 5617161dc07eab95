# The core's source files, for every build that compiles the core: this folder's CMakeLists.txt and the
# fuzz build (fuzz/), which compiles them with its own compiler and sanitizers.
set(MVCORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BasicCity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mayor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MVLetter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBuilders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageInterpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Seams.cpp
)
