#!/usr/bin/env bash
# The shipped program sends the AI CLIs' login tokens only to the compiled
# service addresses: its binary must hold those three URLs and no name of a
# variable or option that could point the usage or token requests elsewhere,
# and the sidecar's start script must hand it no endpoints either.
#   no_usage_endpoint_override.sh BINARY SIDECAR_SERVER_JS
set -euo pipefail
binary="$1"
server_js="$2"
text="$(strings -a "$binary")"
fail=0
for url in https://api.anthropic.com/api/oauth/usage https://chatgpt.com/backend-api/wham/usage \
           https://auth.openai.com/oauth/token; do
  if ! grep -qxF -- "$url" <<<"$(grep -oF -- "$url" <<<"$text" | head -1)"; then
    echo "missing compiled endpoint: $url"; fail=1
  fi
done
# QUENK_USAGE_LIVE is the opt-in switch, not an address.
if found="$(grep -oE 'QUENK_(USAGE|CLAUDE|CODEX|OAUTH|TOKEN|OPENAI|ANTHROPIC)[A-Z0-9_]*' <<<"$text" | sort -u | grep -vx QUENK_USAGE_LIVE)"; then
  echo "override-like variable names in the binary: $found"; fail=1
fi
if found="$(grep -oE -- '--usage-[a-z-]+|(CLAUDE_USAGE|CODEX_USAGE|CODEX_TOKEN)_(URL|ENDPOINT)' <<<"$text" | sort -u)"; then
  echo "override-like option names in the binary: $found"; fail=1
fi
if grep -q usageEndpoints "$server_js"; then
  echo "the sidecar's start script passes usage endpoints"; fail=1
fi
[ "$fail" = 0 ] && echo "no usage endpoint override in $binary"
exit "$fail"
