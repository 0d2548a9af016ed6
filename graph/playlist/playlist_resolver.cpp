#include "playlist_resolver.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "regular_file.h"
#include "zedx/status.h"

namespace zedx::av {
namespace {

namespace fs = std::filesystem;

// Playlists are a few hundred bytes; anything this large is not one.
constexpr std::size_t kMaxPlaylistBytes = 1 << 20;
// A playlist may name another playlist; a loop must end.
constexpr int kMaxPlaylistDepth = 4;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         lower(text.substr(0, prefix.size())) == prefix;
}

bool isNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

bool isNameChar(char c) {
  return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) ||
         c == '-' || c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips a byte-order mark, blanks, the XML declaration and comments: what
// may precede the root element.
std::size_t skipProlog(std::string_view text) {
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  for (;;) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    std::string_view rest = text.substr(pos);
    if (rest.substr(0, 2) == "<?") {
      std::size_t end = rest.find("?>");
      if (end == std::string_view::npos) return text.size();
      pos += end + 2;
    } else if (rest.substr(0, 4) == "<!--") {
      std::size_t end = rest.find("-->", 4);
      if (end == std::string_view::npos) return text.size();
      pos += end + 3;
    } else {
      return pos;
    }
  }
}

bool contentStartsAsPlaylist(std::string_view text) {
  std::string_view rest = text.substr(skipProlog(text));
  return startsWithNoCase(rest, "<asx") &&
         (rest.size() == 4 || !isNameChar(rest[4]));
}

// A deliberately small XML reader: elements, attributes, text, comments,
// processing instructions, CDATA and a DOCTYPE line. Tag names compare
// without case, as playlists in the wild mix cases. It checks that the
// document is well formed and remembers the first <ref href> inside an
// <entry>.
class PlaylistParser {
 public:
  explicit PlaylistParser(std::string_view text) : text(text) {}

  // The href, or nullopt when the document is malformed; an empty string
  // when it is well formed but names no reference.
  std::optional<std::string> firstReference() {
    pos = skipProlog(text);
    if (!startsWithNoCase(text.substr(pos), "<asx")) return std::nullopt;
    while (pos < text.size()) {
      if (text[pos] != '<') {
        // Text outside the root must be blank.
        if (open.empty() && !isSpace(text[pos])) return std::nullopt;
        if (text[pos] == '&') {
          if (!skipEntity()) return std::nullopt;
        } else {
          ++pos;
        }
        continue;
      }
      if (!markup()) return std::nullopt;
      if (rootClosed && !open.empty()) return std::nullopt;
    }
    if (!open.empty() || !rootClosed) return std::nullopt;
    return reference.value_or(std::string());
  }

 private:
  bool skipTo(std::string_view terminator) {
    std::size_t end = text.find(terminator, pos);
    if (end == std::string_view::npos) return false;
    pos = end + terminator.size();
    return true;
  }

  bool skipEntity() {
    std::string value;
    return decodeEntity(value);
  }

  // At '&': appends the character it stands for.
  bool decodeEntity(std::string& out) {
    std::size_t end = text.find(';', pos);
    if (end == std::string_view::npos || end - pos > 10) return false;
    std::string_view name = text.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      unsigned long code = 0;
      for (char c : digits) {
        int digit =
            std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : (hex && std::isxdigit(static_cast<unsigned char>(c))
                       ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                       : -1);
        if (digit < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        if (code > 0x10FFFF) return false;
      }
      appendUtf8(out, code);
    } else {
      return false;
    }
    return true;
  }

  static void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> name() {
    if (pos >= text.size() || !isNameStart(text[pos])) return std::nullopt;
    std::size_t start = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    return lower(text.substr(start, pos - start));
  }

  void skipSpace() {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
  }

  // At '<'.
  bool markup() {
    std::string_view rest = text.substr(pos);
    if (rest.substr(0, 4) == "<!--") return skipTo("-->");
    if (rest.substr(0, 2) == "<?") return skipTo("?>");
    if (rest.substr(0, 9) == "<![CDATA[") return !open.empty() && skipTo("]]>");
    if (startsWithNoCase(rest, "<!doctype")) return open.empty() && skipTo(">");
    if (rest.substr(0, 2) == "</") {
      pos += 2;
      std::optional<std::string> tag = name();
      skipSpace();
      if (!tag || pos >= text.size() || text[pos] != '>') return false;
      ++pos;
      if (open.empty() || open.back() != *tag) return false;
      if (*tag == "entry") --openEntries;
      open.pop_back();
      if (open.empty()) rootClosed = true;
      return true;
    }
    ++pos;
    std::optional<std::string> tag = name();
    if (!tag) return false;
    if (open.empty() && (rootSeen || *tag != "asx")) return false;
    rootSeen = true;
    std::optional<std::string> href;
    for (;;) {
      bool spaced = pos < text.size() && isSpace(text[pos]);
      skipSpace();
      if (pos >= text.size()) return false;
      if (text[pos] == '>' || text.substr(pos, 2) == "/>") break;
      if (!spaced) return false;
      std::optional<std::string> attribute = name();
      skipSpace();
      if (!attribute || pos >= text.size() || text[pos] != '=') return false;
      ++pos;
      skipSpace();
      std::optional<std::string> value = quotedValue();
      if (!value) return false;
      if (*attribute == "href") href = std::move(value);
    }
    bool selfClosing = text[pos] == '/';
    pos += selfClosing ? 2 : 1;
    if (*tag == "ref" && href && !reference && openEntries > 0) {
      reference = std::move(href);
    }
    if (!selfClosing) {
      if (*tag == "entry") ++openEntries;
      open.push_back(std::move(*tag));
    }
    return true;
  }

