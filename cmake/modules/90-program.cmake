# The executable: entry and dispatch over every command body.
add_executable(tarrydex src/main.cpp)
target_compile_options(tarrydex PRIVATE ${TARRYDEX_WARNINGS})
target_link_libraries(tarrydex PRIVATE tarrydex_startup tarrydex_commands PkgConfig::CURL)
install(TARGETS tarrydex RUNTIME DESTINATION bin)

# Start-up time is dominated by loading shared libraries. The small C
# libraries only some commands need are linked in statically, which keeps
# libxml2, ICU, libsystemd and libgcrypt (their shared forms' dependencies)
# out of every run.
option(TARRYDEX_STATIC_C_LIBS "Link libarchive, libdbus-1, SQLite and utf8proc statically" ON)
if(TARRYDEX_STATIC_C_LIBS)
  find_library(TARRYDEX_ARCHIVE_A libarchive.a)
  find_library(TARRYDEX_DBUS_A libdbus-1.a)
  find_library(TARRYDEX_SQLITE_A libsqlite3.a)
  find_library(TARRYDEX_UTF8PROC_A libutf8proc.a)
  find_library(TARRYDEX_Z_SO z)
  if(TARRYDEX_ARCHIVE_A AND TARRYDEX_DBUS_A AND TARRYDEX_SQLITE_A AND TARRYDEX_UTF8PROC_A AND TARRYDEX_Z_SO)
    add_library(tarrydex_sd_listen_stubs STATIC src/platform/sd_listen_stubs.c)
    set_property(TARGET PkgConfig::ARCHIVE PROPERTY INTERFACE_LINK_LIBRARIES
                 "${TARRYDEX_ARCHIVE_A};${TARRYDEX_Z_SO}")
    set_property(TARGET PkgConfig::DBUS PROPERTY INTERFACE_LINK_LIBRARIES
                 "${TARRYDEX_DBUS_A};tarrydex_sd_listen_stubs;Threads::Threads")
    set_property(TARGET PkgConfig::SQLITE3 PROPERTY INTERFACE_LINK_LIBRARIES
                 "${TARRYDEX_SQLITE_A};m;dl;Threads::Threads")
    set_property(TARGET PkgConfig::UTF8PROC PROPERTY INTERFACE_LINK_LIBRARIES "${TARRYDEX_UTF8PROC_A}")
  else()
    message(STATUS "static C libraries not found; linking them dynamically")
  endif()
endif()
