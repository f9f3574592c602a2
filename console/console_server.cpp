/*
 * Serves the console's page, live readings and settings form over HTTP, and writes the changes a
 * client asks for to the settings store. Each request passes the guard in the pre-routing handler
 * before a route sees it; routes signal bad input by throwing, and the exception handler turns
 * that into a JSON error. Changes to the file go through the store and are then stamped with a
 * time and a name, which the live and settings replies carry to the clients. Handlers may run at
 * the same time, so the A/B slots, the slot on air and the last change's name share one mutex. The
 * constructor fills the guard and the routes before it starts the front.
 */
#include "console/console_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console/request_front.h"
#include "console/settings_form.h"
#include "console/web_files.h"

namespace vambrix::console {
namespace {

using nlohmann::json;

constexpr const char* TOKEN_HEADER = "X-Console-Token";
// The equals sign is part of the constant, so it serves both to search a Cookie header and to
// begin a Set-Cookie one.
constexpr const char* TOKEN_COOKIE = "console_token=";
constexpr const char* JSON_TYPE = "application/json";

// What each page file may load: its own server alone.
constexpr const char* CONTENT_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Returns the value of the first cookie with exactly this name, or an empty string. In
// "my_console_token=x; console_token=abc" the match at 3 follows an underscore and is passed over;
// the one at 20 follows a space, its value starts at 34, and the result is "abc".
std::string cookieToken(const std::string& cookies) {
    for (size_t at = cookies.find(TOKEN_COOKIE); at != std::string::npos;
         at = cookies.find(TOKEN_COOKIE, at + 1)) {
        if (at != 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';') continue;
        const size_t start = at + std::string_view(TOKEN_COOKIE).size();
        // For the last cookie find gives npos; npos minus start is still a huge count, which
        // substr cuts at the end of the string.
        return cookies.substr(start, cookies.find(';', start) - start);
    }
    return "";
}

// Gathers what the guard judges. The token is looked for in the header, then in the query, then in
// the cookie, and the first that is not empty counts; with none it stays empty.
RequestFacts factsOf(const httplib::Request& request) {
    RequestFacts facts;
    facts.method = request.method;
    facts.host = request.get_header_value("Host");
    facts.origin = request.get_header_value("Origin");
    facts.secFetchSite = request.get_header_value("Sec-Fetch-Site");
    facts.headerCount = request.headers.size();
    facts.token = request.get_header_value(TOKEN_HEADER);
    if (facts.token.empty() && request.has_param("token"))
        facts.token = request.get_param_value("token");
    if (facts.token.empty()) facts.token = cookieToken(request.get_header_value("Cookie"));
    return facts;
}

void sendJson(httplib::Response& response, const json& body, int status = 200) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    // The replace handler puts a substitute character where a string is not valid UTF-8, as a file
    // path or a warning quoting a file may be. The default handler would throw and lose the whole
    // reply.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), JSON_TYPE);
}

void refuse(httplib::Response& response, int status, const std::string& reason) {
    sendJson(response, {{"error", reason}}, status);
}

// Looks only in the table built into the program, so a requested name never reaches the file
// system. Null when the name is not there.
const web::EmbeddedFile* findFile(std::string_view name) {
    for (const web::EmbeddedFile& file : web::EMBEDDED_FILES)
        if (file.name == name) return &file;
    return nullptr;
}

}  // namespace

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The server's state, reached by the handlers through this. The store is a reference and must
// outlive the server. The guard is complete before the front starts and is only read afterwards.
struct ConsoleServer::Impl {
    ConsoleConfig config;
    ConsoleFeeds feeds;
    ConsoleHooks hooks;
    SettingsStore& store;
    GuardConfig guard;
    // Declared before front, which is built on it, so that front is destroyed first.
    FrontedServer server;
    std::unique_ptr<RequestFront> front;
    // Atomic so that the live poll can read it without taking abMutex.
    std::atomic<int64_t> lastChange{0};

    std::mutex abMutex;  // the A/B slots and what is on air
    std::optional<std::string> slots[2];
    // Index into slots, or -1 when what is in force came from neither of them.
    int onAir = -1;
    std::string lastChangeName;