  std::optional<std::string> quotedValue() {
    if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) {
      return std::nullopt;
    }
    char quote = text[pos++];
    std::string value;
    while (pos < text.size() && text[pos] != quote) {
      if (text[pos] == '<') return std::nullopt;
      if (text[pos] == '&') {
        if (!decodeEntity(value)) return std::nullopt;
      } else {
        value += text[pos++];
      }
    }
    if (pos >= text.size()) return std::nullopt;
    ++pos;
    return value;
  }

  std::string_view text;
  std::size_t pos = 0;
  std::vector<std::string> open;
  // How many of the open elements are <entry>: a count, not a search of
  // the open elements, keeps a deeply nested document linear.
  std::size_t openEntries = 0;
  bool rootSeen = false;
  bool rootClosed = false;
  std::optional<std::string> reference;
};

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// "scheme:" with a scheme of two characters or more; one letter followed by
// a colon is a drive letter, which the caller treats as a path.
std::optional<std::string> urlScheme(const std::string& href) {
  std::size_t colon = href.find(':');
  if (colon == std::string::npos || colon < 2) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(href[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = href[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.') {
      return std::nullopt;
    }
  }
  return lower(href.substr(0, colon));
}

std::optional<std::string> percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    const int code = std::stoi(text.substr(i + 1, 2), nullptr, 16);
    // A NUL would end the name early when the file is opened.
    if (code == 0) return std::nullopt;
    out += static_cast<char>(code);
    i += 2;
  }
  return out;
}

ResolvedSource failure(HRESULT status) { return ResolvedSource{status, {}}; }

ResolvedSource resolveAt(const std::string& filename, int depth);

ResolvedSource resolveReference(const std::string& playlist,
                                const std::string& rawHref, int depth) {
  std::string href = trim(rawHref);
  if (href.empty()) return failure(ZEDX_E_BAD_PLAYLIST);
  fs::path target;
  if (std::optional<std::string> scheme = urlScheme(href)) {
    if (*scheme != "file") return failure(ZEDX_E_REMOTE_REFERENCE);
    std::string rest = href.substr(5);
    if (rest.rfind("//", 0) == 0) {
      // file://host/path: only an empty host or localhost is this machine.
      std::size_t slash = rest.find('/', 2);
      std::string host = lower(rest.substr(
          2, slash == std::string::npos ? std::string::npos : slash - 2));
      if (!host.empty() && host != "localhost") {
        return failure(ZEDX_E_REMOTE_REFERENCE);
      }
      rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    std::optional<std::string> decoded = percentDecode(rest);
    if (!decoded || decoded->empty()) return failure(ZEDX_E_BAD_PLAYLIST);
    target = fs::path(*decoded);
  } else {
    for (char& c : href) {
      if (c == '\\') c = '/';
    }
    // A reference is a URL even without a scheme ("my%20clip.wmv"); a
    // percent sign that starts no escape is taken as written, as playlists
    // made by hand have it.
    target = fs::path(percentDecode(href).value_or(href));
  }
  if (target.is_relative()) {
    target = fs::path(playlist).parent_path() / target;
  }
  return resolveAt(target.lexically_normal().string(), depth + 1);
}

ResolvedSource resolveAt(const std::string& filename, int depth) {
  // Nothing but a regular file is read, not even to tell a playlist.
  HRESULT kind = RegularFile::check(filename);
  if (FAILED(kind)) return failure(kind);
  if (!looksLikePlaylist(filename)) {
    // A playlist under a media file's name is not followed: what a file
    // names is opened only when its own name says it is a playlist.
    std::optional<std::string> head = readFileStart(filename, 512);
    if (head && contentStartsAsPlaylist(*head)) {
      return failure(ZEDX_E_PLAYLIST_MISNAMED);
    }
    return ResolvedSource{S_OK, filename};
  }
  if (depth >= kMaxPlaylistDepth) return failure(ZEDX_E_BAD_PLAYLIST);
  std::optional<std::string> text = readFileStart(filename, kMaxPlaylistBytes);
  if (!text) return failure(ZEDX_E_READ_FAILED);
  if (text->size() > kMaxPlaylistBytes) {
    return failure(ZEDX_E_PLAYLIST_TOO_LARGE);
  }
  std::optional<std::string> href = PlaylistParser(*text).firstReference();
  if (!href || href->empty()) return failure(ZEDX_E_BAD_PLAYLIST);
  return resolveReference(filename, *href, depth);
}

}  // namespace

bool looksLikePlaylist(const std::string& path) {
  return lower(fs::path(path).extension().string()) == ".asx";
}

ResolvedSource resolveSource(const std::string& filename) {
  return resolveAt(filename, 0);
}

}  // namespace zedx::av
