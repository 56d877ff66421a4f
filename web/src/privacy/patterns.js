// The built-in patterns of the privacy redactor, in the order they are
// applied, and the quick pre-checks that let ordinary output skip them.
//
// A pattern is { name, kind, re, group }: `re` is global and carries the "d"
// flag so the redactor knows where each group sits; `group` 0 conceals the
// whole match, any other number only that group's text (labels, quotes and
// separators around it stay).

// Escape sequences: CSI, OSC (ended by BEL or ST), character-set designations
// and the other two-character escapes.
export const ESC_SOURCE = '\\x1b\\[[0-?]*[ -/]*[@-~]|\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)|\\x1b[()*+][0-9A-Za-z]|\\x1b[@-_]';
const ESC_RE = new RegExp(ESC_SOURCE, 'g');

export function stripEscapes(text) {
  return String(text ?? '').replace(ESC_RE, '');
}

// The text with every escape sequence turned into as many ESC characters:
// the built-in patterns run on it, so a token right after a colour change
// starts a word (ESC is no word character) and no match starts inside an
// escape sequence, while every position stays that of the text.
export function blankEscapes(text) {
  return text.includes('\x1b') ? text.replace(ESC_RE, (m) => '\x1b'.repeat(m.length)) : text;
}

export function escapeSequences(text) {
  return String(text ?? '').match(ESC_RE) || [];
}

// Kinds masked even while privacy mode is off.
export const SECRET_KINDS = Object.freeze(['secret', 'api-key', 'jwt', 'aws-access-key', 'discord-token']);
const SECRET_SET = new Set(SECRET_KINDS);
export const isSecretKind = (kind) => SECRET_SET.has(kind);

// A label and its separator: the name may be followed by the closing quote
// of a JSON or YAML key before the ":" or "=".
const SEP = '(["\']?[ \\t]*[:=][ \\t]*)';
const QUOTE = '(["\']?)';
// After ": " with no quote, a lone word (letters, maybe closing punctuation)
// is prose ("unset ANTHROPIC_API_KEY: claude /logout"), not a value: a value
// written that way has a digit or sign in it, or is quoted.
const NOT_PROSE = '(?!(?<=:[ \\t]+)[A-Za-z\\x1b]+[.,;:!?)]*(?![^\\s"\']))';

const ENV_PREFIXES = 'OPENAI|GOOGLE|GEMINI|ANTHROPIC|GROQ|OPENROUTER|MISTRAL|REPLICATE|HUGGINGFACE|HF|GITHUB|GITLAB|SLACK|STRIPE|SUPABASE|PINECONE|LANGCHAIN|LANGSMITH|SERPAPI|SERPER|TAVILY|AWS|AZURE|VERCEL|NETLIFY|CLOUDFLARE|LINEAR|NOTION|RESEND|TWILIO|DISCORD|DATABASE|POSTGRES|MYSQL|REDIS|JWT|S3|GCS|STORAGE|BLOB|COSMOS|SERVICEBUS|EVENTHUB';
const ENV_SUFFIXES = '(?:API_?)?(?:KEY|TOKEN|SECRET|PASSWORD|PASS|PAT|CREDENTIALS?|CONNECTION_?STRING|SAS)';
const GENERIC_SUFFIXES = 'API_?KEY|ACCESS_?TOKEN|AUTH_?TOKEN|TOKEN|SECRET|PASSWORD|PASS|PAT|PRIVATE_?KEY|CLIENT_?SECRET';
const HEADER_WORDS = 'api[-_]?key|access[-_]?key|auth[-_]?token|access[-_]?token|client[-_]?secret|secret|token|password|passwd';
const AZ_CONN_KEYS = 'DefaultEndpointsProtocol|BlobEndpoint|QueueEndpoint|FileEndpoint|TableEndpoint|AccountName|AccountKey|SharedAccessSignature';
const SAS_KEYS = 'sv|se|st|sr|sp|sig|skoid|sktid|skt|ske|sks|skv';
const AMZ_KEYS = 'X-Amz-(?:Algorithm|Credential|Date|Expires|Security-Token|Signature|SignedHeaders)';
const B = '(?<![A-Za-z0-9_-])'; // start of a token
const MYSQL_TOOLS = '(?:mysql|mariadb)[a-z-]*';
// A value of at least `min` characters other than `not`, counting only what
// is shown: the patterns run on text whose escape sequences are blanked to
// ESC characters, which may sit between the characters but do not count.
const visible = (not, min) => `(?:\\x1b*[^${not}\\x1b]){${min},}`;

