/*
 * Renders the script the page gets by filling placeholders in one fixed template, and builds the
 * small scripts that pass window events to it. The template's invoke sends each call over fetch to
 * the ipc origin and reads the answer form from status and content type; emit is published as
 * __LUMEK_WINDOW_EVENT__, which window_event_script calls with a payload from
 * window_event_payload.
 */
#include "shell/page_script.hpp"

#include <nlohmann/json.hpp>

#include "shell/ipc_protocol.hpp"

namespace lumek {

namespace {

// @KEY@, @ORIGIN@ and @HEADER@ are filled in when the script is rendered.
constexpr std::string_view kTemplate = R"js((() => {
  "use strict";
  const key = "@KEY@";
  const origin = "@ORIGIN@";
  const listeners = new Map();

  const asText = (error) => (error && error.message !== undefined ? String(error.message) : String(error));

  async function invoke(command, args) {
    const headers = { "@HEADER@": key };
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      headers["Content-Type"] = "application/octet-stream";
      body = args;
    } else {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(args === undefined ? {} : args);
    }
    let response;
    try {
      response = await fetch(origin + "/" + encodeURIComponent(String(command)), { method: "POST", headers, body });
    } catch (error) {
      throw asText(error);
    }
    const type = response.headers.get("Content-Type") || "";
    if (response.status === 200 && type.startsWith("application/octet-stream")) {
      return response.arrayBuffer();
    }
    const text = await response.text();
    if (response.status === 200) return JSON.parse(text);
    throw text;
  }

  function listen(eventName, handler) {
    const name = String(eventName);
    if (typeof handler !== "function") throw new TypeError("listen needs a function");
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  }

  function emit(eventName, payload) {
    const set = listeners.get(eventName);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry({ paths: Array.isArray(payload.paths) ? payload.paths.slice() : [] });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__LUMEK__", { value: Object.freeze({ invoke, listen }), ...fixed });
  Object.defineProperty(window, "__LUMEK_WINDOW_EVENT__", { value: emit, ...fixed });
})();
)js";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains its own
    // placeholder is not replaced again and the loop ends.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string render_page_script(std::string_view invoke_key) {
    std::string script(kTemplate);
    // The key lands verbatim between the template's double quotes.
    replace_all(script, "@KEY@", invoke_key);
    replace_all(script, "@ORIGIN@", kIpcOrigin);
    replace_all(script, "@HEADER@", kInvokeKeyHeader);
    return script;
}

std::string window_event_payload(std::span<const std::string> paths) {
    // The "paths" array is made up front, so an empty list still gives {"paths":[]}, as drag-enter
    // and drag-leave send.
    nlohmann::json payload = {{"paths", nlohmann::json::array()}};
    for (const std::string& path : paths) payload["paths"].push_back(path);
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string window_event_script(std::string_view event_name, std::string_view payload_json) {
    std::string script = "window.__LUMEK_WINDOW_EVENT__(\"";
    script += event_name;  // one of the shell's own fixed names
    script += "\", ";
    // The JSON goes in unquoted as a script object; "drop" with one path gives
    // window.__LUMEK_WINDOW_EVENT__("drop", {"paths":["/a"]});
    script += payload_json;
    script += ");";
    return script;
}

}  // namespace lumek
