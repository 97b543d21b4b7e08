#pragma once

// An incremental SHA-256, for hashing files as they are read.

#include <cstddef>
#include <cstdint>

namespace platform {

class Sha256 final {
 public:
  Sha256() = default;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // Wipes the hash state.
  ~Sha256();

  [[nodiscard]] bool open();
  [[nodiscard]] bool update(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] bool finish(std::uint8_t (&digest)[32]);

 private:
  void* context_ = nullptr;
};

}  // namespace platform
