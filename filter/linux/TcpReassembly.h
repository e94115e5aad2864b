#pragma once
// Puts the first outbound bytes of a TCP flow back in order from the
// segments that carry them, by sequence number, so that a reader can look
// at them as one run from the flow's first byte. Segments may come out of
// order, twice, overlapping or with gaps, and the sequence numbers may
// wrap past 2^32. Where segments overlap, the bytes that came first are
// kept, and a later copy that differs from them is told apart: a
// receiver's stack may keep either copy, so such a run says nothing sure.
//
// Pure, and bounded: only the first `capacity` bytes of the flow are kept;
// bytes beyond are neither stored nor counted.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace kestrand {

class TcpReassembly {
public:
    struct Added {
        // The run of bytes from the first one grew.
        bool grew = false;
        // Every byte of the segment was already there (or came before the
        // flow's first byte): a retransmission that adds nothing.
        bool duplicate = false;
        // Some of its bytes overlap stored ones and differ from them.
        bool conflict = false;
    };

    // `initialSequence` is the SYN's sequence number; the flow's first
    // byte has the number after it.
    TcpReassembly(std::uint32_t initialSequence, std::size_t capacity);

    Added add(std::uint32_t sequence, std::span<const std::uint8_t> payload);

    // The bytes from the flow's first one up to the first gap.
    std::span<const std::uint8_t> contiguous() const;
    // The first `capacity` bytes are all there: more segments add nothing.
    bool isFull() const { return contiguousLength() >= capacity_; }
    std::size_t capacity() const { return capacity_; }
    // Memory the stored bytes take.
    std::size_t storedBytes() const { return bytes_.size(); }
    // Lets the first `n` bytes go (at most the contiguous ones): the byte
    // after them is the first one from now on, and the bytes stored after
    // it, in order or not, stay.
    void advance(std::size_t n);

private:
    std::size_t contiguousLength() const;
    struct Filled {
        bool added = false;
        bool conflict = false;
    };
    // Copies the bytes of [offset, end) that are not yet there, and
    // compares the others with what is stored.
    Filled fill(std::size_t offset, std::size_t end, std::span<const std::uint8_t> payload);

    std::uint32_t firstSequence_;
    std::size_t capacity_;
    std::vector<std::uint8_t> bytes_;
    // Stored ranges, start -> end; disjoint and never touching.
    std::map<std::size_t, std::size_t> filled_;
};

}  // namespace kestrand
