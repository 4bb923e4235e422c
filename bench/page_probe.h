#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/startup_probe.h"

// The benchmarked windows' side of the harness: the page's start-up marks, and a timed round
// of bridge calls once the first view is painted.
namespace tavo::bench {

// A round of bridge calls: the body of an async script function that gets `calls` and
// answers "<milliseconds>\t<1 when the answers came in order, else 0>".
struct BridgeRound {
  std::string script;
  int calls = 0;  // none: no round
};

// Once the page's first view is painted: prints the page's marks as stamps, then runs the round.
void read_page(WebKitWebView* view, BridgeRound round);

// The baseline's round: bare script-message round trips to the handler "bench", each
// answered with a script that calls window.__benchAnswer(<the message>).
BridgeRound bare_bridge_round(int calls);

// The number that "--bridge-calls=<n>" asks for, 0 without it.
int bridge_calls_argument(const std::vector<std::string>& args);

// The program's probe: a stamp for each stage, the page read once its first view is painted, and a round of a trivial
// command (get_codex_proxy) through the page's own bridge when the arguments ask for one. With "--install-in-flight"
// the page then starts a Claude Desktop install, as its install button does.
shell::gtk::StartupProbe program_probe(const std::vector<std::string>& args);

}  // namespace tavo::bench