    Impl(ConsoleConfig c, ConsoleFeeds f, ConsoleHooks h, SettingsStore& s)
        : config(std::move(c)), feeds(std::move(f)), hooks(std::move(h)), store(s) {}

    // The base texts go first and the file last, so the file wins where both set a key: a preset's
    // 3 under a file's 5 gives 5. Without a file the base texts alone count.
    SettingValues valuesNow() {
        std::vector<std::string> texts = config.baseTexts;
        if (const std::optional<std::string> file = store.fileText()) texts.push_back(*file);
        return valuesInForce(hooks, texts);
    }

    json checkOf(const std::string& text) {
        json warnings = json::array();
        for (const std::string& warning : hooks.check(text).warnings) warnings.push_back(warning);
        return warnings;
    }

    // Takes abMutex, which is not recursive, so callers must have released it.
    void changed(const std::string& what) {
        lastChange = wallClockMs();
        std::lock_guard lock(abMutex);
        lastChangeName = what;
    }

    json settingsBody() {
        const SettingValues values = valuesNow();
        json keys = keyTable();
        // Every key in the table needs a value here; at() throws on one that is missing, and the
        // request then ends as a 500.
        for (json& key : keys) key["value"] = values.at(key["key"].get<std::string>());
        json presets = json::array();
        for (const PresetChoice& preset : hooks.presets())
            presets.push_back({{"name", preset.name}, {"summary", preset.summary}});
        // Held while the reply is built, so that the slots, the one on air and the last change's
        // name belong together.
        std::lock_guard lock(abMutex);
        return {{"file", store.path()},
                {"note", config.settingsNote},
                {"fileExists", store.fileText().has_value()},
                {"keys", keys},
                {"presets", presets},
                {"warnings", checkOf(store.textInForce())},
                {"canUndo", store.canUndo()},
                {"slots", {slots[0].has_value(), slots[1].has_value()}},
                {"onAir", onAir < 0 ? json(nullptr) : json(onAir == 0 ? "A" : "B")},
                {"lastChange", lastChange.load()},
                {"lastChangeName", lastChangeName}};
    }

    // The values a request sends, as a whole file.
    std::string requestedText(const json& body) {
        // The invalid_argument reaches the client as a 400 with this text. Nothing is written
        // here: /api/check only examines the result, /api/apply writes it, and /api/ab can keep it
        // in a slot.
        if (!body.is_object() || !body.contains("values"))
            throw std::invalid_argument("values: missing");
        const SettingValues values = valuesFromRequest(body["values"], valuesNow());
        return settingsFileText(values, "Written by the Vambrix console.");
    }

    // The store comes first: if it throws, no change is recorded and the client gets an error.
    // Must be called without abMutex, since changed() takes it.
    void write(const std::string& text, const std::string& what, httplib::Response& response) {
        store.write(text);
        changed(what);
        sendJson(response, {{"applied", what}, {"warnings", checkOf(text)},
                            {"at", lastChange.load()}});
    }