const P = (name, kind, source, flags, group = 0) => ({ name, kind, re: new RegExp(source, `${flags}gd`), group });

export const PATTERNS = Object.freeze([
  P('private-key-block', 'secret', '-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]{16,}?-----END [A-Z0-9 ]*PRIVATE KEY-----', ''),
  P('seed-phrase-context', 'secret', '\\b([Ss]eed phrase|[Mm]nemonic|[Rr]ecovery phrase)(["\']?[ \\t]*[:=][ \\t]*["\']?)((?:[a-z]+[ \\t]+){11,23}[a-z]+)\\b', '', 3),
  P('env-secret-assignment', 'secret', `\\b((?:${ENV_PREFIXES})[A-Z0-9_]*?${ENV_SUFFIXES})${SEP}${QUOTE}${NOT_PROSE}(${visible('\\s"\'', 4)})`, 'i', 4),
  P('generic-env-secret-assignment', 'secret', `\\b(?=[A-Z][A-Z0-9_]{2})([A-Z0-9_]*?(?:${GENERIC_SUFFIXES}))${SEP}${QUOTE}${NOT_PROSE}([A-Za-z0-9._~+/=:-]{4,})`, '', 4),
  P('http-header-api-key', 'secret', `(^|[\\s"'(=\\x1b-])(?=[A-Za-z0-9_-]{1,34}(?![A-Za-z0-9_-]))([A-Za-z0-9_-]*?(?:${HEADER_WORDS}))${SEP}${QUOTE}([A-Za-z0-9._~+/-]{14,}={0,2})`, 'im', 5),
  P('authorization-header', 'secret', `\\b(Authorization)(["']?[ \\t]*[:=][ \\t]*["']?)(Bearer|Basic|token)([ \\t]+)(${visible('\\s"\',;', 12)})`, 'i', 5),
  P('azure-storage-connection-string', 'secret', `(?:\\b(?:${AZ_CONN_KEYS})=[^;\\s"']+;){1,}(?:${AZ_CONN_KEYS})=[^;\\s"']+;?`, ''),
  P('azure-account-key-field', 'secret', `\\b(AccountKey|accountKey|key|primaryKey|secondaryKey)${SEP}${QUOTE}([A-Za-z0-9+/]{60,}={0,2})`, '', 4),
  P('azure-sas-query', 'secret', `\\b(?:${SAS_KEYS})=[^&\\s"']*(?:&(?:${SAS_KEYS})=[^&\\s"']*){2,}`, ''),
  P('azure-sas-sig', 'secret', '\\b(sig=)((?:[A-Za-z0-9]|%2[BbFf]){10,}(?:%3[Dd])+|[A-Za-z0-9+/]{24,}={0,2})', '', 2),
  P('aws-secret-access-key-field', 'secret', `\\b((?:AWS_)?SECRET(?:_ACCESS)?_KEY)${SEP}${QUOTE}([A-Za-z0-9+/]{40})(?![A-Za-z0-9+/])`, '', 4),
  P('aws-session-token-field', 'secret', `\\b((?:AWS_)?SESSION_TOKEN)${SEP}${QUOTE}(${visible('\\s"\'', 80)})`, '', 4),
  P('aws-presigned-url-query', 'secret', `\\b${AMZ_KEYS}=[^&\\s"']*(?:&${AMZ_KEYS}=[^&\\s"']*){2,}`, ''),
  P('aws-signature', 'secret', '\\b(X-Amz-Signature=)([0-9a-fA-F]{32,})', '', 2),
  P('gcp-service-account-json-private-key', 'secret', '("private_key"[ \\t]*:[ \\t]*")(-----BEGIN [A-Z ]*PRIVATE KEY-----(?:\\\\.|[^"\\\\])*?-----END [A-Z ]*PRIVATE KEY-----(?:\\\\n)?)"', '', 2),
  P('gcp-refresh-token-field', 'secret', `\\b(refresh_token|access_token|client_secret)${SEP}${QUOTE}(${visible('\\s"\',;}', 24)})`, 'i', 4),
  P('openai', 'api-key', `${B}sk-(?:proj|svcacct)-[A-Za-z0-9_-]{20,}|${B}sk-[A-Za-z0-9]{32,}`, ''),
  P('generic-sk-underscore', 'api-key', `${B}sk_[A-Za-z0-9_-]{24,}`, ''),
  P('openrouter', 'api-key', `${B}sk-or-v1-[A-Za-z0-9_-]{20,}`, ''),
  P('anthropic', 'api-key', `${B}sk-ant-[A-Za-z0-9_-]{20,}`, ''),
  P('google-ai', 'api-key', `${B}AIza[A-Za-z0-9_-]{20,}`, ''),
  P('groq', 'api-key', `${B}gsk_[A-Za-z0-9]{20,}`, ''),
  P('gitlab', 'api-key', `${B}glpat-[A-Za-z0-9_-]{20,}`, ''),
  P('slack', 'api-key', `${B}xox[abposr]-[A-Za-z0-9-]{20,}`, ''),
  P('huggingface', 'api-key', `${B}hf_[A-Za-z0-9]{20,}`, ''),
  P('replicate', 'api-key', `${B}r8_[A-Za-z0-9]{20,}`, ''),
  P('vercel', 'api-key', `${B}(?:vercel_|vc[pkai]_)[A-Za-z0-9_-]{20,}`, ''),
  P('npm', 'api-key', `${B}npm_[A-Za-z0-9]{20,}`, ''),
  P('linear', 'api-key', `${B}lin_(?:api|oauth)_[A-Za-z0-9]{20,}`, ''),
  P('pinecone', 'api-key', `${B}pcsk_[A-Za-z0-9_-]{20,}`, ''),
  P('tavily', 'api-key', `${B}tvly-[A-Za-z0-9_-]{20,}`, ''),
  P('resend', 'api-key', `${B}re_[A-Za-z0-9_]{24,}`, ''),
  P('google-oauth-access-token', 'secret', `${B}ya29\\.[A-Za-z0-9_-]{40,}`, ''),
  P('github', 'api-key', `${B}gh[pousr]_[A-Za-z0-9]{20,}|${B}github_pat_[A-Za-z0-9]{22,}_[A-Za-z0-9]{20,}`, ''),
  P('stripe', 'api-key', `${B}[sr]k_(?:live|test)_[A-Za-z0-9]{16,}`, ''),
  P('aws-access-key', 'aws-access-key', '\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b', ''),
  P('jwt', 'jwt', `${B}eyJ[A-Za-z0-9_-]{7,}\\.eyJ[A-Za-z0-9_-]{7,}\\.[A-Za-z0-9_-]{10,}`, ''),
  P('discord-token', 'discord-token', `${B}[A-Za-z0-9_-]{24}\\.[A-Za-z0-9_-]{6}\\.[A-Za-z0-9_-]{25,}`, ''),
  // user:password@ in a URL, whatever its host (a name, an address, localhost).
  P('url-password', 'secret', `\\b([A-Za-z][A-Za-z0-9+.-]{0,30}://)([^\\s:/@?#]*)(:)([^\\s/@?#]+)(?=@)`, '', 4),
  // A MySQL or MariaDB client given its password on the command line:
  // -pSECRET (attached; a lone -p asks for it) or --password=SECRET.
  P('mysql-password-option', 'secret', `\\b(${MYSQL_TOOLS})((?:[ \\t]+[^\\s;|&]+)*?[ \\t]+(?:-p|--password=))(["']?)([^\\s"']+)`, '', 4),
  P('email', 'email', '\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}\\b', ''),
  P('tenant-domain', 'tenant-domain', '\\b[A-Za-z0-9-]+\\.onmicrosoft\\.com\\b', 'i'),
  P('guid', 'guid', '\\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\b', ''),
  P('aws-account-id', 'aws-acct', '\\b\\d{12}\\b', ''),
  P('azure-sub-name', 'az-sub', '\\bSB-[A-Z]{2,6}-[A-Z]{2,6}(?:-[A-Z0-9]+)+\\b', ''),
  P('gcp-project', 'gcp-proj', '\\b(projects?)([/\\s]+)([a-z][a-z0-9-]{4,28}[a-z0-9])\\b', '', 3),
]);

