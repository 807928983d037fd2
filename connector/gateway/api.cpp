#include "gateway/api.h"

#include <memory>
#include <sstream>


namespace gateway {

core::Result<Body> decodeBody(std::string_view bytes) {
    bytes = bytes.substr(0, kMaxBody);
    size_t first = bytes.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return Body::object();
    std::istringstream in{std::string(bytes)};
    Body value;
    try {
        in >> value;  // reads one value and leaves what follows unread
    } catch (const nlohmann::json::exception&) {
        return core::fail("bad json");
    }
    if (value.is_null()) return Body::object();
    if (!value.is_object()) return core::fail("bad json");
    return value;
}

void writeJSONText(Response& res, int status, std::string encoded) {
    res.set("Content-Type", "application/json; charset=utf-8");
    res.set("Cache-Control", "no-store");
    res.status = status;
    res.body = std::move(encoded);
    res.body += '\n';
    res.json.reset();
    res.source.reset();
    res.stream = nullptr;
}

void writeJSON(Response& res, int status, core::Json value) {
    auto writer = std::make_shared<core::JsonWriter>(std::move(value), "\n");
    res.set("Content-Type", "application/json; charset=utf-8");
    res.set("Cache-Control", "no-store");
    res.status = status;
    res.body.clear();
    res.json.reset();
    res.source.reset();
    res.stream = nullptr;
    if (writer->size() > kInlineReply) {
        res.json = std::move(writer);
        return;
    }
    writer->next(res.body, writer->size());
}

void writeApiReply(Response& res, Reply reply) {
    res.hold = std::move(reply.hold);
    if (reply.type.empty()) return writeJSON(res, reply.status, std::move(reply.value));
    res.set("Content-Type", std::move(reply.type));
    res.set("Cache-Control", "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.status = reply.status;
    res.json.reset();
    res.source.reset();
    res.stream = nullptr;
    res.body = std::move(reply.bytes);
    res.source = std::move(reply.source);
    res.stream = std::move(reply.stream);
}

Handler api(apiFunc f) {
    return [f = std::move(f)](const Request& req, Response& res) {
        Body body = Body::object();
        if (req.method == "POST") {
            auto decoded = decodeBody(req.body);
            if (!decoded) {
                writeJSON(res, 400, core::Json{{"error", "bad json"}});
                return;
            }
            body = std::move(*decoded);
        } else if (req.method != "GET") {
            writeJSON(res, 405, core::Json{{"error", "method"}});
            return;
        }
        writeApiReply(res, f(req, body));
    };
}

} // namespace gateway
