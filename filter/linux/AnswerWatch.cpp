#include "filter/linux/AnswerWatch.h"

#include "filter/ServerHelloRead.h"

namespace kestrand {

namespace {

// Whether `a` comes after `b` in sequence space.
bool after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

AnswerWatch AnswerWatch::acknowledgementOf(std::uint32_t judgedEnd, std::uint32_t sentEnd) {
    AnswerWatch watch;
    watch.awaitAcknowledgement(judgedEnd, sentEnd);
    return watch;
}

void AnswerWatch::awaitAcknowledgement(std::uint32_t judgedEnd, std::uint32_t sentEnd) {
    judgedEnd_ = judgedEnd;
    sentEnd_ = after(sentEnd, judgedEnd) ? sentEnd : judgedEnd;
}

void AnswerWatch::clientSent(std::uint32_t end) {
    if (judgedEnd_ && after(end, sentEnd_)) sentEnd_ = end;
}

AnswerWatch::Reading AnswerWatch::add(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                                      std::span<const std::uint8_t> payload) {
    // Every judged byte and nothing the client never sent: a number of
    // another connection's, or a made-up one, lies outside that at best.
    if (judgedEnd_ && acknowledgement && *acknowledgement - *judgedEnd_ <= sentEnd_ - *judgedEnd_)
        return Reading::acknowledged;
    if (!bytes_) return Reading::waiting;
    auto read = helloRead(sequence, acknowledgement, payload);
    if (read != Reading::ended) return read;
    bytes_.reset();
    // The reading allowed the flow already: only the acknowledgement is
    // still to come.
    return judgedEnd_ ? Reading::waiting : Reading::ended;
}

AnswerWatch::Reading AnswerWatch::helloRead(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                                            std::span<const std::uint8_t> payload) {
    // Another connection's, or one that answers more than the hello: it
    // says nothing of this hello's answer.
    if (acknowledgement != clientNext_) return Reading::waiting;
    bytes_->add(sequence, payload);
    if (bytes_->spoiled()) return Reading::ended;
    switch (ServerHelloRead::read(bytes_->bytes())) {
    case ServerHelloRead::Kind::needMore:
        return Reading::waiting;
    case ServerHelloRead::Kind::chosen:
        return Reading::serverHello;
    case ServerHelloRead::Kind::other:
        break;
    }
    return Reading::ended;
}

}  // namespace kestrand