    void routes() {
        server.set_pre_routing_handler([this](const httplib::Request& request,
                                              httplib::Response& response) {
            // Status 0 means the request may pass; any other status is sent back with its reason,
            // and Handled keeps the routes from running.
            const Refusal refusal = checkRequest(guard, factsOf(request));
            if (refusal.status == 0) {
                // A page opened with ?token= keeps it for its own requests.
                if (request.has_param("token") && request.path == "/")
                    response.set_header("Set-Cookie", std::string(TOKEN_COOKIE) + guard.token +
                                                          "; Path=/; HttpOnly; SameSite=Strict");
                return httplib::Server::HandlerResponse::Unhandled;
            }
            refuse(response, refusal.status, refusal.reason);
            return httplib::Server::HandlerResponse::Handled;
        });
        // nosniff holds the browser to the declared type, and no-referrer keeps the page's
        // address, which may contain the token, out of requests to other places.
        server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Referrer-Policy", "no-referrer");
            response.set_header("Content-Security-Policy", CONTENT_POLICY);
        });
        server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
                std::string reason = "the request failed";
                try {
                    // Rethrown to sort it by type. invalid_argument is itself a std::exception, so
                    // it must be caught first to give 400, the client's mistake, and not 500.
                    if (error) std::rethrow_exception(error);
                } catch (const std::invalid_argument& refused) {
                    refuse(response, 400, refused.what());
                    return;
                } catch (const std::exception& failed) {
                    reason = failed.what();
                } catch (...) {
                }
                refuse(response, 500, reason);
            });

        // The root stands for console/index.html; otherwise the leading slash is dropped, so
        // /common/page.css looks up common/page.css. Names with digits, capitals or further dots
        // do not match the pattern.
        server.Get(R"(/|/(console|common)/[a-z_\-]+\.(html|css|js))",
                   [](const httplib::Request& request, httplib::Response& response) {
                       const std::string name =
                           request.path == "/" ? "console/index.html" : request.path.substr(1);
                       const web::EmbeddedFile* file = findFile(name);
                       if (file == nullptr) return refuse(response, 404, "no such file");
                       // no-cache lets the browser keep a copy but makes it ask again before using
                       // it.
                       response.set_header("Cache-Control", "no-cache");
                       response.set_content(std::string(file->data), std::string(file->type).c_str());
                   });
        server.Get("/api/session", [this](const httplib::Request&, httplib::Response& response) {
            sendJson(response, {{"token", guard.token},
                                {"mode", config.mode},
                                {"tokenOnEveryRequest", console::tokenOnEveryRequest(guard)}});
        });
        server.Get("/api/live", [this](const httplib::Request&, httplib::Response& response) {
            json live = feeds.live();
            // Added to the feed's own readings so that each open page can notice a change made
            // from another. The feed must return an object, as a key cannot be set on an array.
            live["lastChange"] = lastChange.load();
            sendJson(response, live);
        });
        server.Get("/api/history", [this](const httplib::Request&, httplib::Response& response) {
            sendJson(response, feeds.history());
        });
        server.Get("/api/settings", [this](const httplib::Request&, httplib::Response& response) {
            sendJson(response, settingsBody());
        });
        server.Post("/api/check", [this](const httplib::Request& request,
                                         httplib::Response& response) {
            const std::string text = requestedText(bodyOf(request));
            sendJson(response, {{"warnings", checkOf(text)}});
        });
        server.Post("/api/apply", [this](const httplib::Request& request,
                                         httplib::Response& response) {
            // Built before onAir is cleared, so a request that is refused leaves the A/B state as
            // it was.
            const std::string text = requestedText(bodyOf(request));
            {
                // The lock has a scope of its own because write() takes the same mutex again
                // through changed().
                std::lock_guard lock(abMutex);
                onAir = -1;
            }
            write(text, "your edit", response);
        });
        server.Post("/api/undo", [this](const httplib::Request&, httplib::Response& response) {
            // False means that nothing was restored, so no change is stamped.
            if (!store.undo()) return refuse(response, 409, "there is nothing to undo");
            changed("undo");
            sendJson(response, {{"applied", "undo"}, {"at", lastChange.load()}});
        });
        server.Post("/api/preset", [this](const httplib::Request& request,
                                          httplib::Response& response) {
            const json body = bodyOf(request);
            // A missing name reads as an empty string and ends in the refusal below unless a
            // preset is called that.
            const std::string name = body.value("name", "");
            for (const PresetChoice& preset : hooks.presets()) {
                if (preset.name != name) continue;
                {
                    std::lock_guard lock(abMutex);
                    onAir = -1;
                }
                // The preset's text becomes the file as it stands, without passing through the
                // form's values.
                return write(preset.text, "the preset '" + name + "'", response);
            }
            refuse(response, 400, "name: no preset is called '" + name + "'");
        });
        server.Post("/api/ab", [this](const httplib::Request& request,
                                      httplib::Response& response) {
            const json body = bodyOf(request);
            const std::string slotName = body.value("slot", "");
            if (slotName != "A" && slotName != "B")
                return refuse(response, 400, "slot: A or B");
            const int slot = slotName == "A" ? 0 : 1;
            const std::string action = body.value("action", "");
            if (action == "store") {
                // With values, the slot takes what the form holds, applied or not; without them,
                // what is in force now. Storing writes no file and leaves onAir alone.
                const std::string text = body.contains("values")
                                             ? requestedText(body)
                                             : settingsFileText(valuesNow(), "Written by the Vambrix console.");
                std::lock_guard lock(abMutex);
                slots[slot] = text;
                return sendJson(response, {{"stored", slotName}});
            }
            if (action != "recall") return refuse(response, 400, "action: store or recall");
            std::string text;
            {
                std::lock_guard lock(abMutex);
                if (!slots[slot]) return refuse(response, 409, "slot " + slotName + " is empty");
                // Copied under the lock, so that the write can run after its release while another
                // request may be replacing the slot.
                text = *slots[slot];
                onAir = slot;
            }
            write(text, "setting " + slotName, response);
        });
    }

    static json bodyOf(const httplib::Request& request) {
        // Tests for a prefix, so "application/json; charset=utf-8" passes too. A plain HTML form
        // cannot send this type.
        if (request.get_header_value("Content-Type").rfind(JSON_TYPE, 0) != 0)
            throw std::invalid_argument("the request must be JSON");
        // With exceptions off, bad JSON comes back as a discarded value, which is turned into a
        // 400; the library's own parse error would have ended as a 500.
        json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) throw std::invalid_argument("the request is not valid JSON");
        return body;
    }
};

