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

}  // namespace kestrand
