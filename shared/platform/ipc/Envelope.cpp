/*
 * Turns protocol messages into frame text and back. parse() reads a whole payload under the depth
 * and value limits, takes the kind from "t", then pulls out the keys that kind needs through small
 * helpers that throw EnvelopeError, so a caller gets a filled envelope or an exception. On the way
 * out, encodeFrame() writes the JSON by hand behind room for the length header, and encode() joins
 * the pieces of that frame into the bare payload. The two directions share no mutable state, but
 * the kind names are spelled both in the table and in encodeFrame(), so a new kind has to be added
 * in both places.
 */
#include "platform/ipc/Envelope.h"

#include <fmt/format.h>

#include <iterator>
#include <limits>

#include "platform/JsonText.h"
#include "platform/ipc/FrameCodec.h"

namespace kestrand::ipc {

namespace {

// Position is meaning here: kindOf() casts the index to a Kind and kindName() indexes with one, so
// the order must match the enum. "refused" stands at index 2 because Kind::refused is 2.
constexpr std::string_view kindNames[] = {"hello", "welcome", "refused", "call", "reply", "error", "event"};

// The parser quotes the bytes where it stopped; those may be the very
// invalid UTF-8 it complains about, which must not reach the journal raw.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Escapes byte by byte, so a character of several bytes becomes several escapes: C3 A9 is
        // written as \xC3\xA9. Line breaks are escaped too, which keeps the message on one line.
        if (byte < 0x20 || byte >= 0x7f) {
            out += fmt::format("\\x{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

Json parseLimited(std::string_view payload) {
    // Stopping at the depth limit as each container opens keeps a hostile
    // frame of nested brackets from costing memory and keeps every later
    // walk over the value shallow.
    try {
        return json_text::parseJson(payload, Envelope::maxDepth, Envelope::maxValues);
    } catch (const json_text::TooDeep&) {
        throw EnvelopeError(fmt::format("The frame nests deeper than {} levels.", Envelope::maxDepth));
    } catch (const json_text::TooMany&) {
        throw EnvelopeError(fmt::format("The frame holds more than {} values.", Envelope::maxValues));
    } catch (const Json::exception& e) {
        throw EnvelopeError(fmt::format("The frame is not valid JSON: {}", printable(e.what())));
    }
}

// Returns a reference into the frame's own value, which lets array() move the content out. A key
// set to null counts as missing.
Json& field(Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) throw EnvelopeError(fmt::format("The frame lacks \"{}\".", key));
    return *it;
}

std::string text(Json& obj, const char* key) {
    const Json& v = field(obj, key);
    if (!v.is_string()) throw EnvelopeError(fmt::format("\"{}\" is not text.", key));
    return v.get<std::string>();
}

std::uint64_t callId(Json& obj) {
    const Json& v = field(obj, "id");
    // A negative number or one with a fraction is refused here, so the conversion below can't wrap
    // or round.
    if (!v.is_number_unsigned()) throw EnvelopeError("\"id\" is not a whole number of zero or more.");
    return v.get<std::uint64_t>();
}

int readCode(Json& obj) {
    const Json& v = field(obj, "code");
    if (!v.is_number_integer()) throw EnvelopeError("\"code\" is not a whole number.");
    // Values held as unsigned are tested before any signed conversion. Read as int64,
    // 18446744073709551615 would turn into -1 and pass the lower bound below; 2147483648 is the
    // first value refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            throw EnvelopeError("\"code\" is out of range.");
        }
        return static_cast<int>(u);
    }
    const auto i = v.get<std::int64_t>();
    // What gets here was parsed as a negative number, so the lower bound is the one left to test.
    if (i < std::numeric_limits<int>::min()) throw EnvelopeError("\"code\" is out of range.");
    return static_cast<int>(i);
}

std::int64_t readVersion(Json& obj) {
    const Json& v = field(obj, "v");
    if (!v.is_number_integer()) throw EnvelopeError("\"v\" is not a whole number.");
    // Keeps a value of 2^63 or more from wrapping to a negative version. Whether the version is
    // one we speak is not decided here: parse() hands on whatever number the peer gave.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                                              std::numeric_limits<std::int64_t>::max())) {
        throw EnvelopeError("\"v\" is out of range.");
    }
    return v.get<std::int64_t>();
}

