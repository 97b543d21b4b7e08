/*
 * Checks and splits path text and converts it between UTF-8 and UTF-16; the one thing it asks the
 * system for is the current folder. A root path is made absolute by getFullPath(), then cut into
 * folder names by canonicalizeRootPath(). A request path goes through utf8ToWide() and is cut by
 * parseRelativePath(), which refuses ".." where the root's path resolves it. Text that breaks a
 * rule gives an empty optional, not a repaired path. No state is kept between calls.
 */
#include "runner/folder_sync/path_rules.h"

#include <climits>
#include <cstdint>

#include <unistd.h>

namespace runner::folder_sync {

namespace {

char16_t asciiUpper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// Folds `text` alone, so `upper` must already be in upper case. Units outside a to z have to match
// exactly.
bool equalsAsciiNoCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (asciiUpper(text[i]) != upper[i]) {
      return false;
    }
  }
  return true;
}

// Control units, NUL among them, are caught by the default case.
bool isForbiddenUnit(char16_t unit) {
  switch (unit) {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'\\':
    case u'|':
      return true;
    default:
      return unit < 0x20;
  }
}

}  // namespace

// Only the part before the first dot counts: "con.tar.gz" has the stem "con" and is reserved.
// "COM1" to "COM9" match, while "COM0" and "COM10" do not.
bool isReservedDeviceName(std::u16string_view name) {
  const std::u16string_view stem = name.substr(0, name.find(u'.'));
  for (const std::u16string_view reserved : {u"CON", u"PRN", u"AUX", u"NUL", u"CLOCK$"}) {
    if (equalsAsciiNoCase(stem, reserved)) {
      return true;
    }
  }
  return stem.size() == 4 &&
         (equalsAsciiNoCase(stem.substr(0, 3), u"COM") || equalsAsciiNoCase(stem.substr(0, 3), u"LPT")) &&
         stem[3] >= u'1' && stem[3] <= u'9';
}

bool isSafePathComponent(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits || name == u"." || name == u"..") {
    return false;
  }
  // Windows drops a trailing dot or space, so "a." would reach the file "a" there. back() needs
  // the empty check above.
  if (name.back() == u'.' || name.back() == u' ') {
    return false;
  }
  for (const char16_t unit : name) {
    if (isForbiddenUnit(unit)) {
      return false;
    }
  }
  return !isReservedDeviceName(name);
}

bool isLocalFolderName(std::u16string_view name) {
  return !name.empty() && name.size() <= kMaxNameUnits && name != u"." && name != u".." &&
         name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

bool isReservedFolderName(std::u16string_view name) { return equalsAsciiNoCase(name, u".KORVID"); }

std::optional<WideString> getFullPath(std::u16string_view path) {
  if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != std::u16string_view::npos) {
    return std::nullopt;
  }
  WideString joined;
  if (path.front() != u'/') {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
      return std::nullopt;
    }
    // A current folder whose name is not valid UTF-8 fails the call.
    const auto current = utf8ToWide(buffer);
    if (!current) {
      return std::nullopt;
    }
    joined = *current + u'/';
  }
  joined.append(path);
  // These are views into `joined`, which must stay unchanged until `full` is built.
  std::vector<std::u16string_view> parts;
  const std::u16string_view text(joined);
  std::size_t start = 0;
  // With "<=" a path ending in a slash yields one last empty part, which is skipped like those
  // from repeated slashes. "/a/./b/../c/" leaves "a" and "c", so the result is "/a/c".
  while (start <= text.size()) {
    std::size_t end = text.find(u'/', start);
    if (end == std::u16string_view::npos) {
      end = text.size();
    }
    const std::u16string_view part = text.substr(start, end - start);
    if (part == u"..") {
      // As the kernel does at "/": nothing above the root.
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  WideString full;
  for (const auto part : parts) {
    full += u'/';
    full.append(part);
  }
  if (full.empty()) {
    // The root. (Assigning the literal trips g++ 12's false -Wrestrict at -O3.)
    full.push_back(u'/');
  }
  // The first check measured only the argument; the current folder in front may have made it
  // longer.
  if (full.size() > kMaxPathUnits) {
    return std::nullopt;
  }
  return full;
}

std::optional<CanonicalRoot> canonicalizeRootPath(std::u16string_view rootPath) {
  auto full = getFullPath(rootPath);
  if (!full) {
    return std::nullopt;
  }
  CanonicalRoot root;
  root.volumeRoot = u"/";
  // A full path begins with "/", so dropping one unit is valid even for the root itself, which
  // then has no components.
  std::u16string_view rest = std::u16string_view(*full).substr(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'/');
    const std::u16string_view part = rest.substr(0, slash);
    // The depth is compared before adding, so a path with exactly kMaxRootDepth folders passes and
    // one more fails.
    if (!isLocalFolderName(part) || root.components.size() == kMaxRootDepth) {
      return std::nullopt;
    }
    root.components.emplace_back(part);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
  }
  // Moved only after the loop, because `rest` and `part` look into this string.
  root.path = std::move(*full);
  return root;
}

std::optional<std::vector<WideString>> parseRelativePath(std::string_view path, bool refuseReservedFolder) {
  const auto wide = utf8ToWide(path);
  if (!wide || wide->size() > kMaxPathUnits) {
    return std::nullopt;
  }
  const std::u16string_view text(*wide);
  // front() is valid because utf8ToWide() refuses empty text.
  if (text.front() == u'/' || text.front() == u'\\' || text.find(u':') != std::u16string_view::npos) {
    return std::nullopt;
  }
  std::vector<WideString> parts;
  std::size_t start = 0;
  // Stopping at the end of the text lets one trailing separator pass: "a/b/" gives "a" and "b". An
  // empty part in the middle, as in "a//b", is refused.
  while (start < text.size()) {
    // Both slashes separate, so "a\b" is two names. For the last name the search returns npos,
    // which min() turns into the text's end.
    const std::size_t end = std::min(text.find_first_of(u"/\\", start), text.size());
    const std::u16string_view part = text.substr(start, end - start);
    if (part.empty() || !isSafePathComponent(part) || (refuseReservedFolder && isReservedFolderName(part)) ||
        parts.size() == kMaxPathDepth) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) {
    return std::nullopt;
  }
  return parts;
}

std::optional<WideString> utf8ToWide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  WideString out;
  // Enough for the whole result: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::uint32_t code = 0;
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F;
      length = 2;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      length = 3;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      length = 4;
      minimum = 0x10000;
    } else {
      // Lands here for a continuation byte in lead position, for C0 and C1, which could only start
      // overlong forms, and for F5 and up, which lie beyond U+10FFFF.
      return std::nullopt;
    }
    // Has to come before the loop, which reads length - 1 bytes past the lead.
    if (i + length > text.size()) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return std::nullopt;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 AF decodes to 0x2F, a slash, but three bytes must
    // give at least 0x800. One character therefore has one accepted spelling.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0) {
      return std::nullopt;
    }
    // Splits the 20 bits left into a surrogate pair: U+1F600 becomes 0xF600, then D83D and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::optional<std::string> wideToUtf8(std::u16string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = text[i];
    // A low surrogate met here has no high one before it, since a proper pair is consumed whole
    // below.
    if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) {
      return std::nullopt;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      // Reverses the split in utf8ToWide(): D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      // The extra step of `i` passes over the second half.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      // The lead byte carries the high bits and each following byte six more: U+00E9 becomes C3
      // A9.
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace runner::folder_sync
