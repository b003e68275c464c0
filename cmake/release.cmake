# The portable release (TARRYDEX_RELEASE): one static position-independent
# executable (-static-pie) with no interpreter and no library to load, so it
# starts on any Linux of its architecture. The C library, libstdc++ and
# libgcc are linked in, so are the static archives Debian ships (OpenSSL,
# zlib, c-ares and, through TARRYDEX_STATIC_C_LIBS, SQLite, libarchive,
# libdbus-1 and utf8proc), and fmt is used header-only. Nothing may load the
# system's name-service modules or OpenSSL's configuration at run time: the
# names are resolved by c-ares, the home is read from /etc/passwd, and
# OpenSSL's configuration file is never loaded. Everything is compiled with
# the hardening flags Debian gives its packages, and with the source and
# build folders mapped away, so that two clones build the same bytes.
#
# Debian has no usable static libcurl (its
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

find_library(TARRYDEX_CARES_A libcares.a)
if(NOT TARRYDEX_CARES_A)
  message(FATAL_ERROR "libcares.a not found: install the Debian package libc-ares-dev "
                      "(scripts/install-deps installs everything the build needs)")
endif()

# Debian's flags for its packages, with every hardening feature: the stack
# protector, _FORTIFY_SOURCE, format checks, read-only relocations bound at
# start. dpkg 1.21 does not add the stack clash protection and the
# control-flow protection yet; they are added here where GCC has them.
execute_process(
  COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS
  OUTPUT_VARIABLE tarrydex_debian_cflags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tarrydex_flags_rc
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
execute_process(
  COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS
  OUTPUT_VARIABLE tarrydex_debian_cppflags OUTPUT_STRIP_TRAILING_WHITESPACE WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
execute_process(
  COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS
  OUTPUT_VARIABLE tarrydex_debian_ldflags OUTPUT_STRIP_TRAILING_WHITESPACE WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
if(NOT tarrydex_flags_rc EQUAL 0)
  message(FATAL_ERROR "dpkg-buildflags failed: install the Debian package dpkg-dev")
endif()
# -g and -O2 come from the build type; the rest is hardening.
string(REGEX REPLACE "(^| )-(g|O[0-9s])( |$)" " " tarrydex_debian_cflags "${tarrydex_debian_cflags}")
set(TARRYDEX_HARDENING_FLAGS "${tarrydex_debian_cflags} ${tarrydex_debian_cppflags} -fstack-clash-protection")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  string(APPEND TARRYDEX_HARDENING_FLAGS " -fcf-protection")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  string(APPEND TARRYDEX_HARDENING_FLAGS " -mbranch-protection=standard")
endif()
# The folders of this build, whatever their names: dpkg-buildflags maps the
# source folder (its working directory) to "."; the build folder may lie
# outside it.
string(APPEND TARRYDEX_HARDENING_FLAGS " -ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
string(REGEX REPLACE "  +" " " TARRYDEX_HARDENING_FLAGS "${TARRYDEX_HARDENING_FLAGS}")
string(STRIP "${TARRYDEX_HARDENING_FLAGS}" TARRYDEX_HARDENING_FLAGS)
separate_arguments(tarrydex_hardening_list UNIX_COMMAND "${TARRYDEX_HARDENING_FLAGS}")
add_compile_options(${tarrydex_hardening_list})
separate_arguments(tarrydex_ldflags_list UNIX_COMMAND "${tarrydex_debian_ldflags}")
add_link_options(-static-pie ${tarrydex_ldflags_list})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# OpenSSL 3 reads its configuration file at the first use of libcrypto, and
# one that names a provider would load libcrypto.so and a second C library.
add_compile_definitions(TARRYDEX_NO_OPENSSL_CONFIG=1)

# libcurl: HTTP and HTTPS over OpenSSL, zlib, proxies from the environment
# and c-ares as the resolver (glibc's would load the system's name-service
# modules, which a static program cannot); every other protocol and optional
# library off, and OpenSSL's configuration file never loaded.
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
    -DCMAKE_C_FLAGS:STRING=${TARRYDEX_HARDENING_FLAGS}
    "-DCMAKE_C_FLAGS_RELEASE:STRING=-O2 -DNDEBUG"
    -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
    -DCMAKE_EXPORT_COMPILE_COMMANDS:BOOL=ON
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
    -DENABLE_THREADED_RESOLVER:BOOL=OFF
    -DENABLE_ARES:BOOL=ON
    -DCARES_LIBRARY:FILEPATH=${TARRYDEX_CARES_A}
    -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG:BOOL=ON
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
target_link_libraries(tarrydex_release_curl INTERFACE "${TARRYDEX_CURL_A}" "${TARRYDEX_CARES_A}" OpenSSL::SSL
                                                      OpenSSL::Crypto "${TARRYDEX_Z_A}" Threads::Threads)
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
