#pragma once
// One frame's JSON object, the unit of the socket protocol:
//   {"t":"hello","protocol":NAME,"v":1}       first frame of a client
//   {"t":"welcome"}                           the server accepts it
//   {"t":"refused","code":C}                  the server turns it away, then closes
//   {"t":"call","id":N,"m":SELECTOR,"args":[...]}
//   {"t":"reply","id":N,"res":[...]}
//   {"t":"error","id":N,"code":C,"message":TEXT}   a call that got no reply
//   {"t":"event","m":SELECTOR,"args":[...]}   one-way, either direction
// Reading is strict about the keys each kind needs (a wrong type fails the
// frame) and ignores keys it does not know. Pure: no I/O.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ipc/OutFrame.h"
#include "platform/ipc/WrittenValues.h"

namespace kestrand::ipc {

using Json = nlohmann::json;

class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Envelope {
    enum class Kind { hello, welcome, refused, call, reply, error, event };

    static constexpr std::int64_t protocolVersion = 1;
    // Deepest nesting of arrays and objects in a frame, the envelope itself
    // counting as the first level.
    static constexpr int maxDepth = 64;
    // Most values in a frame (arrays, objects and members all count). Every
    // message's arguments and results are a few texts, a plan being one
    // text: a frame of millions of tiny values would cost many times its
    // size to read.
    static constexpr std::size_t maxValues = 4096;

    Kind kind = Kind::welcome;
    std::string protocol;          // hello
    std::int64_t version = 0;      // hello
    int code = 0;                  // refused, error
    std::uint64_t id = 0;          // call, reply, error
    std::string selector;          // call, event
    Json values = Json::array();   // call and event: "args"; reply: "res"
    std::string message;           // error
    // call and reply: "args" or "res" as JSON text written beforehand, sent
    // as it stands in place of `values` (a large text escaped once and
    // kept). Only the sending side sets it; parse() never does.
    std::optional<WrittenValues> written;

    static Envelope hello(std::string protocol);
    static Envelope welcome();
    static Envelope refused(int code);
    static Envelope call(std::uint64_t id, std::string selector, Json args);
    // `args` must be one JSON array's text as nlohmann writes it.
    static Envelope writtenCall(std::uint64_t id, std::string selector, WrittenValues args);
    static Envelope reply(std::uint64_t id, Json res);
    // `res` must be one JSON array's text as nlohmann writes it.
    static Envelope writtenReply(std::uint64_t id, WrittenValues res);
    static Envelope error(std::uint64_t id, int code, std::string message);
    static Envelope event(std::string selector, Json args);

    // Reads one payload. Throws EnvelopeError, whose message says what is
    // wrong, for anything but one well-formed object: invalid JSON or UTF-8,
    // nesting deeper than maxDepth, trailing bytes, a missing or mistyped key.
    static Envelope parse(std::string_view payload);

    // The payload text. Text that is not valid UTF-8 is repaired with U+FFFD
    // rather than refused, so whatever a handler answers reaches the peer as
    // a frame the peer can read.
    std::string encode() const;
    // The same text as a frame on its way out, length header in front; the
    // shared part of written values stays where it is kept. The header is
    // written only when the payload is within the frame limit: check
    // payloadSize() first.
    OutFrame encodeFrame() const;

    static std::string_view kindName(Kind kind);

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

}  // namespace kestrand::ipc
