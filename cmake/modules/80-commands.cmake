# Command bodies and the terminal application, over whichever modules exist.
file(GLOB TARRYDEX_COMMAND_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/cli/*.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/*.cpp
  ${PROJECT_SOURCE_DIR}/src/tui/views/*.cpp)
set(TARRYDEX_COMMAND_DEPS tarrydex_startup)
foreach(lib tarrydex_api tarrydex_auth tarrydex_cache tarrydex_present tarrydex_term)
  if(TARGET ${lib})
    list(APPEND TARRYDEX_COMMAND_DEPS ${lib})
  endif()
endforeach()
tarrydex_library(tarrydex_commands
  SOURCES ${TARRYDEX_COMMAND_SOURCES}
  DEPS ${TARRYDEX_COMMAND_DEPS} PkgConfig::ARCHIVE OpenSSL::Crypto)
