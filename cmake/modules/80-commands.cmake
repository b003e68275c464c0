# The terminal application and the command bodies, over whichever modules
# exist. The application (all but its start-up, which runs the login flow)
# is a library of its own, so its tests link it without the commands.
file(GLOB TARRYDEX_TUI_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/tui/*.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/views/*.cpp)
list(REMOVE_ITEM TARRYDEX_TUI_SOURCES ${PROJECT_SOURCE_DIR}/src/tui/startup.cpp)
set(TARRYDEX_TUI_DEPS tarrydex_startup)
foreach(lib tarrydex_api tarrydex_cache tarrydex_present tarrydex_term)
  if(TARGET ${lib})
    list(APPEND TARRYDEX_TUI_DEPS ${lib})
  endif()
endforeach()
tarrydex_library(tarrydex_tui SOURCES ${TARRYDEX_TUI_SOURCES} DEPS ${TARRYDEX_TUI_DEPS})

file(GLOB TARRYDEX_COMMAND_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/cli/*.cpp)
set(TARRYDEX_COMMAND_DEPS tarrydex_tui)
foreach(lib tarrydex_auth tarrydex_update)
  if(TARGET ${lib})
    list(APPEND TARRYDEX_COMMAND_DEPS ${lib})
  endif()
endforeach()
tarrydex_library(tarrydex_commands
  SOURCES ${TARRYDEX_COMMAND_SOURCES} ${PROJECT_SOURCE_DIR}/src/tui/startup.cpp
  DEPS ${TARRYDEX_COMMAND_DEPS} PkgConfig::ARCHIVE OpenSSL::Crypto)
