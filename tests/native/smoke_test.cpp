// One version everywhere: the build's project version is the one the
// program reports, the application configuration carries and both npm
// packages (the page's build and the sidecar) declare.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/app_config.hpp"
#include "base/version.hpp"

namespace {

nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in);
}

}  // namespace

TEST(Build, OneVersionEverywhere) {
  const std::string version = QUENK_VERSION;  // project(... VERSION ...) in CMakeLists.txt
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(std::string(quenk::kVersion), version);
  const quenk::AppConfig config = quenk::build_app_config();
  EXPECT_EQ(config.version, version) << "config/app.json";
  EXPECT_EQ(config.package.version, version) << "config/app.json package";
  const std::filesystem::path root = QUENK_SOURCE_DIR;
  for (const char* package : {"package.json", "sidecar/package.json"})
    EXPECT_EQ(read_json(root / package).at("version").get<std::string>(), version) << package;
}
