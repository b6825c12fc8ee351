// A program built on the real shell, serving the probe page of probe-app/
// instead of the front end, with a handler of its own in place of the
// commands. The page exercises the shell from inside the web view (page
// calls, answers, the content security policy, serving) and reports through
// the "report" call; the process exits 0 only when every check held.
#include <chrono>
#include <string>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "app/built_in_context.hpp"
#include "shell/web_shell.hpp"

namespace lumek {
AssetTable probe_assets();
}

namespace {

using lumek::Invocation;

// Answers from another thread, as the commands do.
template <class F>
void answer_later(Invocation invocation, int delay_ms, F answer) {
    std::thread([invocation = std::move(invocation), delay_ms, answer]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        answer(std::move(invocation));
    }).detach();
}

// Stay: the probe keeps its window after reporting (--stay), for a test that
// closes it while a call is still unanswered.
template <bool Stay>
bool probe_handler(Invocation invocation) {
    const std::string command = invocation.command;
    const nlohmann::json* args = std::get_if<nlohmann::json>(&invocation.arguments);
    if (command == "echo") {
        int delay = args && args->contains("delay") ? (*args)["delay"].get<int>() : 0;
        answer_later(std::move(invocation), delay, [](Invocation inv) {
            std::move(inv.resolver).resolve_json(std::get<nlohmann::json>(inv.arguments).dump());
        });
        return true;
    }
    if (command == "bytes") {
        std::size_t size = (*args)["size"].get<std::size_t>();
        answer_later(std::move(invocation), 0, [size](Invocation inv) {
            std::vector<std::uint8_t> bytes(size);
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
            std::move(inv.resolver).resolve_bytes(std::move(bytes));
        });
        return true;
    }
    if (command == "fail") {
        answer_later(std::move(invocation), 0, [](Invocation inv) {
            std::move(inv.resolver).reject("it went wrong: «ünïcode»");
        });
        return true;
    }
    if (command == "length") {
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&invocation.arguments);
        std::move(invocation.resolver).resolve_json(bytes ? std::to_string(bytes->size()) : "null");
        return true;
    }
    if (command == "refuse-after-answering") {
        std::move(invocation.resolver).resolve_json("true");
        return false;
    }
    if (command == "event") {
        std::printf("event %s %s %s\n", (*args)["name"].get<std::string>().c_str(), (*args)["paths"].dump().c_str(),
                    (*args)["href"].get<std::string>().c_str());
        std::fflush(stdout);
        std::move(invocation.resolver).resolve_json("null");
        return true;
    }
    if (command == "hold") {
        // Never answers: stands for a command still waiting when the window closes.
        std::thread([invocation = std::move(invocation)]() mutable {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        return true;
    }
    if (command == "report") {
        bool all = true;
        for (const auto& result : (*args)["results"]) {
            bool ok = result["ok"].get<bool>();
            all = all && ok;
            std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", result["name"].get<std::string>().c_str(),
                        ok ? "" : ": ", ok ? "" : result["detail"].get<std::string>().c_str());
        }
        std::printf("%s\n", all ? "probe passed" : "probe failed");
        std::fflush(stdout);
        if (!Stay) _exit(all ? 0 : 1);
        std::move(invocation.resolver).resolve_json("null");
        return true;
    }
    // As the dispatcher does with a name it does not know.
    std::move(invocation.resolver).decline();
    return false;
}

// Every menu GTK shows (the context menu) is printed as "menu" and its items'
// labels, without mnemonics, "-" for a separator, for the test that
// right-clicks the window.
gboolean print_menu_when_mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (!GTK_IS_MENU(widget)) return TRUE;
    std::string line = "menu";
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* node = children; node; node = node->next) {
        auto* item = GTK_WIDGET(node->data);
        if (!gtk_widget_get_visible(item)) continue;
        std::string label = "-";
        if (!GTK_IS_SEPARATOR_MENU_ITEM(item) && GTK_IS_MENU_ITEM(item)) {
            const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            label.clear();
            for (const char* c = text ? text : ""; *c; ++c)
                if (*c != '_') label += *c;
        }
        line += " | " + label;
    }
    g_list_free(children);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::string(argv[1]) == "--stay";
    auto context = lumek::build_app_context(lumek::probe_assets(), {}, lumek::IconSize{});
    if (!context) {
        std::fprintf(stderr, "probe: %s\n", context.error().c_str());
        return 101;
    }
    auto shell = lumek::ShellBuilder::create().invoke_handler(stay ? probe_handler<true> : probe_handler<false>).build(std::move(context).value());
    if (!shell) {
        std::fprintf(stderr, "probe: %s\n", shell.error().c_str());
        return 101;
    }
    if (stay) g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, print_menu_when_mapped, nullptr, nullptr);
    std::move(shell).value().run();
}
