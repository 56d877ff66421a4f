// The one error type: codes and their wire names, Result, the errno
// mapping, and the command outcome that carries a code to the page.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/commands/command_table.hpp"
#include "base/result.hpp"

namespace {

using quenk::base::code_for_errno;
using quenk::base::code_from_name;
using quenk::base::code_name;
using quenk::base::Error;
using quenk::base::ErrorCode;
using quenk::base::Result;

// Every code, with the name the page and the sidecar use for it. A name,
// once sent, never changes: this table is what the page's code switches
// and the sidecar's USAGE_ERROR_CODES are written against.
const std::vector<std::pair<ErrorCode, std::string>> kWire = {
    {ErrorCode::invalid_argument, "invalid-argument"},
    {ErrorCode::unknown_command, "unknown-command"},
    {ErrorCode::not_allowed, "not-allowed"},
    {ErrorCode::not_found, "not-found"},
    {ErrorCode::permission_denied, "permission-denied"},
    {ErrorCode::io, "io"},
    {ErrorCode::invalid_data, "invalid-data"},
    {ErrorCode::unavailable, "unavailable"},
    {ErrorCode::timeout, "timeout"},
    {ErrorCode::network, "network"},
    {ErrorCode::auth_missing, "auth-missing"},
    {ErrorCode::auth_expired, "auth-expired"},
    {ErrorCode::rate_limited, "rate-limited"},
    {ErrorCode::upstream, "upstream"},
    {ErrorCode::opt_in_required, "opt-in-required"},
    {ErrorCode::internal, "internal"},
};

TEST(ErrorCodes, EveryCodeHasOneStableWireNameAndBack) {
  std::set<std::string> names;
  for (const auto& [code, wire] : kWire) {
    EXPECT_EQ(code_name(code), wire);
    EXPECT_EQ(code_from_name(wire), code) << wire;
    names.insert(wire);
  }
  EXPECT_EQ(names.size(), kWire.size());
  // The codes are numbered densely from 0: the table holds all of them.
  EXPECT_EQ(static_cast<size_t>(ErrorCode::internal) + 1, kWire.size());
  for (const char* unknown : {"", "Not-Found", "not_found", "notfound", "internal "})
    EXPECT_EQ(code_from_name(unknown), std::nullopt) << unknown;
}

TEST(ErrorCodes, SystemErrorsMapToTheirKind) {
  const struct {
    int err;
    ErrorCode code;
  } cases[] = {
      {ENOENT, ErrorCode::not_found},
      {ENOTDIR, ErrorCode::not_found},
      {EACCES, ErrorCode::permission_denied},
      {EPERM, ErrorCode::permission_denied},
      {EROFS, ErrorCode::permission_denied},
      {EISDIR, ErrorCode::io},
      {ENOSPC, ErrorCode::io},
      {EFBIG, ErrorCode::io},
      {0, ErrorCode::io},
  };
  for (const auto& c : cases) EXPECT_EQ(code_for_errno(c.err), c.code) << c.err;
  EXPECT_EQ(quenk::base::errno_error(ENOENT, "No such file or directory"),
            (Error{ErrorCode::not_found, "No such file or directory"}));
}

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> ok = std::string("token");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "token");
  EXPECT_EQ(ok->size(), 5u);

  Result<std::string> failed = Error{ErrorCode::auth_missing, "not signed in"};
  EXPECT_FALSE(failed);
  EXPECT_FALSE(failed.value.has_value());
  EXPECT_EQ(failed.error, (Error{ErrorCode::auth_missing, "not signed in"}));

  // The named forms say the same.
  EXPECT_EQ(Result<int>::ok(3).value, 3);
  auto f = Result<int>::fail(ErrorCode::timeout, "too slow");
  EXPECT_FALSE(f);
  EXPECT_EQ(f.error.code, ErrorCode::timeout);
  EXPECT_EQ(f.error.message, "too slow");
  // An error passes up unchanged into a result of another type.
  Result<std::vector<int>> passed = f.error;
  EXPECT_EQ(passed.error, f.error);
}

TEST(Result, PrefixedErrorsKeepTheirCodeAndTheTextReadsCodeFirst) {
  const Error e =
      quenk::base::with_prefix("parse auth.json: ", Error{ErrorCode::invalid_data, "syntax error"});
  EXPECT_EQ(e, (Error{ErrorCode::invalid_data, "parse auth.json: syntax error"}));
  std::ostringstream out;
  out << e;
  EXPECT_EQ(out.str(), "invalid-data: parse auth.json: syntax error");
  // Two errors with the same text and different codes are different errors.
  EXPECT_NE((Error{ErrorCode::io, "x"}), (Error{ErrorCode::not_found, "x"}));
}

TEST(Outcome, AFailureCarriesItsCodeAndTextAndASuccessNone) {
  using quenk::commands::Outcome;
  const Outcome failed = Outcome::error(Error{ErrorCode::rate_limited, "upstream 429 Too Many Requests: {}"});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.payload, "upstream 429 Too Many Requests: {}");
  EXPECT_EQ(failed.code_name(), "rate-limited");
  EXPECT_EQ(Outcome::value(nlohmann::json(1)).code_name(), "");
  const Outcome none = Outcome::from(std::nullopt);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.payload, "null");
  const Outcome from_error = Outcome::from(Error{ErrorCode::not_found, "Session not found"});
  EXPECT_FALSE(from_error.ok);
  EXPECT_EQ(from_error.code_name(), "not-found");
  EXPECT_EQ(quenk::commands::unknown_command_error("x"),
            (Error{ErrorCode::unknown_command, "command x not found"}));
}

}  // namespace
