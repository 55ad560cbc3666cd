#pragma once
// One embedded web view. Every member is called on the main thread only.

#include <string>

#include "platform/types.hpp"

namespace tolvi::platform {

class WebView {
 public:
  virtual ~WebView() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  // Runs `script` in the page's main frame (fire and forget).
  virtual void evaluate_script(const std::string& script) = 0;

  // The top frame's committed URI ("" before the first commit).
  virtual std::string uri() const = 0;

  // Position within its window and size, in physical pixels.
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;

  virtual void reload() = 0;
};

}  // namespace tolvi::platform
