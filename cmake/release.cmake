# The portable release (TARRYDEX_RELEASE): an executable whose dynamic
# section names only the C library's own files, so it starts on any x86-64
# Linux with a recent enough glibc. libstdc++ and libgcc are linked in, so
# are the static archives Debian ships (OpenSSL, zlib and, through
# TARRYDEX_STATIC_C_LIBS, SQLite, libarchive, libdbus-1 and utf8proc), and
# fmt is used header-only. Debian has no usable static libcurl (its
# libcurl.a needs nghttp2, libssh2, libpsl, rtmp, GSSAPI and LDAP, none of
# which ship one) nor a static simdjson: both are compiled here from Debian's
# own source packages, with only what the program uses. The ordinary build
# keeps the shared libraries, so it stays quick to build and test.
#
# scripts/release fetches the sources (scripts/install-deps --sources) and
# configures a build tree of its own with this mode on.

set(TARRYDEX_RELEASE_SOURCES "${PROJECT_BINARY_DIR}/sources" CACHE PATH
    "Where Debian's source packages of curl and simdjson are unpacked (scripts/install-deps --sources DIR)")
foreach(package curl simdjson)
  if(NOT EXISTS "${TARRYDEX_RELEASE_SOURCES}/${package}/debian/changelog")
    message(FATAL_ERROR "the Debian source of ${package} is not in ${TARRYDEX_RELEASE_SOURCES}/${package}: run "
                        "scripts/install-deps --sources ${TARRYDEX_RELEASE_SOURCES} (or scripts/release, which does)")
  endif()
endforeach()
if(DEFINED TARRYDEX_STATIC_C_LIBS AND NOT TARRYDEX_STATIC_C_LIBS)
  message(FATAL_ERROR "TARRYDEX_RELEASE links the C libraries in: it needs TARRYDEX_STATIC_C_LIBS=ON")
endif()

find_library(TARRYDEX_Z_A libz.a)
if(NOT TARRYDEX_Z_A)
  message(FATAL_ERROR "libz.a not found: install the Debian package zlib1g-dev "
                      "(scripts/install-deps installs everything the build needs)")
endif()

add_link_options(-static-libstdc++ -static-libgcc)

# libcurl: HTTP and HTTPS over OpenSSL, zlib, proxies from the environment
# and the threaded resolver; every other protocol and optional library off.
# It knows no certificate store of its own: the program hands it its roots.
include(ExternalProject)
set(TARRYDEX_CURL_SOURCE "${TARRYDEX_RELEASE_SOURCES}/curl")
set(TARRYDEX_CURL_BUILD "${PROJECT_BINARY_DIR}/release-deps/curl")
set(TARRYDEX_CURL_A "${TARRYDEX_CURL_BUILD}/lib/libcurl.a")
ExternalProject_Add(tarrydex_curl_source_build
  SOURCE_DIR "${TARRYDEX_CURL_SOURCE}"
  BINARY_DIR "${TARRYDEX_CURL_BUILD}"
  CMAKE_GENERATOR "${CMAKE_GENERATOR}"
  CMAKE_CACHE_ARGS
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER}
    -DCMAKE_C_COMPILER_LAUNCHER:STRING=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
    -DBUILD_SHARED_LIBS:BOOL=OFF
    -DBUILD_CURL_EXE:BOOL=OFF
    -DBUILD_TESTING:BOOL=OFF
    -DENABLE_MANUAL:BOOL=OFF
    -DPICKY_COMPILER:BOOL=OFF
    -DHTTP_ONLY:BOOL=ON
    -DCURL_USE_OPENSSL:BOOL=ON
    -DOPENSSL_USE_STATIC_LIBS:BOOL=ON
    -DCURL_ZLIB:STRING=ON
    -DZLIB_LIBRARY:FILEPATH=${TARRYDEX_Z_A}
    -DENABLE_THREADED_RESOLVER:BOOL=ON
    -DENABLE_ARES:BOOL=OFF
    -DUSE_NGHTTP2:BOOL=OFF
    -DUSE_NGTCP2:BOOL=OFF
    -DUSE_QUICHE:BOOL=OFF
    -DUSE_MSH3:BOOL=OFF
    -DUSE_LIBIDN2:BOOL=OFF
    -DCURL_USE_LIBPSL:BOOL=OFF
    -DCURL_USE_LIBSSH2:BOOL=OFF
    -DCURL_USE_LIBSSH:BOOL=OFF
    -DCURL_USE_GSSAPI:BOOL=OFF
    -DCURL_BROTLI:BOOL=OFF
    -DCURL_ZSTD:BOOL=OFF
    -DCURL_DISABLE_LDAP:BOOL=ON
    -DCURL_DISABLE_LDAPS:BOOL=ON
    -DCURL_DISABLE_COOKIES:BOOL=ON
    -DCURL_DISABLE_ALTSVC:BOOL=ON
    -DCURL_DISABLE_HSTS:BOOL=ON
    -DCURL_DISABLE_MIME:BOOL=ON
    -DCURL_DISABLE_NETRC:BOOL=ON
    -DCURL_DISABLE_DOH:BOOL=ON
    -DCURL_DISABLE_GETOPTIONS:BOOL=ON
    -DENABLE_WEBSOCKETS:BOOL=OFF
    -DCURL_CA_BUNDLE:STRING=none
    -DCURL_CA_PATH:STRING=none
    -DCURL_CA_FALLBACK:BOOL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target libcurl
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${TARRYDEX_CURL_A}")
add_library(tarrydex_release_curl INTERFACE)
add_dependencies(tarrydex_release_curl tarrydex_curl_source_build)
target_link_libraries(tarrydex_release_curl INTERFACE "${TARRYDEX_CURL_A}" OpenSSL::SSL OpenSSL::Crypto
                                                      "${TARRYDEX_Z_A}" Threads::Threads)
set_target_properties(PkgConfig::CURL PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${TARRYDEX_CURL_SOURCE}/include"
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
  INTERFACE_COMPILE_OPTIONS ""
  INTERFACE_LINK_DIRECTORIES ""
  INTERFACE_LINK_OPTIONS ""
  INTERFACE_LINK_LIBRARIES tarrydex_release_curl)

# simdjson: its one amalgamated source, with the settings Debian builds it with.
set(TARRYDEX_SIMDJSON_SOURCE "${TARRYDEX_RELEASE_SOURCES}/simdjson")
add_library(tarrydex_release_simdjson STATIC "${TARRYDEX_SIMDJSON_SOURCE}/src/simdjson.cpp")
target_include_directories(tarrydex_release_simdjson SYSTEM PUBLIC "${TARRYDEX_SIMDJSON_SOURCE}/include")
target_include_directories(tarrydex_release_simdjson PRIVATE "${TARRYDEX_SIMDJSON_SOURCE}/src")
target_compile_definitions(tarrydex_release_simdjson PUBLIC SIMDJSON_THREADS_ENABLED=1)
target_link_libraries(tarrydex_release_simdjson PUBLIC Threads::Threads)
set_target_properties(PkgConfig::SIMDJSON PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ""
  INTERFACE_COMPILE_DEFINITIONS ""
  INTERFACE_COMPILE_OPTIONS ""
  INTERFACE_LINK_DIRECTORIES ""
  INTERFACE_LINK_OPTIONS ""
  INTERFACE_LINK_LIBRARIES tarrydex_release_simdjson)

# fmt compiled into each user of it, instead of libfmt.so.
set_target_properties(PkgConfig::FMT PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1"
  INTERFACE_LINK_DIRECTORIES ""
  INTERFACE_LINK_OPTIONS ""
  INTERFACE_LINK_LIBRARIES "")
