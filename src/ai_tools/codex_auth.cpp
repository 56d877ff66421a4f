#include "ai_tools/codex_auth.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ai_tools/atomic_replace.hpp"
#include "ai_tools/file_io.hpp"
#include "ai_tools/file_lock.hpp"
#include "ai_tools/json_error.hpp"
#include "ai_tools/json_member.hpp"
#include "ai_tools/usage_http.hpp"

namespace quenk::ai_tools {

using nlohmann::json;

namespace {

std::filesystem::path auth_path(const std::filesystem::path& home) { return home / ".codex" / "auth.json"; }

using base::Error;
using base::ErrorCode;

const Error kNoHome{ErrorCode::unavailable, "no home dir"};

std::optional<json> parse_json(const std::string& text, std::string* error) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    if (error) *error = json_error_text(text, e);
    return std::nullopt;
  }
}

const json* tokens_of(const json& doc) { return member(&doc, "tokens"); }

TokensSeen seen_in(const json& doc) {
  const json* tokens = tokens_of(doc);
  TokensSeen s;
  if (const json* v = member(tokens, "refresh_token")) s.refresh_token = *v;
  if (const json* v = member(tokens, "last_refresh")) s.last_refresh = *v;
  return s;
}

// One refresh at a time in the whole process.
std::mutex& refresh_lock() {
  static std::mutex m;
  return m;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes [from, to) of `s` as a signed decimal number; 0 when the range
// splits a UTF-8 character or is not a number.
long long date_part(const std::string& s, size_t from, size_t to) {
  if (to > s.size()) return 0;
  if (is_continuation(static_cast<unsigned char>(s[from]))) return 0;
  if (to < s.size() && is_continuation(static_cast<unsigned char>(s[to]))) return 0;
  std::string_view part(s.data() + from, to - from);
  const bool plus = !part.empty() && part.front() == '+';
  if (plus) part.remove_prefix(1);
  if (part.empty() || part.front() == '+' || (plus && part.front() == '-')) return 0;
  long long v = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return v;
}

long long today_day_number(const UsageContext& ctx) {
  const std::int64_t secs = ctx.env.now();
  return secs < 0 ? 0 : secs / 86400;
}

// The Codex CLI's own locks on its sign-in (what the CLI does when it
// refreshes): it holds an exclusive flock on ~/.codex/auth.lock for the
// whole refresh, and one on ~/.codex/auth.json.lock while it writes. We take
// the same two, in the same order, so a refresh of ours and one of the
// CLI's never both spend the single-use refresh token, and neither write
// lands on the other's.
constexpr auto kCliLockWait = std::chrono::seconds(20);

// A lock that could not be taken: its wait ran out, or the system refused.
Error lock_failure(const std::string& what, const std::string& lock_error) {
  return {lock_error == "timed out" ? ErrorCode::timeout : ErrorCode::io, "lock " + what + ": " + lock_error};
}

base::Result<std::string> refresh_locked(const UsageContext& ctx, const std::optional<TokensSeen>& seen) {
  using R = base::Result<std::string>;
  auto home = ctx.home();
  if (!home) return kNoHome;
  const auto path = auth_path(*home);
  std::unique_ptr<FileLock> refresh_lock_file;
  if (std::filesystem::is_directory(path.parent_path())) {
    std::string lock_error;
    refresh_lock_file = FileLock::take(path.parent_path() / "auth.lock", kCliLockWait, &lock_error);
    if (!refresh_lock_file) return lock_failure("~/.codex/auth.lock", lock_error);
  }
  auto text = read_text_file(path);
  if (!text) return R::fail(ErrorCode::auth_missing, "Codex not signed in");
  std::string perr;
  auto doc = parse_json(*text, &perr);
  if (!doc) return R::fail(ErrorCode::invalid_data, "parse auth.json: " + perr);

  // Another refresh replaced the tokens since the caller read them: use its result.
  if (seen && seen_in(*doc) != *seen) {
    if (const std::string* access = text_member(tokens_of(*doc), "access_token")) return R::ok(*access);
  }

  const std::string* refresh_token = text_member(tokens_of(*doc), "refresh_token");
  if (!refresh_token)
    return R::fail(ErrorCode::auth_missing, "refresh_token missing \xE2\x80\x94 full re-login required");

  UsageHttp client(ctx.endpoints);
  nlohmann::ordered_json body;
  body["client_id"] = kCodexClientId;
  body["grant_type"] = "refresh_token";
  body["refresh_token"] = *refresh_token;
  auto answer = client.post(ctx.endpoints.codex_token_url, body.dump(),
                            {{"Content-Type", "application/json"}, {"User-Agent", kUsageUserAgent}});
  if (answer.kind == HttpAnswer::Kind::no_response)
    return R::fail(answer.failure_code(), "refresh request failed: " + answer.error);
  // A body that broke off counts as empty; the status still decides.
  const std::string reply_text = answer.kind == HttpAnswer::Kind::complete ? answer.body : std::string();
  if (!answer.success())
    return R::fail(service_status_code(answer.status, reply_text),
                   "refresh " + answer.status_text() + ": " + reply_text);
  auto reply = parse_json(reply_text, &perr);
  if (!reply) return R::fail(ErrorCode::invalid_data, "refresh parse: " + perr);
  const std::string* new_access = text_member(&*reply, "access_token");
  if (!new_access) return R::fail(ErrorCode::invalid_data, "refresh response missing access_token");
  const std::string result = *new_access;

  // The file as it is now, under the CLI's write lock: a writer that took
  // no lock may have changed it while the request ran.
  std::string lock_error;
  auto write_lock = FileLock::take(path.parent_path() / "auth.json.lock", kCliLockWait, &lock_error);
  if (!write_lock) return lock_failure("~/.codex/auth.json.lock", lock_error);
  auto now_text = read_text_file(path);
  auto now_doc = now_text ? parse_json(*now_text, nullptr) : std::nullopt;
  if (!now_doc || !now_doc->is_object()) return R::ok(result);  // gone or broken: leave it to the CLI
  const auto access_of = [](const json& d) {
    const std::string* a = text_member(tokens_of(d), "access_token");
    return a ? std::optional<std::string>(*a) : std::nullopt;
  };
  // Signed in again, or refreshed, meanwhile: its tokens stand.
  if (seen_in(*now_doc) != seen_in(*doc) || access_of(*now_doc) != access_of(*doc)) return R::ok(result);
  doc = std::move(now_doc);

  json& tokens = (*doc)["tokens"];
  for (const char* key : {"access_token", "id_token", "refresh_token"}) {
    if (const json* v = member(&*reply, key)) tokens[key] = *v;
  }
  tokens["last_refresh"] = ctx.timestamp();

  std::string out;
  try {
    out = doc->dump(2);
  } catch (const json::exception& e) {
    return R::fail(ErrorCode::internal, std::string("serialize auth.json: ") + e.what());
  }
  if (auto failed = replace_through_temp(path, path.parent_path() / "auth.json.tmp", out, 0600))
    return base::with_prefix(failed->at_rename ? "rename auth.json: " : "write tmp auth.json: ",
                             failed->error);
  return R::ok(result);
}

}  // namespace