export const SECRET_PATTERNS = Object.freeze(PATTERNS.filter((p) => isSecretKind(p.kind)));

// The tenant-domain suffix of the directory pattern and the aliases' domain.
export const TENANT_SUFFIX = '.onmicrosoft.com';
export const ALIAS_EMAIL_DOMAIN = 'example.com';

// Vendor key prefixes (lower case): a chunk that ends in one of them, or in
// the start of one, may be the first half of a key split across chunks.
export const KEY_PREFIXES = Object.freeze([
  'sk-proj-', 'sk-svcacct-', 'sk-or-v1-', 'sk-ant-', 'sk-', 'sk_', 'rk_', 'aiza', 'gsk_', 'glpat-', 'xoxb-', 'xoxa-',
  'xoxp-', 'xoxo-', 'xoxs-', 'xoxr-', 'hf_', 'r8_', 'vercel_', 'vcp_', 'npm_', 'lin_api_', 'lin_oauth_', 'pcsk_',
  'tvly-', 're_', 'ya29.', 'ghp_', 'gho_', 'ghu_', 'ghs_', 'ghr_', 'github_pat_', 'akia', 'asia', 'eyj', '-----begin',
]);

// The quick pre-checks. Each is a superset of what the patterns of its mode
// can match: a text that fails it is returned unchanged without trying them.
// Every check starts at a character that the match must hold (a separator,
// a dash, underscore or dot, an "@") or is a plain substring search, so the
// regular expression engine skips ordinary text at native speed and only
// looks around those characters.
//   - assignments, headers, fields, query strings, seed phrases: a label word
//     right before ":" or "=" (a closing quote and blanks allowed between);
//   - vendor keys: the prefix ending at its "-", "_" or "." (or the three
//     capitalised prefixes, the PEM marker and the JWT start as substrings);
//   - the Discord shape around its first dot;
//   - a URL's user:password at the "@" after it, the MySQL and MariaDB
//     client names as substrings.
const LABELS = [
  'key', 'token', 'secret', 'pass', 'passwd', 'password', 'pat', 'sas', 'credentials?', 'string', 'authorization', 'protocol',
  'endpoint', 'accountname', 'signature', 'phrase', 'mnemonic', 'x-amz-[A-Za-z-]+',
];
// A word start for the pre-checks, which see the text with its escape
// sequences: also right after a CSI sequence (a colour change).
const WORD_START = '(?:\\b|(?<=\\x1b\\[[0-?]*[ -/]*[@-~]))';
// Case-insensitive by character classes: the "i" flag would stop the engine
// from skipping to the separators.
const anyCase = (src) => src.replace(/(\\.)|\[[^\]]*\]|([a-z])/g, (m, esc, ch) => (ch ? `[${ch}${ch.toUpperCase()}]` : m));
const SAS_LABEL = `${WORD_START}${anyCase(`(?:${SAS_KEYS})`)}`;
// Each pre-check starts with its separator and is tried only where one of
// those characters stands (sticky, see atMarks).
const LABEL_AT_SEP = new RegExp(`[:=](?<=(?:${LABELS.map(anyCase).join('|')}|${SAS_LABEL})["']?[ \\t]*[:=])`, 'y');
const PREFIX_AT_MARK = new RegExp(`[-_.](?<=${WORD_START}(?:sk[-_]|rk_|gsk_|glpat-|xox[abposr]-|hf_|r8_|vercel_|vc[pkai]_|npm_|lin_|pcsk_|tvly-|re_|ya29\\.|gh[pousr]_|github_pat_))`, 'y');
const SECRET_SUBSTRINGS = ['-----BEGIN', 'eyJ', 'AIza', 'AKIA', 'ASIA', 'mysql', 'mariadb'];
// The "@" that ends user:password in a URL.
const URL_PASSWORD_AT = /@(?<=:\/\/[^\s/@]*:[^\s/@]+@)/y;
const DISCORD_SHAPE = /\.(?<=[A-Za-z0-9_-]{24}\.)[A-Za-z0-9_-]{6}\./y;
const TENANT_AT_DOT = new RegExp(`\\.(?=${anyCase('onmicrosoft')}\\.)`, 'y');
const GUID_AT_DASH = /-(?<=[0-9a-fA-F]{8}-)(?=[0-9a-fA-F]{4}-)/y;
const DIGIT_RUN = 12;