// Taken out of the frame's value rather than copied: an argument may be a
// whole plan.
Json array(Json& obj, const char* key) {
    Json& v = field(obj, key);
    if (!v.is_array()) throw EnvelopeError(fmt::format("\"{}\" is not an array.", key));
    // The move has to be spelled out, since v is a reference and would otherwise be copied. It
    // empties the member in obj, so a key can be taken once.
    return std::move(v);
}

Envelope::Kind kindOf(const std::string& name) {
    for (std::size_t i = 0; i < std::size(kindNames); ++i) {
        if (kindNames[i] == name) return static_cast<Envelope::Kind>(i);
    }
    throw EnvelopeError(fmt::format("The frame kind \"{}\" is unknown.", name));
}

std::string jsonText(std::string_view s) { return json_text::quoted(s); }

// As nlohmann writes the value; the texts of an argument or result array,
// which may hold a whole plan, are escaped without its serializer.
void appendDumped(std::string& out, const Json& value) {
    if (!value.is_array()) {
        // By default dump() throws on text that is not valid UTF-8; the replace handler writes
        // U+FFFD instead, so encoding doesn't fail on such text. The -1 keeps the output compact,
        // on one line.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '[';
    bool first = true;
    for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        // This shortcut covers strings directly in the array. Strings nested deeper, in an object
        // for example, go through dump() below.
        if (element.is_string()) {
            json_text::appendQuoted(out, element.get_ref<const std::string&>());
        } else {
            out += element.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    out += ']';
}


}  // namespace

Envelope Envelope::hello(std::string protocol) {
    Envelope e;
    e.kind = Kind::hello;
    e.protocol = std::move(protocol);
    e.version = protocolVersion;
    return e;
}

// Relies on the member defaults: a fresh Envelope has Kind::welcome, so changing that default
// would change this message.
Envelope Envelope::welcome() { return Envelope{}; }

Envelope Envelope::refused(int code) {
    Envelope e;
    e.kind = Kind::refused;
    e.code = code;
    return e;
}

Envelope Envelope::call(std::uint64_t id, std::string selector, Json args) {
    Envelope e;
    e.kind = Kind::call;
    e.id = id;
    e.selector = std::move(selector);
    e.values = std::move(args);
    return e;
}

Envelope Envelope::reply(std::uint64_t id, Json res) {
    Envelope e;
    e.kind = Kind::reply;
    e.id = id;
    e.values = std::move(res);
    return e;
}

// Leaves `values` at its default empty array; encodeFrame() doesn't look at it once `written` is
// set.
Envelope Envelope::writtenCall(std::uint64_t id, std::string selector, WrittenValues args) {
    Envelope e;
    e.kind = Kind::call;
    e.id = id;
    e.selector = std::move(selector);
    e.written = std::move(args);
    return e;
}

Envelope Envelope::writtenReply(std::uint64_t id, WrittenValues res) {
    Envelope e;
    e.kind = Kind::reply;
    e.id = id;
    e.written = std::move(res);
    return e;
}

Envelope Envelope::error(std::uint64_t id, int code, std::string message) {
    Envelope e;
    e.kind = Kind::error;
    e.id = id;
    e.code = code;
    e.message = std::move(message);
    return e;
}

Envelope Envelope::event(std::string selector, Json args) {
    Envelope e;
    e.kind = Kind::event;
    e.selector = std::move(selector);
    e.values = std::move(args);
    return e;
}

Envelope Envelope::parse(std::string_view payload) {
    // Kept mutable because array() moves the arguments or results out of it; the value is dropped
    // on return.
    Json obj = parseLimited(payload);
    if (!obj.is_object()) throw EnvelopeError("The frame is not a JSON object.");
    Envelope e;
    // The kind comes first because it decides which keys are required. A welcome needs none beyond
    // "t", while a call without "args" fails even if its id and selector are fine.
    e.kind = kindOf(text(obj, "t"));
    switch (e.kind) {
        case Kind::hello:
            e.protocol = text(obj, "protocol");
            e.version = readVersion(obj);
            break;
        case Kind::welcome:
            break;
        case Kind::refused:
            e.code = readCode(obj);
            break;
        case Kind::call:
            e.id = callId(obj);
            e.selector = text(obj, "m");
            e.values = array(obj, "args");
            break;
        case Kind::reply:
            e.id = callId(obj);
            e.values = array(obj, "res");
            break;
        case Kind::error:
            e.id = callId(obj);
            e.code = readCode(obj);
            e.message = text(obj, "message");
            break;
        case Kind::event:
            e.selector = text(obj, "m");
            e.values = array(obj, "args");
            break;
    }
    return e;
}

std::string Envelope::encode() const {
    const OutFrame frame = encodeFrame();
    std::string text;
    text.reserve(frame.payloadSize());
    // Starts copying after the header bytes, so the result is the same whether or not the header
    // was filled in.
    text.append(frame.head, FrameCodec::headerBytes);
    text += frame.shared;
    text += frame.tail;
    return text;
}

OutFrame Envelope::encodeFrame() const {
    // Written by hand so that "t" leads (easier to read in a capture) and a
    // large argument is serialised once, straight into the frame text.
    OutFrame frame;
    std::string& out = frame.head;
    // Holds the header's place with zeros, since the length is known only after the body is
    // written.
    out.assign(FrameCodec::headerBytes, '\0');
    // Writes the array and also the brace that ends the object, so the cases that use it stop
    // right after "args": or "res":. The lambda's name hides the member, hence this->values.
    const auto values = [&] {
        if (!written) {
            appendDumped(out, this->values);
            out += '}';
            return;
        }
        out.reserve(out.size() + written->before.size() + (written->owner ? 0 : written->after.size() + 1));
        out += written->before;
        // With an owner the array is sent in three pieces: `before` ends the head, `shared` stays
        // where it is kept, and `after` with the closing brace forms the tail. The frame takes the
        // owner along to keep the shared bytes alive until it is sent. Without an owner, `before`
        // and `after` are the whole array.
        if (written->owner) {
            frame.owner = written->owner;
            frame.shared = written->shared;
            frame.tail.reserve(written->after.size() + 1);
            frame.tail += written->after;
            frame.tail += '}';
        } else {
            out += written->after;
            out += '}';
        }
    };
    switch (kind) {
        case Kind::hello:
            // Doubled braces are fmt's escape for one. jsonText() adds the quotes itself, so
            // hello("abc") gives {"t":"hello","protocol":"abc","v":1}.
            fmt::format_to(std::back_inserter(out), R"({{"t":"hello","protocol":{},"v":{}}})", jsonText(protocol),
                           version);
            break;
        case Kind::welcome:
            out += R"({"t":"welcome"})";
            break;
        case Kind::refused:
            fmt::format_to(std::back_inserter(out), R"({{"t":"refused","code":{}}})", code);
            break;
        case Kind::call:
            fmt::format_to(std::back_inserter(out), R"({{"t":"call","id":{},"m":{},"args":)", id, jsonText(selector));
            values();
            break;
        case Kind::reply:
            fmt::format_to(std::back_inserter(out), R"({{"t":"reply","id":{},"res":)", id);
            values();
            break;
        case Kind::error:
            fmt::format_to(std::back_inserter(out), R"({{"t":"error","id":{},"code":{},"message":{}}})", id, code,
                           jsonText(message));
            break;
        case Kind::event:
            fmt::format_to(std::back_inserter(out), R"({{"t":"event","m":{},"args":)", jsonText(selector));
            values();
            break;
    }
    // An oversized frame is still returned, with zeros for a header, so that the caller can see
    // its size and drop it.
    if (frame.payloadSize() <= FrameCodec::maxPayloadBytes) frame.writeHeader();
    return frame;
}

std::string_view Envelope::kindName(Kind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

}  // namespace kestrand::ipc
