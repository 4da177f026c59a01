# nlohmann-json, header only, from Debian's nlohmann-json3-dev, for every target. The MinGW
# compilers must never see /usr/include (its C library headers are the host's), so the headers
# are reached through a folder of the build that holds nothing but a link to them.
find_file(QWS_NLOHMANN_JSON_HEADER nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QWS_NLOHMANN_JSON_HEADER)
  message(FATAL_ERROR "nlohmann/json.hpp not found in /usr/include: install nlohmann-json3-dev (scripts/setup.sh)")
endif()
get_filename_component(qws_nlohmann_headers "${QWS_NLOHMANN_JSON_HEADER}" DIRECTORY)
set(qws_nlohmann_include "${PROJECT_BINARY_DIR}/nlohmann-json/include")
file(MAKE_DIRECTORY "${qws_nlohmann_include}")
file(REMOVE "${qws_nlohmann_include}/nlohmann")
file(CREATE_LINK "${qws_nlohmann_headers}" "${qws_nlohmann_include}/nlohmann" SYMBOLIC)

add_library(qws_nlohmann_json INTERFACE)
target_include_directories(qws_nlohmann_json SYSTEM INTERFACE "${qws_nlohmann_include}")
# Conversions are spelled out (get<T>()), never implicit.
target_compile_definitions(qws_nlohmann_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)