// Whether the text holds twelve digits in a row. A run that long covers a
// position of every stride of twelve, so only those are looked at, and the
// run is measured around the digits found there: digit-heavy output (counts,
// tables) costs a fraction of a pattern test at every digit.
const isDigit = (c) => c >= 48 && c <= 57;
function hasDigitRun(text) {
  for (let i = DIGIT_RUN - 1; i < text.length; i += DIGIT_RUN) {
    if (!isDigit(text.charCodeAt(i))) continue;
    let lo = i;
    while (lo > 0 && isDigit(text.charCodeAt(lo - 1))) lo -= 1;
    let hi = i + 1;
    while (hi < text.length && hi - lo < DIGIT_RUN && isDigit(text.charCodeAt(hi))) hi += 1;
    if (hi - lo >= DIGIT_RUN) return true;
  }
  return false;
}

// Whether the sticky pattern `re`, which starts with one of the characters
// of `marks`, matches at one of their places in the text. The places are
// found with indexOf: some engines (WebKit's among them) try such a pattern
// at every position of the text, several times slower than this on long
// output with few separators.
function atMarks(text, marks, re) {
  for (const mark of marks) {
    for (let i = text.indexOf(mark); i >= 0; i = text.indexOf(mark, i + 1)) {
      re.lastIndex = i;
      if (re.test(text)) return true;
    }
  }
  return false;
}

