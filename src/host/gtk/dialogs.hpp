#pragma once
// host::Dialogs as GTK message dialogs: shown from the main loop, never blocking it, each
// answered through its callback when the user responds.

#include <functional>

#include "host/application.hpp"

namespace velmora::gtk {

class Dialogs final : public host::Dialogs {
 public:
  explicit Dialogs(host::Application& app) : m_app(app) {}
  void show(host::DialogRequest request, std::function<void(bool accepted)> answer) override;

 private:
  host::Application& m_app;
};

}  // namespace velmora::gtk
