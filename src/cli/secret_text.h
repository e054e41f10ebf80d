// A password or other secret text: held in one heap block of fixed size that is
// overwritten with zeros when the holder is dropped or moved from. Never grows,
// so no copy of the secret is left behind in freed memory.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace orvex {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  // A buffer of capacity bytes to be filled through writable(); size() is set
  // with set_size().
  static SecretText with_capacity(std::size_t capacity);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<char> writable() { return {data_.get(), capacity_}; }
  void set_size(std::size_t n);
  void wipe();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Overwrites memory with zeros in a way the compiler does not remove.
void wipe_bytes(void* data, std::size_t size);

}  // namespace orvex