export function hasTrigger(text, full) {
  for (const s of SECRET_SUBSTRINGS) if (text.includes(s)) return true;
  if (atMarks(text, ':=', LABEL_AT_SEP) || atMarks(text, '-_.', PREFIX_AT_MARK) || atMarks(text, '.', DISCORD_SHAPE)
    || atMarks(text, '@', URL_PASSWORD_AT)) return true;
  if (!full) return false;
  return text.includes('@') || text.includes('SB-') || text.includes('project')
    || atMarks(text, '.', TENANT_AT_DOT) || atMarks(text, '-', GUID_AT_DASH) || hasDigitRun(text);
}

// Looser forms used when learning from typed input: shorter vendor keys and
// the values of assignments and fields.
export const LOOSE_KEY = new RegExp(`${B}(?:sk-[A-Za-z0-9_-]{8,}|sk_[A-Za-z0-9_-]{8,}|[sr]k_(?:live|test)_[A-Za-z0-9]{8,}|AIza[A-Za-z0-9_-]{8,}|gsk_[A-Za-z0-9]{8,}|glpat-[A-Za-z0-9_-]{8,}|xox[abposr]-[A-Za-z0-9-]{8,}|hf_[A-Za-z0-9]{8,}|r8_[A-Za-z0-9]{8,}|(?:vercel_|vc[pkai]_)[A-Za-z0-9_-]{8,}|npm_[A-Za-z0-9]{8,}|lin_(?:api|oauth)_[A-Za-z0-9]{8,}|pcsk_[A-Za-z0-9_-]{8,}|tvly-[A-Za-z0-9_-]{8,}|re_[A-Za-z0-9_]{8,}|ya29\\.[A-Za-z0-9_-]{8,}|gh[pousr]_[A-Za-z0-9]{8,}|github_pat_[A-Za-z0-9_]{8,}|(?:AKIA|ASIA)[A-Z0-9]{8,}|eyJ[A-Za-z0-9_-]{8,})`, 'g');
export const LOOSE_FIELDS = Object.freeze([
  new RegExp(`\\b(?:${ENV_PREFIXES})[A-Z0-9_]*?${ENV_SUFFIXES}${SEP}${QUOTE}${NOT_PROSE}([^\\s"']{4,})`, 'gi'),
  new RegExp(`\\b(?=[A-Z][A-Z0-9_]{2})[A-Z0-9_]*?(?:${GENERIC_SUFFIXES})${SEP}${QUOTE}${NOT_PROSE}([A-Za-z0-9._~+/=:-]{4,})`, 'g'),
  new RegExp(`\\b(?:AccountKey|accountKey|key|primaryKey|secondaryKey)${SEP}${QUOTE}([A-Za-z0-9+/]{20,}={0,2})`, 'g'),
  /\bsig=((?:[A-Za-z0-9+/]|%2[BbFf]|%3[Dd]){8,})/g,
  /\bX-Amz-Signature=([0-9a-fA-F]{16,})/g,
  new RegExp(`\\b(?:AWS_)?SECRET(?:_ACCESS)?_KEY${SEP}${QUOTE}([A-Za-z0-9+/]{20,})`, 'gi'),
]);
