# Third-party libraries, all from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(glm REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(LUA53 REQUIRED IMPORTED_TARGET lua5.3)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
# XXH3: the bundle container's per-entry and table checksums (several times faster than CRC-32).
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

if(OVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(OVRA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The glm package's imported target name differs between versions.
if(TARGET glm::glm)
  set(OVRA_GLM glm::glm)
else()
  set(OVRA_GLM glm)
endif()
