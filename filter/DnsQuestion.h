#pragma once
// The record type a DNS query asks for (the first question), read from
// the message as it travels over UDP (for TCP, after its two length
// bytes). Pure and bounded; nothing for an answer, a compressed or
// truncated name, or a message without a question.

#include <cstdint>
#include <optional>
#include <span>

namespace kestrand {

inline constexpr std::uint16_t dnsHttpsRecordType = 65;

std::optional<std::uint16_t> dnsQuestionType(std::span<const std::uint8_t> message);

// Whether a TCP segment to a resolver may ask for HTTPS records. Over TCP
// DNS is a stream of messages, each after two bytes of length, and a
// segment need not start where a message starts: the length may come in a
// segment of its own, a message may be cut anywhere, several may share a
// segment. So the segment asks when, read as length-prefixed messages from
// its start, one of them asks for type 65; or when it holds the end of a
// question for type 65 in class IN wherever it lies: a name's closing zero
// byte, then 00 41 00 01 (or those four bytes at the very start).
bool dnsStreamMayAskForHttps(std::span<const std::uint8_t> segment);

}  // namespace kestrand
