/*
 * Checks the message envelope from both sides: what encode() writes, and what parse() accepts or
 * refuses with EnvelopeError. Most tests build an Envelope through its named constructors, pass it
 * through text and compare the result by equality. The refusals cover malformed members, invalid
 * UTF-8 and the caps on nesting and number of values. The last tests hold the ways of writing a
 * frame, from prepared text or in pieces, to the bytes FrameCodec::encode gives for the same
 * message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameCodec.h"

using kestrand::ipc::Envelope;
using kestrand::ipc::EnvelopeError;
using kestrand::ipc::Json;
using kestrand::ipc::FrameCodec;
using kestrand::ipc::WrittenValues;

namespace {

std::string nested(int depth) {
    // An envelope whose "args" array holds arrays down to `depth` levels in
    // all, the envelope object counting as the first.
    std::string inner;
    // The object and the args array are the first two levels, so depth - 2 pairs are added: a
    // depth of 4 gives "args":[[[]]]. At 2 or less none are added.
    for (int i = 0; i < depth - 2; ++i) inner += "[";
    for (int i = 0; i < depth - 2; ++i) inner += "]";
    return R"({"t":"event","m":"x","args":[)" + inner + "]}";
}

}  // namespace

TEST(Envelope, EveryKindSurvivesEncodeAndParse) {
    // The cases sit at the edges: the largest unsigned 64-bit id, which a signed or floating-point
    // step would change, an id of 0, empty arrays, text beyond ASCII, and a string that itself
    // holds JSON and must come back as a string, not as an object.
    const std::vector<Envelope> cases{
        Envelope::hello("KestrandDaemonProtocol"),
        Envelope::welcome(),
        Envelope::refused(4102),
        Envelope::call(7, "startBlockWithBlock:reply:", Json::array({"{\"id\":1}", true, nullptr})),
        Envelope::reply(18446744073709551615ull, Json::array({"0.1"})),
        Envelope::reply(0, Json::array()),
        Envelope::error(9, 4101, "No handler answers x."),
        Envelope::event("didBlockWithEvent:", Json::array({"caf\xc3\xa9"})),
    };
    for (const auto& envelope : cases) {
        const std::string payload = envelope.encode();
        EXPECT_EQ(Envelope::parse(payload), envelope) << payload;
    }
}

TEST(Envelope, WritesTheDocumentedKeys) {
    // Both sides are parsed before they are compared, so the order of the keys and the spacing do
    // not matter here, only names, values and types.
    EXPECT_EQ(Json::parse(Envelope::hello("P").encode()), Json::parse(R"({"t":"hello","protocol":"P","v":1})"));
    EXPECT_EQ(Json::parse(Envelope::call(3, "m:", Json::array({1})).encode()),
              Json::parse(R"({"t":"call","id":3,"m":"m:","args":[1]})"));
    EXPECT_EQ(Json::parse(Envelope::error(3, 4101, "no").encode()),
              Json::parse(R"({"t":"error","id":3,"code":4101,"message":"no"})"));
}

TEST(Envelope, IgnoresUnknownKeys) {
    const Envelope e = Envelope::parse(R"({"t":"reply","id":4,"res":["a"],"extra":{"x":1}})");
    EXPECT_EQ(e, Envelope::reply(4, Json::array({"a"})));
}

TEST(Envelope, RejectsMalformedFrames) {
    // First come texts that are not exactly one JSON object, then a "t" that is unknown, missing
    // or no string, then kinds with a member missing or of the wrong type. Numbers are held to
    // their type as well: a version of 1.0 is refused though it equals 1, and so are an id of -1
    // or 1.5, a code too large for 32 bits, and 1e999, which no double can hold.
    const std::vector<std::string> cases{
        "",
        "{",
        R"({"t":"welcome"} trailing)",
        R"({"t":"welcome"}{"t":"welcome"})",
        "[]",
        R"("welcome")",
        R"({"t":"shout"})",
        R"({"t":7})",
        R"({"kind":"welcome"})",
        R"({"t":"hello","protocol":"P"})",
        R"({"t":"hello","protocol":"P","v":1.0})",
        R"({"t":"hello","protocol":3,"v":1})",
        R"({"t":"refused"})",
        R"({"t":"refused","code":"4102"})",
        R"({"t":"refused","code":99999999999})",
        R"({"t":"call","id":-1,"m":"x","args":[]})",
        R"({"t":"call","id":1.5,"m":"x","args":[]})",
        R"({"t":"call","id":"1","m":"x","args":[]})",
        R"({"t":"call","id":1,"m":"x"})",
        R"({"t":"call","id":1,"m":"x","args":{}})",
        R"({"t":"call","id":1,"m":null,"args":[]})",
        R"({"t":"call","id":1,"args":[]})",
        R"({"t":"reply","id":1,"res":"a"})",
        R"({"t":"error","id":1,"code":4101})",
        R"({"t":"event","m":"x","args":null})",
        R"({"t":"event","m":"x","args":[1e999]})",
    };
    for (const auto& payload : cases) {
        EXPECT_THROW(Envelope::parse(payload), EnvelopeError) << payload;
    }
}

TEST(Envelope, CapsNestingDepth) {
    // The cap itself still parses; the first depth refused is one more.
    EXPECT_NO_THROW(Envelope::parse(nested(Envelope::maxDepth)));
    try {
        Envelope::parse(nested(Envelope::maxDepth + 1));
        FAIL() << "a frame deeper than the cap parses";
    } catch (const EnvelopeError& e) {
        // The message is checked too, so that a refusal for some other reason does not pass as the
        // depth cap.
        EXPECT_NE(std::string(e.what()).find("deeper"), std::string::npos) << e.what();
    }
    // Far deeper than the cap: stops early instead of building the value.
    EXPECT_THROW(Envelope::parse(std::string(1000000, '[')), EnvelopeError);
}

// A call whose arguments are `count` small values, the last being `last`.
std::string callWithArguments(std::size_t count, const std::string& last = "1") {
    // The loop writes count - 1 ones and `last` completes the list: a count of 3 gives [1,1,1]. A
    // count of 0 gives one argument as well, since `last` is written regardless.
    std::string text = R"({"t":"call","id":1,"m":"x:","args":[)";
    for (std::size_t i = 1; i < count; ++i) text += "1,";
    return text + last + "]}";
}

// With the cap of 4096 that the message names, 4091 arguments and the five values around them make
// exactly 4096 and parse; 4092 arguments make 4097 and are refused.
TEST(Envelope, CapsTheNumberOfValues) {
    // The envelope and its four members take five of the values.
    EXPECT_NO_THROW(Envelope::parse(callWithArguments(Envelope::maxValues - 5)));
    // One past the cap; also where the fast reader leaves the text to
    // nlohmann (an underflowing number).
    for (const auto& last : {std::string("1"), std::string("1e-400")}) {
        try {
            Envelope::parse(callWithArguments(Envelope::maxValues - 4, last));
            FAIL() << "a frame of more values than the cap parses";
        } catch (const EnvelopeError& e) {
            EXPECT_NE(std::string(e.what()).find("more than 4096 values"), std::string::npos) << e.what();
        }
    }
    // A plan is one text, however large.
    EXPECT_NO_THROW(Envelope::parse(callWithArguments(1, "\"" + std::string(1 << 20, 'x') + "\"")));
}

TEST(Envelope, RejectsInvalidUtf8) {
    const std::vector<std::string> bad{
        "\xc3",              // truncated sequence
        "\x80",              // lone continuation byte
        "\xc0\xaf",          // overlong '/'
        "\xed\xa0\x80",      // UTF-16 surrogate written as UTF-8
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xff",
    };
    for (const auto& bytes : bad) {
        // The bytes go once into an argument and once into the method name, as both strings must
        // be checked.
        EXPECT_THROW(Envelope::parse(R"({"t":"event","m":"x","args":[")" + bytes + R"("]})"), EnvelopeError);
        EXPECT_THROW(Envelope::parse(R"({"t":"event","m":")" + bytes + R"(","args":[]})"), EnvelopeError);
    }
    // In a raw literal this is a JSON escape, not a byte: the text is plain ASCII, but a lone
    // surrogate has no UTF-8 form.
    EXPECT_THROW(Envelope::parse(R"({"t":"event","m":"x","args":["\ud800"]})"), EnvelopeError);
    // The raw literal leaves the escapes for the parser to decode, while the ordinary one after it
    // puts the four UTF-8 bytes in directly.
    const Envelope ok = Envelope::parse(R"({"t":"event","m":"x","args":["\u00e9 \ud83d\ude00 )"
                                        "\xf0\x9f\x98\x80\"]}");
    // The escaped surrogate pair must join into the same character as the one sent as bytes.
    EXPECT_EQ(ok.values[0], "\xc3\xa9 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80");
}

TEST(Envelope, RepairsInvalidUtf8WhenWriting) {
    const Envelope e = Envelope::reply(1, Json::array({std::string("ok\xff")}));
    const Envelope back = Envelope::parse(e.encode());
    // Writing does not throw on the stray byte: it becomes U+FFFD, three bytes in UTF-8, and the
    // text before it stays.
    EXPECT_EQ(back.values[0], "ok\xef\xbf\xbd");
}

namespace {

// A reply or call whose values were written beforehand, whole or around a
// text kept elsewhere, goes out as the frame nlohmann writes for the same
// message, and reads back as that array.
TEST(Envelope, WrittenValuesAreTheFrameOfTheirArray) {
    const std::vector<Json> arrays{Json::array(), Json::array({""}), Json::array({"a \"quoted\" \\ text\n"}),
                                   Json::array({"caf\xc3\xa9", 7, true, nullptr})};
    for (const Json& res : arrays) {
        SCOPED_TRACE(res.dump());
        const std::string text = res.dump();
        const auto kept = std::make_shared<const std::string>("kept " + text + " kept");
        const std::size_t cut = text.size() / 2;
        // The second form splits the text in three: its first character, a view into `kept`, and
        // the rest from `cut`. The view starts at 5 + 1 to pass "kept " and the character already
        // in the head. For [] the cut is 1, so the middle is empty.
        const std::vector<WrittenValues> forms{
            WrittenValues::whole(text),
            WrittenValues::around(text.substr(0, 1), kept, std::string_view(*kept).substr(5 + 1, cut - 1),
                                  text.substr(cut)),
        };
        for (const WrittenValues& written : forms) {
            EXPECT_EQ(written.text(), text);
            const Envelope reply = Envelope::writtenReply(42, written);
            EXPECT_EQ(Json::parse(reply.encode()), (Json{{"t", "reply"}, {"id", 42}, {"res", res}}));
            EXPECT_EQ(Envelope::parse(reply.encode()), Envelope::reply(42, res));
            // Unlike the parsed comparison above, this one is byte for byte, so key order and
            // spacing must match too.
            EXPECT_EQ(reply.encodeFrame().text(), FrameCodec::encode(Envelope::reply(42, res).encode()));
            const Envelope call = Envelope::writtenCall(7, "update:", written);
            EXPECT_EQ(Envelope::parse(call.encode()), Envelope::call(7, "update:", res));
            EXPECT_EQ(call.encodeFrame().text(), FrameCodec::encode(Envelope::call(7, "update:", res).encode()));
        }
    }
}

// Every kind's frame is its payload behind the length header.
TEST(Envelope, FrameIsTheHeaderAndThePayload) {
    const std::vector<Envelope> envelopes{Envelope::hello("p"),       Envelope::welcome(),
                                          Envelope::refused(3),       Envelope::call(1, "m:", Json::array({1})),
                                          Envelope::reply(2, Json::array()),
                                          Envelope::error(3, 4, "no"), Envelope::event("e:", Json::array({"x"}))};
    for (const Envelope& e : envelopes) {
        EXPECT_EQ(e.encodeFrame().text(), FrameCodec::encode(e.encode())) << e.encode();
    }
    // Over the limit: no header is written, and the size says why.
    const Envelope large = Envelope::reply(1, Json::array({std::string(FrameCodec::maxPayloadBytes, 'a')}));
    // The value alone fills the limit, so the keys and quotes around it take the payload over.
    // FrameCodec::encode throws at that size, so there is no frame to compare with.
    EXPECT_GT(large.encodeFrame().payloadSize(), FrameCodec::maxPayloadBytes);
}

}  // namespace
