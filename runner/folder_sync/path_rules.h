#pragma once

// The text rules of the folder-sync engine: safe names, the root folder's
// canonical form, relative request paths and the UTF-8/UTF-16 conversions. The
// rules work on UTF-16 as the channel's peers expect; names reach the file system
// as UTF-8.
//
// On Linux a root is an absolute path; a relative one resolves against the
// current folder. Its folders may have any name Linux allows. "." and ".." are resolved as text, never through the file
// system (which would follow links), and repeated slashes count as one. The
// volume root is "/".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::folder_sync {

using WideString = std::u16string;

struct CanonicalRoot {
  WideString path;
  WideString volumeRoot;
  std::vector<WideString> components;
};

// The longest path text the engine handles, in UTF-16 units.
inline constexpr std::size_t kMaxPathUnits = 32767;
// The longest name, in UTF-16 units.
inline constexpr std::size_t kMaxNameUnits = 255;
// The most names in a relative path, the file's own included. Every level is
// held open while an operation runs, twice over for a replacement (its folder
// and its recovery slot), so the depth bounds the descriptors and the work of
// one operation; nothing a person keeps in a synced folder comes near it.
inline constexpr std::size_t kMaxPathDepth = 256;
// The most folders between the volume root and the sync root, for the same
// reason: with kMaxPathDepth, one operation holds at most about 600 descriptors,
// well inside the usual limit of 1,024.
inline constexpr std::size_t kMaxRootDepth = 64;

// Whether a name may stand in a request path. These names travel between
// computers, so they keep to what every file system the peers use can hold.
[[nodiscard]] bool isSafePathComponent(std::u16string_view name);
// Whether a name may stand among the root's own folders. Those are this
// computer's names and never travel: any name a folder can have here will do.
[[nodiscard]] bool isLocalFolderName(std::u16string_view name);
[[nodiscard]] bool isReservedDeviceName(std::u16string_view name);
// Whether the name is the engine's private folder, in any ASCII case.
[[nodiscard]] bool isReservedFolderName(std::u16string_view name);
[[nodiscard]] std::optional<WideString> getFullPath(std::u16string_view path);
[[nodiscard]] std::optional<CanonicalRoot> canonicalizeRootPath(std::u16string_view rootPath);
[[nodiscard]] std::optional<std::vector<WideString>> parseRelativePath(std::string_view path,
                                                                       bool refuseReservedFolder);
// Strict: malformed sequences, surrogates and NUL fail, and so does empty text.
[[nodiscard]] std::optional<WideString> utf8ToWide(std::string_view text);
// Strict: unpaired surrogates and NUL fail, and so does empty text.
[[nodiscard]] std::optional<std::string> wideToUtf8(std::u16string_view text);

}  // namespace runner::folder_sync
