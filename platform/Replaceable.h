#pragma once
// The process-wide instance of a platform service: made on first use, and
// replaceable so that tests (or a host program) can put in their own and get
// the previous one back.

#include <memory>
#include <utility>

namespace platform {

template <class T>
class Replaceable {
 public:
  // The installed instance; `make` builds the default one when none is.
  template <class Make>
  T& get(Make make) {
    if (!current_) current_ = make();
    return *current_;
  }
  std::unique_ptr<T> replace(std::unique_ptr<T> next) { return std::exchange(current_, std::move(next)); }

 private:
  std::unique_ptr<T> current_;
};

}  // namespace platform
