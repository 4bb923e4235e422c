#pragma once

#include <string>

#include "platform/process.h"

namespace tavo::testing {

// tavo-clipboard-owner in a process of its own: another program on the same display that
// owns the clipboard with `text` and takes the focus, as the program a user copies from.
// It serves the clipboard until it is destroyed.
class ClipboardOwner {
 public:
  // Waits until the other program has the focus.
  explicit ClipboardOwner(const std::string& text);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Gives the focus to the window with this title, as the user going back to it.
  void give_focus_to(const std::string& title);

 private:
  // Reads the program's output until it says `word`; throws when it does not in time.
  void wait_for(const std::string& word);
  void stop();

  platform::Child owner_;
  int input_ = -1;
  int output_ = -1;
  std::string said_;
};

}  // namespace tavo::testing
