#pragma once
#include "lib/startup.h"

namespace pos::platform {

// GTK3 windows with WebKitGTK web views serving the embedded files from app://localhost/.
class GtkFramework : public Framework {
 public:
  explicit GtkFramework(bool devtools) : devtools_(devtools) {}
  std::optional<std::string> run(const AppContext& context, Host& host,
                                 const std::function<void(App&)>& setup) override;

 private:
  bool devtools_;
};

}  // namespace pos::platform
