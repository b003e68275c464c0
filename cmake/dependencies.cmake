# Every dependency, found REQUIRED. A missing one stops the configure with
# the Debian package that provides it; scripts/install-deps installs them all.
find_package(PkgConfig)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package pkg-config (scripts/install-deps installs everything the build needs)")
endif()

macro(tarrydex_pkg prefix module package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package ${package} (scripts/install-deps installs everything the build needs)")
  endif()
endmacro()

macro(tarrydex_cmake_package name package)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: install the Debian package ${package} (scripts/install-deps installs everything the build needs)")
  endif()
endmacro()

# The portable release links every library but the C library in (see
# release.cmake); OpenSSL's static archives must be chosen before it is found.
option(TARRYDEX_RELEASE "Build the portable release: everything but the C library linked in" OFF)
if(TARRYDEX_RELEASE)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

tarrydex_pkg(FMT fmt libfmt-dev)
tarrydex_pkg(UTF8PROC libutf8proc libutf8proc-dev)
tarrydex_pkg(TOMLPP tomlplusplus libtomlplusplus-dev)
tarrydex_pkg(SIMDJSON simdjson libsimdjson-dev)
tarrydex_pkg(CURL libcurl libcurl4-openssl-dev)
tarrydex_pkg(SQLITE3 sqlite3 libsqlite3-dev)
tarrydex_pkg(DBUS dbus-1 libdbus-1-dev)
tarrydex_pkg(ARCHIVE libarchive libarchive-dev)
tarrydex_cmake_package(OpenSSL libssl-dev)
tarrydex_cmake_package(date libhowardhinnant-date-dev CONFIG)
tarrydex_cmake_package(CLI11 libcli11-dev CONFIG)
find_package(Threads REQUIRED)

# The local reference service, which the demo and the whole-process tests run.
tarrydex_pkg(HTTPLIB cpp-httplib libcpp-httplib-dev)

if(TARRYDEX_TESTS)
  tarrydex_cmake_package(GTest "libgtest-dev and libgmock-dev")
  tarrydex_pkg(VTERM vterm libvterm-dev)
endif()

if(TARRYDEX_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
endif()
