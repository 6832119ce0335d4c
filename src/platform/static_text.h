#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Text put together at compile time, so that a text of a constant table can
// state a number kept in a named constant. Writing past `Capacity` bytes is
// not a constant expression: a text that does not fit fails the build.
template <std::size_t Capacity>
class StaticText {
 public:
  constexpr StaticText& add(std::string_view text) {
    for (char c : text) bytes_[size_++] = c;
    return *this;
  }

  // `number` in decimal digits.
  constexpr StaticText& add(std::uint64_t number) { return addDigits(number, false); }

  // `number` in groups of three digits separated by commas: "10,000".
  constexpr StaticText& addGrouped(std::uint64_t number) { return addDigits(number, true); }

  constexpr std::string_view view() const { return {bytes_, size_}; }

 private:
  constexpr StaticText& addDigits(std::uint64_t number, bool grouped) {
    char reversed[20] = {};
    std::size_t count = 0;
    do {
      reversed[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    while (count > 0) {
      bytes_[size_++] = reversed[--count];
      if (grouped && count > 0 && count % 3 == 0) bytes_[size_++] = ',';
    }
    return *this;
  }

  char bytes_[Capacity] = {};
  std::size_t size_ = 0;
};

}  // namespace platform
