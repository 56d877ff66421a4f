#include <gtest/gtest.h>
#include <string>

TEST(Build, VersionIsCompiledIn) { EXPECT_EQ(std::string(QUENK_VERSION), "1.2.2"); }
