#include "filter/linux/AnswerWatch.h"

#include "filter/ServerHelloRead.h"

namespace kestrand {

AnswerWatch::Reading AnswerWatch::add(std::uint32_t sequence, std::optional<std::uint32_t> acknowledgement,
                                      std::span<const std::uint8_t> payload) {
    // Another connection's, or one that answers more than the hello: it
    // says nothing of this hello's answer.
    if (acknowledgement != clientNext_) return Reading::waiting;
    bytes_.add(sequence, payload);
    if (bytes_.spoiled()) return Reading::ended;
    switch (ServerHelloRead::read(bytes_.bytes())) {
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
