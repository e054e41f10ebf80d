// Expected<T, E>: a value or an error, the one result type of the system.
// Result<T> (util/io_error.h) holds an IoError, the Deflate reconstruction's
// DtResult<T> its own error. Kept deliberately small: has_value(), value(),
// error(), take_error(), and implicit construction from either side.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace orvex {

// How error() shows an error: as itself, unless a kind of error says
// otherwise (an error held through a pointer shows what it points to).
template <class E>
struct ErrorView {
  static const E& view(const E& e) { return e; }
};

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  decltype(auto) error() const& { return ErrorView<E>::view(std::get<1>(v_)); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  E take_error() { return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success or an error.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  decltype(auto) error() const& { return ErrorView<E>::view(*error_); }
  E&& error() && { return std::move(*error_); }
  E take_error() { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace orvex
