#pragma once

#include <string>

#include "window/window_driver.h"

namespace tavo::testing {

// Keeps the page's errors from here on, in order: console errors, uncaught errors and
// unhandled rejections.
inline void record_page_errors(WindowDriver& driver) {
  driver.execute(R"(
window.__errors = [];
const consoleError = console.error;
console.error = (...args) => {
  window.__errors.push(args.map(String).join(' '));
  consoleError.apply(console, args);
};
window.addEventListener('error', (event) => window.__errors.push(String(event.message)));
window.addEventListener('unhandledrejection', (event) => window.__errors.push(String(event.reason)));
)");
}

// The errors kept since record_page_errors, as a JSON list.
inline std::string page_errors(WindowDriver& driver) { return driver.execute("return window.__errors").dump(); }

}  // namespace tavo::testing
