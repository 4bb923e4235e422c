# Libraries come from Debian packages only; the package list lives in scripts/lib/packages.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tomlplusplus 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(tavo_asio INTERFACE)
target_include_directories(tavo_asio INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(tavo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)

# The page is compressed with brotli at build time and decompressed when served.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# The window (src/shell/gtk only).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
