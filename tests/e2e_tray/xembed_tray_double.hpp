#pragma once
// An XEmbed system tray standing in for a panel's: owns the tray selection of screen 0 and
// announces itself as a starting tray does; it docks nothing. stop() closes its connection,
// as a tray that exits or crashes does, and the X server lets the selection go.

#include <string>

using Display = struct _XDisplay;

namespace velmora::test {

class XembedTrayDouble {
 public:
  explicit XembedTrayDouble(std::string display_name) : m_display_name(std::move(display_name)) {}
  ~XembedTrayDouble() { stop(); }
  XembedTrayDouble(const XembedTrayDouble&) = delete;
  XembedTrayDouble& operator=(const XembedTrayDouble&) = delete;

  // False when the display cannot be opened or another tray keeps the selection.
  bool start();
  void stop();

 private:
  std::string m_display_name;
  Display* m_display = nullptr;
};

}  // namespace velmora::test