ConsoleServer::ConsoleServer(ConsoleConfig config, ConsoleFeeds feeds, ConsoleHooks hooks,
                             SettingsStore& store)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(feeds), std::move(hooks), store)) {
    Impl& impl = *impl_;
    impl.guard.listen = impl.config.listen;
    // tokenChosen records where the token came from, because pageAddress() shows only a generated
    // one.
    impl.guard.token = impl.config.token.empty() ? newToken() : impl.config.token;
    impl.guard.tokenChosen = !impl.config.token.empty();
    impl.guard.publicOrigins = impl.config.publicOrigins;
    httplib::Server& server = impl.server;
    server.set_payload_max_length(MAX_REQUEST_BODY);
    server.set_read_timeout(REQUEST_TIMEOUT_SECONDS, 0);
    server.set_write_timeout(REQUEST_TIMEOUT_SECONDS, 0);
    impl.routes();
    const std::string& host = impl.config.listen.host;
    // An IPv6 host contains colons, so it goes in brackets to keep them apart from the one before
    // the port.
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    try {
        impl.front = std::make_unique<RequestFront>(impl.server, host, impl.config.listen.port);
    } catch (const std::runtime_error& error) {
        // The colon and space before the reason are what the stream command splits the message at.
        throw std::runtime_error("--console " + shown + ":" +
                                 std::to_string(impl.config.listen.port) + ": " + error.what());
    }
    // The port comes from the bound front, and is set before start() so that the first request is
    // already checked against it.
    impl.guard.port = impl.front->port();
    impl.front->start();
}

ConsoleServer::~ConsoleServer() { stop(); }

void ConsoleServer::stop() {
    // front is null until the address is bound. The destructor calls this again after an explicit
    // stop(), so stopping the front twice must be harmless.
    if (impl_ && impl_->front) impl_->front->stop();
}

std::string ConsoleServer::pageAddress() const {
    const std::string& host = impl_->config.listen.host;
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::string address = "http://" + shown + ":" + std::to_string(impl_->guard.port) + "/";
    // A token the operator chose stays out of the logs.
    if (console::tokenOnEveryRequest(impl_->guard) && !impl_->guard.tokenChosen)
        address += "?token=" + impl_->guard.token;
    return address;
}

int ConsoleServer::port() const { return impl_->guard.port; }
// The namespace is spelled out because this member hides the free function of the same name;
// without it the call would not find the one that takes a guard.
bool ConsoleServer::tokenOnEveryRequest() const { return console::tokenOnEveryRequest(impl_->guard); }
const std::string& ConsoleServer::token() const { return impl_->guard.token; }
int64_t ConsoleServer::lastChangeMs() const { return impl_->lastChange.load(); }

}  // namespace vambrix::console
