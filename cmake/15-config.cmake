# The application configuration, the capability, the agent vendor registry
# and the usage providers, compiled in: the JSON files under config/ become string constants
# in a generated header.
# The release publisher's settings can be given here instead of editing
# config/app.json (an empty value keeps the file's).
set(QUENK_UPDATER_ENDPOINT "" CACHE STRING "Release feed URL (latest.json) the updater checks")
set(QUENK_UPDATER_PUBKEY "" CACHE STRING "Base64 minisign public key that releases are verified against")

set(QUENK_CONFIG_INPUTS ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/capability.json
  ${CMAKE_SOURCE_DIR}/config/vendors.json ${CMAKE_SOURCE_DIR}/config/usage-providers.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENK_CONFIG_INPUTS})
file(READ ${CMAKE_SOURCE_DIR}/config/app.json QUENK_APP_JSON)
file(READ ${CMAKE_SOURCE_DIR}/config/capability.json QUENK_CAPABILITY_JSON)
file(READ ${CMAKE_SOURCE_DIR}/config/vendors.json QUENK_VENDORS_JSON)
file(READ ${CMAKE_SOURCE_DIR}/config/usage-providers.json QUENK_USAGE_PROVIDERS_JSON)
foreach(text QUENK_APP_JSON QUENK_CAPABILITY_JSON QUENK_VENDORS_JSON QUENK_USAGE_PROVIDERS_JSON
        QUENK_UPDATER_ENDPOINT QUENK_UPDATER_PUBKEY)
  string(FIND "${${text}}" ")quenkjson" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${text} must not contain the text )quenkjson")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/config/config_data.hpp @ONLY CONTENT [=[
#pragma once
// Generated from config/app.json, config/capability.json,
// config/vendors.json and config/usage-providers.json; do not edit.
#include <string_view>

namespace quenk::config_data {
inline constexpr std::string_view kAppJson = R"quenkjson(@QUENK_APP_JSON@)quenkjson";
inline constexpr std::string_view kCapabilityJson = R"quenkjson(@QUENK_CAPABILITY_JSON@)quenkjson";
inline constexpr std::string_view kVendorsJson = R"quenkjson(@QUENK_VENDORS_JSON@)quenkjson";
inline constexpr std::string_view kUsageProvidersJson = R"quenkjson(@QUENK_USAGE_PROVIDERS_JSON@)quenkjson";
inline constexpr std::string_view kUpdaterEndpoint = R"quenkjson(@QUENK_UPDATER_ENDPOINT@)quenkjson";
inline constexpr std::string_view kUpdaterPubkey = R"quenkjson(@QUENK_UPDATER_PUBKEY@)quenkjson";
}  // namespace quenk::config_data
]=])