base::Result<CodexToken> read_codex_token(const UsageContext& ctx) {
  using R = base::Result<CodexToken>;
  auto home = ctx.home();
  if (!home) return kNoHome;
  auto text = read_text_file(auth_path(*home));
  if (!text)
    return R::fail(ErrorCode::auth_missing, "Codex not signed in \xE2\x80\x94 ~/.codex/auth.json missing");
  std::string perr;
  auto doc = parse_json(*text, &perr);
  if (!doc) return R::fail(ErrorCode::invalid_data, "parse auth.json: " + perr);
  const std::string* access = text_member(tokens_of(*doc), "access_token");
  if (!access) return R::fail(ErrorCode::auth_missing, "access_token missing from auth.json");
  return R::ok(CodexToken{*access, seen_in(*doc)});
}

long long day_number(long long y, long long m, long long d) {
  const long long yp = m < 3 ? y - 1 : y;
  const long long era = yp / 400;
  const long long yoe = yp - 400 * era;
  const long long mp = m < 3 ? m + 9 : m - 3;
  const long long doy = (153 * mp + 2) / 5 + d - 1;
  const long long doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

bool codex_refresh_due_for(const std::string& last_refresh, long long today) {
  if (last_refresh.size() < 4) return true;
  const long long year = date_part(last_refresh, 0, 4);
  const long long month = last_refresh.size() > 6 ? date_part(last_refresh, 5, 7) : 0;
  const long long day = last_refresh.size() >= 10 ? date_part(last_refresh, 8, 10) : 0;
  if (year <= 2023) return true;
  return today - day_number(year, month, day) > 8;
}

bool codex_refresh_due(const UsageContext& ctx, TokensSeen* seen) {
  auto home = ctx.home();
  if (!home) return false;
  auto text = read_text_file(auth_path(*home));
  if (!text) return false;
  auto doc = parse_json(*text, nullptr);
  if (!doc) return false;
  if (seen) *seen = seen_in(*doc);
  const std::string* last = text_member(tokens_of(*doc), "last_refresh");
  if (!last) return true;
  return codex_refresh_due_for(*last, today_day_number(ctx));
}

base::Result<std::string> refresh_codex_auth(const UsageContext& ctx, const TokensSeen& seen) {
  std::lock_guard<std::mutex> lock(refresh_lock());
  return refresh_locked(ctx, seen);
}

base::Result<std::string> refresh_codex_auth(const UsageContext& ctx) {
  // The tokens as they stand before waiting for the lock: a refresh that
  // finishes while this one waits makes this one unnecessary.
  std::optional<TokensSeen> seen;
  if (auto home = ctx.home()) {
    if (auto text = read_text_file(auth_path(*home))) {
      if (auto doc = parse_json(*text, nullptr)) seen = seen_in(*doc);
    }
  }
  std::lock_guard<std::mutex> lock(refresh_lock());
  return refresh_locked(ctx, seen);
}

base::Result<bool> codex_refresh_token(const UsageContext& ctx) {
  if (auto off = ctx.gate()) return *off;
  auto r = refresh_codex_auth(ctx);
  if (!r.has_value()) return r.error;
  return true;
}

}  // namespace quenk::ai_tools
