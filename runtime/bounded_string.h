// Text with a fixed capacity of 1 to 255 one-byte characters.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string_view>

class BoundedString {
 public:
  // A capacity outside 1..255 is brought into that range.
  explicit BoundedString(int capacity, std::string_view text = {})
      : capacity_(static_cast<std::uint8_t>(std::clamp(capacity, 1, 255))) {
    Assign(text);
  }

  // Storing longer text keeps its first `Capacity()` characters.
  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), capacity_));
    std::copy_n(text.data(), length_, chars_);
  }
  // Appends one character unless the string is full; false when it is.
  bool Append(char ch) {
    if (length_ == capacity_) return false;
    chars_[length_++] = ch;
    return true;
  }
  void Clear() { length_ = 0; }

  [[nodiscard]] int Capacity() const { return capacity_; }
  [[nodiscard]] int Length() const { return length_; }
  [[nodiscard]] bool Empty() const { return length_ == 0; }
  [[nodiscard]] bool Full() const { return length_ == capacity_; }
  [[nodiscard]] std::string_view View() const { return {chars_, length_}; }

 private:
  std::uint8_t capacity_;
  std::uint8_t length_ = 0;
  char chars_[255] = {};
};
