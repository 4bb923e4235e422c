#pragma once

#include <string>

#include "platform/process.h"

namespace tavo::testing {

// tavo-clipboard-owner in a process of its own: another program on the same display that
// owns the clipboard with `text`, takes the focus and hands it to the window titled
// `focus_afterwards`. It serves the clipboard until it is destroyed.
class ClipboardOwner {
 public:
  // Waits until the focus has gone to the other program and back.
  ClipboardOwner(const std::string& text, const std::string& focus_afterwards);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

 private:
  void stop();

  platform::Child owner_;
  int input_ = -1;
};

}  // namespace tavo::testing
