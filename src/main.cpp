/*
 * Parses the command line, then builds either a browser-facing development server or a windowed
 * web view as the framework. It gives a host its HTTPS poster and download folder and passes both
 * to the start-up routine, whose answer becomes the exit code. A bad command line prints the
 * reason and the usage to stderr and exits with 2, while --help prints the usage to stdout and
 * exits with 0.
 */
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/allocator.h"
#include "base/stop_signal.h"
#include "lib/startup.h"
#include "platform/dev_server.h"
#include "platform/gtk_framework.h"
#include "platform/https_post.h"
#include "platform/web_download.h"
#include "platform/web_engine.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: varnetica-pos [--devtools] | --dev-server [--port N]\n"
          "  --help        show this text\n"
          "  --devtools    enable the web inspector (never on a lane in service)\n"
          "  --dev-server  no window: serve the lane on 127.0.0.1 for a browser, token printed\n"
          "  --port N      with --dev-server: the port to serve on, a whole number from 0 to 65535\n"
          "                (0, or no --port: any free port)\n";
}

struct Options {
  bool help = false;
  bool devtools = false;
  bool dev_server = false;
  std::optional<uint16_t> port;
};

constexpr const char* kPortTakes = "--port takes the port to serve on, a whole number from 0 to 65535";

// The last of two would win without a word, and whoever gave the first would look for the lane there.
std::string twice(std::string_view option) { return std::string(option) + " is given twice: it is taken once"; }

// What the command line asks for, or what is wrong with it, naming the argument.
std::variant<Options, std::string> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--devtools") {
      options.devtools = true;
    } else if (arg == "--dev-server") {
      // --devtools and --help may be repeated without effect; only --dev-server and --port are
      // refused when given a second time.
      if (options.dev_server) return twice(arg);
      options.dev_server = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port") {
      if (options.port) return twice(arg);
      if (i + 1 == argc) return std::string(kPortTakes) + " after it";
      const std::string_view value = argv[++i];
      uint16_t port = 0;
      // from_chars into a uint16_t reports an error for 70000 or for a leading sign, and `end`
      // stopping short catches trailing text such as "80x".
      const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || err != std::errc() || end != value.data() + value.size())
        return std::string(kPortTakes) + ", not \"" + std::string(value) + "\"";
      options.port = port;
    } else if (arg.starts_with("--port=")) {
      // "--port=8080" is refused, not split, and the message suggests "--port 8080" instead.
      return "\"" + std::string(arg) + "\" is not an option: " + kPortTakes + " after a blank, as in --port " +
             std::string(arg.substr(7));
    } else {
      return "\"" + std::string(arg) + "\" is not an option";
    }
  }
  // Checked after the loop so that --port may come before or after --dev-server.
  if (options.port && !options.dev_server) return "--port is taken only with --dev-server";
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  pos::catch_stop_signals();
  pos::tune_allocator();
  const auto parsed = parse(argc, argv);
  if (const auto* wrong = std::get_if<std::string>(&parsed)) {
    std::cerr << "varnetica-pos: " << *wrong << "\n";
    usage(std::cerr);
    return 2;
  }
  const auto& options = std::get<Options>(parsed);
  if (options.help) {
    usage(std::cout);
    return 0;
  }
  std::unique_ptr<pos::Framework> framework;
  if (options.dev_server) {
    // With no --port this is 0, which the usage text gives as any free port.
    framework = std::make_unique<pos::platform::DevServerFramework>(options.port.value_or(0));
  } else {
    // The web-engine tuning runs only on the windowed path, before its framework is built.
    pos::platform::tune_web_engine();
    framework = std::make_unique<pos::platform::GtkFramework>(options.devtools);
  }
  auto host = std::make_unique<pos::Host>();
  // The host is given its poster and download folder before run, which receives it by reference.
  host->support.post = pos::platform::https_post;
  host->download_folder = pos::platform::download_folder;
  return pos::run(*framework, *host);
}
