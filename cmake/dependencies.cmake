# The libraries the program uses, as the same five targets on both platforms:
# dep_boost, dep_json, dep_curl, dep_zip and dep_gtest.
find_package(Threads REQUIRED)

add_library(dep_boost INTERFACE)
add_library(dep_json INTERFACE)
add_library(dep_curl INTERFACE)
add_library(dep_zip INTERFACE)
add_library(dep_gtest INTERFACE)
add_library(dep_gtest_main INTERFACE)

if(WIN32)
  # Boost and nlohmann/json are header-only, from Debian's packages. Their
  # folders are linked into a root of their own: /usr/include itself must not
  # be searched, or glibc's headers would replace mingw's.
  set(header_root ${CMAKE_BINARY_DIR}/debian-headers)
  file(MAKE_DIRECTORY ${header_root})
  file(CREATE_LINK /usr/include/boost ${header_root}/boost SYMBOLIC)
  file(CREATE_LINK /usr/include/nlohmann ${header_root}/nlohmann SYMBOLIC)
  target_include_directories(dep_boost SYSTEM INTERFACE ${header_root})
  target_include_directories(dep_json SYSTEM INTERFACE ${header_root})
  # Error texts in UTF-8, not the ANSI code page.
  target_compile_definitions(dep_boost INTERFACE BOOST_SYSTEM_USE_UTF8)
  target_link_libraries(dep_boost INTERFACE ws2_32 mswsock)

  # Both link zlib; its import library would make the .exe need zlib1.dll.
  set(ZLIB_USE_STATIC_LIBS ON)
  # libcurl (Schannel) and libzip, cross-built by scripts/windows-deps.sh
  # into KORVANE_WIN_PREFIX.
  find_package(CURL CONFIG REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  # Schannel's CRYPT32.dll loads user32 and gdi32, and a console program that
  # has loaded them gets no logoff or shutdown events: it is delay-loaded, so
  # that only a download brings it in.
  find_program(KORVANE_DLLTOOL ${KORVANE_MINGW}-dlltool REQUIRED)
  set(crypt32_def ${PROJECT_SOURCE_DIR}/cmake/crypt32.def)
  set(crypt32_delayed ${CMAKE_BINARY_DIR}/libcrypt32_delayed.a)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${crypt32_def})
  execute_process(COMMAND ${KORVANE_DLLTOOL} --input-def ${crypt32_def} --output-delaylib ${crypt32_delayed}
                  RESULT_VARIABLE dlltool_failed)
  if(dlltool_failed)
    message(FATAL_ERROR "dlltool could not build ${crypt32_delayed}")
  endif()
  get_target_property(curl_links CURL::libcurl INTERFACE_LINK_LIBRARIES)
  list(TRANSFORM curl_links REPLACE "^\\$<LINK_ONLY:crypt32>$" "$<LINK_ONLY:${crypt32_delayed}>")
  if(NOT curl_links MATCHES "crypt32_delayed")
    message(FATAL_ERROR "libcurl's link interface names no crypt32 to delay-load: ${curl_links}")
  endif()
  set_target_properties(CURL::libcurl PROPERTIES INTERFACE_LINK_LIBRARIES "${curl_links}")
  target_link_libraries(dep_curl INTERFACE CURL::libcurl)
  target_link_libraries(dep_zip INTERFACE libzip::zip ZLIB::ZLIB bcrypt)
  find_package(GTest CONFIG)
  if(GTest_FOUND)
    target_link_libraries(dep_gtest INTERFACE GTest::gtest)
    target_link_libraries(dep_gtest_main INTERFACE GTest::gtest_main)
  endif()
else()
  find_package(Boost 1.81 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(dep_boost INTERFACE Boost::headers)
  target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)
  target_link_libraries(dep_curl INTERFACE CURL::libcurl)
  target_link_libraries(dep_zip INTERFACE PkgConfig::LIBZIP)
  if(KORVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    target_link_libraries(dep_gtest INTERFACE GTest::gtest)
    target_link_libraries(dep_gtest_main INTERFACE GTest::gtest_main)
  endif()
endif()
