#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "base/allocator.h"
#include "base/stop_signal.h"
#include "lib/startup.h"
#include "platform/dev_server.h"
#include "platform/gtk_framework.h"
#include "platform/https_post.h"
#include "platform/web_engine.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: varnetica-pos [--devtools] | --dev-server [--port N]\n"
          "  --help        show this text\n"
          "  --devtools    enable the web inspector (never on a lane in service)\n"
          "  --dev-server  no window: serve the lane on 127.0.0.1 for a browser, token printed\n";
}

}  // namespace

int main(int argc, char** argv) {
  pos::catch_stop_signals();
  pos::tune_allocator();
  bool devtools = false, dev_server = false, has_port = false;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--devtools") {
      devtools = true;
    } else if (arg == "--dev-server") {
      dev_server = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      has_port = true;
      if (*end != '\0' || port < 0 || port > 65535) {
        usage(std::cerr);
        return 2;
      }
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  if (has_port && !dev_server) {
    usage(std::cerr);
    return 2;
  }
  std::unique_ptr<pos::Framework> framework;
  if (dev_server) {
    framework = std::make_unique<pos::platform::DevServerFramework>(static_cast<uint16_t>(port));
  } else {
    pos::platform::tune_web_engine();
    framework = std::make_unique<pos::platform::GtkFramework>(devtools);
  }
  auto host = std::make_unique<pos::Host>();
  host->support.post = pos::platform::https_post;
  return pos::run(*framework, *host);
}
